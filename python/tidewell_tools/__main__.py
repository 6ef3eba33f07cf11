"""``python -m tidewell_tools``: the ``tidewell`` command."""

import sys

from .cli import main

sys.exit(main())
