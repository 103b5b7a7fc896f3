/*
 * Parses URL strings into Url values with a state machine and serialises them and their origins.
 * parse first cleans the input into code points, then walks it one code point at a time. Each
 * State consumes the current code point or hands it back by decrementing the pointer. Host text
 * goes through detail::parse_host, and path, query and fragment text through percent_encode_into.
 * A base URL supplies the missing parts of relative input, and the accessors and Origin build
 * strings only from the fields parse fills.
 */
#include "core/url/url.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "core/text.h"
#include "core/url/url_internal.h"

namespace quorvel::url {
namespace {

using detail::ascii_lower;
using detail::is_ascii_alpha;
using detail::is_ascii_digit;
using detail::percent_encode_into;

// Marks a read past the last code point. It never equals a real code point, so states can test for
// the end by comparison.
constexpr char32_t kEof = 0xFFFFFFFF;

enum class State {
  SchemeStart,
  Scheme,
  NoScheme,
  SpecialRelativeOrAuthority,
  PathOrAuthority,
  Relative,
  RelativeSlash,
  SpecialAuthoritySlashes,
  SpecialAuthorityIgnoreSlashes,
  Authority,
  Host,
  Port,
  File,
  FileSlash,
  FileHost,
  PathStart,
  Path,
  OpaquePath,
  Query,
  Fragment
};

// Only these six schemes are special. Special schemes treat a backslash like a slash, require a
// host and never get an opaque path.
bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

// '|' is accepted here so "C|" is read as a drive. Once stored, it is normalised to "C:", the only
// form the normalised check accepts.
bool is_windows_drive_letter(std::u32string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == U':' || s[1] == U'|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) && s[1] == ':';
}

// "c:" alone or followed by a separator starts with a drive, while "c:x" does not. So "c:x" is
// resolved against the base path rather than replacing it.
bool starts_with_windows_drive_letter(std::u32string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  const char32_t c = s[2];
  return c == U'/' || c == U'\\' || c == U'?' || c == U'#';
}

// lower must already be lower case; only a is folded.
bool equals_ignoring_ascii_case(std::u32string_view a, std::string_view lower) {
  if (a.size() != lower.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != static_cast<unsigned char>(lower[i])) return false;
  }
  return true;
}

bool is_single_dot_segment(std::u32string_view s) {
  return s == U"." || equals_ignoring_ascii_case(s, "%2e");
}

// The percent-encoded forms count too, so "%2e%2E" is a double-dot segment.
bool is_double_dot_segment(std::u32string_view s) {
  return s == U".." || equals_ignoring_ascii_case(s, ".%2e") ||
         equals_ignoring_ascii_case(s, "%2e.") || equals_ignoring_ascii_case(s, "%2e%2e");
}

std::string ascii_string(std::u32string_view s) {
  // Path and port buffers only ever hold ASCII (everything else is
  // percent-encoded before it reaches them).
  return std::string(s.begin(), s.end());
}

void shorten_path(Url& url) {
  if (url.scheme == "file" && url.path.size() == 1 &&
      is_normalized_windows_drive_letter(url.path[0]))
    return;
  if (!url.path.empty()) url.path.pop_back();
}

// Tabs and newlines are removed anywhere; C0 controls and spaces at either end.
std::u32string preprocess(std::string_view input) {
  // Ill-formed UTF-8 becomes U+FFFD here, and later states percent-encode it like any other
  // non-ASCII code point.
  std::u32string decoded = utf8_decode(input);
  std::size_t begin = 0;
  std::size_t end = decoded.size();
  while (begin < end && decoded[begin] <= 0x20) ++begin;
  while (end > begin && decoded[end - 1] <= 0x20) --end;
  std::u32string out;
  out.reserve(end - begin);
  for (std::size_t i = begin; i < end; ++i) {
    const char32_t c = decoded[i];
    if (c != U'\t' && c != U'\n' && c != U'\r') out.push_back(c);
  }
  return out;
}

}  // namespace

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

