"""Faults that must lose nothing, in the real program: something other than a
file where the window state belongs, a full disk while the state or a
download is saved, the program killed at chosen points of an update
installation, ten launches at once, and a quit while slow work runs."""

import errno
import hashlib
import os
import shutil
import signal
import subprocess

import test_downloads
import test_reload
import test_updates
from quorvel_e2e import TITLE, QuorvelTestCase, wait_until
from quorvel_e2e.page import Page
from quorvel_e2e.updates import RUNNING_VERSION, STUB_VERSION, install_program, publish_release, this_platform

DEFAULT_SIZE = (1360, 860)


def mount_small_disk(case, path, kib):
    """A tmpfs of `kib` KiB at `path`, unmounted at the end of the test."""
    if os.geteuid() != 0:
        case.skipTest("mounting a small file system needs root (the test command runs as root)")
    os.makedirs(path, exist_ok=True)
    subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={kib}k,mode=0700", "tmpfs", path],
                   check=True, capture_output=True)
    case.addCleanup(subprocess.run, ["umount", "-l", path], capture_output=True)


def fill_disk(folder):
    """Writes a filler file into `folder` until its file system is full."""
    fd = os.open(os.path.join(folder, ".filler"), os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    try:
        while True:
            os.write(fd, b"\0" * 4096)
    except OSError as e:
        if e.errno != errno.ENOSPC:
            raise
    finally:
        os.close(fd)


def snapshot(root):
    """{relative path: what it is} of a folder tree: folders, link targets, file modes and hashes."""
    out = {}
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, root)
            st = os.lstat(path)
            if os.path.islink(path):
                out[rel] = "link " + os.readlink(path)
            elif os.path.isdir(path):
                out[rel] = "dir"
            else:
                with open(path, "rb") as f:
                    out[rel] = f"file {st.st_mode & 0o777:o} {hashlib.sha256(f.read()).hexdigest()}"
    return out


