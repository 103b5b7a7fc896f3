// The bridge script in real pages: the frozen configuration global everywhere,
// the print override in service pages and the drag strip only in service
// pages on macOS.

#include <gtest/gtest.h>

#include "webkit_fixture.h"

namespace quorvel::webkit_test {
namespace {

// Runs the injected bridge script inside real WebKit pages served by two local test servers: one
// is the configured service origin, the other a foreign origin with the same page. Each fixture
// view can inject a recording invoke function ahead of the bridge script. Tests load a page, then
// run async page-side bodies that start with the shared helpers and return JSON for assertions.
// The checks cover the frozen configuration global on every page and the print override only under
// the configured base. They also cover the strip and its style element only there and only for
// platform exactly macos, plus timing, repeat runs and pre-existing elements.
const char* const kServicePage = R"(<!doctype html><html><head><title>dienst</title></head><body>
<p>dienst</p>
<script>addEventListener("load", function () {
  window.stripAtLoad = !!document.getElementById("qv-desktop-drag");
});</script>
</body></html>)";

// The data-qv-topbar attribute is what the :has() rule in kStripRules keys on to hide the strip;
// the element's tag and position do not matter, as the nested span in the top-bar test shows.
const char* const kTopbarPage = R"(<!doctype html><html><head><title>dienst</title></head><body>
<header data-qv-topbar>eigen balk</header><p>dienst</p>
</body></html>)";

// Stands in for the shell's command bridge: records every call.
const char* const kInvokeDouble = R"(
window.__invokeCalls = [];
window.__QUORVEL_INVOKE__ = function () {
  window.__invokeCalls.push(Array.prototype.slice.call(arguments));
  return Promise.resolve(null);
};)";

// Page-side helpers for the test bodies.
const char* const kHelpers = R"(
const stripAdded = () => new Promise(resolve => {
  const found = () => document.getElementById("qv-desktop-drag");
  if (found()) return resolve(found());
  new MutationObserver((_, observer) => {
    if (found()) { observer.disconnect(); resolve(found()); }
  }).observe(document, {childList: true, subtree: true});
});
// After the load event and after every zero-delay timer queued before now.
const settled = async () => {
  if (document.readyState !== "complete") {
    await new Promise(resolve => addEventListener("load", resolve, {once: true}));
  }
  await new Promise(resolve => setTimeout(resolve, 0));
  await new Promise(resolve => setTimeout(resolve, 0));
};
const isNative = f => typeof f === "function" && /\[native code\]/.test(Function.prototype.toString.call(f));
)";

// The exact text the bridge script must put in its style element, compared character for
// character, so any change to the script's CSS has to be mirrored here. The fixed 28px band with a
// high z-index covers the top of the page, and the :has() rule hides it while any element in the
// document carries data-qv-topbar.
const char* const kStripRules =
    "#qv-desktop-drag{position:fixed;top:0;left:0;right:0;height:28px;z-index:2147483000;"
    "-webkit-user-select:none;user-select:none}"
    "html:has([data-qv-topbar]) #qv-desktop-drag{display:none}";

// Only base and platform vary between tests; the whole object is compared against the frozen
// global, so all four keys must come back unchanged.
Json make_config(const std::string& base, const std::string& platform) {
  return Json{
      {"base", base}, {"platform", platform}, {"startPath", "/dashboard"}, {"version", "0.1.1"}};
}

// The page tests use the service server as the configured base and the foreign server as a
// different origin with identical content, so differences in behaviour come from the origin alone.
class BridgeScriptTest : public testing::Test {
 protected:
  // Routes are registered before any test loads a page; /existing already holds an element with
  // the strip's id, to check that the script leaves such an element alone.
  BridgeScriptTest() {
    service.set("/page", TestServer::html(kServicePage));
    service.set("/topbar", TestServer::html(kTopbarPage));
    service.set(
        "/existing",
        TestServer::html(
            R"(<!doctype html><body><div id="qv-desktop-drag">van de pagina</div></body>)"));
    foreign.set("/page", TestServer::html(kServicePage));
  }

  // A view with the invoke double and the bridge script, as the shell injects them.
  std::unique_ptr<PageView> view_with_bridge(const Json& config, bool with_invoke_double = true) {
    ViewOptions options;
    // Pushed before the bridge script, in the shell's order; passing false lets a test check print
    // when no invoke function exists at all.
    if (with_invoke_double) options.scripts.push_back({kInvokeDouble, ""});
    options.scripts.push_back({bridge_script(config), ""});
    return std::make_unique<PageView>(options);
  }

