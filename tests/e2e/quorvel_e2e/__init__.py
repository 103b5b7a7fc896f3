"""End-to-end harness: drives the real program on a private X display and session bus."""

from .case import TITLE, QuorvelTestCase  # noqa: F401
from .service import BASE, Request, Response, page_html  # noqa: F401
from .util import DEFAULT_TIMEOUT, WaitTimeout, wait_until  # noqa: F401
