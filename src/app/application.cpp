#include "app/application.h"

#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/update_service.h"
#include "core/app_state.h"
#include "core/build_config.h"
#include "core/command_line.h"
#include "core/deep_links.h"
#include "core/desktop.h"
#include "core/desktop_config.h"
#include "core/menu_actions.h"
#include "core/menu_layout.h"
#include "core/own_folders.h"
#include "core/quit_sequence.h"
#include "core/service_config.h"
#include "core/window_state.h"
#include "platform/gtk/backend_gtk.h"
#include "platform/gtk/background_portal_gtk.h"
#include "platform/gtk/color_scheme_gtk.h"
#include "platform/gtk/desktop_services_gtk.h"
#include "platform/gtk/diagnostics_gtk.h"
#include "platform/gtk/dialogs_gtk.h"
#include "platform/gtk/display_session_gtk.h"
#include "platform/gtk/downloads_gtk.h"
#include "platform/gtk/glib_ptr.h"
#include "platform/gtk/https_client_gtk.h"
#include "platform/gtk/main_thread_gtk.h"
#include "platform/gtk/menu_gtk.h"
#include "platform/gtk/page_quit_gtk.h"
#include "platform/gtk/running_instance_gtk.h"
#include "platform/gtk/service_probe_gtk.h"
#include "platform/gtk/session_gtk.h"
#include "platform/gtk/standard_items_gtk.h"
#include "platform/gtk/web_context_gtk.h"
#include "platform/gtk/web_window_gtk.h"
#include "platform/gtk/window_state_gtk.h"
#if QUORVEL_PAGE_PROBE
#include "app/test_build/page_probe.h"
#endif

