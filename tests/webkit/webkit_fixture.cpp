/*
 * Implements the harness behind the web-view tests: a loopback libsoup server that answers, drops
 * or parks each request by path and logs every one, and a WebKitWebView in its own shown window
 * that records finished loads and refuses navigations that leave the loopback host. All of it runs
 * on the one main thread, so servers, loads and script callbacks only make progress while
 * wait_until iterates the default main context; load, wait_for_load_of and run are the calls that
 * let this happen. Script results come back through a shared pending record, and bridge requests
 * are answered at once or kept for answer_deferred.
 */
#include "webkit_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace quorvel::webkit_test {

namespace {

// Joins a path under the source-directory macro, for example "frontend" + "/splash.js".
std::string source_path(const std::string& relative_path) {
  return (std::filesystem::path(QUORVEL_SOURCE_DIR) / relative_path).string();
}

// Picks the type by extension only, and case-sensitively: "splash.js" gives text/javascript, while
// ".HTML" or no extension gives application/octet-stream.
std::string content_type_for(const std::string& name) {
  const std::string ext = std::filesystem::path(name).extension().string();
  if (ext == ".html") return "text/html; charset=utf-8";
  if (ext == ".css") return "text/css; charset=utf-8";
  if (ext == ".js") return "text/javascript; charset=utf-8";
  if (ext == ".png") return "image/png";
  return "application/octet-stream";
}

// compare clamps the length, so a text shorter than the prefix gives nonzero and an empty prefix
// always matches.
bool starts_with(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

// done() is checked before each iteration, so a condition that already holds returns at once. The
// deadline is only checked between iterations, so it can be overrun by at most one iteration.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    // Blocks until an event source is ready; the short timer only bounds how
    // late the deadline is noticed.
    bool woke = false;
    // The 50 ms timer limits how long one blocking iteration can last when no other source fires.
    const guint timer = g_timeout_add(
        50,
        [](gpointer flag) {
          *static_cast<bool*>(flag) = true;
          return gboolean(G_SOURCE_REMOVE);
        },
        &woke);
    // With may_block TRUE this blocks until some source is ready, the timer above at the latest.
    g_main_context_iteration(nullptr, TRUE);
    // A timer that has not fired is removed here. Left in place, it would later write through a
    // pointer to woke after woke has gone out of scope.
    if (!woke) g_source_remove(timer);
  }
  return true;
}

