#!/usr/bin/python3
"""Side-by-side start, memory and idle CPU of quorvel, Chromium --app and a
minimal WebKitGTK program on the same local page.

Run through bench/run.sh, which builds the programs and puts this script in
a network namespace of its own (loopback only). For every run of every
program:

  start -> loaded  from just before the process is spawned until the page's
                   load-event report reaches the local server
  tree PSS         sum of Pss in /proc/<pid>/smaps_rollup over the program
                   and all its descendants (and anything left in its
                   session), taken at the end of the idle window
  idle CPU         utime+stime (children's included) of that tree over the
                   idle window, which starts SETTLE seconds after load

Programs run one at a time, rounds rotate their order, and every run gets a
fresh HOME, XDG folders, profile and session bus. As on a desktop, the
session's accessibility bus and portal run on that bus before the program
starts (--cold-session leaves them to be started by the program's calls).
"""

import argparse
import datetime
import http.server
import json
import os
import platform
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
CLK_TCK = os.sysconf("SC_CLK_TCK")
WIDTH, HEIGHT = 1360, 860


# --- the local service -----------------------------------------------------

class Service:
    """Serves the page on loopback and notes when a page reports its load."""

    def __init__(self, port):
        with open(os.path.join(HERE, "page", "dashboard.html"), "rb") as f:
            self.page = f.read()
        self.cond = threading.Condition()
        self.loaded_at = None
        self.page_ms = None
        self.requests = []  # (arrival, method, path) since the last arm()
        service = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def reply(self, status, body=b"", ctype="text/plain"):
                self.send_response(status)
                self.send_header("Content-Type", ctype)
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                if self.command != "HEAD":
                    self.wfile.write(body)

            def do_GET(self):
                path = self.path.split("?", 1)[0]
                service.note(self.command, path)
                if path in ("/", "/dashboard"):
                    self.reply(200, service.page, "text/html; charset=utf-8")
                elif path == "/favicon.ico":
                    self.reply(204)
                else:
                    self.reply(404, b"not found")

            do_HEAD = do_GET

            def do_POST(self):
                now = time.monotonic()
                service.note("POST", self.path.split("?", 1)[0])
                length = int(self.headers.get("Content-Length") or 0)
                if length:
                    self.rfile.read(length)
                if self.path.startswith("/loaded"):
                    query = self.path.partition("?")[2]
                    with service.cond:
                        if service.loaded_at is None:
                            service.loaded_at = now
                            for part in query.split("&"):
                                if part.startswith("t="):
                                    service.page_ms = float(part[2:] or 0)
                            service.cond.notify_all()
                self.reply(204)

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
        self.server.daemon_threads = True
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def note(self, method, path):
        with self.cond:
            self.requests.append((time.monotonic(), method, path))

    def arm(self):
        with self.cond:
            self.loaded_at = None
            self.page_ms = None
            self.requests = []

    def timeline(self, t0):
        """The requests of this run, in seconds since t0."""
        with self.cond:
            return [[round(t - t0, 3), method, path] for t, method, path in self.requests]

    def wait_loaded(self, deadline):
        with self.cond:
            while self.loaded_at is None:
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self.cond.wait(left)
            return self.loaded_at


# --- processes -------------------------------------------------------------

def read_stat(pid):
    """(ppid, sid, starttime, cpu ticks incl. reaped children, comm) or None."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            text = f.read()
    except OSError:
        return None
    comm = text[text.index("(") + 1:text.rindex(")")]
    fields = text[text.rindex(")") + 2:].split()
    # fields[0] is field 3 (state): utime is field 14, starttime field 22.
    ppid, sid = int(fields[1]), int(fields[3])
    cpu = sum(int(x) for x in fields[11:15])
    return ppid, sid, int(fields[19]), cpu, comm


def tree(root):
    """pid -> stat of the root, its descendants and its session's processes."""
    stats = {}
    for name in os.listdir("/proc"):
        if name.isdigit():
            s = read_stat(int(name))
            if s:
                stats[int(name)] = s
    children = {}
    for pid, s in stats.items():
        children.setdefault(s[0], []).append(pid)
    found, todo = set(), [root]
    while todo:
        pid = todo.pop()
        if pid in found or pid not in stats:
            continue
        found.add(pid)
        todo.extend(children.get(pid, []))
    found |= {pid for pid, s in stats.items() if s[1] == root}
    return {pid: stats[pid] for pid in found}


