/* The benchmark's floor: the least a WebKitGTK program can be that shows one
 * page in one window. No menu, no scripts of its own, no policies.
 *
 *   minimal_webkit URL never|default [WIDTH HEIGHT]
 *
 * "never" turns compositing off (hardware acceleration policy NEVER);
 * "default" leaves WebKit's own choice. Built with -DBENCH_MARKS it prints
 * start-up marks, the same as quorvel with bench/startup_marks.py. */
#include <gtk/gtk.h>
#include <stdlib.h>
#include <string.h>
#include <webkit2/webkit2.h>

#ifdef BENCH_MARKS
#include <stdio.h>
#include <time.h>
/* Prints one line to stderr as "MARK seconds.microseconds label detail", timed on the monotonic
   clock; for example, tv_nsec 123456789 prints as 123456. An empty detail adds no trailing space. */
static void mark(const char* label, const char* detail) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  fprintf(stderr, "MARK %ld.%06ld %s%s%s\n", (long)now.tv_sec, now.tv_nsec / 1000, label,
          detail[0] != '\0' ? " " : "", detail);
}
static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  (void)data;
  /* Committed and finished both log the view's current URI, so a redirect shows up as a different
     address. */
  if (event == WEBKIT_LOAD_COMMITTED) mark("committed", webkit_web_view_get_uri(view));
  if (event == WEBKIT_LOAD_FINISHED) mark("finished", webkit_web_view_get_uri(view));
}
static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer data) {
  (void)view;
  (void)data;
  /* Only navigation decisions are logged, and each is logged before WebKit acts on it. */
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    mark("navigation decided",
         webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
  }
  /* FALSE leaves the decision to WebKit's default handling, so logging never changes which
     navigation happens. */
  return FALSE;
}
/* An empty detail gives a bare "MARK time label" line. */
#define MARK(label) mark(label, "")
#else
/* Without BENCH_MARKS every MARK vanishes and the load and policy signals are never connected. */
#define MARK(label) ((void)0)
#endif

static gboolean on_delete(GtkWidget* window, GdkEvent* event, gpointer data) {
  (void)window;
  (void)event;
  (void)data;
  /* This only asks the main loop to stop. Returning FALSE still lets GTK destroy the window. */
  gtk_main_quit();
  return FALSE;
}

int main(int argc, char** argv) {
  /* A width is only accepted together with a height, so three or four arguments are refused. */
  if (argc != 3 && argc != 5) {
    g_printerr("usage: %s URL never|default [WIDTH HEIGHT]\n", argv[0]);
    return 2;
  }
  const char* uri = argv[1];
  const char* mode = argv[2];
  if (strcmp(mode, "never") != 0 && strcmp(mode, "default") != 0) {
    g_printerr("mode must be never or default\n");
    return 2;
  }
  /* With only URL and mode given, the window defaults to 1360 by 860. */
  int width = argc == 5 ? atoi(argv[3]) : 1360;
  int height = argc == 5 ? atoi(argv[4]) : 860;

  MARK("main");
  gtk_init(&argc, &argv);
  MARK("gtk ready");

  g_autoptr(WebKitSettings) settings = webkit_settings_new();
  /* "default" leaves the settings untouched. */
  if (strcmp(mode, "never") == 0) {
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  GtkWidget* view = webkit_web_view_new_with_settings(settings);
  MARK("web view made");
#ifdef BENCH_MARKS
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), NULL);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), NULL);
#endif

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "minimal-webkit");
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), NULL);

  /* Marked before load_uri, so the gap to "committed" covers the whole request. */
  MARK("first load requested");
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