// base may be null, in which case scheme-less input fails with "missing scheme". buffer collects
// the current scheme, authority, host, port or path segment. The three flags track a seen '@' in
// the authority, brackets in the host and the first ':' of the userinfo.
Result<Url> parse(std::string_view raw_input, const Url* base) {
  const std::u32string input = preprocess(raw_input);
  const auto n = static_cast<std::ptrdiff_t>(input.size());
  Url url;
  State state = State::SchemeStart;
  std::u32string buffer;
  bool at_sign_seen = false;
  bool inside_brackets = false;
  bool password_token_seen = false;

  // Looks one code point past pointer, not at pointer itself.
  auto remaining_starts_with = [&](std::ptrdiff_t pointer, char32_t c) {
    return pointer + 1 < n && input[static_cast<std::size_t>(pointer + 1)] == c;
  };
  auto rest_from = [&](std::ptrdiff_t pointer) {
    return std::u32string_view(input).substr(static_cast<std::size_t>(std::min(pointer, n)));
  };

  // Each step either consumes its code point or hands it to the next state;
  // the pointer only moves back a bounded amount (the scheme restarts once,
  // the authority rewinds once), so the work stays linear in the input.
  for (std::ptrdiff_t pointer = 0;; ++pointer) {
    // The loop runs one extra step with pointer equal to n, so the current state sees kEof.
    const char32_t c = pointer < n ? input[static_cast<std::size_t>(pointer)] : kEof;
    switch (state) {
      case State::SchemeStart:
        if (is_ascii_alpha(c)) {
          buffer.push_back(ascii_lower(c));
          state = State::Scheme;
        } else {
          state = State::NoScheme;
          // Moving the pointer back makes the next state reread this same code point.
          --pointer;
        }
        break;

      case State::Scheme:
        if (detail::is_ascii_digit(c) || is_ascii_alpha(c) || c == U'+' || c == U'-' || c == U'.') {
          buffer.push_back(ascii_lower(c));
        } else if (c == U':') {
          // The scheme is lower-cased as it is collected. The next state depends on whether it is
          // special and whether it matches the base's scheme.
          url.scheme = ascii_string(buffer);
          buffer.clear();
          if (url.scheme == "file") {
            state = State::File;
          } else if (url.is_special() && base != nullptr && base->scheme == url.scheme) {
            state = State::SpecialRelativeOrAuthority;
          } else if (url.is_special()) {
            state = State::SpecialAuthoritySlashes;
          } else if (remaining_starts_with(pointer, U'/')) {
            state = State::PathOrAuthority;
            ++pointer;
          } else {
            url.has_opaque_path = true;
            state = State::OpaquePath;
          }
        } else {
          buffer.clear();
          state = State::NoScheme;
          // No ':' ended the scheme, so parsing restarts at the first code point as scheme-less
          // input; -1 becomes 0 after the loop increment.
          pointer = -1;
        }
        break;

      case State::NoScheme:
        // Against an opaque-path base, only fragment-only input such as "#x" resolves; it copies
        // the base and replaces its fragment.
        if (base == nullptr || (base->has_opaque_path && c != U'#')) {
          return make_error("invalid URL: missing scheme");
        } else if (base->has_opaque_path && c == U'#') {
          url.scheme = base->scheme;
          url.has_opaque_path = true;
          url.opaque_path = base->opaque_path;
          url.query = base->query;
          url.fragment = std::string();
          state = State::Fragment;
        } else if (base->scheme != "file") {
          state = State::Relative;
          --pointer;
        } else {
          state = State::File;
          --pointer;
        }
        break;

      case State::SpecialRelativeOrAuthority:
        // "//" after a scheme matching the base starts an authority. Anything else, as in
        // "http:foo" with an http base, is resolved relative to the base.
        if (c == U'/' && remaining_starts_with(pointer, U'/')) {
          state = State::SpecialAuthorityIgnoreSlashes;
          ++pointer;
        } else {
          state = State::Relative;
          --pointer;
        }
        break;

      case State::PathOrAuthority:
        if (c == U'/') {
          state = State::Authority;
        } else {
          state = State::Path;
          --pointer;
        }
        break;

      case State::Relative:
        url.scheme = base->scheme;
        if (c == U'/') {
          state = State::RelativeSlash;
        } else if (url.is_special() && c == U'\\') {
          state = State::RelativeSlash;
        } else {
          url.username = base->username;
          url.password = base->password;
          url.host = base->host;
          url.port = base->port;
          url.path = base->path;
          url.query = base->query;
          if (c == U'?') {
            url.query = std::string();
            state = State::Query;
          } else if (c == U'#') {
            url.fragment = std::string();
            state = State::Fragment;
          } else if (c != kEof) {
            url.query.reset();
            shorten_path(url);
            state = State::Path;
            --pointer;
          }
        }
        break;

      case State::RelativeSlash:
        if (url.is_special() && (c == U'/' || c == U'\\')) {
          state = State::SpecialAuthorityIgnoreSlashes;
        } else if (c == U'/') {
          state = State::Authority;
        } else {
          url.username = base->username;
          url.password = base->password;
          url.host = base->host;
          url.port = base->port;
          state = State::Path;
          --pointer;
        }
        break;

      case State::SpecialAuthoritySlashes:
        // Exactly "//" is consumed; otherwise the code point is reread.
        // SpecialAuthorityIgnoreSlashes then skips any mix of '/' and '\', so "http:\\h" and
        // "http:h" both reach host "h".
        state = State::SpecialAuthorityIgnoreSlashes;
        if (c == U'/' && remaining_starts_with(pointer, U'/')) {
          ++pointer;
        } else {
          --pointer;
        }
        break;

      case State::SpecialAuthorityIgnoreSlashes:
        if (c != U'/' && c != U'\\') {
          state = State::Authority;
          --pointer;
        }
        break;

      case State::Authority:
        if (c == U'@') {
          if (at_sign_seen) buffer.insert(0, U"%40");
          at_sign_seen = true;
          for (char32_t code_point : buffer) {
            if (code_point == U':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            percent_encode_into(code_point, EncodeSet::Userinfo,
                                password_token_seen ? url.password : url.username);
          }
          buffer.clear();
        } else if (c == kEof || c == U'/' || c == U'?' || c == U'#' ||
                   (url.is_special() && c == U'\\')) {
          if (at_sign_seen && buffer.empty()) return make_error("invalid URL: missing host");
          pointer -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
          buffer.clear();
          state = State::Host;
        } else {
          buffer.push_back(c);
        }
        break;

      case State::Host:
        // Inside brackets a ':' belongs to the IPv6 address, not the port.
        if (c == U':' && !inside_brackets) {
          if (buffer.empty()) return make_error("invalid URL: missing host");
          auto host = detail::parse_host(buffer, !url.is_special());
          if (!host) return host.error();
          url.host = std::move(host.value());
          buffer.clear();
          state = State::Port;
        } else if (c == kEof || c == U'/' || c == U'?' || c == U'#' ||
                   (url.is_special() && c == U'\\')) {
          // The delimiter is reread in PathStart. Special schemes need a host; non-special ones
          // may get an empty one.
          --pointer;
          if (url.is_special() && buffer.empty()) return make_error("invalid URL: missing host");
          auto host = detail::parse_host(buffer, !url.is_special());
          if (!host) return host.error();
          url.host = std::move(host.value());
          buffer.clear();
          state = State::PathStart;
        } else {
          if (c == U'[') inside_brackets = true;
          if (c == U']') inside_brackets = false;
          buffer.push_back(c);
        }
        break;

      case State::Port:
        if (is_ascii_digit(c)) {
          buffer.push_back(c);
        } else if (c == kEof || c == U'/' || c == U'?' || c == U'#' ||
                   (url.is_special() && c == U'\\')) {
          if (!buffer.empty()) {
            std::uint32_t port = 0;
            for (char32_t digit : buffer) {
              port = port * 10 + (digit - U'0');
              if (port > 65535) return make_error("invalid URL: port out of range");
            }
            if (default_port(url.scheme) == port) {
              url.port.reset();
            } else {
              url.port = static_cast<std::uint16_t>(port);
            }
            buffer.clear();
          }
          state = State::PathStart;
          --pointer;
        } else {
          return make_error("invalid URL: invalid port");
        }
        break;

      case State::File:
        url.scheme = "file";
        // file URLs always get a host: a default-constructed one unless a base or an authority
        // supplies another.
        url.host = Host{};
        if (c == U'/' || c == U'\\') {
          state = State::FileSlash;
        } else if (base != nullptr && base->scheme == "file") {
          url.host = base->host;
          url.path = base->path;
          url.query = base->query;
          if (c == U'?') {
            url.query = std::string();
            state = State::Query;
          } else if (c == U'#') {
            url.fragment = std::string();
            state = State::Fragment;
          } else if (c != kEof) {
            url.query.reset();
            // A drive letter in the input replaces the base path. Otherwise the base path loses
            // its last segment, as for other relative input.
            if (!starts_with_windows_drive_letter(rest_from(pointer))) {
              shorten_path(url);
            } else {
              url.path.clear();
            }
            state = State::Path;
            --pointer;
          }
        } else {
          state = State::Path;
          --pointer;
        }
        break;

      case State::FileSlash:
        if (c == U'/' || c == U'\\') {
          state = State::FileHost;
        } else {
          if (base != nullptr && base->scheme == "file") {
            url.host = base->host;
            if (!starts_with_windows_drive_letter(rest_from(pointer)) && !base->path.empty() &&
                is_normalized_windows_drive_letter(base->path[0]))
              url.path.push_back(base->path[0]);
          }
          state = State::Path;
          --pointer;
        }
        break;

      case State::FileHost:
        if (c == kEof || c == U'/' || c == U'\\' || c == U'?' || c == U'#') {
          --pointer;
          if (is_windows_drive_letter(buffer)) {
            // The "host" was a drive letter: it stays in the buffer as the
            // first path segment.
            state = State::Path;
          } else if (buffer.empty()) {
            url.host = Host{};
            state = State::PathStart;
          } else {
            auto host = detail::parse_host(buffer, false);
            if (!host) return host.error();
            if (host->kind == HostKind::Domain && host->text == "localhost") host.value() = Host{};
            url.host = std::move(host.value());
            buffer.clear();
            state = State::PathStart;
          }
        } else {
          buffer.push_back(c);
        }
        break;

      case State::PathStart:
        // For special URLs a leading '/' or '\' is consumed here; any other code point goes to
        // Path unchanged.
        if (url.is_special()) {
          state = State::Path;
          if (c != U'/' && c != U'\\') --pointer;
        } else if (c == U'?') {
          url.query = std::string();
          state = State::Query;
        } else if (c == U'#') {
          url.fragment = std::string();
          state = State::Fragment;
        } else if (c != kEof) {
          state = State::Path;
          if (c != U'/') --pointer;
        }
        break;

      case State::Path:
        // A segment ends at each delimiter. ".." removes the previous segment and "." adds
        // nothing. At the end of the path either one leaves an empty segment, so "/a/b/.."
        // serialises as "/a/".
        if (c == kEof || c == U'/' || (url.is_special() && c == U'\\') || c == U'?' || c == U'#') {
          const bool slash = c == U'/' || (url.is_special() && c == U'\\');
          if (is_double_dot_segment(buffer)) {
            shorten_path(url);
            if (!slash) url.path.emplace_back();
          } else if (is_single_dot_segment(buffer) && !slash) {
            url.path.emplace_back();
          } else if (!is_single_dot_segment(buffer)) {
            // Only the first segment of a file path is normalised, so "C|" becomes "C:".
            if (url.scheme == "file" && url.path.empty() && is_windows_drive_letter(buffer))
              buffer[1] = U':';
            url.path.push_back(ascii_string(buffer));
          }
          buffer.clear();
          if (c == U'?') {
            url.query = std::string();
            state = State::Query;
          } else if (c == U'#') {
            url.fragment = std::string();
            state = State::Fragment;
          }
        } else {
          std::string encoded;
          percent_encode_into(c, EncodeSet::Path, encoded);
          // Each code point is escaped before it enters the buffer, so the buffer and stored
          // segments hold ASCII only.
          buffer.append(encoded.begin(), encoded.end());
        }
        break;

      case State::OpaquePath:
        if (c == U'?') {
          url.query = std::string();
          state = State::Query;
        } else if (c == U'#') {
          url.fragment = std::string();
          state = State::Fragment;
        } else if (c == U' ') {
          // A space right before the query or fragment is encoded so that
          // the serialisation keeps it.
          if (remaining_starts_with(pointer, U'?') || remaining_starts_with(pointer, U'#')) {
            url.opaque_path += "%20";
          } else {
            url.opaque_path.push_back(' ');
          }
        } else if (c != kEof) {
          percent_encode_into(c, EncodeSet::C0Control, url.opaque_path);
        }
        break;

      case State::Query:
        if (c == U'#') {
          url.fragment = std::string();
          state = State::Fragment;
        } else if (c != kEof) {
          // Special schemes also escape the apostrophe in queries.
          percent_encode_into(c, url.is_special() ? EncodeSet::SpecialQuery : EncodeSet::Query,
                              *url.query);
        }
        break;

      case State::Fragment:
        if (c != kEof) percent_encode_into(c, EncodeSet::Fragment, *url.fragment);
        break;
    }
    // The check runs after the switch, so a state that moved the pointer back from kEof runs once
    // more on the end.
    if (pointer >= n) break;
  }
  return url;
}

