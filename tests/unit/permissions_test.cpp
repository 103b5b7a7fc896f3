#include "core/permissions.h"

#include <gtest/gtest.h>

#include "fakes.h"

namespace quorvel {
namespace {

using testing::parse_url_or_throw;

// The exact command names that are granted; near misses such as "set_badge", "desktop_notify "
// with a trailing space, or an empty name are refused below.
const char* const kGranted[] = {"desktop_notify",    "desktop_print",     "desktop_set_badge",
                                "desktop_set_title", "window_start_drag", "window_toggle_maximize"};

TEST(Permissions, LocalAndServicePagesInTheMainWindowGetExactlyTheSixCommands) {
  const url::Url service = parse_url_or_throw("https://app.quorvel.nl");
  const char* const pages[] = {
      "qvapp://localhost/index.html",
      "qvapp://localhost/index.html?offline=1&to=%2Fdashboard",
      "https://app.quorvel.nl/dashboard",
      "https://app.quorvel.nl/",
      "https://app.quorvel.nl:443/dashboard/x?y#z",
      "https://APP.Quorvel.NL/dashboard",
  };
  for (const char* page : pages) {
    for (const char* command : kGranted) {
      EXPECT_TRUE(command_allowed(command, page, "main", service)) << page << " " << command;
    }
    for (const char* command : {"plugin:notification|notify", "window_inner_size", "desktop_open",
                                "set_badge", "desktop_notify ", ""}) {
      EXPECT_FALSE(command_allowed(command, page, "main", service)) << page << " " << command;
    }
    // The window label must be exactly "main": a capital letter or a trailing space is refused.
    for (const char* window : {"other", "Main", "", "main "}) {
      EXPECT_FALSE(command_allowed("desktop_notify", page, window, service)) << page << window;
    }
  }
}

TEST(Permissions, OtherPagesAreRefused) {
  const url::Url service = parse_url_or_throw("https://app.quorvel.nl");
  // Refused here: a different port, scheme or host, any userinfo, a blob URL on the service
  // origin, localhost over http(s), and qvapp with a port, another host, userinfo or no authority.
  // about:, data:, empty and unparsable pages are refused as well.
  const char* const pages[] = {
      "https://app.quorvel.nl:8443/dashboard",  // other port
      "http://app.quorvel.nl/dashboard",        // other scheme
      "https://evil.example/",
      "https://app.quorvel.nl.evil.example/dashboard",  // look-alike host
      "https://app-quorvel.nl/dashboard",
      "https://app.quorvel.nl@evil.example/",  // userinfo trick
      "https://user:pw@app.quorvel.nl/dashboard",
      "blob:https://app.quorvel.nl/0b5a1f7e-2c3d-4e5f-8a9b-0c1d2e3f4a5b",
      "http://localhost/index.html",  // local pages are never http(s)
      "https://localhost/index.html",
      "qvapp://localhost:8080/index.html",
      "qvapp://localhost.evil.example/index.html",
      "qvapp://user@localhost/index.html",
      "qvapp://127.0.0.1/index.html",
      "qvapp:index.html",
      "about:blank",
      "data:text/html,<script>1</script>",
      "",
      "not a url",
  };
  for (const char* page : pages) {
    EXPECT_FALSE(command_allowed("desktop_notify", page, "main", service)) << page;
  }
}

TEST(Permissions, RemoteGrantFollowsTheCompiledInServiceOrigin) {
  const url::Url dev = parse_url_or_throw("http://127.0.0.1:18765");
  struct Case {
    const char* page;
    bool allowed;
  } cases[] = {
      {"http://127.0.0.1:18765/dashboard", true},
      {"http://127.0.0.1:18766/dashboard", false},
      {"https://127.0.0.1:18765/dashboard", false},
      {"http://127.0.0.1:18765.evil.com/dashboard", false},
      {"http://127.0.0.1.evil.com:18765/dashboard", false},
      {"http://localhost:18765/dashboard", false},
      {"https://app.quorvel.nl/dashboard", false},  // the built-in origin is not this build's
      {"qvapp://localhost/index.html", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(command_allowed("desktop_set_badge", c.page, "main", dev), c.allowed) << c.page;
  }
}

}  // namespace
}  // namespace quorvel
