#pragma once
// A URL parser that follows the WHATWG URL Standard: the basic URL parser,
// serialisation, origins, hosts (domain with UTS #46 through ICU, IPv4, IPv6,
// opaque, empty) and the percent-encode sets.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace quorvel::url {

enum class HostKind { Domain, IPv4, IPv6, Opaque, Empty };

struct Host {
  HostKind kind = HostKind::Empty;
  // Domain: the ASCII domain; Opaque: the percent-encoded text; Empty: "".
  std::string text;
  std::uint32_t ipv4 = 0;
  std::uint16_t ipv6[8] = {};

  // The host serializer: IPv4 dotted, IPv6 compressed in brackets, else text.
  std::string serialize() const;
  bool operator==(const Host& other) const;
};

struct Origin {
  bool opaque = true;
  std::string scheme;
  Host host;
  std::optional<std::uint16_t> port;  // null when it is the scheme's default

  // "null" for an opaque origin, else scheme "://" host [":" port].
  std::string serialize() const;
  // Same origin in the standard's sense: opaque origins are equal to none
  // (this value has no identity, so two opaque origins always differ).
  bool same_origin(const Origin& other) const;
};

class Url {
 public:
  // Components as the standard's URL record holds them.
  std::string scheme;  // lower case, without ":"
  std::string username;
  std::string password;
  std::optional<Host> host;
  std::optional<std::uint16_t> port;  // null when absent or the default
  std::vector<std::string> path;      // segments, when has_opaque_path is false
  std::string opaque_path;            // when has_opaque_path is true
  bool has_opaque_path = false;
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  bool is_special() const;
  bool includes_credentials() const;

  // The URL serializer (with or without the fragment).
  std::string href(bool exclude_fragment = false) const;
  // The API getters of the URL Standard's URL class.
  std::string protocol() const;     // scheme + ":"
  std::string host_string() const;  // host[:port] ("host" getter)
  std::string hostname() const;
  std::string port_string() const;  // "" or the decimal port
  std::string pathname() const;     // the URL path serializer
  std::string search() const;       // "" or "?" + query (empty query -> "")
  std::string hash() const;         // "" or "#" + fragment

  Origin origin() const;
};

// Parses `input` against an optional base. On failure the error carries a
// short English description, e.g. "invalid URL: missing scheme".
Result<Url> parse(std::string_view input, const Url* base = nullptr);

// Origins of two URLs are equal tuples (opaque origins never match).
bool same_origin(const Url& a, const Url& b);

// The scheme's default port ("http" 80, "https" 443, "ws" 80, "wss" 443,
// "ftp" 21), or nothing.
std::optional<std::uint16_t> default_port(std::string_view scheme);

// UTS #46 domain to ASCII as the URL Standard calls it (beStrict false).
Result<std::string> domain_to_ascii(std::string_view domain);

// Percent-encode sets of the standard.
enum class EncodeSet {
  C0Control,
  Fragment,
  Query,
  SpecialQuery,
  Path,
  Userinfo,
  Component,
  FormUrlencoded
};
// UTF-8 percent-encode `input` with the given set. FormUrlencoded also turns
// a space into "+".
std::string percent_encode(std::string_view input, EncodeSet set);

}  // namespace quorvel::url