bool Url::is_special() const { return is_special_scheme(scheme); }

bool Url::includes_credentials() const { return !username.empty() || !password.empty(); }

// exclude_fragment drops the whole "#..." part. An empty query or fragment still prints its "?" or
// "#", unlike search() and hash().
std::string Url::href(bool exclude_fragment) const {
  std::string out = scheme + ":";
  if (host) {
    out += "//";
    if (includes_credentials()) {
      out += username;
      if (!password.empty()) out += ":" + password;
      out += "@";
    }
    out += host->serialize();
    if (port) out += ":" + std::to_string(*port);
  } else if (!has_opaque_path && path.size() > 1 && path[0].empty()) {
    // Keeps "web+demo:/.//not-a-host/" from reading back as a host.
    out += "/.";
  }
  out += pathname();
  if (query) out += "?" + *query;
  if (!exclude_fragment && fragment) out += "#" + *fragment;
  return out;
}

std::string Url::protocol() const { return scheme + ":"; }

// The port appears only when one is stored, and parse never stores a scheme's default port.
std::string Url::host_string() const {
  if (!host) return "";
  if (!port) return host->serialize();
  return host->serialize() + ":" + std::to_string(*port);
}

std::string Url::hostname() const { return host ? host->serialize() : ""; }

std::string Url::port_string() const { return port ? std::to_string(*port) : ""; }

