/* The minimal WebKitGTK program with quorvel's start-up steps added one at a
 * time, to see what each step costs between the floor and quorvel:
 *
 *   startup_steps URL STEPS WIDTH HEIGHT [FRONTEND]
 *
 * STEPS is a string of letters ("-" for none); compositing is always off:
 *   s  web-process sandbox (bubblewrap + xdg-dbus-proxy), as quorvel enables it
 *   a  GtkApplication with a unique id (single instance: D-Bus registration)
 *   l  first a local page on a custom scheme that probes the service and then
 *      replaces itself with URL, as quorvel's start page does (a bare page)
 *   f  like l, but the local page is quorvel's own, read from the folder
 *      FRONTEND (the project's frontend/) */
#include <gtk/gtk.h>
#include <stdlib.h>
#include <string.h>
#include <webkit2/webkit2.h>

static const char *steps;
static const char *target;
static const char *frontend;
static int width, height;

static gboolean has(char step) { return strchr(steps, step) != NULL; }

static const char *media_type(const char *path) {
  if (g_str_has_suffix(path, ".css")) return "text/css";
  if (g_str_has_suffix(path, ".js")) return "text/javascript";
  if (g_str_has_suffix(path, ".png")) return "image/png";
  return "text/html";
}

static void serve_local(WebKitURISchemeRequest *request, gpointer data) {
  (void)data;
  gchar *body = NULL;
  gsize length = 0;
  const char *path = webkit_uri_scheme_request_get_path(request);
  if (has('f')) {
    g_autofree gchar *file = g_build_filename(frontend, path, NULL);
    if (strstr(path, "..") != NULL || !g_file_get_contents(file, &body, &length, NULL)) {
      g_autoptr(GError) error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
      webkit_uri_scheme_request_finish_error(request, error);
      return;
    }
  } else {
    g_autofree gchar *origin = g_strndup(target, strstr(target + 8, "/") - target);
    body = g_strdup_printf("<!doctype html><title>start</title><script>"
                           "fetch('%s/favicon.ico?p=' + Date.now(), {mode: 'no-cors', cache: 'no-store'})"
                           ".then(function () { location.replace('%s'); });</script>",
                           origin, target);
    length = strlen(body);
  }
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_data(body, (gssize)length, g_free);
  webkit_uri_scheme_request_finish(request, stream, (gint64)length, media_type(path));
}

static void build(GtkApplication *app) {
  g_autoptr(WebKitWebContext) context = webkit_web_context_new();
  if (has('s')) webkit_web_context_set_sandbox_enabled(context, TRUE);
  g_autoptr(WebKitUserContentManager) content = webkit_user_content_manager_new();
  const gboolean local = has('l') || has('f');
  if (local) {
    webkit_web_context_register_uri_scheme(context, "qvapp", serve_local, NULL, NULL);
    WebKitSecurityManager *security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "qvapp");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "qvapp");
    /* The start page reads where to go from the shell's configuration. */
    g_autofree gchar *origin = g_strndup(target, strstr(target + 8, "/") - target);
    g_autofree gchar *config = g_strdup_printf(
        "window.__QUORVEL_DESKTOP__ = Object.freeze({base: '%s', platform: 'linux', "
        "startPath: '%s', version: ''});",
        origin, strstr(target + 8, "/"));
    WebKitUserScript *script = webkit_user_script_new(config, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                                      NULL, NULL);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }
  g_autoptr(WebKitSettings) settings = webkit_settings_new();
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  GtkWidget *view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "settings", settings, "user-content-manager", content,
                                            NULL));
  GtkWidget *window = app ? gtk_application_window_new(app) : gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "startup-steps");
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  gtk_container_add(GTK_CONTAINER(window), view);
  if (app == NULL) g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), local ? "qvapp://localhost/index.html" : target);
  gtk_widget_show_all(window);
}

static void on_activate(GtkApplication *app, gpointer data) {
  (void)data;
  build(app);
}

int main(int argc, char **argv) {
  if (argc < 5 || argc > 6 || strncmp(argv[1], "http", 4) != 0 ||
      strstr(argv[1] + 8, "/") == NULL || (strchr(argv[2], 'f') != NULL && argc != 6)) {
    g_printerr("usage: %s http://HOST:PORT/PATH STEPS WIDTH HEIGHT [FRONTEND]\n", argv[0]);
    return 2;
  }
  target = argv[1];
  steps = argv[2];
  width = atoi(argv[3]);
  height = atoi(argv[4]);
  frontend = argc == 6 ? argv[5] : NULL;
  if (has('a')) {
    g_autoptr(GtkApplication) app = gtk_application_new("nl.quorvel.bench.steps", G_APPLICATION_DEFAULT_FLAGS);
    g_signal_connect(app, "activate", G_CALLBACK(on_activate), NULL);
    return g_application_run(G_APPLICATION(app), 1, argv);
  }
  gtk_init(&argc, &argv);
  build(NULL);
  gtk_main();
  return 0;
}