def pss_kib(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def cpu_since(before, after):
    """CPU seconds the tree used between two snapshots (same pid = same
    process only when its start time matches)."""
    ticks = 0
    for pid, s in after.items():
        old = before.get(pid)
        ticks += s[3] - (old[3] if old and old[2] == s[2] else 0)
    return ticks / CLK_TCK


def stop_tree(root):
    procs = tree(root)
    for pid in procs:
        try:
            os.kill(pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline and tree(root):
        time.sleep(0.1)
    for pid in tree(root):
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


# --- one run ---------------------------------------------------------------

def command_for(program, args, url, home):
    if program == "quorvel":
        return [args.quorvel]
    if program == "chromium":
        return [args.chromium, f"--app={url}", "--no-first-run", "--disable-background-networking",
                "--disable-component-update", "--disable-sync",
                f"--user-data-dir={os.path.join(home, 'chromium-profile')}",
                f"--window-size={WIDTH},{HEIGHT}"] + (["--no-sandbox"] if os.geteuid() == 0 else [])
    if program.startswith("steps-"):  # steps-<letters>: see startup_steps.c
        letters = program[len("steps-"):]
        return [args.steps, url, letters, str(WIDTH), str(HEIGHT)] + \
            ([args.project] if set(letters) & set("fu") else [])
    mode = program.split("-", 1)[1]  # minimal-never / minimal-default
    return [args.minimal, url, mode, str(WIDTH), str(HEIGHT)]


# Services that a desktop session has running before any program starts: the
# accessibility bus and the desktop portal. GtkApplication asks the portal at
# start-up and waits for the answer, so on a bus where it still has to be
# started by activation, the first program to ask pays its start-up (about
# 0.1 s).
SESSION_SERVICES = [
    ("org.a11y.Bus", "/org/a11y/bus"),
    ("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop"),
]


def session_bus(env, warm):
    """A private session bus for one run: (process, address). With warm, the
    session's usual services are started on it first, as on a desktop."""
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env,
                           start_new_session=True, text=True)
    address = bus.stdout.readline().strip()
    if not address:
        raise RuntimeError("dbus-daemon gave no address")
    if warm:
        bus_env = dict(env, DBUS_SESSION_BUS_ADDRESS=address)
        for name, path in SESSION_SERVICES:
            # Any call activates the service and returns once it is running.
            subprocess.run(["gdbus", "call", "--session", "--dest", name, "--object-path", path,
                            "--method", "org.freedesktop.DBus.Peer.Ping", "--timeout", "20"],
                           env=bus_env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           check=False)
    return bus, address


def one_run(program, args, service, base_env, log_dir, index):
    url = f"http://127.0.0.1:{args.port}/dashboard"
    home = tempfile.mkdtemp(prefix=f"bench-{program}-")
    env = dict(base_env)
    env.update(HOME=home, XDG_CONFIG_HOME=f"{home}/config", XDG_CACHE_HOME=f"{home}/cache",
               XDG_DATA_HOME=f"{home}/data", XDG_RUNTIME_DIR=f"{home}/runtime")
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
    bus, address = session_bus(env, not args.cold_session)
    env["DBUS_SESSION_BUS_ADDRESS"] = address
    log = open(os.path.join(log_dir, f"{program}-{index}.log"), "w")
    result = {"program": program, "run": index}
    proc = None
    try:
        service.arm()
        t0 = time.monotonic()
        command = command_for(program, args, url, home)
        if args.profile:
            # perf's clock is CLOCK_MONOTONIC, the same as time.monotonic(), so
            # `perf report --time` can cut a profile at the run's start and load.
            data = os.path.join(args.out, "perf", f"{program}-{index}.data")
            os.makedirs(os.path.dirname(data), exist_ok=True)
            command = ["perf", "record", "-q", "-F", "997", "-g", "--call-graph", "dwarf,16384",
                       "-k", "CLOCK_MONOTONIC", "-o", data, "--"] + command
            result["perf_data"] = data
        proc = subprocess.Popen(command, env=env, stdout=log, stderr=subprocess.STDOUT,
                                start_new_session=True)
        loaded = service.wait_loaded(t0 + args.load_deadline)
        if loaded is None:
            result["error"] = f"no load report within {args.load_deadline} s"
            return result
        result["t0_monotonic"] = t0
        result["loaded_monotonic"] = loaded
        result["start_to_loaded_s"] = loaded - t0
        result["page_load_ms"] = service.page_ms
        result["requests"] = service.timeline(t0)
        time.sleep(args.settle)
        before = tree(proc.pid)
        time.sleep(args.idle)
        after = tree(proc.pid)
        result["idle_cpu_s"] = cpu_since(before, after) * 10.0 / args.idle
        per_process = {}
        for pid, s in after.items():
            per_process.setdefault(s[4], 0)
            per_process[s[4]] += pss_kib(pid)
        result["pss_mib"] = sum(per_process.values()) / 1024.0
        result["processes"] = {k: round(v / 1024.0, 1) for k, v in sorted(per_process.items())}
        result["process_count"] = len(after)
        return result
    finally:
        if proc is not None:
            stop_tree(proc.pid)
            try:
                proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        stop_tree(bus.pid)
        bus.wait()
        log.close()
        shutil.rmtree(home, ignore_errors=True)


# --- display ---------------------------------------------------------------

def start_xvfb():
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1600x1000x24",
                             "-nolisten", "tcp", "-noreset"], pass_fds=(write_fd,),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_fd)
    with os.fdopen(read_fd) as f:
        display = f.readline().strip()
    if not display:
        raise RuntimeError("Xvfb did not start")
    return xvfb, f":{display}"