std::string Url::pathname() const {
  if (has_opaque_path) return opaque_path;
  std::string out;
  // Each segment is preceded by '/': path {"a", ""} prints "/a/", and an empty list prints
  // nothing.
  for (const std::string& segment : path) out += "/" + segment;
  return out;
}

std::string Url::search() const {
  if (!query || query->empty()) return "";
  return "?" + *query;
}

std::string Url::hash() const {
  if (!fragment || fragment->empty()) return "";
  return "#" + *fragment;
}

// Only five schemes get a tuple origin. blob: takes its inner URL's origin only when that URL is
// http or https; every other scheme gets a default Origin.
Origin Url::origin() const {
  if (scheme == "blob") {
    // A blob: URL has the origin of the http(s) URL it wraps.
    auto inner = parse(pathname());
    if (inner && (inner->scheme == "http" || inner->scheme == "https")) return inner->origin();
    return Origin{};
  }
  if (scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
      scheme == "ftp") {
    Origin origin;
    origin.opaque = false;
    origin.scheme = scheme;
    // value_or supplies a default Host if none is set.
    origin.host = host.value_or(Host{});
    origin.port = port;
    return origin;
  }
  return Origin{};
}

std::string Origin::serialize() const {
  // An opaque origin serialises as "null".
  if (opaque) return "null";
  std::string out = scheme + "://" + host.serialize();
  if (port) out += ":" + std::to_string(*port);
  return out;
}

bool Origin::same_origin(const Origin& other) const {
  // An opaque origin is never the same origin as another, not even as itself.
  if (opaque || other.opaque) return false;
  return scheme == other.scheme && host == other.host && port == other.port;
}

bool same_origin(const Url& a, const Url& b) { return a.origin().same_origin(b.origin()); }

}  // namespace quorvel::url
