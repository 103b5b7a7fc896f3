#!/usr/bin/python3
"""Runs end-to-end tests by id, or lists them.

    run.py [--lane LANE] --list          one test id per line (module.Class.method)
    run.py [--lane LANE] ID [ID...]      runs those tests; exit status 0 when all pass

LANE is "x11" (the default: test_*.py here, under Xvfb) or "wayland" (test_*.py in
wayland/, on a headless Wayland compositor). CTest runs each id under
`dbus-run-session`, with QUORVEL_BIN naming the program.
"""

import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
LANES = {"x11": HERE, "wayland": os.path.join(HERE, "wayland")}
SKIPPED = 77  # CTest's SKIP_RETURN_CODE


def all_ids(suite):
    for t in suite:
        if isinstance(t, unittest.TestSuite):
            yield from all_ids(t)
        else:
            yield t.id()


def modules(folder):
    """Every test_*.py in the lane's folder is a module of end-to-end tests."""
    return sorted(name[:-3] for name in os.listdir(folder) if name.startswith("test_") and name.endswith(".py"))


def main(argv):
    lane = "x11"
    if argv[:1] == ["--lane"] and len(argv) > 1 and argv[1] in LANES:
        lane, argv = argv[1], argv[2:]
    if LANES[lane] != HERE:
        sys.path.insert(0, LANES[lane])
    loader = unittest.TestLoader()
    if argv[:1] == ["--list"]:
        for test_id in all_ids(loader.loadTestsFromNames(modules(LANES[lane]))):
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
