// The page runtime with the shell's isolated-world relay and a native
// reply-capable handler, injected in the shell's order (relay, page runtime,
// bridge script).

#include <gtest/gtest.h>

#include "webkit_fixture.h"

namespace quorvel::webkit_test {
namespace {

// Drives the page runtime in real WebKit views with the native bridge handler on and the bridge
// script for a macos service origin given as shell page scripts. Pages call __QUORVEL_INVOKE__,
// each request reaches the native side as JSON text recorded in bridge_requests, and answer_bridge
// chooses the reply: an answer resolves or rejects the page's promise, while nullopt leaves it
// pending for answer_deferred by index. Tests cover request format and ids, late answers out of
// order, the fixed invoke property, drag-region presses turning into window commands and real
// clicks on the strip.
const char* const kRegionPage = R"(<!doctype html><html><body>
<div data-qv-drag-region><span id="inner">sleep hier</span></div>
<p id="outside">tekst</p>
</body></html>)";

// A page control lying under the top band where the bridge script puts the strip.
const char* const kUnderStripPage = R"(<!doctype html><html><head>
<style>#under{position:fixed;top:0;left:0;width:100%;height:80px}</style></head><body>
<button id="under">onder de strook</button>
<script>window.clicks = 0; under.addEventListener("click", () => { window.clicks++; });</script>
</body></html>)";

// Parsing with exceptions off makes text that is not JSON yield "<not json>" and a request without
// command yield "?", so a malformed request shows up in the compared list instead of aborting the
// test.
std::vector<std::string> commands_of(const std::vector<std::string>& requests) {
  std::vector<std::string> commands;
  for (const auto& request : requests) {
    const Json call = Json::parse(request, nullptr, false);
    commands.push_back(call.is_object() ? call.value("command", std::string("?")) : "<not json>");
  }
  return commands;
}

class PageRuntimeTest : public testing::Test {
 protected:
  // The options are fixed before the view is built, so every test here gets the handler and the
  // bridge script; tests that need replies set answer_bridge before loading.
  PageRuntimeTest() {
    service.set("/region", TestServer::html(kRegionPage));
    service.set("/under", TestServer::html(kUnderStripPage));
    ViewOptions options;
    options.bridge_handler = true;
    options.shell_page_scripts = bridge_script(Json{{"base", service.origin()},
                                                    {"platform", "macos"},
                                                    {"startPath", "/dashboard"},
                                                    {"version", "0.1.1"}});
    view = std::make_unique<PageView>(options);
  }

  TestServer service;
  std::unique_ptr<PageView> view;
};

TEST_F(PageRuntimeTest, InvokeCarriesRequestsAndAnswersBothWays) {
  // Echo replies with the parsed args under got; any other command is refused with a text that the
  // page receives as the rejection reason itself, a string rather than an Error.
  view->answer_bridge = [](const Json& request) -> std::optional<BridgeAnswer> {
    if (request["command"] == "echo")
      return BridgeAnswer{true, Json{{"got", request["args"]}}.dump()};
    return BridgeAnswer{false, "niet toegestaan"};
  };
  ASSERT_TRUE(view->load(service.origin() + "/region"));

  // The string mixes a non-ASCII letter, a quote, a slash and a backslash so escaping is checked
  // in both directions; the second call omits args, which arrive as an empty object.
  const ScriptResult result = view->run(R"(
    const a = await __QUORVEL_INVOKE__("echo", {n: 1, s: "é\"/\\"});
    const b = await __QUORVEL_INVOKE__("echo");
    let err = null;
    try { await __QUORVEL_INVOKE__("desktop_nope", {x: 1}); } catch (e) { err = e; }
    return {a, b, err, errType: typeof err};)");
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(result.value["a"], Json::parse(R"({"got": {"n": 1, "s": "é\"/\\"}})"));
  EXPECT_EQ(result.value["b"], Json::parse(R"({"got": {}})"));
  EXPECT_EQ(result.value["err"], "niet toegestaan");
  EXPECT_EQ(result.value["errType"], "string");

  // The native side gets the page's request text, unchanged, with increasing ids.
  const auto& requests = view->bridge_requests();
  ASSERT_EQ(requests.size(), 3u);
  const Json first = Json::parse(requests[0]);
  const Json second = Json::parse(requests[1]);
  const Json third = Json::parse(requests[2]);
  // The expected object reuses the request's own id, so only the other fields are fixed; ids need
  // only be numbers that increase from call to call.
  EXPECT_EQ(
      first,
      (Json{{"id", first["id"]}, {"command", "echo"}, {"args", {{"n", 1}, {"s", "é\"/\\"}}}}));
  EXPECT_EQ(second["args"], Json::object());
  EXPECT_EQ(third["command"], "desktop_nope");
  ASSERT_TRUE(first["id"].is_number() && second["id"].is_number() && third["id"].is_number());
  EXPECT_LT(first["id"].get<double>(), second["id"].get<double>());
  EXPECT_LT(second["id"].get<double>(), third["id"].get<double>());
}