// Read in binary mode so the bytes are unchanged, which the CSP hash depends on. A file that
// cannot be opened gives an empty string.
std::string read_source_file(const std::string& relative_path) {
  std::ifstream in(source_path(relative_path), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Only the first placeholder is replaced, with compact JSON from dump(). Without a placeholder the
// script is returned unchanged.
std::string bridge_script(const Json& config) {
  std::string script = read_source_file("resources/bridge.js");
  const std::string placeholder = "__QV_CONFIG__";
  const auto at = script.find(placeholder);
  if (at != std::string::npos) script.replace(at, placeholder.size(), config.dump());
  return script;
}

// --- TestServer -------------------------------------------------------------

TestServer::TestServer() {
  // A null path registers one handler for every request path.
  server_ = gtk::GRef<SoupServer>::adopt(soup_server_new(nullptr, nullptr));
  soup_server_add_handler(server_.get(), nullptr, &TestServer::on_request, this, nullptr);
  gtk::GErrorOut error;
  gtk::GRef<GInetAddress> loopback =
      gtk::GRef<GInetAddress>::adopt(g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4));
  gtk::GRef<GSocketAddress> address =
      gtk::GRef<GSocketAddress>::adopt(g_inet_socket_address_new(loopback.get(), 0));
  // Port 0 lets the system choose a free port. If listening fails, the test fails and origin_
  // stays empty.
  if (!soup_server_listen(server_.get(), address.get(), SoupServerListenOptions(0), error.out())) {
    ADD_FAILURE() << "test server: " << error.message_or("no error");
    return;
  }
  GSList* uris = soup_server_get_uris(server_.get());
  if (uris != nullptr) {
    GUri* uri = static_cast<GUri*>(uris->data);
    origin_ = "http://127.0.0.1:" + std::to_string(g_uri_get_port(uri));
  }
  // Frees the list and unrefs each GUri in it.
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
}

TestServer::~TestServer() {
  // Disconnecting first stops any further on_request calls into an object that is being destroyed;
  // then the references to paused messages are dropped.
  soup_server_disconnect(server_.get());
  hanging_.clear();
}

std::string TestServer::origin() const { return origin_; }

void TestServer::set(const std::string& path, Response response) {
  // The key is the path without its query, matching the lookup in on_request. A second set for the
  // same path replaces the first.
  responses_[path] = std::move(response);
}

void TestServer::serve_folder(
    const std::string& relative_folder, const std::string& url_prefix,
    const std::vector<std::pair<std::string, std::string>>& headers_for_html) {
  // Not recursive: subfolders are skipped. The URL is url_prefix + name, so "/" + "index.html"
  // gives "/index.html".
  for (const auto& entry : std::filesystem::directory_iterator(source_path(relative_folder))) {
    if (!entry.is_regular_file()) continue;
    const std::string name = entry.path().filename().string();
    Response response;
    response.content_type = content_type_for(name);
    response.body = read_source_file(relative_folder + "/" + name);
    if (std::filesystem::path(name).extension() == ".html") response.headers = headers_for_html;
    set(url_prefix + name, std::move(response));
  }
}

std::size_t TestServer::count_requests(const std::string& path) const {
  std::size_t count = 0;
  for (const auto& request : requests_) {
    // Matches the exact path or the path followed by a query: "/favicon.ico" counts
    // "/favicon.ico?desktop=1" but not "/favicon.icox".
    if (request == path || starts_with(request, path + "?")) ++count;
  }
  return count;
}

void TestServer::release_hanging(const Response& response) {
  for (auto& message : hanging_) {
    // The response is set before unpausing; unpausing is what lets libsoup send it.
    respond(message.get(), response);
    soup_server_message_unpause(message.get());
  }
  hanging_.clear();
}

void TestServer::respond(SoupServerMessage* message, const Response& response) {
  soup_server_message_set_status(message, response.status, nullptr);
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
  // Set before the response's own headers, so a Cache-Control header in the Response replaces it.
  soup_message_headers_replace(headers, "Cache-Control", "no-store");
  for (const auto& [name, value] : response.headers) {
    soup_message_headers_replace(headers, name.c_str(), value.c_str());
  }
  // SOUP_MEMORY_COPY copies the body, so the Response does not have to outlive the message.
  soup_server_message_set_response(message, response.content_type.c_str(), SOUP_MEMORY_COPY,
                                   response.body.data(), response.body.size());
}

void TestServer::on_request(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*,
                            gpointer data) {
  auto* self = static_cast<TestServer*>(data);
  GUri* uri = soup_server_message_get_uri(message);
  const char* query = g_uri_get_query(uri);
  // Logged before the behaviour is applied, so dropped and hanging requests are counted as well.
  // "?" is added only when a query is present.
  self->requests_.push_back(std::string(path) + (query != nullptr ? std::string("?") + query : ""));

  const auto found = self->responses_.find(path);
  // Looked up by path alone, so any query reaches the same response; unknown paths get fallback_.
  const Response& response = found != self->responses_.end() ? found->second : self->fallback_;
  switch (response.behaviour) {
    case Behaviour::answer:
      respond(message, response);
      break;
    case Behaviour::drop: {
      // Stealing the connection takes the socket away from libsoup. Closing it ends the request
      // without any HTTP response, which the client sees as a network error.
      auto stream = gtk::GRef<GIOStream>::adopt(soup_server_message_steal_connection(message));
      if (stream) g_io_stream_close(stream.get(), nullptr, nullptr);
      break;
    }
    case Behaviour::hang:
      // Pausing keeps the request open without an answer. The retained reference keeps the message
      // alive until release_hanging or the destructor.
      soup_server_message_pause(message);
      self->hanging_.push_back(gtk::GRef<SoupServerMessage>::retain(message));
      break;
  }
}

// --- PageView ---------------------------------------------------------------

PageView::PageView(ViewOptions options) {
  // An ephemeral context keeps no cache or cookies on disk, so views do not share stored state.
  context_ = gtk::GRef<WebKitWebContext>::adopt(webkit_web_context_new_ephemeral());
  content_ = gtk::GRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  // The shell's scripts are added before the options' scripts, and those keep their given order.
  if (options.shell_page_scripts) {
    gtk::add_page_runtime(content_.get(), *options.shell_page_scripts);
  }
  for (const auto& [source, world] : options.scripts) {
    // An empty world name becomes nullptr, which means the page's own world.
    gtk::add_page_script(content_.get(), source, world.empty() ? nullptr : world.c_str());
  }
  if (options.bridge_handler) {
    auto bridge = gtk::BridgeEndpoint::open(
        content_.get(), [this](const std::string& request, gtk::BridgeReply reply) {
          on_bridge_request(request, std::move(reply));
        });
    if (bridge) {
      bridge_ = std::move(bridge.value());
    } else {
      ADD_FAILURE() << bridge.error().message;
    }
  }

  // Compositing would only run on an emulated GPU under Xvfb; the pages do
  // not need it.
  auto settings = gtk::GRef<WebKitSettings>::adopt(webkit_settings_new());
  webkit_settings_set_hardware_acceleration_policy(settings.get(),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // The settings, context and content manager are all fixed when the view is constructed.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(),
                                       "user-content-manager", content_.get(), "settings",
                                       settings.get(), nullptr));
  // The window is shown so the view gets a GdkWindow, which click() sends its events to.
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window_), 1000, 700);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show_all(window_);

  // The signals are connected last, once the view is fully set up; signals_ holds the connections.
  signals_.emplace_back(view_, "decide-policy", &PageView::on_decide_policy, this);
  signals_.emplace_back(view_, "load-changed", &PageView::on_load_changed, this);
}

