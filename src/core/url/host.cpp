/*
 * Turns the text between a URL's authority delimiters into a typed Host and prints it back.
 * parse_host picks the route: bracketed input goes to the IPv6 parser, hosts of non-special
 * schemes are kept opaque with percent-encoding, and all other hosts are percent-decoded, mapped
 * to ASCII by domain_to_ascii (ICU's UTS #46 for non-ASCII names) and then read as IPv4 when the
 * last label looks numeric. Every failure comes back as an "invalid URL" error rather than a
 * partial host. Host::serialize and operator== read the same kind-dependent fields that parsing
 * fills: ipv4, the eight ipv6 pieces, or text.
 */
#include <unicode/uidna.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/text.h"
#include "core/url/url.h"
#include "core/url/url_internal.h"

namespace quorvel::url {
namespace {

using detail::ascii_lower;
using detail::is_ascii_digit;
using detail::is_ascii_hex_digit;

// These are the code points no host may contain. '%' is not among them, so an opaque host keeps
// existing escapes as they are.
bool is_forbidden_host_code_point(char32_t c) {
  switch (c) {
    case 0x00:
    case 0x09:
    case 0x0A:
    case 0x0D:
    case U' ':
    case U'#':
    case U'/':
    case U':':
    case U'<':
    case U'>':
    case U'?':
    case U'@':
    case U'[':
    case U'\\':
    case U']':
    case U'^':
    case U'|':
      return true;
    default:
      return false;
  }
}

// Domains also refuse every C0 control, '%' and DEL. The check runs on the ASCII result, so an
// escape like "%zz" that percent-decoding left in place is refused.
bool is_forbidden_domain_code_point(char32_t c) {
  return is_forbidden_host_code_point(c) || c < 0x20 || c == U'%' || c == 0x7F;
}

// The result always has at least one part. "a..b." gives "a", "", "b", "", and an empty input
// gives one empty part, so callers can use back() without a size check.
std::vector<std::u32string_view> split_on_dots(std::u32string_view input) {
  std::vector<std::u32string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = input.find(U'.', start);
    if (dot == std::u32string_view::npos) {
      parts.push_back(input.substr(start));
      return parts;
    }
    parts.push_back(input.substr(start, dot - start));
    start = dot + 1;
  }
}

// The IPv4 number parser. Values above 2^32 saturate, which is enough to
// refuse them without overflowing on long digit strings.
std::optional<std::uint64_t> parse_ipv4_number(std::u32string_view input) {
  if (input.empty()) return std::nullopt;
  unsigned radix = 10;
  // "0x" or "0X" selects hex and any other leading zero selects octal. A single "0" stays decimal,
  // "017" is octal 15, and "08" fails because 8 is not an octal digit.
  if (input.size() >= 2 && input[0] == U'0' && (input[1] == U'x' || input[1] == U'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == U'0') {
    input.remove_prefix(1);
    radix = 8;
  }
  // A bare prefix such as "0x" is the number 0.
  if (input.empty()) return 0;
  // Capping at 2^33 keeps any too-large value above the 2^32 limit that parse_ipv4 refuses. It
  // also keeps value * 16 far below 2^64.
  constexpr std::uint64_t kCap = std::uint64_t{1} << 33;
  std::uint64_t value = 0;
  for (char32_t c : input) {
    unsigned digit;
    if (is_ascii_digit(c)) {
      digit = c - U'0';
    } else if (radix == 16 && is_ascii_hex_digit(c)) {
      digit = ascii_lower(c) - U'a' + 10;
    } else {
      return std::nullopt;
    }
    if (digit >= radix) return std::nullopt;
    value = value * radix + digit;
    if (value > kCap) value = kCap;
  }
  return value;
}

// This decides whether a host must go through the IPv4 parser. After one trailing empty label is
// dropped, the last label counts if it is all ASCII digits or parses as an IPv4 number. So
// "foo.0x" and "1.2.3.4." count, "a.b" and "example.com." do not, and an empty input returns
// false.
bool ends_in_a_number(std::u32string_view input) {
  std::vector<std::u32string_view> parts = split_on_dots(input);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::u32string_view last = parts.back();
  if (!last.empty()) {
    bool all_digits = true;
    for (char32_t c : last) all_digits = all_digits && is_ascii_digit(c);
    if (all_digits) return true;
  }
  return parse_ipv4_number(last).has_value();
}

// Packs up to four dotted numbers into one address. Each leading part must be at most 255 and
// fills one byte from the top, while the last part fills the remaining bytes. For "0x7f.1" the
// numbers are 127 and 1, the last must be below 2^24, and the result is 1 + (127 << 24), i.e.
// 127.0.0.1.
Result<std::uint32_t> parse_ipv4(std::u32string_view input) {
  const Error invalid = make_error("invalid URL: invalid IPv4 address");
  std::vector<std::u32string_view> parts = split_on_dots(input);
  // One trailing dot is allowed, as in "1.2.3.4.". Any other empty part fails in parse_ipv4_number
  // or the count check.
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return invalid;
  std::vector<std::uint64_t> numbers;
  for (std::u32string_view part : parts) {
    const auto number = parse_ipv4_number(part);
    if (!number) return invalid;
    numbers.push_back(*number);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return invalid;
  }
  // With k numbers the last one may use 5-k bytes: the limit is 2^8 for four numbers and 2^32 for
  // one. numbers is never empty because split_on_dots never returns an empty list.
  const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return invalid;
  std::uint64_t ipv4 = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    ipv4 += numbers[i] << (8 * (3 - i));
  }
  return static_cast<std::uint32_t>(ipv4);
}

// Parses the text inside the brackets into eight 16-bit pieces. compress records the piece index
// where "::" appeared; pieces after it are written in order and moved to the end afterwards. A
// dotted IPv4 tail fills the last two pieces byte by byte.
Result<Host> parse_ipv6(std::u32string_view input) {
  const Error invalid = make_error("invalid URL: invalid IPv6 address");
  Host host;
  host.kind = HostKind::IPv6;
  std::uint16_t* address = host.ipv6;
  int piece_index = 0;
  int compress = -1;
  std::size_t pointer = 0;
  const std::size_t n = input.size();
  // Reading past the end yields the kEof sentinel, which no code point equals. Each lookahead
  // below can compare against it instead of checking the length.
  auto at = [&](std::size_t i) -> char32_t { return i < n ? input[i] : char32_t{0xFFFFFFFF}; };
  constexpr char32_t kEof = 0xFFFFFFFF;

  // A leading colon is only valid as "::". It advances piece_index to 1, so compress points at
  // piece 1.
  if (at(pointer) == U':') {
    if (at(pointer + 1) != U':') return invalid;
    pointer += 2;
    ++piece_index;
    compress = piece_index;
  }
  while (at(pointer) != kEof) {
    // Once eight pieces are written, any further input makes the address too long.
    if (piece_index == 8) return invalid;
    if (at(pointer) == U':') {
      if (compress != -1) return invalid;
      ++pointer;
      ++piece_index;
      compress = piece_index;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    // A piece takes at most four hex digits. A fifth digit is then neither ':' nor '.' nor the
    // end, so it fails below.
    while (length < 4 && is_ascii_hex_digit(at(pointer))) {
      const char32_t c = ascii_lower(at(pointer));
      value = value * 16 + (is_ascii_digit(c) ? c - U'0' : c - U'a' + 10);
      ++pointer;
      ++length;
    }
    if (at(pointer) == U'.') {
      if (length == 0) return invalid;
      // The digits just read belong to an IPv4 tail, so the pointer backs up to reread them as
      // decimal. The tail needs two free pieces, hence the limit of 6.
      pointer -= length;
      if (piece_index > 6) return invalid;
      int numbers_seen = 0;
      while (at(pointer) != kEof) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(pointer) == U'.' && numbers_seen < 4) {
            ++pointer;
          } else {
            return invalid;
          }
        }
        if (!is_ascii_digit(at(pointer))) return invalid;
        while (is_ascii_digit(at(pointer))) {
          const int number = static_cast<int>(at(pointer) - U'0');
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            // A number with a leading zero, such as "01", is refused.
            return invalid;
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return invalid;
          ++pointer;
        }
        address[piece_index] =
            static_cast<std::uint16_t>(address[piece_index] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return invalid;
      break;
    } else if (at(pointer) == U':') {
      ++pointer;
      // A single trailing colon, as in "1:", fails here.
      if (at(pointer) == kEof) return invalid;
    } else if (at(pointer) != kEof) {
      return invalid;
    }
    address[piece_index] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  // Moves the pieces written after the compression point to the end of the address. For "1::2",
  // piece 0 is 1 and piece 2 is 2, with compress 2 and piece_index 3; one swap exchanges index 2
  // with index 7, so 2 becomes the last piece. Without "::", exactly eight pieces are required.
  if (compress != -1) {
    int swaps = piece_index - compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return invalid;
  }
  return host;
}

// Handles hosts of non-special schemes. Only forbidden host code points fail; controls and
// non-ASCII are percent-encoded. An empty result gives an Empty host instead of an Opaque one.
Result<Host> parse_opaque_host(std::u32string_view input) {
  std::string text;
  for (char32_t c : input) {
    if (is_forbidden_host_code_point(c)) return make_error("invalid URL: invalid host");
    detail::percent_encode_into(c, EncodeSet::C0Control, text);
  }
  Host host;
  host.kind = text.empty() ? HostKind::Empty : HostKind::Opaque;
  host.text = std::move(text);
  return host;
}

// Returns the shared UTS #46 converter, with nontransitional processing plus the bidi and CONTEXTJ
// checks. If ICU cannot open it, this returns null on every call and domain_to_ascii refuses every
// non-ASCII domain.
const UIDNA* uts46() {
  // Opened once; ICU's UTS #46 object is immutable and safe to share between threads.
  static const UIDNA* const instance = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* idna = uidna_openUTS46(
        UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ, &status);
    return U_SUCCESS(status) ? idna : nullptr;
  }();
  return instance;
}

bool is_ascii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

// Maps a percent-decoded domain to its lower-case ASCII form. Either branch must leave a result
// that is non-empty, pure ASCII and free of forbidden domain code points.
Result<std::string> domain_to_ascii(std::string_view domain) {
  const Error invalid = make_error("invalid URL: invalid host");
  std::string result;
  if (is_ascii(domain)) {
    // An ASCII domain is only lower-cased: its "xn--" labels are taken as they
    // are, as browsers do (the WPT data expects "xn--a" and "xn--zn7c" to pass).
    result.reserve(domain.size());
    for (char c : domain) result.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
  } else {
    const UIDNA* idna = uts46();
    // The size cap keeps every length passed to ICU within int32_t. Re-encoding can at most triple
    // the bytes, since each ill-formed byte becomes at most one three-byte U+FFFD. The buffer is
    // twice that plus 64, which stays below the int32_t maximum for inputs up to one eighth of it.
    if (idna == nullptr ||
        domain.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max() / 8))
      return invalid;
    // Well-formed UTF-8 for ICU: ill-formed bytes become U+FFFD, which UTS #46 refuses.
    const std::string input = utf8_encode(utf8_decode(domain));
    // This is a first guess at the output size. If ICU needs more, it reports the length and the
    // loop tries once more with exactly that size; a second overflow fails like any other error.
    result.resize(input.size() * 2 + 64);
    for (int attempt = 0; attempt < 2; ++attempt) {
      UErrorCode status = U_ZERO_ERROR;
      UIDNAInfo info = UIDNA_INFO_INITIALIZER;
      const int32_t length = uidna_nameToASCII_UTF8(
          idna, input.data(), static_cast<int32_t>(input.size()), result.data(),
          static_cast<int32_t>(result.size()), &info, &status);
      if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
        result.resize(static_cast<std::size_t>(length));
        continue;
      }
      if (U_FAILURE(status)) return invalid;
      // Hyphen placement and DNS lengths are not checked for URLs.
      constexpr uint32_t kIgnored = UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN |
                                    UIDNA_ERROR_HYPHEN_3_4 | UIDNA_ERROR_EMPTY_LABEL |
                                    UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;
      // Any other UTS #46 error, such as a bidi or joiner violation or a disallowed character,
      // refuses the domain.
      if ((info.errors & ~kIgnored) != 0) return invalid;
      result.resize(static_cast<std::size_t>(length));
      break;
    }
  }
  if (result.empty()) return invalid;
  for (unsigned char c : result) {
    if (c >= 0x80 || is_forbidden_domain_code_point(c)) return invalid;
  }
  return result;
}

