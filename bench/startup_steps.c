/* The minimal WebKitGTK program with quorvel's start-up steps added one at a
 * time, to see what each step costs between the floor and quorvel:
 *
 *   startup_steps URL STEPS WIDTH HEIGHT [PROJECT]
 *
 * STEPS is a string of letters ("-" for none); compositing is always off:
 *   s  web-process sandbox (bubblewrap + xdg-dbus-proxy), as quorvel enables it
 *   a  GtkApplication with a unique id (single instance: D-Bus registration)
 *   l  first a local page on a custom scheme that probes the service and then
 *      replaces itself with URL, as quorvel's start page does (a bare page)
 *   f  like l, but the local page is quorvel's own (PROJECT/frontend)
 *   u  quorvel's page scripts (PROJECT/resources): the bridge relay in an
 *      isolated world with a reply-capable message handler, the page runtime
 *      and the configuration script, on every page
 *   c  cookies kept in an SQLite file, as quorvel keeps them
 *   d  the document-viewer cache model quorvel sets
 *   m  a GtkApplication menu bar of quorvel's size (6 menus, 40 items with
 *      accelerators); needs the a step
 * Letters add up: "saf" is what quorvel does before its own extras, "safucdm"
 * is all of the above. */
#include <gtk/gtk.h>
#include <stdlib.h>
#include <string.h>
#include <webkit2/webkit2.h>

static const char* steps;
static const char* target;
static const char* project;
static int width, height;

static gboolean has(char step) { return strchr(steps, step) != NULL; }

static const char* media_type(const char* path) {
  if (g_str_has_suffix(path, ".css")) return "text/css";
  if (g_str_has_suffix(path, ".js")) return "text/javascript";
  if (g_str_has_suffix(path, ".png")) return "image/png";
  return "text/html";
}

static void serve_local(WebKitURISchemeRequest* request, gpointer data) {
  (void)data;
  gchar* body = NULL;
  gsize length = 0;
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (has('f')) {
    g_autofree gchar* file = g_build_filename(project, "frontend", path, NULL);
    if (strstr(path, "..") != NULL || !g_file_get_contents(file, &body, &length, NULL)) {
      g_autoptr(GError) error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
      webkit_uri_scheme_request_finish_error(request, error);
      return;
    }
  } else {
    g_autofree gchar* origin = g_strndup(target, strstr(target + 8, "/") - target);
    body = g_strdup_printf(
        "<!doctype html><title>start</title><script>"
        "fetch('%s/favicon.ico?p=' + Date.now(), {mode: 'no-cors', cache: 'no-store'})"
        ".then(function () { location.replace('%s'); });</script>",
        origin, target);
    length = strlen(body);
  }
  g_autoptr(GInputStream) stream =
      g_memory_input_stream_new_from_data(body, (gssize)length, g_free);
  webkit_uri_scheme_request_finish(request, stream, (gint64)length, media_type(path));
}

