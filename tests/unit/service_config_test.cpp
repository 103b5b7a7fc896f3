// The service URL check, the service path check and the text helpers they
// rest on.

#include "core/service_config.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/text.h"

namespace quorvel {
namespace {

const std::string kInvalid = std::string(kInvalidUrlMessage) + ": ";
const std::string kNotHttps(kNotHttpsMessage);

TEST(ResolveServiceUrl, AcceptsHttpsAnywhereAndHttpOnlyOnLocalHosts) {
  struct Case {
    const char* text;
    const char* origin;  // expected origin_string, or null when refused
  };
  const Case cases[] = {
      {"http://localhost:3000/", "http://localhost:3000"},
      {"http://LOCALHOST:8080", "http://localhost:8080"},
      {"http://127.0.0.1:5000", "http://127.0.0.1:5000"},
      // The parser's canonical form decides: this is 127.0.0.1 once parsed.
      {"http://0x7f.1:5000", "http://127.0.0.1:5000"},
      {"https://app.example.nl/app/", "https://app.example.nl"},
      {"https://app.example.nl:443/x?y#z", "https://app.example.nl"},
      {"https://user:pw@app.example.nl:8443", "https://app.example.nl:8443"},
      {"https://B\xC3\xBC"
       "cher.example",
       "https://xn--bcher-kva.example"},
      {"http://localhost:80", "http://localhost"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto result = resolve_service_url(c.text);
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_EQ(origin_string(result.value()), c.origin);
  }
}

TEST(ResolveServiceUrl, RefusalsCarryTheRightMessage) {
  struct Case {
    const char* text;
    std::string message;
  };
  const Case cases[] = {
      {"http://[::1]:5000", kNotHttps},
      {"http://192.168.1.10", kNotHttps},
      {"http://127.0.0.2", kNotHttps},
      {"http://localhost.:3000", kNotHttps},
      {"http://sub.localhost", kNotHttps},
      // Parses with scheme "localhost", so it is a scheme problem, not a parse error.
      {"localhost:3000", kNotHttps},
      {"ftp://localhost", kNotHttps},
      {"file:///etc/passwd", kNotHttps},
      {"mijn dienst op het net", kInvalid + "invalid URL: missing scheme"},
      {"", kInvalid + "invalid URL: missing scheme"},
      {"https://", kInvalid + "invalid URL: missing host"},
      {"https://exa mple.nl", kInvalid + "invalid URL: invalid host"},
      {"https://example.nl:99999", kInvalid + "invalid URL: port out of range"},
      {"https://example.nl:8a", kInvalid + "invalid URL: invalid port"},
      {"http://[::1", kInvalid + "invalid URL: invalid IPv6 address"},
      {"http://1.2.3.256", kInvalid + "invalid URL: invalid IPv4 address"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto result = resolve_service_url(c.text);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message, c.message);
  }
}

TEST(OriginString, OpaqueOriginsAreNull) {
  for (const char* text : {"data:text/plain,hoi", "quorvel://open/dashboard", "file:///tmp/x"}) {
    auto parsed = url::parse(text);
    ASSERT_TRUE(parsed.ok()) << text;
    EXPECT_EQ(origin_string(parsed.value()), "null") << text;
  }
  auto ipv6 = url::parse("https://[2001:db8::1]:8443/pad");
  ASSERT_TRUE(ipv6.ok());
  EXPECT_EQ(origin_string(ipv6.value()), "https://[2001:db8::1]:8443");
}

TEST(CheckedAppPath, Table) {
  const std::string max_path = "/" + std::string(1999, 'a');
  // 1 + 999 * 2 + 1 = 2000 bytes but only 1001 characters: bytes are counted.
  std::string multibyte = "/";
  for (int i = 0; i < 999; ++i) multibyte += "\xC3\xA9";
  multibyte += "a";
  struct Case {
    std::string text;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"  /dashboard/werkblad  ", "/dashboard/werkblad"},
      {"\xE3\x80\x80/x\xC2\x85", "/x"},  // ideographic space, NEL: Unicode White_Space
      {"/", "/"},
      {"/zoek?q=a b&x=%2F", "/zoek?q=a b&x=%2F"},  // nothing decoded or re-encoded
      {"/a/../b", "/a/../b"},
      {max_path, max_path},
      {max_path + "a", std::nullopt},
      {multibyte, multibyte},
      {multibyte + "b", std::nullopt},
      {"  " + max_path + "  ", max_path},  // the limit applies after trimming
      {"//x", std::nullopt},
      {"//", std::nullopt},
      {"a\\b", std::nullopt},
      {"/a\\b", std::nullopt},
      {"x", std::nullopt},
      {"dashboard", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"/a\tb", std::nullopt},
      {"/a\nb", std::nullopt},
      {"/a\rb", std::nullopt},
      {std::string("/a\0b", 4), std::nullopt},
      {"/a\x7F"
       "b",
       std::nullopt},
      {"/a\xC2\x85"
       "b",
       std::nullopt},  // U+0085 inside
      {"/a\xC2\x9F"
       "b",
       std::nullopt},  // U+009F, last C1 control
      {"/a\xC2\xA0"
       "b",
       "/a\xC2\xA0"
       "b"},  // U+00A0 is not a control
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text.substr(0, 40)));
    EXPECT_EQ(checked_app_path(c.text), c.expected);
  }
}

