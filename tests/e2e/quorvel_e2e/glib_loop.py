"""A GLib main loop on a thread of its own, for the test service and the D-Bus fakes.

Sources (the Soup listener, D-Bus method and signal dispatch) are attached to a
private main context: objects are created inside `call()`, which runs on the
loop thread with that context as the thread default, so their callbacks run
there too. The test's own thread only waits on queues.
"""

import queue
import threading

import gi

gi.require_version("GLib", "2.0")
from gi.repository import GLib  # noqa: E402


class GLibLoopThread:
    def __init__(self):
        self.context = GLib.MainContext()
        self._loop = GLib.MainLoop(self.context)
        self._started = threading.Event()
        self._thread = threading.Thread(target=self._run, name="glib-loop", daemon=True)
        self._thread.start()
        if not self._started.wait(30):
            raise RuntimeError("GLib loop thread did not start")

    def _run(self):
        self.context.push_thread_default()
        try:
            idle = GLib.idle_source_new()
            idle.set_callback(lambda *_: (self._started.set(), False)[1])
            idle.attach(self.context)
            self._loop.run()
        finally:
            self.context.pop_thread_default()

    def call(self, fn, *args, timeout=30):
        """Runs fn(*args) on the loop thread and returns its result (or raises its exception)."""
        if threading.current_thread() is self._thread:
            return fn(*args)
        box = queue.Queue(maxsize=1)

        def run(*_):
            try:
                box.put((True, fn(*args)))
            except BaseException as e:  # handed to the caller, never lost in the loop
                box.put((False, e))
            return False

        source = GLib.idle_source_new()
        source.set_callback(run)
        source.attach(self.context)
        try:
            ok, value = box.get(timeout=timeout)
        except queue.Empty:
            raise RuntimeError(f"GLib loop did not run {fn!r} within {timeout}s") from None
        if not ok:
            raise value
        return value

    def stop(self):
        if self._thread.is_alive():
            try:
                self.call(self._loop.quit, timeout=10)
            except RuntimeError:
                pass
            self._thread.join(10)