TEST_F(PageRuntimeTest, LateAnswersReachTheirOwnCalls) {
  view->answer_bridge = [](const Json& request) -> std::optional<BridgeAnswer> {
    // nullopt leaves both slow calls pending, so the quick call must resolve while earlier calls
    // are still open.
    if (request["command"] == "slow") return std::nullopt;
    return BridgeAnswer{true, R"("snel")"};
  };
  ASSERT_TRUE(view->load(service.origin() + "/region"));

  const ScriptResult quick = view->run(R"(
    window.slow = __QUORVEL_INVOKE__("slow", {});
    window.slowFails = __QUORVEL_INVOKE__("slow", {}).catch(e => "fout: " + e);
    return await __QUORVEL_INVOKE__("quick", {});)");
  ASSERT_TRUE(quick.ok) << quick.error;
  EXPECT_EQ(quick.value, "snel");

  ASSERT_EQ(view->deferred_count(), 2u);
  // Answering the second deferred call first, and with a refusal, shows each reply reaches its own
  // call rather than the oldest pending one.
  view->answer_deferred(1, {false, "te laat"});
  view->answer_deferred(0, {true, R"({"traag": [1, 2]})"});
  const ScriptResult slow = view->run("return [await window.slow, await window.slowFails];");
  ASSERT_TRUE(slow.ok) << slow.error;
  EXPECT_EQ(slow.value, Json::parse(R"([{"traag": [1, 2]}, "fout: te laat"])"));
}

TEST_F(PageRuntimeTest, PageSeesOnlyAFixedInvokeFunction) {
  ASSERT_TRUE(view->load(service.origin() + "/region"));

  // Assigning a new function is ignored because the property is non-writable and non-configurable,
  // and the message handler under window.webkit cannot be reached from the page's world.
  const ScriptResult result = view->run(R"(
    const d = Object.getOwnPropertyDescriptor(window, "__QUORVEL_INVOKE__");
    const original = window.__QUORVEL_INVOKE__;
    window.__QUORVEL_INVOKE__ = () => "vervangen";
    return {
      writable: d.writable, configurable: d.configurable, enumerable: d.enumerable,
      same: window.__QUORVEL_INVOKE__ === original,
      handlerVisible: !!(window.webkit && window.webkit.messageHandlers &&
                         window.webkit.messageHandlers.quorvel)
    };)");
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(result.value, Json::parse(R"({"writable": false, "configurable": false,
      "enumerable": false, "same": true, "handlerVisible": false})"));

  // A second run adds no second set of listeners; a request that is not a
  // text never reaches the native side.
  ASSERT_TRUE(view->evaluate(read_source_file("resources/page_runtime_main.js")).ok);
  // The forged event carries an object rather than text, so no desktop_print request may appear.
  // The mousedown on the region must still give exactly one window_start_drag although the runtime
  // was evaluated twice.
  const ScriptResult after = view->run(R"(
    document.dispatchEvent(new CustomEvent("qv-bridge-request",
        {detail: {id: 99, command: "desktop_print", args: {}}}));
    inner.dispatchEvent(new MouseEvent("mousedown", {bubbles: true, cancelable: true, button: 0, detail: 1}));
    return await __QUORVEL_INVOKE__("marker");)");
  ASSERT_TRUE(after.ok) << after.error;
  EXPECT_EQ(commands_of(view->bridge_requests()),
            (std::vector<std::string>{"window_start_drag", "marker"}));
}

