/*
 * Builds a non-modal GTK About dialog from the given metadata and presents it.
 */
#include "platform/gtk/about_dialog_gtk.h"

#include "platform/gtk/glib_ptr.h"

namespace quorvel::gtk {

void show_about_dialog(const AboutMetadata& about, GtkWindow* parent) {
  GtkWidget* dialog = gtk_about_dialog_new();
  GtkAboutDialog* about_dialog = GTK_ABOUT_DIALOG(dialog);
  gtk_about_dialog_set_program_name(about_dialog, about.name.c_str());
  gtk_about_dialog_set_version(about_dialog, about.version.c_str());
  gtk_about_dialog_set_copyright(about_dialog, about.copyright.c_str());
  gtk_about_dialog_set_website(about_dialog, about.website.c_str());
  gtk_about_dialog_set_website_label(about_dialog, about.website_label.c_str());
  // The wrapper frees only the list, not the pixbufs in it. Only the first icon becomes the logo,
  // and without a default icon the dialog has none.
  const GOwned<GList, g_list_free> icons(gtk_window_get_default_icon_list());
  if (icons) gtk_about_dialog_set_logo(about_dialog, GDK_PIXBUF(icons->data));
  if (parent != nullptr) gtk_window_set_transient_for(GTK_WINDOW(dialog), parent);
  // Any response, the close button included, destroys the dialog.
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace quorvel::gtk