static void build(GtkApplication* app) {
  g_autoptr(WebKitWebContext) context = webkit_web_context_new();
  if (has('s')) webkit_web_context_set_sandbox_enabled(context, TRUE);
  g_autoptr(WebKitUserContentManager) content = webkit_user_content_manager_new();
  const gboolean local = has('l') || has('f');
  if (local) {
    webkit_web_context_register_uri_scheme(context, "qvapp", serve_local, NULL, NULL);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "qvapp");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "qvapp");
  }
  if (local && !has('u')) {
    /* The start page reads where to go from the shell's configuration (with
     * the u step, quorvel's own bridge script defines it). */
    g_autofree gchar* origin = g_strndup(target, strstr(target + 8, "/") - target);
    g_autofree gchar* config = g_strdup_printf(
        "window.__QUORVEL_DESKTOP__ = Object.freeze({base: '%s', platform: 'linux', "
        "startPath: '%s', version: ''});",
        origin, strstr(target + 8, "/"));
    WebKitUserScript* script =
        webkit_user_script_new(config, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, NULL, NULL);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }
  if (has('u')) {
    static const char* const files[] = {"page_runtime_relay.js", "page_runtime_main.js",
                                        "bridge.js"};
    for (unsigned i = 0; i < G_N_ELEMENTS(files); ++i) {
      g_autofree gchar* file = g_build_filename(project, "resources", files[i], NULL);
      g_autofree gchar* text = NULL;
      if (!g_file_get_contents(file, &text, NULL, NULL)) g_error("cannot read %s", file);
      if (i == 2) { /* the configuration goes where the placeholder is */
        g_autofree gchar* origin = g_strndup(target, strstr(target + 8, "/") - target);
        g_autofree gchar* config = g_strdup_printf(
            "{\"base\":\"%s\",\"platform\":\"linux\",\"startPath\":\"/"
            "dashboard\",\"version\":\"0.1.1\"}",
            origin);
        gchar** parts = g_strsplit(text, "__QV_CONFIG__", 2);
        g_free(text);
        text = g_strjoinv(config, parts);
        g_strfreev(parts);
      }
      WebKitUserScript* script =
          i == 0 ? webkit_user_script_new_for_world(text, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                                    "bench-bridge", NULL, NULL)
                 : webkit_user_script_new(text, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, NULL, NULL);
      webkit_user_content_manager_add_script(content, script);
      webkit_user_script_unref(script);
    }
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "quorvel",
                                                                           "bench-bridge");
  }
  if (has('c')) {
    g_autofree gchar* folder = g_build_filename(g_get_user_data_dir(), "startup-steps", NULL);
    g_mkdir_with_parents(folder, 0700);
    g_autofree gchar* cookies = g_build_filename(folder, "cookies.sqlite", NULL);
    webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(context),
                                                 cookies, WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  }
  if (has('d')) webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  g_autoptr(WebKitSettings) settings = webkit_settings_new();
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  GtkWidget* view =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings,
                              "user-content-manager", content, NULL));
  if (app != NULL && has('m')) {
    g_autoptr(GMenu) bar = g_menu_new();
    for (int m = 0; m < 6; ++m) {
      g_autoptr(GMenu) menu = g_menu_new();
      for (int i = 0; i < 7; ++i) {
        g_autofree gchar* name = g_strdup_printf("item-%d-%d", m, i);
        g_autofree gchar* detailed = g_strdup_printf("app.%s", name);
        g_autoptr(GSimpleAction) action = g_simple_action_new(name, NULL);
        g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(action));
        const int n = m * 7 + i;
        g_autofree gchar* accel =
            g_strdup_printf("<Control><Alt>%s%c", n < 26 ? "" : "<Shift>", 'a' + n % 26);
        const char* accels[] = {accel, NULL};
        gtk_application_set_accels_for_action(app, detailed, accels);
        g_menu_append(menu, name, detailed);
      }
      g_autofree gchar* title = g_strdup_printf("Menu %d", m);
      g_menu_append_submenu(bar, title, G_MENU_MODEL(menu));
    }
    gtk_application_set_menubar(app, G_MENU_MODEL(bar));
  }
  GtkWidget* window = app ? gtk_application_window_new(app) : gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "startup-steps");
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  gtk_container_add(GTK_CONTAINER(window), view);
  if (app == NULL) g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), local ? "qvapp://localhost/index.html" : target);
  gtk_widget_show_all(window);
}

static void on_activate(GtkApplication* app, gpointer data) {
  (void)data;
  build(app);
}

int main(int argc, char** argv) {
  if (argc < 5 || argc > 6 || strncmp(argv[1], "http", 4) != 0 ||
      strstr(argv[1] + 8, "/") == NULL || (strpbrk(argv[2], "fu") != NULL && argc != 6)) {
    g_printerr("usage: %s http://HOST:PORT/PATH STEPS WIDTH HEIGHT [PROJECT]\n", argv[0]);
    return 2;
  }
  target = argv[1];
  steps = argv[2];
  width = atoi(argv[3]);
  height = atoi(argv[4]);
  project = argc == 6 ? argv[5] : NULL;
  if (has('a')) {
    g_autoptr(GtkApplication) app =
        gtk_application_new("nl.quorvel.bench.steps", G_APPLICATION_DEFAULT_FLAGS);
    g_signal_connect(app, "activate", G_CALLBACK(on_activate), NULL);
    return g_application_run(G_APPLICATION(app), 1, argv);
  }
  gtk_init(&argc, &argv);
  build(NULL);
  gtk_main();
  return 0;
}
