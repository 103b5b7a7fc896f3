/*
 * Follows the desktop's dark or light setting from the settings portal and writes it into GTK's
 * dark-theme preference. The constructor notes GTK's own preference, subscribes to SettingChanged
 * and starts an asynchronous ReadOne; when the portal lacks ReadOne, read falls back to Read. The
 * first answer and every later signal both go through scheme_of and apply, and
 * changed_since_start_ lets a signal outrank a slower first answer. The destructor cancels the
 * pending call and drops the subscription, so no callback reaches a freed object.
 */
#include "platform/gtk/color_scheme_gtk.h"

#include <gtk/gtk.h>

#include <optional>
#include <string_view>

namespace quorvel::gtk {

namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";

// The scheme in a setting's value: a `u`, wrapped in as many variants as the
// portal's version adds (Read wraps it once more than ReadOne).
std::optional<ColorScheme> scheme_of(GVariant* value) {
  // The extra reference lets the loop release each layer it unwraps without touching the caller's
  // value. Example: a Read reply's child is v(v(u)), which takes two passes; a ReadOne reply's
  // child is v(u), which takes one.
  GVariantPtr inner(g_variant_ref(value));
  while (inner && g_variant_is_of_type(inner.get(), G_VARIANT_TYPE_VARIANT)) {
    inner.reset(g_variant_get_variant(inner.get()));
  }
  // Any other payload yields nullopt, and callers then apply nothing.
  if (!inner || !g_variant_is_of_type(inner.get(), G_VARIANT_TYPE_UINT32)) return std::nullopt;
  return color_scheme_from_portal(g_variant_get_uint32(inner.get()));
}

std::optional<std::string_view> gtk_theme_env() {
  const char* theme = g_getenv("GTK_THEME");
  // An unset variable gives nullopt, which the core can tell apart from one that is set.
  if (theme == nullptr) return std::nullopt;
  return std::string_view(theme);
}

}  // namespace

DesktopColorScheme::DesktopColorScheme(GDBusConnection* bus) {
  // Returning here leaves bus_, cancellable_ and subscription_ empty, so the object does nothing
  // and the destructor has nothing to undo.
  if (bus == nullptr || !follows_desktop_color_scheme(gtk_theme_env())) return;
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return;
  gboolean dark = FALSE;
  // This is read before apply ever writes the property, so it keeps GTK's starting preference for
  // prefers_dark_theme to fall back on.
  g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, nullptr);
  gtk_default_dark_ = dark != FALSE;
  // The bus is kept because the destructor unsubscribes through it.
  bus_ = GRef<GDBusConnection>::retain(bus);
  cancellable_ = GRef<GCancellable>::adopt(g_cancellable_new());
  // The subscription comes before the first read so a change made while that read is pending is
  // not missed. The arg0 filter matches only signals whose first string is the appearance
  // namespace. `this` is passed without a destroy notify, so the destructor must unsubscribe.
  subscription_ = g_dbus_connection_signal_subscribe(
      bus, kPortalName, kSettingsInterface, "SettingChanged", kPortalPath, kNamespace,
      G_DBUS_SIGNAL_FLAGS_NONE, &DesktopColorScheme::on_setting_changed, this, nullptr);
  read("ReadOne");
}

DesktopColorScheme::~DesktopColorScheme() {
  if (cancellable_) g_cancellable_cancel(cancellable_.get());
  if (subscription_ != 0) g_dbus_connection_signal_unsubscribe(bus_.get(), subscription_);
}

// Each call carries its own boxed Read, so the callback learns its owner and whether ReadOne was
// used. With timeout -1 the call uses the bus default.
void DesktopColorScheme::read(const char* method) {
  struct Read {
    DesktopColorScheme* self;
    bool read_one;
  };
  using Box = CallbackBox<Read>;
  g_dbus_connection_call(
      bus_.get(), kPortalName, kPortalPath, kSettingsInterface, method,
      g_variant_new("(ss)", kNamespace, kKey), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, -1,
      cancellable_.get(),
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        // Taking the box first frees it on every return path below.
        const std::unique_ptr<Read> read = Box::take(data);
        GErrorOut error;
        GVariantPtr reply(
            g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out()));
        // Cancelled: the owner is gone; touch nothing.
        if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
        DesktopColorScheme* self = read->self;
        if (error) {
          // Portals before version 2 only have Read.
          if (read->read_one &&
              g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD)) {
            // Only a failed ReadOne falls back, so a failing Read ends the chain.
            self->read("Read");
          }
          return;
        }
        GVariantPtr value(g_variant_get_child_value(reply.get(), 0));
        // A change that came meanwhile is newer than this answer.
        if (self->changed_since_start_) return;
        if (const auto scheme = scheme_of(value.get())) self->apply(*scheme);
      },
      Box::make(Read{this, std::string_view(method) == "ReadOne"}));
}

// The GTK property is written on every call, including when the value is unchanged.
void DesktopColorScheme::apply(ColorScheme scheme) {
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
               prefers_dark_theme(scheme, gtk_default_dark_) ? TRUE : FALSE, nullptr);
}

void DesktopColorScheme::on_setting_changed(GDBusConnection*, const gchar*, const gchar*,
                                            const gchar*, const gchar*, GVariant* parameters,
                                            gpointer data) {
  auto* self = static_cast<DesktopColorScheme*>(data);
  // g_variant_get needs the exact shape, so any other payload is dropped.
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
  const gchar* name_space = nullptr;
  const gchar* key = nullptr;
  GVariant* raw_value = nullptr;
  // The strings borrow from `parameters`; the `v` comes back as a new reference, which `value`
  // takes over.
  g_variant_get(parameters, "(&s&sv)", &name_space, &key, &raw_value);
  GVariantPtr value(raw_value);
  // The arg0 filter already fixes the namespace, but other keys in it arrive here too.
  if (std::string_view(name_space) != kNamespace || std::string_view(key) != kKey) return;
  if (const auto scheme = scheme_of(value.get())) {
    // The flag is set only when a usable scheme came.
    self->changed_since_start_ = true;
    self->apply(*scheme);
  }
}

}  // namespace quorvel::gtk
