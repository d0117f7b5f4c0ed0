"""Runs the tests of the Python module (unittest, beside this file).

Exits 77, which CTest counts as skipped, when NumPy or PIL is missing.
"""
import os
import sys
import unittest

try:
    import numpy  # noqa: F401
    import PIL  # noqa: F401
except ImportError as missing:
    print(f"python tests: SKIPPED: {missing} (Debian python3-numpy, python3-pil)")
    sys.exit(77)

suite = unittest.defaultTestLoader.discover(os.path.dirname(os.path.abspath(__file__)))
result = unittest.TextTestRunner(verbosity=2).run(suite)
sys.exit(0 if result.wasSuccessful() else 1)