# --- report ----------------------------------------------------------------

LABELS = {
    "quorvel": "quorvel",
    "chromium": "Chromium --app",
    "minimal-never": "minimal WebKitGTK, compositing off (NEVER)",
    "minimal-default": "minimal WebKitGTK, WebKit's default",
}
STEP_NAMES = {"s": "sandbox", "a": "single instance", "l": "bare start page",
              "f": "quorvel's start page", "u": "page scripts", "c": "cookie file",
              "d": "cache model", "m": "menu bar"}


def label(program):
    if program.startswith("steps-"):
        letters = program[len("steps-"):]
        return "minimal, NEVER + " + (" + ".join(STEP_NAMES[c] for c in letters if c in STEP_NAMES) or "nothing")
    return LABELS[program]


METRICS = [("start_to_loaded_s", "start → loaded (s)", "{:.2f}"),
           ("pss_mib", "tree PSS (MiB)", "{:.0f}"),
           ("idle_cpu_s", "idle CPU (s per 10 s)", "{:.2f}")]


def read_marks(log_path, t0):
    """Start-up marks a program printed ("MARK <CLOCK_MONOTONIC s> <label>",
    see bench/startup-marks.patch), as [seconds since t0, label]."""
    marks = []
    try:
        with open(log_path, errors="replace") as f:
            for line in f:
                parts = line.split(None, 2)
                if len(parts) == 3 and parts[0] == "MARK":
                    try:
                        marks.append([round(float(parts[1]) - t0, 4), parts[2].strip()])
                    except ValueError:
                        pass
    except OSError:
        pass
    return marks


def timeline(results, program):
    """The median time of every start-up event of a program's runs: its own
    marks and the requests the bench server saw, the nth repeat of a label
    named "label (n)"."""
    per_event = {}
    for r in results:
        if r["program"] != program or "error" in r or not r.get("marks"):
            continue
        events = sorted(r["marks"] + [[t, f"server: {m} {path}"] for t, m, path in r.get("requests", [])])
        seen = {}
        for t, name in events:
            seen[name] = seen.get(name, 0) + 1
            key = name if seen[name] == 1 else f"{name} ({seen[name]})"
            per_event.setdefault(key, []).append(t)
    return sorted((statistics.median(ts), key, len(ts)) for key, ts in per_event.items())


