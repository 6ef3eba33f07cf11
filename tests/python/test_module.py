import subprocess
import sys
import textwrap

import pytest

import tidewell


def run_python(code: str) -> subprocess.CompletedProcess:
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True)


def test_all_lists_the_three_names_in_order():
    assert tidewell.__all__ == ["CompressionOptions", "compress_signal", "decompress_signal"]


def test_module_holds_nothing_else():
    public = {name for name in dir(tidewell) if not name.startswith("__")}
    assert public == {"CompressionOptions", "compress_signal", "decompress_signal"}
    assert tidewell.__doc__ == ""


@pytest.mark.parametrize(
    "function, signature, doc",
    [
        (
            tidewell.compress_signal,
            "(data, options=None)",
            "Compress a 1-D float32 **or** float64 NumPy array into Tidewell `bytes`.\n"
            "\n"
            "float64 input is downcast to float32 before compression (the codec works in\n"
            "f32 internally and always reconstructs f32 on decompress).",
        ),
        (
            tidewell.decompress_signal,
            "(data)",
            "Decompress a Tidewell bytes object into a 1-D float32 NumPy array.",
        ),
    ],
)
def test_function_signature_and_doc(function, signature, doc):
    assert function.__text_signature__ == signature
    assert function.__doc__ == doc
    assert function.__module__ == "tidewell"


def test_import_does_not_import_numpy():
    result = run_python(
        """
        import sys, tidewell
        print("numpy" in sys.modules)
        """
    )
    assert result.stdout.strip() == "False", result.stderr


def test_reimport_reuses_the_options_class():
    result = run_python(
        """
        import sys, tidewell
        first = tidewell.CompressionOptions
        del sys.modules["tidewell"]
        import tidewell as again
        print(again is not tidewell, again.CompressionOptions is first, again.__all__)
        """
    )
    assert result.stdout.strip() == "True True ['CompressionOptions', 'compress_signal', 'decompress_signal']"


def test_missing_numpy_raises_the_internal_fault():
    result = run_python(
        """
        import sys
        sys.modules["numpy"] = None  # makes every numpy import fail
        import tidewell
        try:
            tidewell.decompress_signal(b"")
        except Exception as error:
            print("caught by except Exception:", type(error))
        except BaseException as fault:
            print(type(fault).__mro__[1].__name__, str(fault))
        """
    )
    base, _, text = result.stdout.strip().partition(" ")
    assert base == "BaseException", result.stdout + result.stderr
    assert text.startswith("Failed to access NumPy array API capsule")