namespace detail {

// is_opaque is true for non-special schemes, whose hosts skip decoding and IDNA. Bracketed input
// must end in ']'. "[]" passes an empty view to parse_ipv6, which fails because no pieces are
// written.
Result<Host> parse_host(std::u32string_view input, bool is_opaque) {
  if (!input.empty() && input.front() == U'[') {
    if (input.back() != U']' || input.size() < 2)
      return make_error("invalid URL: invalid IPv6 address");
    return parse_ipv6(input.substr(1, input.size() - 2));
  }
  if (is_opaque) return parse_opaque_host(input);
  // Decoding works on UTF-8 bytes, so "%C3%A9" becomes "é" before IDNA. Any decoded '%' or
  // ill-formed byte is then judged by domain_to_ascii.
  const std::string domain = percent_decode(utf8_encode(input));
  auto ascii = domain_to_ascii(domain);
  if (!ascii) return ascii.error();
  const std::u32string ascii32(ascii->begin(), ascii->end());
  if (ends_in_a_number(ascii32)) {
    auto ipv4 = parse_ipv4(ascii32);
    if (!ipv4) return ipv4.error();
    Host host;
    host.kind = HostKind::IPv4;
    host.ipv4 = *ipv4;
    return host;
  }
  Host host;
  host.kind = HostKind::Domain;
  host.text = std::move(ascii.value());
  return host;
}

}  // namespace detail