TEST_F(PageRuntimeTest, DragRegionPressesBecomeWindowCommands) {
  // The shell refuses the window commands here: the page must not notice.
  view->answer_bridge = [](const Json& request) -> std::optional<BridgeAnswer> {
    if (request["command"] == "marker") return BridgeAnswer{true, "null"};
    return BridgeAnswer{false, "geweigerd"};
  };
  ASSERT_TRUE(view->load(service.origin() + "/region"));

  // Only a plain primary single press is prevented; a secondary button, the second press of a
  // double click and a press outside the region pass through. The double click inside the region
  // becomes one toggle-maximize request, and the two zero-delay waits give refused commands time
  // to reject, so an empty rejections list shows the runtime handles the refusals.
  const ScriptResult result = view->run(R"(
    const rejections = [];
    addEventListener("unhandledrejection", e => rejections.push(String(e.reason)));
    const press = (target, button, detail) => {
      const e = new MouseEvent("mousedown", {bubbles: true, cancelable: true, button, detail});
      target.dispatchEvent(e);
      return e.defaultPrevented;
    };
    const prevented = {
      primary: press(inner, 0, 1),
      secondary: press(inner, 2, 1),
      secondPressOfDouble: press(inner, 0, 2),
      outside: press(outside, 0, 1)
    };
    inner.dispatchEvent(new MouseEvent("dblclick", {bubbles: true, detail: 2}));
    outside.dispatchEvent(new MouseEvent("dblclick", {bubbles: true, detail: 2}));
    await __QUORVEL_INVOKE__("marker");
    await new Promise(resolve => setTimeout(resolve, 0));
    await new Promise(resolve => setTimeout(resolve, 0));
    return {prevented, rejections};)");
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(result.value["prevented"], Json::parse(R"({"primary": true, "secondary": false,
      "secondPressOfDouble": false, "outside": false})"));
  EXPECT_EQ(result.value["rejections"], Json::array());

  const auto& requests = view->bridge_requests();
  EXPECT_EQ(commands_of(requests),
            (std::vector<std::string>{"window_start_drag", "window_toggle_maximize", "marker"}));
  // Every window command carries an empty args object; the loop stops before the final marker
  // request.
  for (std::size_t i = 0; i + 1 < requests.size(); ++i) {
    EXPECT_EQ(Json::parse(requests[i])["args"], Json::object());
  }
}

// Real pointer events on a macOS service page: a press on the bridge's strip
// starts a window drag and never reaches the page; below it the page gets
// its click. Printing goes through the same bridge.
TEST_F(PageRuntimeTest, RealPressOnTheServiceDragStripStartsAWindowDrag) {
  ASSERT_TRUE(view->load(service.origin() + "/under"));
  // Waits until the bridge script has appended the strip to body, then arms a promise for the next
  // click on the button beneath it, all before any pointer event is sent.
  const ScriptResult strip = view->run(R"(
    await new Promise(resolve => {
      const found = () => document.getElementById("qv-desktop-drag");
      if (found()) return resolve();
      new MutationObserver(() => { if (found()) resolve(); })
          .observe(document.body, {childList: true});
    });
    window.nextClick = new Promise(resolve => under.addEventListener("click", resolve, {once: true}));
    return true;)");
  ASSERT_TRUE(strip.ok) << strip.error;

  // y=10 lies on the 28px strip above the button, y=50 below the strip but still on the 80px
  // button; waiting for the first request before the second click keeps the command order fixed.
  view->click(300, 10);
  ASSERT_TRUE(wait_until([&] { return !view->bridge_requests().empty(); }));
  view->click(300, 50);
  const ScriptResult clicks =
      view->run("await window.nextClick; window.print(); return window.clicks;");
  ASSERT_TRUE(clicks.ok) << clicks.error;
  EXPECT_EQ(clicks.value, 1);  // only the press below the strip

  // Print is called only after the awaited click, so desktop_print must come second, again with an
  // empty args object.
  ASSERT_TRUE(wait_until([&] { return view->bridge_requests().size() >= 2; }));
  EXPECT_EQ(commands_of(view->bridge_requests()),
            (std::vector<std::string>{"window_start_drag", "desktop_print"}));
  EXPECT_EQ(Json::parse(view->bridge_requests()[1])["args"], Json::object());
}

}  // namespace
}  // namespace quorvel::webkit_test

int main(int argc, char** argv) { return quorvel::webkit_test::run_all_tests(argc, argv); }
