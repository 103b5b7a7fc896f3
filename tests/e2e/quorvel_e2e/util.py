"""Waiting helpers: every wait is for an event, bounded by a generous deadline."""

import time

# The machine is shared and slow at times; a deadline only bounds a hang.
DEFAULT_TIMEOUT = 60.0
POLL_INTERVAL = 0.05


class WaitTimeout(AssertionError):
    pass


def wait_until(predicate, what, timeout=DEFAULT_TIMEOUT, describe=None):
    """Polls `predicate` until it returns a truthy value and returns that value.

    Raises WaitTimeout naming `what` (and, if given, the result of `describe()`,
    e.g. the program's stderr) when the deadline passes first.
    """
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            detail = ""
            if describe is not None:
                try:
                    detail = "\n" + str(describe())
                except Exception as e:  # a broken description must not hide the timeout
                    detail = f"\n(description failed: {e!r})"
            raise WaitTimeout(f"timed out after {timeout:.0f}s waiting for {what}{detail}")
        time.sleep(POLL_INTERVAL)
