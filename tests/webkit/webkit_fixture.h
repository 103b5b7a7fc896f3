#pragma once
// Test harness for pages in a real WebKitWebView: a loopback HTTP server, a
// web view with injected scripts and the shell's bridge handler, and helpers
// that run page scripts and wait for events with a generous deadline.

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/gtk/glib_ptr.h"
#include "platform/gtk/page_bridge_gtk.h"

namespace quorvel::webkit_test {

using Json = nlohmann::json;
using std::chrono_literals::operator""s;

// Owner for a GLib-style type released by one function.
template <class T, auto Free>
using Owned = gtk::GOwned<T, Free>;

constexpr auto kDeadline = 30s;

// Runs the default main context until `done()` holds or `deadline` passes;
// returns done().
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds deadline = kDeadline);

// A file of the source tree, e.g. "resources/bridge.js".
std::string read_source_file(const std::string& relative_path);

// resources/bridge.js with the configuration object in place of its placeholder.
std::string bridge_script(const Json& config);

// A small HTTP server on an ephemeral loopback port. Paths without their own
// response get `fallback`. Every request is logged as path plus "?query".
class TestServer {
 public:
  enum class Behaviour {
    answer,  // send the response
    drop,    // close the connection without a response (a network error)
    hang,    // never answer until released
  };
  struct Response {
    unsigned status = 200;
    std::string content_type = "text/html; charset=utf-8";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    Behaviour behaviour = Behaviour::answer;
  };

  static Response html(std::string body) {
    Response response;
    response.body = std::move(body);
    return response;
  }
  static Response plain(unsigned status, std::string body) {
    Response response;
    response.status = status;
    response.content_type = "text/plain";
    response.body = std::move(body);
    return response;
  }

  TestServer();
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  // "http://127.0.0.1:<port>"
  std::string origin() const;
  void set(const std::string& path, Response response);
  void set_fallback(Response response) { fallback_ = std::move(response); }
  // Serves the files of a source folder, e.g. frontend/ at "/".
  void serve_folder(const std::string& relative_folder, const std::string& url_prefix,
                    const std::vector<std::pair<std::string, std::string>>& headers_for_html = {});

  const std::vector<std::string>& requests() const { return requests_; }
  std::size_t count_requests(const std::string& path) const;
  // Answers every hanging request with `response`.
  void release_hanging(const Response& response);

 private:
  static void on_request(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*,
                         gpointer self);
  static void respond(SoupServerMessage* message, const Response& response);

  gtk::GRef<SoupServer> server_;
  std::string origin_;
  std::map<std::string, Response> responses_;
  Response fallback_ = plain(404, "not found");
  std::vector<std::string> requests_;
  std::vector<gtk::GRef<SoupServerMessage>> hanging_;
};

// What a script run in the page returned: its value as JSON, or the text of
// the exception it threw.
struct ScriptResult {
  bool ok = false;
  Json value;
  std::string error;
};

// The answer of the test's native bridge handler to one request; nullopt
// keeps the call pending until answer_deferred().
struct BridgeAnswer {
  bool ok = true;
  std::string text;  // the JSON text of the result, or the error message
};

struct ViewOptions {
  // The shell's own page scripts, as the main window injects them (the relay
  // in the bridge world, the page runtime), with this bridge script.
  std::optional<std::string> shell_page_scripts;
  // Further scripts injected into the top frame at document start, in this
  // order; an empty world name means the page's own world.
  std::vector<std::pair<std::string, std::string>> scripts;
  // Opens the shell's bridge endpoint (its handler in its world), answered
  // by the test instead of the desktop.
  bool bridge_handler = false;
};

// A shown toplevel window holding one web view with its own ephemeral context.
// Main-frame navigations to anything but the loopback servers and file: URLs
// are recorded and refused, so a test never reaches the network.
class PageView {
 public:
  explicit PageView(ViewOptions options = {});
  ~PageView();
  PageView(const PageView&) = delete;
  PageView& operator=(const PageView&) = delete;

  WebKitWebView* view() const { return view_; }
  std::string uri() const;

  // Loads `uri` and waits until the load has finished.
  bool load(const std::string& uri);
  // Starts loading `uri` without waiting.
  void start_load(const std::string& uri);
  // Waits until a load of a URI starting with `prefix` has finished.
  bool wait_for_load_of(const std::string& prefix, std::chrono::milliseconds deadline = kDeadline);
  // Runs `body` as the body of an async function in the page's world (or the
  // named one) and waits for its (awaited) result.
  ScriptResult run(const std::string& body, const char* world = nullptr,
                   std::chrono::milliseconds deadline = kDeadline);
  // Evaluates a classic script (not wrapped in a function) in the page's world.
  ScriptResult evaluate(const std::string& script);

  // Synthesises a primary-button click (press and release) at view coordinates.
  void click(double x, double y);

  // Bridge handler: requests as received, in order; how to answer them.
  const std::vector<std::string>& bridge_requests() const { return bridge_requests_; }
  std::function<std::optional<BridgeAnswer>(const Json& request)> answer_bridge;
  std::size_t deferred_count() const { return deferred_.size(); }
  void answer_deferred(std::size_t index, const BridgeAnswer& answer);

  // Main-frame navigations that were refused (see above).
  const std::vector<std::string>& refused_navigations() const { return refused_; }

 private:
  void on_bridge_request(const std::string& request, gtk::BridgeReply reply);
  static void send_answer(gtk::BridgeReply& reply, const BridgeAnswer& answer);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);

  gtk::GRef<WebKitWebContext> context_;
  gtk::GRef<WebKitUserContentManager> content_;
  GtkWidget* window_ = nullptr;  // toplevel, destroyed in the destructor
  WebKitWebView* view_ = nullptr;
  std::unique_ptr<gtk::BridgeEndpoint> bridge_;
  std::vector<gtk::ScopedSignal> signals_;
  std::vector<std::string> finished_loads_;
  std::vector<std::string> bridge_requests_;
  std::vector<gtk::BridgeReply> deferred_;
  std::vector<std::string> refused_;
};

// gtest's main for these programs: GTK needs initialising first.
int run_all_tests(int argc, char** argv);

}  // namespace quorvel::webkit_test