  ScriptResult run(PageView& view, const std::string& body) {
    // Prepending the helper definitions lets every body use stripAdded, settled and isNative;
    // bodies may await and must return the value to assert on.
    return view.run(std::string(kHelpers) + body);
  }

  TestServer service;
  TestServer foreign;
};

// Checks the bridge source text rather than a page: the __QV_CONFIG__ token must appear once, and
// that single occurrence must be the argument of Object.freeze.
TEST(BridgeScriptText, HoldsThePlaceholderExactlyOnce) {
  const std::string text = read_source_file("resources/bridge.js");
  const auto first = text.find("__QV_CONFIG__");
  ASSERT_NE(first, std::string::npos);
  // Searching from first + 1 skips the first hit, so npos here means there is no second occurrence
  // anywhere later in the text.
  EXPECT_EQ(text.find("__QV_CONFIG__", first + 1), std::string::npos);
  EXPECT_NE(text.find("Object.freeze(__QV_CONFIG__)"), std::string::npos);
}

TEST_F(BridgeScriptTest, MacServicePageGetsPrintOverrideAndDragStripAfterLoad) {
  auto view = view_with_bridge(make_config(service.origin(), "macos"));
  ASSERT_TRUE(view->load(service.origin() + "/page"));

  // The strip is awaited through a MutationObserver, then print is called once, so the recorded
  // calls must be exactly one desktop_print. The body assumes the style element is the last child
  // of head, and elementFromPoint at y=10 falls inside the 28px band.
  const ScriptResult result = run(*view, R"(
    const strip = await stripAdded();
    const printed = window.print();
    const style = document.head.lastElementChild;
    const css = getComputedStyle(strip);
    const hit = document.elementFromPoint(innerWidth / 2, 10);
    return {
      printed: printed === undefined ? "undefined" : String(printed),
      calls: window.__invokeCalls,
      printLength: window.print.length,
      stripAtLoad: window.stripAtLoad,
      lastInBody: document.body.lastElementChild === strip,
      dragRegion: strip.getAttribute("data-qv-drag-region"),
      ariaHidden: strip.getAttribute("aria-hidden"),
      strips: document.querySelectorAll("#qv-desktop-drag").length,
      styleTag: style.tagName,
      styleText: style.textContent,
      position: css.position, top: css.top, height: css.height, zIndex: css.zIndex,
      display: css.display, fullWidth: strip.getBoundingClientRect().width === innerWidth,
      stripIsHit: hit === strip,
      empty: strip.childNodes.length === 0
    };)");
  ASSERT_TRUE(result.ok) << result.error;
  const Json& r = result.value;
  EXPECT_EQ(r["printed"], "undefined");
  // Print is forwarded as the command name alone, with no argument entry, and the override
  // declares no parameters.
  EXPECT_EQ(r["calls"], Json::parse(R"([["desktop_print"]])"));
  EXPECT_EQ(r["printLength"], 0);
  // Added only after the page's own load handlers ran.
  EXPECT_EQ(r["stripAtLoad"], false);
  EXPECT_EQ(r["lastInBody"], true);
  // The attribute is present with an empty value, the same form the region page in the page
  // runtime tests uses.
  EXPECT_EQ(r["dragRegion"], "");
  EXPECT_EQ(r["ariaHidden"], "true");
  EXPECT_EQ(r["strips"], 1);
  EXPECT_EQ(r["styleTag"], "STYLE");
  EXPECT_EQ(r["styleText"], kStripRules);
  EXPECT_EQ(r["position"], "fixed");
  EXPECT_EQ(r["top"], "0px");
  EXPECT_EQ(r["height"], "28px");
  EXPECT_EQ(r["zIndex"], "2147483000");
  EXPECT_EQ(r["display"], "block");
  EXPECT_EQ(r["fullWidth"], true);
  // Clicks in the band reach the strip, not the page under it.
  EXPECT_EQ(r["stripIsHit"], true);
  EXPECT_EQ(r["empty"], true);
}

TEST_F(BridgeScriptTest, StripIsHiddenWhileThePageHasItsOwnTopBar) {
  auto view = view_with_bridge(make_config(service.origin(), "macos"));
  ASSERT_TRUE(view->load(service.origin() + "/topbar"));

  // The three readings follow the :has() rule live: hidden while the header exists, shown again
  // after it is removed, hidden again once a data-qv-topbar span appears nested inside the
  // paragraph.
  const ScriptResult result = run(*view, R"(
    const strip = await stripAdded();
    const shown = () => getComputedStyle(strip).display;
    const withBar = shown();
    const bar = document.querySelector("[data-qv-topbar]");
    bar.remove();
    const withoutBar = shown();
    const nested = document.createElement("span");
    nested.setAttribute("data-qv-topbar", "");
    document.querySelector("p").appendChild(nested);
    return [withBar, withoutBar, shown()];)");
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(result.value, Json::parse(R"(["none", "block", "none"])"));
}

