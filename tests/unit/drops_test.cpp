/*
 * Tests how dropped links and drag data are filtered. A dropped link opens in the window only on
 * the service's exact origin. Other http and https URLs are handed out, and everything else is
 * refused. Data passed on to the page keeps only http, https and file URIs: a URI list loses
 * comments and other schemes, and a URL-with-title value is dropped whole.
 */
#include "core/drops.h"

#include <gtest/gtest.h>

#include "fakes.h"

namespace quorvel {
namespace {

using testing::parse_url_or_throw;

TEST(DroppedLinkAction, TheServiceOpensOtherSitesGoOutTheRestStaysOut) {
  const url::Url service = parse_url_or_throw("http://127.0.0.1:18765");
  const std::pair<const char*, DropAction> cases[] = {
      {"http://127.0.0.1:18765/dashboard/x", DropAction::open_in_window},
      {"http://127.0.0.1:18765", DropAction::open_in_window},
      {"https://example.org/a?b", DropAction::hand_out},
      {"http://localhost:18765/", DropAction::hand_out},
      {"http://user:pw@127.0.0.1:18765/", DropAction::refuse},
      {"javascript:alert(1)", DropAction::refuse},
      {"data:text/html,x", DropAction::refuse},
      {"about:blank", DropAction::refuse},
      {"blob:http://127.0.0.1:18765/9f", DropAction::refuse},
      {"file:///etc/passwd", DropAction::refuse},
      {"qvapp://localhost/index.html", DropAction::refuse},
      {"mailto:a@example.org", DropAction::refuse},
      {"not a url", DropAction::refuse},
  };
  for (const auto& [uri, action] : cases) {
    EXPECT_EQ(dropped_link_action(service, uri), action) << uri;
  }
}

TEST(UriListForPage, OnlyWebAndFileUrisAreKept) {
  // Comment, blank and disallowed lines are dropped, and each kept line ends in CRLF. A lone
  // leading-space line with LF comes back trimmed with CRLF, and a mixed-case javascript scheme is
  // still dropped.
  EXPECT_EQ(uri_list_for_page("# a comment\r\njavascript:alert(1)\r\nhttps://example.org/a\r\n"
                              "data:text/html,x\r\nfile:///home/u/rapport.pdf\r\nabout:blank\r\n"
                              "blob:http://127.0.0.1:1/9f\r\n\r\n"),
            "https://example.org/a\r\nfile:///home/u/rapport.pdf\r\n");
  EXPECT_EQ(uri_list_for_page("JavaScript:alert(1)"), "");
  EXPECT_EQ(uri_list_for_page("  http://127.0.0.1:1/x\n"), "http://127.0.0.1:1/x\r\n");
  EXPECT_EQ(uri_list_for_page(""), "");
}

TEST(NetscapeUrlForPage, KeptWithItsTitleOrNotAtAll) {
  // The first line is the URL and the rest is its title. A disallowed scheme empties the whole
  // value rather than keeping the title.
  EXPECT_EQ(netscape_url_for_page("https://example.org/\nVoorbeeld"),
            "https://example.org/\nVoorbeeld");
  EXPECT_EQ(netscape_url_for_page("javascript:alert(1)\nKlik"), "");
  EXPECT_EQ(netscape_url_for_page("data:text/html,x"), "");
}

TEST(FirstUri, TheFirstLineThatIsNoComment) {
  // The first line that is not a comment is returned without its line ending, and empty input
  // gives an empty string.
  EXPECT_EQ(first_uri("# c\r\nhttps://a.example/\r\nhttps://b.example/\r\n"), "https://a.example/");
  EXPECT_EQ(first_uri(""), "");
}

}  // namespace
}  // namespace quorvel