namespace quorvel::app {

namespace {

constexpr const char* kStartFailure = "Quorvel kon niet starten";
constexpr const char* kIconResource = "/nl/quorvel/desktop/frontend/icon.png";

std::optional<std::string> env(const char* name) {
  const char* value = g_getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

// How long quitting may take for the page's sake. Test builds may shorten it,
// so that a page that never lets go is tested without a long wait.
QuitTimings quit_timings() {
  QuitTimings timings;
#if QUORVEL_PAGE_PROBE
  if (const auto text = env("QUORVEL_E2E_QUIT_DEADLINE_MS")) {
    timings.deadline = std::chrono::milliseconds(std::strtol(text->c_str(), nullptr, 10));
  }
#endif
  return timings;
}

std::string own_executable_path() {
  char buffer[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  return std::string(buffer, static_cast<std::size_t>(n));
}

class Application {
 public:
  explicit Application(url::Url service_url);
  int run(int argc, char** argv);

 private:
  static void on_startup(GApplication*, gpointer self);
  static void on_activate(GApplication*, gpointer self);
  static void on_open(GApplication*, GFile** files, gint n_files, const gchar* hint, gpointer self);
  static void on_shutdown(GApplication*, gpointer self);

  // The setup step: runs once, on the first activate or open.
  Result<void> setup(const std::vector<std::string>& launch_urls);
  void fail(const std::string& description);
  void request_restart();
  // Every way out of the program goes through here (the menu, Ctrl+Q, "Stop
  // Quorvel", the restart, signals): the page is let go properly first.
  void request_quit(QuitKind kind);
  void end_main_loop();

  gtk::GRef<GtkApplication> app_;
  gtk::GtkMainThread main_thread_;
  // Platform facilities, in the order they are set up.
  gtk::WindowStateKeeper window_state_;
  gtk::GioExternalOpener opener_;
  gtk::GtkDialogs dialogs_;
  gtk::GioNotifier notifier_;
  gtk::UnityLauncherBadge badge_;
  gtk::SoupHttpsClient https_;
  gtk::BackgroundPortal background_;
  gtk::GioServiceProbe service_probe_;
  gtk::SessionInhibitor session_;
  std::unique_ptr<UpdateService> updates_;
  AppState state_;
  Desktop desktop_;

  std::unique_ptr<gtk::DesktopColorScheme> color_scheme_;
  gtk::GRef<WebKitWebContext> web_context_;
  std::unique_ptr<gtk::WebWindow> window_;
#if QUORVEL_PAGE_PROBE
  std::unique_ptr<PageProbe> page_probe_;
#endif
  std::unique_ptr<gtk::PageQuit> quit_;
  gtk::ScopedSignal notification_tapped_;
  gtk::ScopedSignal window_hidden_;
  bool set_up_ = false;
  int exit_status_ = 0;
  bool restart_requested_ = false;
  std::string executable_path_;
};

Application::Application(url::Url service_url)
    : app_(gtk::GRef<GtkApplication>::adopt(
          gtk::new_application(std::string(kBundleId).c_str(), G_APPLICATION_HANDLES_OPEN))),
      window_state_(window_state_path(env("XDG_CONFIG_HOME"), env("HOME"))),
      dialogs_(app_.get()),
      notifier_(G_APPLICATION(app_.get())),
      badge_(G_APPLICATION(app_.get())),
      session_(app_.get()),
      state_(std::move(service_url)),
      desktop_{state_, main_thread_, opener_, notifier_, badge_, nullptr, {}},
      executable_path_(own_executable_path()) {
  desktop_.service_probe = &service_probe_;
  updates_ = std::make_unique<UpdateService>(
      dialogs_, https_, [this] { request_restart(); },
      [this](bool installing) {
        main_thread_.post([this, installing] {
          if (installing) {
            session_.work_started();
          } else {
            session_.work_ended();
          }
        });
      });
  gtk::PageQuit::Hooks quit_hooks;
  quit_hooks.before_leaving = [this] {
    // Quitting is no running on in the background.
    window_hidden_.reset();
    window_state_.finish();
  };
  quit_hooks.finish = [this] { end_main_loop(); };
  quit_hooks.cancelled = [this] { restart_requested_ = false; };
  quit_ = std::make_unique<gtk::PageQuit>(quit_timings(), std::move(quit_hooks));
  // The session manager hears of us at logout (and lets us end the page).
  gtk::take_part_in_session(app_.get());
  desktop_.check_for_updates_now = [this] { updates_->check_for_updates_now(); };
}

int Application::run(int argc, char** argv) {
  GApplication* app = G_APPLICATION(app_.get());
  gtk::ScopedSignal startup(app, "startup", &Application::on_startup, this);
  gtk::ScopedSignal activate(app, "activate", &Application::on_activate, this);
  gtk::ScopedSignal open(app, "open", &Application::on_open, this);
  gtk::ScopedSignal shutdown(app, "shutdown", &Application::on_shutdown, this);

  gtk::GErrorOut error;
  if (!g_application_register(app, nullptr, error.out())) {
    std::fprintf(stderr, "%s: %s\n", kStartFailure, error ? error->message : "registration failed");
    return 101;
  }
  quit_->watch_signals();
  const int status = g_application_run(app, argc, argv);
  if (exit_status_ != 0) return exit_status_;
  if (restart_requested_ && !executable_path_.empty()) {
    // Let go of the bus name first, so that the new process becomes the
    // primary instance instead of handing over to this one.
    quit_.reset();
    window_.reset();
    startup.reset();
    activate.reset();
    open.reset();
    shutdown.reset();
    app_ = nullptr;
    char* const args[] = {executable_path_.data(), nullptr};
    execv(executable_path_.c_str(), args);
    std::fprintf(stderr, "%s: %s\n", kStartFailure, "herstarten mislukt");
    return 101;
  }
  return status;
}

void Application::fail(const std::string& description) {
  std::fprintf(stderr, "%s: %s\n", kStartFailure, description.c_str());
  exit_status_ = 101;
  g_application_quit(G_APPLICATION(app_.get()));
}

void Application::on_startup(GApplication*, gpointer data) {
  auto* self = static_cast<Application*>(data);
  // The application's mark as the default window icon (About uses it too).
  gtk::GErrorOut icon_error;
  auto icon =
      gtk::GRef<GdkPixbuf>::adopt(gdk_pixbuf_new_from_resource(kIconResource, icon_error.out()));
  if (icon) gtk_window_set_default_icon(icon.get());

  const MenuLayout layout = app_menu_layout(gtk::kPlatformName);
  gtk::MenuHandlers handlers;
  handlers.custom = [self](const std::string& id) { handle_menu_event(self->desktop_, id); };
  handlers.standard = [self](StandardRole role) {
    if (role == StandardRole::quit) {
      self->request_quit(QuitKind::user);
      return;
    }
    gtk::run_standard_item(role, GTK_APPLICATION(self->app_.get()), self->window_.get());
  };
  gtk::install_app_menu(GTK_APPLICATION(self->app_.get()), layout, handlers);
}

void Application::on_activate(GApplication*, gpointer data) {
  auto* self = static_cast<Application*>(data);
  if (!self->set_up_) {
    if (auto result = self->setup({}); !result) self->fail(result.error().message);
    return;
  }
  // Another launch of the program while it runs (a launcher click).
  handle_second_instance(self->desktop_);
}

void Application::on_open(GApplication*, GFile** files, gint n_files, const gchar*, gpointer data) {
  auto* self = static_cast<Application*>(data);
  std::vector<std::string> urls;
  for (gint i = 0; i < n_files; ++i) {
    gtk::GCharPtr uri(g_file_get_uri(files[i]));
    if (uri) urls.emplace_back(uri.get());
  }
  if (!self->set_up_) {
    if (auto result = self->setup(urls); !result) self->fail(result.error().message);
    return;
  }
  // A second launch with links: it brings the window forward, and the first
  // link that maps to a service page opens it.
  handle_second_instance(self->desktop_);
  handle_opened_urls(self->desktop_, urls);
}

void Application::on_shutdown(GApplication*, gpointer data) {
  auto* self = static_cast<Application*>(data);
  // Windows go away with the application now: that is no running on.
  self->window_hidden_.reset();
  self->window_state_.save_now();
  // Ended without our quit (the session's end): the page is let go all the same.
  self->quit_->finish_now_without_asking();
}

Result<void> Application::setup(const std::vector<std::string>& launch_urls) {
  set_up_ = true;
  GtkApplication* app = app_.get();

  const std::string path = start_path(launch_urls);
  const DesktopConfig config = make_desktop_config(state_.service_url, gtk::kPlatformName, path);

  // The engine cannot start without its folders: a clear failure instead.
  if (auto folders = prepare_own_folders(gtk::own_folders()); !folders) return folders.error();
  color_scheme_ = std::make_unique<gtk::DesktopColorScheme>(
      g_application_get_dbus_connection(G_APPLICATION(app)));
  web_context_ = gtk::make_web_context(state_.service_url);

  gtk::WebWindowOptions options;
  options.bridge_script = bridge_script_for(config);
  options.first_uri = std::string(kLocalOrigin) + "/" + std::string(kLocalStartPage);
#if QUORVEL_PAGE_PROBE
  // Test builds only: the end-to-end tests shorten the wait for a response.
  if (auto timeout = env("QUORVEL_E2E_RESPONSE_TIMEOUT_MS")) {
    options.response_timeout =
        std::chrono::milliseconds(std::strtol(timeout->c_str(), nullptr, 10));
  }
#endif
  auto window = gtk::WebWindow::create(app, web_context_.get(), desktop_, options);
  if (!window) return window.error();
  window_ = std::move(window.value());
  window_state_.attach(window_->gtk_window());
  session_.set_window(window_->gtk_window());
  quit_->attach(window_->web_view(), window_->gtk_window(), &window_->script_dialogs());
  window_->downloads().set_activity_hook([this](bool running) {
    if (running) {
      session_.work_started();
    } else {
      session_.work_ended();
    }
  });
  gtk_widget_show(GTK_WIDGET(window_->gtk_window()));
  gtk_window_present(window_->gtk_window());
  desktop_.main_window = window_.get();
#if QUORVEL_PAGE_PROBE
  page_probe_ = PageProbe::install(G_APPLICATION(app), window_->web_view());
#endif

  // A closed window only hides: from then on the desktop is told that the
  // application runs on in the background.
  window_hidden_ = gtk::ScopedSignal(
      window_->gtk_window(), "hide",
      +[](GtkWidget*, gpointer data) {
        auto* self = static_cast<Application*>(data);
        self->background_.request(
            g_application_get_dbus_connection(G_APPLICATION(self->app_.get())));
      },
      this);

  // Clicks on our notifications come back as this action.
  auto tap = gtk::GRef<GSimpleAction>::adopt(
      g_simple_action_new("notification-tap", G_VARIANT_TYPE_INT32));
  notification_tapped_ = gtk::ScopedSignal(
      tap.get(), "activate",
      +[](GSimpleAction*, GVariant* parameter, gpointer data) {
        auto* self = static_cast<Application*>(data);
        std::optional<std::int32_t> id;
        if (parameter != nullptr && g_variant_is_of_type(parameter, G_VARIANT_TYPE_INT32)) {
          id = g_variant_get_int32(parameter);
        }
        handle_notification_click(self->desktop_, "tap", id);
      },
      this);
  g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(tap.get()));

  updates_->start_update_checks();
  return {};
}

void Application::request_restart() {
  // Called from the restart question's answer: quit on a later turn of the
  // main loop, once the dialog's own handler has returned.
  main_thread_.post([this] {
    restart_requested_ = true;
    request_quit(QuitKind::user);
  });
}

void Application::request_quit(QuitKind kind) { quit_->request(kind); }

void Application::end_main_loop() { g_application_quit(G_APPLICATION(app_.get())); }

}  // namespace

int run(int argc, char** argv) {
  // The program's own options are answered before anything else, without a
  // display and without a running instance: packaging and release scripts
  // ask the built program which version it is.
  switch (parse_command_line(std::vector<std::string>(argv, argv + argc)).action) {
    case CommandLineAction::print_version:
#if QUORVEL_TEST_BUILD
      // These words are in every test build's bytes and in no other build's:
      // scripts/release/refuse-test-build.sh looks for them, so a test build
      // is never released or packaged.
      std::fputs(version_text(kVersion, "test build, not for release").c_str(), stdout);
#else
      std::fputs(version_text(kVersion).c_str(), stdout);
#endif
      return 0;
    case CommandLineAction::print_help:
      std::fputs(usage_text().c_str(), stdout);
      return 0;
    case CommandLineAction::quit_running:
      // Needs no display; with no instance running there is nothing to do.
      if (auto asked = gtk::ask_running_instance_to_quit(); !asked) {
        std::fprintf(stderr, "quorvel: stoppen mislukt: %s\n", asked.error().message.c_str());
        return 1;
      }
      return 0;
    case CommandLineAction::run:
      break;
  }
  auto service_url = resolve_service_url(compiled_service_url_text());
  if (!service_url) {
    std::fprintf(stderr, "%s\n", service_url.error().message.c_str());
    return 101;
  }
  gtk::install_diagnostics_sink();
  g_set_prgname("quorvel");
  g_set_application_name(std::string(kProductName).c_str());
  gtk::adopt_launcher_activation_token();
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "%s: %s\n", kStartFailure,
                 "geen beeldscherm gevonden (stel DISPLAY of WAYLAND_DISPLAY in)");
    return 101;
  }
  gtk::name_windows_for_the_desktop(kBundleId);
  // Only links reach the application: an option we do not define (a
  // launcher may pass one) must not end a launch, nor stop a second launch
  // from bringing the window forward. GTK has taken its own options by now.
  std::vector<std::string> operands = launch_operands(std::vector<std::string>(argv, argv + argc));
  std::vector<char*> operand_argv;
  for (std::string& operand : operands) operand_argv.push_back(operand.data());
  operand_argv.push_back(nullptr);
  Application application(std::move(service_url.value()));
  return application.run(static_cast<int>(operands.size()), operand_argv.data());
}

}  // namespace quorvel::app
