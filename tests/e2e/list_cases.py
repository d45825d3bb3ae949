# SPDX-FileCopyrightText: 2026 the QEM274 Ini Demo developers
#
# SPDX-License-Identifier: MIT

"""Prints one line "module.Class" for every TestCase class with tests in the test_*.py files.

Run by CMake at configure time, so that every such class becomes a CTest test of its own.
"""

import importlib
import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))


def cases():
    sys.path.insert(0, HERE)
    loader = unittest.TestLoader()
    for name in sorted(os.listdir(HERE)):
        if not (name.startswith("test_") and name.endswith(".py")):
            continue
        module = importlib.import_module(name[:-3])
        for attribute in vars(module).values():
            if (
                isinstance(attribute, type)
                and issubclass(attribute, unittest.TestCase)
                and attribute.__module__ == module.__name__
                and loader.getTestCaseNames(attribute)
            ):
                yield f"{module.__name__}.{attribute.__name__}"


if __name__ == "__main__":
    sys.dont_write_bytecode = True
    for case in cases():
        print(case)