def medians(results, program):
    runs = [r for r in results if r["program"] == program and "error" not in r]
    if not runs:
        return None
    out = {key: statistics.median(r[key] for r in runs) for key, _, _ in METRICS}
    out["runs"] = len(runs)
    names = sorted({n for r in runs for n in r["processes"]})
    out["processes"] = {n: statistics.median(r["processes"].get(n, 0.0) for r in runs) for n in names}
    return out


def report(results, programs, meta):
    med = {p: medians(results, p) for p in programs}
    lines = [f"Measured {meta['date']} on {meta['machine']}; {meta['runs']} runs per program, "
             f"medians; idle window {meta['idle']:.0f} s starting {meta['settle']:.0f} s after load; "
             + ("cold session bus (no service running before the program)."
                if meta.get("cold_session") else
                "session bus with the accessibility bus and the desktop portal already running."), ""]
    lines.append("| program | runs | " + " | ".join(title for _, title, _ in METRICS) + " |")
    lines.append("|---|---:|" + "---:|" * len(METRICS))
    for p in programs:
        m = med[p]
        if m is None:
            lines.append(f"| {label(p)} | 0 | " + " | ".join("–" for _ in METRICS) + " |")
            continue
        lines.append(f"| {label(p)} | {m['runs']} | " +
                     " | ".join(fmt.format(m[key]) for key, _, fmt in METRICS) + " |")
    floors = {}
    for key, _, _ in METRICS:
        candidates = [(med[p][key], p) for p in ("minimal-never", "minimal-default") if med.get(p)]
        if candidates:
            floors[key] = min(candidates)
    q, c = med.get("quorvel"), med.get("chromium")
    if q and floors:
        lines += ["", "| figure | floor (better minimal mode) | quorvel ÷ floor | quorvel ÷ Chromium | goal |",
                  "|---|---|---:|---:|---|"]
        # (goal text, test on quorvel's, the floor's and Chromium's medians)
        goals = {"start_to_loaded_s": ("≤ 1.15× floor, < Chromium",
                                       lambda qv, fl, ch: qv <= 1.15 * fl and (ch is None or qv < ch)),
                 "pss_mib": ("≤ 1.1× floor, ≤ 0.65× Chromium",
                             lambda qv, fl, ch: qv <= 1.10 * fl and (ch is None or qv <= 0.65 * ch)),
                 "idle_cpu_s": ("≤ Chromium", lambda qv, fl, ch: ch is None or qv <= ch)}

        def ratio(a, b):
            return f"{a / b:.2f}" if b else "–"  # a zero has no ratio

        for key, title, fmt in METRICS:
            value, mode = floors[key]
            chromium = c[key] if c else None
            text, test = goals[key]
            ok = test(q[key], value, chromium)
            lines.append(f"| {title} | {fmt.format(value)} ({mode.split('-')[1]}) | {ratio(q[key], value)} | "
                         f"{ratio(q[key], chromium) if c else '–'} | {text}: {'met' if ok else 'missed'} |")
    for p in programs:
        events = timeline(results, p)
        if events:
            lines += ["", f"Start-up timeline of {label(p)} (median s after the process is spawned):", "",
                      "| s | event | runs |", "|---:|---|---:|"]
            lines += [f"| {t:.3f} | {name} | {n} |" for t, name, n in events]
    lines += ["", "Median PSS per process name (MiB):", ""]
    for p in programs:
        if med[p]:
            parts = ", ".join(f"{n} {v:.1f}" for n, v in med[p]["processes"].items() if v >= 0.05)
            lines.append(f"- {label(p)}: {parts}")
    return "\n".join(lines) + "\n"


