/* The benchmark's floor: the least a WebKitGTK program can be that shows one
 * page in one window. No menu, no scripts of its own, no policies.
 *
 *   minimal_webkit URL never|default [WIDTH HEIGHT]
 *
 * "never" turns compositing off (hardware acceleration policy NEVER);
 * "default" leaves WebKit's own choice. */
#include <gtk/gtk.h>
#include <stdlib.h>
#include <string.h>
#include <webkit2/webkit2.h>

static gboolean on_delete(GtkWidget *window, GdkEvent *event, gpointer data) {
  (void)window;
  (void)event;
  (void)data;
  gtk_main_quit();
  return FALSE;
}

int main(int argc, char **argv) {
  if (argc != 3 && argc != 5) {
    g_printerr("usage: %s URL never|default [WIDTH HEIGHT]\n", argv[0]);
    return 2;
  }
  const char *uri = argv[1];
  const char *mode = argv[2];
  if (strcmp(mode, "never") != 0 && strcmp(mode, "default") != 0) {
    g_printerr("mode must be never or default\n");
    return 2;
  }
  int width = argc == 5 ? atoi(argv[3]) : 1360;
  int height = argc == 5 ? atoi(argv[4]) : 860;

  gtk_init(&argc, &argv);

  g_autoptr(WebKitSettings) settings = webkit_settings_new();
  if (strcmp(mode, "never") == 0) {
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  GtkWidget *view = webkit_web_view_new_with_settings(settings);

  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "minimal-webkit");
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), NULL);

  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