TEST(TrimWhiteSpace, TrimsUnicodeWhiteSpaceOnlyAtTheEnds) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {" \t\n\r\v\f a b \t", "a b"},
      {"\xC2\xA0\xE2\x80\x83x\xE2\x80\xA8\xE3\x80\x80", "x"},  // NBSP, em space, LS, ideographic
      {"\xE2\x80\x8B"
       "x",
       "\xE2\x80\x8B"
       "x"},  // zero-width space is not White_Space
      {"   ", ""},
      {"", ""},
      {"\xFF x \xFF", "\xFF x \xFF"},  // ill-formed bytes stop the trim and stay untouched
      {" \xC3\xA9 ", "\xC3\xA9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(trim_white_space(c.text), c.expected);
  }
}

TEST(CleanDisplayText, DropsControlsTrimsAndCutsByCharacters) {
  struct Case {
    std::string text;
    std::size_t limit;
    std::string expected;
  };
  const Case cases[] = {
      {"Rapport", 120, "Rapport"},
      {"a\tb\rc\x01"
       "d\x7F"
       "e\xC2\x85"
       "f",
       120, "abcdef"},
      {"regel 1\nregel 2", 120, "regel 1\nregel 2"},
      {" \n Titel \n ", 120, "Titel"},
      {"\t\x02  ", 120, ""},
      {"abcde", 5, "abcde"},
      {"abcdef", 5, "abcd\xE2\x80\xA6"},
      {"abc defg", 5, "abc \xE2\x80\xA6"},  // no second trim before the ellipsis
      {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 3,
       "\xC3\xA9\xC3\xA9\xE2\x80\xA6"},   // characters, not bytes
      {"x\xFFy", 120, "x\xEF\xBF\xBDy"},  // ill-formed UTF-8 becomes U+FFFD
      // Bidirectional formatting characters go: an override, the marks, an
      // embedding and the isolates (a stray U+2069 would end an isolate of ours).
      {"\xE2\x80\xAE"
       "Facturen\xE2\x80\x8F\xE2\x80\x8E\xD8\x9C\xE2\x80\xAB\xE2\x81\xA6x\xE2\x81\xA9",
       120, "Facturenx"},
      {" \xE2\x80\xAE ", 120, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(clean_display_text(c.text, c.limit), c.expected);
  }
  // 121 characters become 119 plus the ellipsis; 120 stay whole.
  const std::string long_title(121, 'x');
  EXPECT_EQ(clean_display_text(long_title, 120), std::string(119, 'x') + "\xE2\x80\xA6");
  EXPECT_EQ(clean_display_text(long_title.substr(1), 120), long_title.substr(1));
}

TEST(IsolateOutsideText, OnlyTextWithARightToLeftLetterIsIsolated) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"Rapport 2024", "Rapport 2024"},
      {"", ""},
      {"\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D",
       "\xE2\x81\xA8\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D\xE2\x81\xA9"},
      {"rapport \xD8\xB9", "\xE2\x81\xA8rapport \xD8\xB9\xE2\x81\xA9"},  // Arabic letter
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(isolate_outside_text(c.text), c.expected);
  }
}

TEST(Utf8Decode, IllFormedSequencesFollowTheWhatwgDecoder) {
  struct Case {
    std::string bytes;
    std::u32string expected;
  };
  const Case cases[] = {
      {"a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", U"a\u00E9\u20AC\U0001F600"},
      {"\xE0\x80\x80", U"\uFFFD\uFFFD\uFFFD"},            // overlong: each byte
      {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},            // surrogate
      {"\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"\xC0\xAF", U"\uFFFD\uFFFD"},
      {"\xF0\x9F\x98"
       "A",
       U"\uFFFDA"},  // truncated: one replacement for the prefix
      {"\xE2\x82", U"\uFFFD"},
      {"\x80"
       "a",
       U"\uFFFDa"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(utf8_decode(c.bytes), c.expected);
  }
}

}  // namespace
}  // namespace quorvel