def machine():
    cpu = "unknown CPU"
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    cpu = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    mem = os.sysconf("SC_PAGE_SIZE") * os.sysconf("SC_PHYS_PAGES") / 2**30
    dri = [n for n in os.listdir("/dev/dri")] if os.path.isdir("/dev/dri") else []
    gpu = "render node present" if any(n.startswith("renderD") for n in dri) else "no GPU render node"
    return (f"{cpu}, {os.cpu_count()} cores, {mem:.0f} GiB, {gpu}, "
            f"Linux {platform.release()}, Xvfb 24-bit")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--quorvel")
    ap.add_argument("--minimal")
    ap.add_argument("--chromium")
    ap.add_argument("--steps", help="the startup_steps program, for steps-<letters> programs")
    ap.add_argument("--project", help="the project folder (start page, page scripts), for the f and u steps")
    ap.add_argument("--port", type=int)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--settle", type=float, default=5.0)
    ap.add_argument("--idle", type=float, default=10.0)
    ap.add_argument("--load-deadline", type=float, default=90.0)
    ap.add_argument("--cold-session", action="store_true",
                    help="do not start the session's accessibility bus and portal before each run")
    ap.add_argument("--programs", default="quorvel,chromium,minimal-never,minimal-default")
    ap.add_argument("--out")
    ap.add_argument("--profile", action="store_true",
                    help="record each run with perf (its figures then include perf: profile only)")
    ap.add_argument("--report", metavar="RESULTS_JSON",
                    help="only print the report of an earlier run's results.json")
    args = ap.parse_args()
    if args.report:
        with open(args.report) as f:
            saved = json.load(f)
        runs = saved["runs"]
        seen = list(dict.fromkeys(r["program"] for r in runs))
        sys.stdout.write(report(runs, seen, saved["meta"]))
        return 0
    missing = [name for name in ("quorvel", "minimal", "chromium", "port", "out") if getattr(args, name) is None]
    if missing:
        ap.error("required: " + ", ".join("--" + name for name in missing))
    programs = args.programs.split(",")
    for p in programs:
        steps = p[len("steps-"):] if p.startswith("steps-") else None
        if p not in LABELS and not (steps and set(steps) <= set(STEP_NAMES) | {"-"} and args.steps):
            sys.exit(f"unknown program {p} (steps-<letters> needs --steps)")
        if steps and set(steps) & set("fu") and not args.project:
            sys.exit("the f and u steps need --project")
    os.makedirs(args.out, exist_ok=True)
    log_dir = os.path.join(args.out, "logs")
    os.makedirs(log_dir, exist_ok=True)

    service = Service(args.port)
    xvfb, display = start_xvfb()
    base_env = {k: v for k, v in os.environ.items()
                if k in ("PATH", "LANG", "LC_ALL", "TERM", "USER", "LOGNAME", "SHELL")}
    base_env.update(DISPLAY=display, GDK_BACKEND="x11", NO_AT_BRIDGE="1")
    base_env.setdefault("LANG", "C.UTF-8")
    results = []
    try:
        for round_index in range(args.runs):
            order = programs[round_index % len(programs):] + programs[:round_index % len(programs)]
            for program in order:
                r = one_run(program, args, service, base_env, log_dir, round_index + 1)
                if "t0_monotonic" in r:
                    r["marks"] = read_marks(os.path.join(log_dir, f"{program}-{round_index + 1}.log"),
                                            r["t0_monotonic"])
                results.append(r)
                shown = {k: (round(v, 3) if isinstance(v, float) else v) for k, v in r.items()
                         if k not in ("processes", "requests", "marks", "t0_monotonic", "loaded_monotonic")}
                print(json.dumps(shown), flush=True)
    finally:
        xvfb.terminate()
        xvfb.wait()

    meta = {"date": datetime.date.today().isoformat(), "machine": machine(), "runs": args.runs,
            "settle": args.settle, "idle": args.idle, "cold_session": args.cold_session}
    with open(os.path.join(args.out, "results.json"), "w") as f:
        json.dump({"meta": meta, "runs": results}, f, indent=1)
    text = report(results, programs, meta)
    with open(os.path.join(args.out, "results.md"), "w") as f:
        f.write(text)
    print()
    print(text)
    return 1 if any("error" in r for r in results) else 0


if __name__ == "__main__":
    sys.exit(main())
