#!/usr/bin/python3
"""Runs end-to-end tests by id, or lists them.

    run.py --list                    one test id per line (module.Class.method)
    run.py ID [ID...]                runs those tests; exit status 0 when all pass

CTest runs each id under `dbus-run-session`, with QUORVEL_BIN naming the program.
"""

import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

# Every test_*.py here is a module of end-to-end tests.
MODULES = sorted(name[:-3] for name in os.listdir(HERE) if name.startswith("test_") and name.endswith(".py"))
SKIPPED = 77  # CTest's SKIP_RETURN_CODE


def all_ids(suite):
    for t in suite:
        if isinstance(t, unittest.TestSuite):
            yield from all_ids(t)
        else:
            yield t.id()


def main(argv):
    loader = unittest.TestLoader()
    if argv[:1] == ["--list"]:
        for test_id in all_ids(loader.loadTestsFromNames(MODULES)):
            print(test_id)
        return 0
    if not argv:
        print(__doc__, file=sys.stderr)
        return 2
    suite = loader.loadTestsFromNames(argv)
    result = unittest.TextTestRunner(verbosity=2, stream=sys.stderr).run(suite)
    if not result.wasSuccessful() or result.testsRun == 0:
        return 1
    return SKIPPED if len(result.skipped) == result.testsRun else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
