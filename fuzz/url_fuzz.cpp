// The URL parser: no crash on any input, alone or against a base; a URL that
// parses serialises to text that parses back to the same URL.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/url/url.h"
#include "fuzz_check.h"

using quorvel::url::parse;
using quorvel::url::Url;

namespace {

void check_round_trip(const Url& url) {
  const std::string href = url.href();
  auto again = parse(href);
  FUZZ_CHECK(again.ok());
  FUZZ_CHECK(again->href() == href);
  FUZZ_CHECK(again->origin().serialize() == url.origin().serialize());
  (void)url.host_string();
  (void)url.pathname();
  (void)url.search();
  (void)url.hash();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (auto url = parse(input)) check_round_trip(*url);

  static const Url base = parse("https://app.quorvel.nl/dashboard/werkblad?q=1#top").value();
  if (auto relative = parse(input, &base)) check_round_trip(*relative);
  return 0;
}