class StoppedAt:
    """gdb attached to a running process with a breakpoint on `function`: the process
    runs on until it calls it, then stays stopped there until the test kills it."""

    def __init__(self, pid, function, logdir):
        self.path = os.path.join(logdir, f"gdb-{function}.txt")
        self._out = open(self.path, "wb")
        self.proc = subprocess.Popen(
            ["gdb", "-q", "-nx", "-batch", "-p", str(pid),
             "-ex", "set pagination off", "-ex", "set confirm off",
             "-ex", "handle all nostop noprint pass",
             "-ex", f"break {function}", "-ex", "echo QV-ARMED\\n",
             "-ex", "continue", "-ex", "echo QV-STOPPED\\n", "-ex", "bt 8",
             "-ex", "shell sleep 3600"],
            stdin=subprocess.DEVNULL, stdout=self._out, stderr=subprocess.STDOUT, start_new_session=True)

    def output(self):
        with open(self.path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def wait_armed(self):
        wait_until(lambda: "QV-ARMED" in self.output(), "gdb to attach and set its breakpoint", 180,
                   describe=self.output)

    def wait_stopped(self, describe):
        wait_until(lambda: "QV-STOPPED" in self.output(), "the program to reach the breakpoint",
                   describe=lambda: f"{self.output()}\n{describe()}")
        if "Breakpoint 1," not in self.output():
            raise AssertionError(f"the program did not stop at the breakpoint:\n{self.output()}\n{describe()}")

    def close(self):
        try:
            os.killpg(self.proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.proc.wait(30)
        self._out.close()


class WindowStateFaultTest(QuorvelTestCase):
    def test_a_fifo_at_the_state_path_is_no_state_and_blocks_nothing(self):
        os.makedirs(self.user.app_config_dir, exist_ok=True)
        os.mkfifo(self.user.window_state_path)
        run, w = self.start_app(page=None)
        g = self.x.geometry(w)
        self.assertEqual((g.width, g.height), DEFAULT_SIZE, run.describe())
        # A second launch hands over to the first as ever.
        second = self.launch()
        self.assertEqual(second.wait_exit(), 0, second.describe())
        self.quit_app(run)

    def test_a_full_disk_while_saving_leaves_the_previous_file(self):
        folder = self.user.app_config_dir
        mount_small_disk(self, folder, 64)
        previous = {"main": {"width": 1200, "height": 760, "x": 150, "y": 140,
                             "maximized": False, "fullscreen": False}}
        self.user.write_window_state(previous)
        with open(self.user.window_state_path, "rb") as f:
            before = f.read()
        fill_disk(folder)

        run, w = self.start_app(page=None)
        g = self.x.geometry(w)
        self.assertEqual((g.width, g.height), (1200, 760), "the previous state was not read")
        target = (200, 180, 1300, 800)
        self.x.move_resize(w, *target)
        self.x.wait_geometry(w, lambda g: (g.x, g.y, g.width, g.height) == target, f"geometry {target}")
        self.quit_app(run)  # the quit saves the state, onto the full disk
        with open(self.user.window_state_path, "rb") as f:
            self.assertEqual(f.read(), before)
        self.assertEqual(sorted(os.listdir(folder)), [".filler", ".window-state.json"])

        # With room again the same program saves: the fault was the disk's.
        os.remove(os.path.join(folder, ".filler"))
        run, w = self.start_app(page=None)
        self.x.move_resize(w, *target)
        self.x.wait_geometry(w, lambda g: (g.x, g.y, g.width, g.height) == target, f"geometry {target}")
        self.quit_app(run)
        self.assertEqual(self.user.read_window_state()["main"]["width"], 1300)


class DownloadFullDiskTest(test_downloads.DownloadCase):
    def test_a_full_disk_during_a_download_leaves_no_partial_file_and_no_notice(self):
        mount_small_disk(self, self.folder, 512)
        self.seed({"oud.bin": b"van de gebruiker"})
        self.service.route("/heel", test_downloads.attachment(b"heel", "heel.bin"))
        self.start()
        # The first half fits, the whole does not.
        stalled = test_downloads.StalledDownload(self, "/groot", "groot.bin", b"x" * (800 * 1024))

        def written():
            return sum(os.path.getsize(os.path.join(self.folder, n)) for n in self.names() if n != "oud.bin")
        self.click_downloads(("/groot", None))
        wait_until(lambda: written() >= 400 * 1024, "the first half on disk",
                   describe=lambda: f"{self.names()} {written()}")
        stalled.finish()
        wait_until(lambda: self.names() == ["oud.bin"], "the partial download to go", describe=self.names)

        self.click_downloads(("/heel", None))
        self.assertEqual(self.wait_notices(1, 0), [(test_downloads.TITLE, test_downloads.body("heel.bin"))])
        self.assertEqual(self.files(), {"oud.bin": b"van de gebruiker", "heel.bin": b"heel"})


class InstallKillTest(test_updates.UpdateCase):
    # (moment, the function the installer calls there)
    POINTS = [
        ("while unpacking", "archive_write_header"),
        ("unpacked, while syncing before the swap", "syncfs"),
        ("at the swap", "renameat2"),
        ("swapped, the old tree not yet set aside", "renameat"),
    ]

    def test_killed_during_an_install_the_next_start_runs_the_old_or_new_tree_and_cleans_up(self):
        prefix = os.path.join(self.tmp, "opt", "quorvel")
        parent = os.path.dirname(prefix)
        program = install_program(self.settings, prefix)
        old_tree = snapshot(prefix)
        publish_release(self.settings, self.server, prefix, self.tmp, self.binary)
        marker = os.path.join("share", "quorvel", "release")
        with open(os.path.join(self.tmp, f"tree-{STUB_VERSION}", "bin", "quorvel"), "rb") as f:
            new_program = hashlib.sha256(f.read()).hexdigest()
        new_tree = dict(old_tree)
        with open(os.path.join(prefix, marker)) as f:
            self.assertEqual(f.read(), f"quorvel {RUNNING_VERSION} {this_platform()}\n")
        new_tree[marker] = old_tree[marker].rsplit(" ", 1)[0] + " " + hashlib.sha256(
            f"quorvel {STUB_VERSION} {this_platform()}\n".encode()).hexdigest()
        new_tree["bin/quorvel"] = old_tree["bin/quorvel"].rsplit(" ", 1)[0] + " " + new_program

        outcomes = []
        for moment, function in self.POINTS:
            with self.subTest(moment):
                if snapshot(prefix) != old_tree:  # back to the old version for this round
                    shutil.rmtree(prefix)
                    install_program(self.settings, prefix)
                self.server.start()
                run = self.launch_program(binary=program)
                self.x.wait_window(run.pid, TITLE, describe=run.describe)
                stop = StoppedAt(run.pid, function, self.logdir)
                try:
                    stop.wait_armed()
                    self.bus.activate_action("check-updates")
                    stop.wait_stopped(run.describe)
                    run.kill(signal.SIGKILL)
                finally:
                    # The parent hears of the death once the tracer is gone.
                    stop.close()
                    self.server.stop()
                self.assertEqual(run.wait_exit(), -signal.SIGKILL)

                now = snapshot(prefix)
                self.assertIn(now, (old_tree, new_tree), f"a broken tree after a kill {moment}")
                outcomes.append("new" if now == new_tree else "old")

                # The next start runs whichever tree is there and removes what the
                # interrupted install left beside it.
                again = self.launch_program(binary=program)
                self.x.wait_window(again.pid, TITLE, describe=again.describe)
                wait_until(lambda: sorted(os.listdir(parent)) == ["quorvel"], "the leftovers to be removed",
                           describe=lambda: f"{sorted(os.listdir(parent))}\n{again.describe()}")
                self.assertEqual(snapshot(prefix), now)
                self.quit_app(again)
        # Killed before the swap the old tree stays; from the swap on, the new one.
        self.assertEqual(outcomes[:2], ["old", "old"], outcomes)


class ManyLaunchesTest(QuorvelTestCase):
    def test_ten_launches_at_once_give_one_instance_and_one_window(self):
        since = self.service.mark()
        runs = [self.launch() for _ in range(10)]
        wait_until(lambda: sum(r.alive() for r in runs) <= 1, "nine launches to hand over and end",
                   describe=lambda: "\n".join(r.describe(400) for r in runs))
        for r in runs:
            if not r.alive():
                self.assertEqual(r.returncode, 0, r.describe())
        survivors = [r for r in runs if r.alive()]
        self.assertEqual(len(survivors), 1, "no instance kept running")
        primary = survivors[0]
        window = self.x.wait_window(primary.pid, TITLE, describe=primary.describe)
        self.service.wait_page("/dashboard", since=since, describe=primary.describe)
        self.assertEqual(self.x.visible_windows_named(f"^{TITLE}$"), [window])
        self.quit_app(primary)


class QuitDuringWorkTest(test_updates.UpdateCase):
    def test_quit_while_an_update_check_a_download_and_a_reload_check_run(self):
        self.server.hold(test_updates.MANIFEST)
        self.server.start()
        since = self.service.mark()
        run = self.launch_program()
        window = self.x.wait_window(run.pid, TITLE, describe=run.describe)
        self.service.wait_page("/dashboard", since=since, describe=run.describe)
        page = Page(self.bus, self.x, window, run.describe)
        folder = os.path.join(self.user.home, "Downloads")

        # A download that stops halfway...
        test_downloads.StalledDownload(self, "/stuk", "stuk.bin", b"x" * 100000)
        page.eval("const a = document.createElement('a'); a.href = '/stuk';"
                  " document.body.appendChild(a); a.click(); return true")
        wait_until(lambda: os.path.isdir(folder) and "stuk.bin" in os.listdir(folder), "the download's file")
        # ...an update check whose server does not answer...
        update_since = self.server.mark()
        self.bus.activate_action("check-updates")
        self.server.wait_request(test_updates.MANIFEST, since=update_since, describe=run.describe)
        # ...and a reload check waiting for a service that does not answer either.
        self.service.stop()
        silent = test_reload.SilentPort(self.service.port)
        self.addCleanup(silent.close)
        self.bus.activate_action("reload")
        wait_until(lambda: test_reload.connects_in_progress(run.pid, self.service.port) == 1,
                   "the reload check to wait", describe=run.describe)

        self.quit_app(run)
        # Its web processes follow it out.
        wait_until(lambda: not run.processes(), "the program's other processes to end",
                   describe=lambda: f"{run.processes()}")
