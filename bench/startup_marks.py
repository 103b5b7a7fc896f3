#!/usr/bin/env python3
"""Adds start-up marks to a copy of quorvel's sources (bench/run.sh --marks).

Each mark prints "MARK <CLOCK_MONOTONIC seconds> <label> [detail]" to stderr,
the clock bench.py and the minimal program use. The marks are placed by
anchor lines rather than by a patch, so they follow the code as it changes;
an anchor that no longer matches exactly once stops the run with its name.

    python3 bench/startup_marks.py TREE
"""
import re
import sys
from pathlib import Path

MARK_FUNCTION = r'''
// Start-up marks for bench/ (CLOCK_MONOTONIC, the benchmark's clock).
static void startup_mark(const char* label, const char* detail = "") {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  std::fprintf(stderr, "MARK %ld.%06ld %s%s%s\n", static_cast<long>(now.tv_sec),
               now.tv_nsec / 1000, label, *detail != '\0' ? " " : "", detail);
}
'''

LOAD_MARKS = '''  g_signal_connect(
      view_widget, "load-changed",
      G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer) {
        if (event == WEBKIT_LOAD_COMMITTED) startup_mark("committed", webkit_web_view_get_uri(view));
        if (event == WEBKIT_LOAD_FINISHED) startup_mark("finished", webkit_web_view_get_uri(view));
      }),
      nullptr);
  startup_mark("first load requested");
'''

# (file, anchor pattern, where, text); the anchor must match exactly one line.
MARKS = [
    ("src/app/application.cpp", r"^namespace quorvel::app \{$", "before", MARK_FUNCTION),
    ("src/app/application.cpp", r"if \(!g_application_register\(", "before",
     '  startup_mark("registering");\n'),
    ("src/app/application.cpp", r"^void Application::on_startup\(", "after",
     '  startup_mark("registered");\n'),
    ("src/app/application.cpp", r"^  set_up_ = true;$", "after", '  startup_mark("setup");\n'),
    ("src/app/application.cpp", r"^  web_context_ = gtk::make_web_context\(", "after",
     '  startup_mark("web context made");\n'),
    ("src/app/application.cpp", r"^  window_ = std::move\(window\.value\(\)\);$", "after",
     '  startup_mark("window built");\n'),
    ("src/app/application.cpp", r"updates_->start_update_checks\(\);", "after",
     '  startup_mark("setup done");\n'),
    ("src/app/application.cpp", r"^int run\(int argc, char\*\* argv\) \{$", "after",
     '  startup_mark("main");\n'),
    ("src/app/application.cpp", r"^  Application application\(", "before",
     '  startup_mark("gtk ready");\n'),
    ("src/platform/gtk/web_window_gtk.cpp", r"^namespace quorvel::gtk \{$", "before",
     MARK_FUNCTION),
    ("src/platform/gtk/web_window_gtk.cpp",
     r"webkit_web_view_load_uri\(self->view_, options\.first_uri", "before", LOAD_MARKS),
    ("src/platform/gtk/navigation_policy_gtk.cpp", r"^namespace quorvel::gtk \{$", "before",
     MARK_FUNCTION),
    ("src/platform/gtk/navigation_policy_gtk.cpp",
     r"^  const std::string uri = request_uri\(webkit_response_policy_decision_get_request\(decision\)\);$",
     "after", '  startup_mark("navigation decided", uri.c_str());\n'),
]

HEADERS = "#include <time.h>\n\n#include <cstdio>\n"


def main():
    tree = Path(sys.argv[1])
    sources = {}
    for name, pattern, where, text in MARKS:
        lines = sources.setdefault(name, (tree / name).read_text().splitlines(keepends=True))
        hits = [i for i, line in enumerate(lines) if re.search(pattern, line)]
        if len(hits) != 1:
            sys.exit(f"startup_marks: {name}: {len(hits)} lines match {pattern!r}, not 1")
        at = hits[0] + (1 if where == "after" else 0)
        lines[at:at] = [text]
    for name, lines in sources.items():
        (tree / name).write_text(HEADERS + "".join(lines))


if __name__ == "__main__":
    main()