PageView::~PageView() {
  // The signals are cleared first so no callback reaches a half-destroyed object. Pending bridge
  // replies are dropped before the window and view go away.
  signals_.clear();
  deferred_.clear();
  gtk_widget_destroy(window_);  // the toplevel owns the view
}

std::string PageView::uri() const {
  const char* uri = webkit_web_view_get_uri(view_);
  // Gives an empty string while the view has no URI yet.
  return uri != nullptr ? uri : "";
}

bool PageView::load(const std::string& uri) {
  // Waits for any new finished load, not necessarily one of uri: with two loads finished before
  // the call, it waits until there are three.
  const std::size_t before = finished_loads_.size();
  webkit_web_view_load_uri(view_, uri.c_str());
  return wait_until([&] { return finished_loads_.size() > before; });
}

void PageView::start_load(const std::string& uri) { webkit_web_view_load_uri(view_, uri.c_str()); }

// All recorded loads are scanned, including those from before the call, so a load that finished
// earlier still counts.
bool PageView::wait_for_load_of(const std::string& prefix, std::chrono::milliseconds deadline) {
  return wait_until(
      [&] {
        for (const auto& loaded : finished_loads_) {
          if (starts_with(loaded, prefix)) return true;
        }
        return false;
      },
      deadline);
}

namespace {

struct PendingScript {
  bool done = false;
  ScriptResult result;
};

// The value is adopted first so it is released on every path, including the error paths.
void finish_script(PendingScript& pending, JSCValue* raw_value, const gtk::GErrorOut& error) {
  auto value = gtk::GRef<JSCValue>::adopt(raw_value);
  pending.done = true;
  // A script whose completion value cannot be carried over (a function, say)
  // still ran.
  if (error && g_error_matches(error.get(), WEBKIT_JAVASCRIPT_ERROR,
                               WEBKIT_JAVASCRIPT_ERROR_INVALID_RESULT)) {
    pending.result.ok = true;
    return;
  }
  if (error) {
    pending.result.error = error->message;
    return;
  }
  pending.result.ok = true;
  // An undefined or missing value leaves value as a JSON null.
  if (!value || jsc_value_is_undefined(value.get())) return;  // null JSON
  gtk::GCharPtr json(jsc_value_to_json(value.get(), 0));
  // Parsing without exceptions turns invalid JSON into a discarded value instead of throwing.
  if (json) pending.result.value = Json::parse(json.get(), nullptr, false);
}

ScriptResult wait_for_script(const std::shared_ptr<PendingScript>& pending,
                             std::chrono::milliseconds deadline) {
  // On a timeout the late callback still holds its own share of the record, so it never writes to
  // freed memory.
  if (!wait_until([&] { return pending->done; }, deadline)) {
    ScriptResult timed_out;
    timed_out.error = "no result before the deadline";
    return timed_out;
  }
  return pending->result;
}

}  // namespace

ScriptResult PageView::run(const std::string& body, const char* world,
                           std::chrono::milliseconds deadline) {
  // The callback may come after a deadline: it owns its share of the state.
  auto pending = std::make_shared<PendingScript>();
  webkit_web_view_call_async_javascript_function(
      view_, body.c_str(), static_cast<gssize>(body.size()), nullptr, world, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // The callback takes ownership of the heap copy of the shared pointer and deletes it when
        // it returns.
        std::unique_ptr<std::shared_ptr<PendingScript>> state(
            static_cast<std::shared_ptr<PendingScript>*>(data));
        gtk::GErrorOut error;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, error.out());
        finish_script(**state, value, error);
      },
      new std::shared_ptr<PendingScript>(pending));
  return wait_for_script(pending, deadline);
}