// Service pages print through the shell on every platform (the web view
// prints for no frame itself) and get the strip only on macOS; a base that is
// no URL makes every page foreign.
TEST_F(BridgeScriptTest, ServicePagesGetPrintAndOnMacTheStrip) {
  // print says whether window.print is replaced, extras whether the strip and exactly one style
  // element appear; both are checked in every case.
  struct Case {
    const char* name;
    std::string base;
    const char* platform;
    std::string page;
    bool print;
    bool extras;
  };
  // The macOS case shows the platform comparison is case-sensitive, and the foreign case shows
  // that a page outside the base keeps native print even on macos.
  const std::vector<Case> cases = {
      {"mac service page", service.origin(), "macos", service.origin() + "/page", true, true},
      {"linux service page", service.origin(), "linux", service.origin() + "/page", true, false},
      {"platform not exactly macos", service.origin(), "macOS", service.origin() + "/page", true,
       false},
      {"mac foreign page", service.origin(), "macos", foreign.origin() + "/page", false, false},
      {"base is no URL", "app.quorvel.nl", "macos", service.origin() + "/page", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Json config = make_config(c.base, c.platform);
    auto view = view_with_bridge(config);
    ASSERT_TRUE(view->load(c.page));
    // settled waits past the load event and two zero-delay timers, so a strip still queued from
    // load would already be present and its absence is a real result.
    const ScriptResult result = run(*view, R"(
      await settled();
      return {
        config: window.__QUORVEL_DESKTOP__,
        frozen: Object.isFrozen(window.__QUORVEL_DESKTOP__),
        nativePrint: isNative(window.print),
        strip: document.getElementById("qv-desktop-drag") !== null,
        styles: document.querySelectorAll("style").length
      };)");
    ASSERT_TRUE(result.ok) << result.error;
    // The global is present and frozen on every page in the table, foreign pages and the no-URL
    // base included.
    EXPECT_EQ(result.value["config"], config);
    EXPECT_EQ(result.value["frozen"], true);
    EXPECT_EQ(result.value["nativePrint"], !c.print);
    EXPECT_EQ(result.value["strip"], c.extras);
    EXPECT_EQ(result.value["styles"], c.extras ? 1 : 0);
  }
}

TEST_F(BridgeScriptTest, ConfigurationCannotBeChangedOrRemoved) {
  const Json config = make_config(service.origin(), "macos");
  auto view = view_with_bridge(config);
  ASSERT_TRUE(view->load(service.origin() + "/page"));

  // Tries every way to change the global: plain assignment, writing and adding properties on the
  // frozen object, delete, a strict-mode assignment and redefinition. Sloppy-mode writes fail
  // silently, strict mode throws TypeError, and defineProperty throws because the property is
  // non-configurable.
  const ScriptResult result = run(*view, R"(
    const d = Object.getOwnPropertyDescriptor(window, "__QUORVEL_DESKTOP__");
    const original = window.__QUORVEL_DESKTOP__;
    window.__QUORVEL_DESKTOP__ = {base: "https://elders.example"};
    original.base = "https://elders.example";
    original.extra = 1;
    const deleted = delete window.__QUORVEL_DESKTOP__;
    let strictThrows = false;
    try { (function () { "use strict"; window.__QUORVEL_DESKTOP__ = null; })(); }
    catch (e) { strictThrows = e instanceof TypeError; }
    let redefined = true;
    try { Object.defineProperty(window, "__QUORVEL_DESKTOP__", {value: 1}); } catch (e) { redefined = false; }
    return {
      writable: d.writable, configurable: d.configurable, enumerable: d.enumerable,
      listed: Object.keys(window).includes("__QUORVEL_DESKTOP__"),
      same: window.__QUORVEL_DESKTOP__ === original,
      config: window.__QUORVEL_DESKTOP__,
      deleted, strictThrows, redefined
    };)");
  ASSERT_TRUE(result.ok) << result.error;
  const Json& r = result.value;
  EXPECT_EQ(r["writable"], false);
  EXPECT_EQ(r["configurable"], false);
  EXPECT_EQ(r["enumerable"], false);
  // Being non-enumerable keeps the global out of Object.keys(window).
  EXPECT_EQ(r["listed"], false);
  EXPECT_EQ(r["same"], true);
  EXPECT_EQ(r["config"], config);
  EXPECT_EQ(r["deleted"], false);
  EXPECT_EQ(r["strictThrows"], true);
  EXPECT_EQ(r["redefined"], false);
}

TEST_F(BridgeScriptTest, RunInAnAlreadyLoadedDocumentStillAddsTheStrip) {
  PageView view;  // nothing injected: the script runs only after the load
  ASSERT_TRUE(view.load(service.origin() + "/page"));
  // With nothing injected the invoke function is evaluated by hand; readyState must already be
  // complete so the script meets a document whose load event has already fired.
  const ScriptResult dbl = view.evaluate(kInvokeDouble);
  ASSERT_TRUE(dbl.ok) << dbl.error;
  const ScriptResult state = view.run("return document.readyState;");
  ASSERT_EQ(state.value, "complete");

  // The check right behind the script, in the same task.
  ASSERT_TRUE(view.evaluate(bridge_script(make_config(service.origin(), "macos")) +
                            "\n;window.addedAtOnce = !!document.getElementById('qv-desktop-drag');")
                  .ok);
  // stripAdded still resolves although load never fires again, and exactly one strip ends up in
  // the document.
  const ScriptResult result = run(view, R"(
    await stripAdded();
    return {addedAtOnce: window.addedAtOnce,
            strips: document.querySelectorAll("#qv-desktop-drag").length};)");
  ASSERT_TRUE(result.ok) << result.error;
  // Through the zero-delay timer, not synchronously.
  EXPECT_EQ(result.value["addedAtOnce"], false);
  EXPECT_EQ(result.value["strips"], 1);
}

TEST_F(BridgeScriptTest, SecondRunInTheSameDocumentChangesNothing) {
  const Json config = make_config(service.origin(), "macos");
  auto view = view_with_bridge(config);
  ASSERT_TRUE(view->load(service.origin() + "/page"));
  // Waiting for the first strip makes the later runs meet an already set-up document.
  ASSERT_TRUE(run(*view, "await stripAdded(); return true;").ok);

  // A second run with another configuration, also after the page removed the strip.
  const std::string again = bridge_script(make_config(foreign.origin(), "linux"));
  // A run with a foreign base and linux platform must neither replace the frozen global nor touch
  // the strip; removing the strip and then running both configurations again shows the script does
  // not add it back.
  ASSERT_TRUE(view->evaluate(again).ok);
  ASSERT_TRUE(view->run("document.getElementById('qv-desktop-drag').remove(); return true;").ok);
  ASSERT_TRUE(view->evaluate(again).ok);
  ASSERT_TRUE(view->evaluate(bridge_script(config)).ok);

  const ScriptResult result = run(*view, R"(
    await settled();
    return {
      config: window.__QUORVEL_DESKTOP__,
      strips: document.querySelectorAll("#qv-desktop-drag").length,
      styles: document.querySelectorAll("style").length
    };)");
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(result.value["config"], config);
  EXPECT_EQ(result.value["strips"], 0);  // removed by the page, never added again
  // The style element from the first run stays the only one; later runs add no second.
  EXPECT_EQ(result.value["styles"], 1);
}

TEST_F(BridgeScriptTest, ElementWithTheStripIdIsLeftAsItIs) {
  auto view = view_with_bridge(make_config(service.origin(), "macos"));
  ASSERT_TRUE(view->load(service.origin() + "/existing"));
  // A page-owned element with the strip id is neither duplicated nor given the drag-region
  // attribute, and no style element is added for it.
  const ScriptResult result = run(*view, R"(
    await settled();
    return {
      strips: document.querySelectorAll("#qv-desktop-drag").length,
      styles: document.querySelectorAll("style").length,
      marked: document.getElementById("qv-desktop-drag").hasAttribute("data-qv-drag-region")
    };)");
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(result.value, Json::parse(R"({"strips": 1, "styles": 0, "marked": false})"));
}

TEST_F(BridgeScriptTest, PrintWithoutCommandBridgeDoesNothing) {
  auto view =
      view_with_bridge(make_config(service.origin(), "macos"), /*with_invoke_double=*/false);
  ASSERT_TRUE(view->load(service.origin() + "/page"));
  // Without an invoke function on window, print is still replaced; calling it yields undefined.
  const ScriptResult result = run(*view, R"(
    const replaced = !isNative(window.print);
    const value = window.print();
    return {replaced, undefinedResult: value === undefined};)");
  ASSERT_TRUE(result.ok) << result.error;  // nothing thrown
  EXPECT_EQ(result.value["replaced"], true);
  EXPECT_EQ(result.value["undefinedResult"], true);
}

}  // namespace
}  // namespace quorvel::webkit_test

// Tests run through the fixture's run_all_tests instead of a default gtest main.
int main(int argc, char** argv) { return quorvel::webkit_test::run_all_tests(argc, argv); }
