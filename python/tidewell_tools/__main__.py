"""``python -m tidewell_tools``: the ``tidewell`` command."""

import sys

from .cli import main

if __name__ == "__main__":  # worker processes import this module too
    sys.exit(main())