// IPv4 prints as four decimal bytes from the top. IPv6 prints lower-case hex pieces without
// leading zeros inside brackets, with the first longest run of at least two zero pieces shown as
// "::".
std::string Host::serialize() const {
  switch (kind) {
    case HostKind::IPv4:
      return std::to_string(ipv4 >> 24) + "." + std::to_string((ipv4 >> 16) & 0xFF) + "." +
             std::to_string((ipv4 >> 8) & 0xFF) + "." + std::to_string(ipv4 & 0xFF);
    case HostKind::IPv6: {
      // Compress the first longest run of two or more zero pieces.
      int compress = -1;
      // best starts at 1, so a lone zero piece is never compressed. The strict comparison keeps
      // the first run on ties. For 1:0:0:2:0:0:0:3 the longer run at index 4 wins, giving
      // "[1:0:0:2::3]".
      int best = 1;
      for (int i = 0; i < 8;) {
        if (ipv6[i] != 0) {
          ++i;
          continue;
        }
        int j = i;
        while (j < 8 && ipv6[j] == 0) ++j;
        if (j - i > best) {
          best = j - i;
          compress = i;
        }
        i = j;
      }
      static constexpr char kHex[] = "0123456789abcdef";
      std::string out = "[";
      for (int i = 0; i < 8; ++i) {
        if (i == compress) {
          // The previous piece already ended with ':', so only one more is added unless the run
          // starts at index 0. The index then skips the rest of the run; a run reaching the end
          // leaves "::" at the end, as in "[1::]".
          out += i == 0 ? "::" : ":";
          i += best - 1;
          continue;
        }
        const unsigned piece = ipv6[i];
        bool started = false;
        for (int shift = 12; shift >= 0; shift -= 4) {
          const unsigned digit = (piece >> shift) & 0xF;
          // Shift 0 always prints, so a zero piece shows as "0".
          if (digit != 0 || started || shift == 0) {
            out.push_back(kHex[digit]);
            started = true;
          }
        }
        if (i != 7) out.push_back(':');
      }
      out.push_back(']');
      return out;
    }
    case HostKind::Domain:
    case HostKind::Opaque:
    case HostKind::Empty:
      return text;
  }
  return text;
}

// Hosts of different kinds never compare equal. Empty, Domain and Opaque hosts compare their text.
bool Host::operator==(const Host& other) const {
  if (kind != other.kind) return false;
  switch (kind) {
    case HostKind::IPv4:
      return ipv4 == other.ipv4;
    case HostKind::IPv6:
      for (int i = 0; i < 8; ++i) {
        if (ipv6[i] != other.ipv6[i]) return false;
      }
      return true;
    default:
      return text == other.text;
  }
}

}  // namespace quorvel::url