// Same pattern as run, but the script is not wrapped in a function and the deadline is always
// kDeadline.
ScriptResult PageView::evaluate(const std::string& script) {
  auto pending = std::make_shared<PendingScript>();
  webkit_web_view_evaluate_javascript(
      view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::shared_ptr<PendingScript>> state(
            static_cast<std::shared_ptr<PendingScript>*>(data));
        gtk::GErrorOut error;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source),
                                                                     result, error.out());
        finish_script(**state, value, error);
      },
      new std::shared_ptr<PendingScript>(pending));
  return wait_for_script(pending, kDeadline);
}

// x and y are relative to the view's GdkWindow; the root coordinates are computed from them for
// x_root and y_root.
void PageView::click(double x, double y) {
  GdkWindow* target = gtk_widget_get_window(GTK_WIDGET(view_));
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(view_)));
  for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
    Owned<GdkEvent, gdk_event_free> event(gdk_event_new(type));
    event->button.window = GDK_WINDOW(g_object_ref(target));  // the event owns this reference
    event->button.send_event = TRUE;
    event->button.time = GDK_CURRENT_TIME;
    event->button.x = x;
    event->button.y = y;
    event->button.button = GDK_BUTTON_PRIMARY;
    // The release carries the button-1 mask because the button is still down while it is released.
    event->button.state = type == GDK_BUTTON_RELEASE ? GDK_BUTTON1_MASK : 0;
    gdk_event_set_device(event.get(), gdk_seat_get_pointer(seat));
    int root_x = 0;
    int root_y = 0;
    gdk_window_get_root_coords(target, static_cast<int>(x), static_cast<int>(y), &root_x, &root_y);
    event->button.x_root = root_x;
    event->button.y_root = root_y;
    // The event is delivered to the widget synchronously.
    gtk_main_do_event(event.get());
  }
}

void PageView::answer_deferred(std::size_t index, const BridgeAnswer& answer) {
  // at() throws on an index out of range. The reply stays in deferred_, so the indices of the
  // other replies do not change.
  send_answer(deferred_.at(index), answer);
}

void PageView::send_answer(gtk::BridgeReply& reply, const BridgeAnswer& answer) {
  if (answer.ok) {
    reply.resolve(answer.text);
  } else {
    reply.reject(answer.text);
  }
}

void PageView::on_bridge_request(const std::string& text, gtk::BridgeReply reply) {
  // The request is recorded before it is answered. Text that does not parse reaches answer_bridge
  // as a discarded JSON value; with no answer_bridge set, every request is resolved with "null".
  bridge_requests_.push_back(text);
  const Json request = Json::parse(text, nullptr, false);
  std::optional<BridgeAnswer> answer =
      answer_bridge ? answer_bridge(request) : BridgeAnswer{true, "null"};
  if (answer) {
    send_answer(reply, *answer);
  } else {
    deferred_.push_back(std::move(reply));
  }
}

gboolean PageView::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type, gpointer data) {
  // Only navigation actions are filtered; every other decision type is left to the default
  // handling.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  auto* self = static_cast<PageView*>(data);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string uri = raw != nullptr ? raw : "";
  // Any loopback port, file: URLs and about:blank are allowed through; anything else is recorded
  // and ignored, and returning TRUE tells WebKit the decision has been handled.
  if (starts_with(uri, "http://127.0.0.1:") || starts_with(uri, "file:") || uri == "about:blank") {
    return FALSE;
  }
  self->refused_.push_back(uri);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void PageView::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  auto* self = static_cast<PageView*>(data);
  const char* uri = webkit_web_view_get_uri(view);
  // FINISHED also follows a failed load, so the log can hold loads that failed, and load() counts
  // them too.
  self->finished_loads_.push_back(uri != nullptr ? uri : "");
}

int run_all_tests(int argc, char** argv) {
  // gtest takes its own flags out of argv first, then gtk_init handles the GTK ones.
  testing::InitGoogleTest(&argc, argv);
  gtk_init(&argc, &argv);
  return RUN_ALL_TESTS();
}

}  // namespace quorvel::webkit_test
