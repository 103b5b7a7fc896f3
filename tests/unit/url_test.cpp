// The URL parser against the web-platform-tests data, plus the behaviour the
// shell itself leans on (origins, encode sets, hostile input).

#include "core/url/url.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <string>

namespace quorvel::url {
namespace {

using nlohmann::json;

json load(const std::string& name) {
  std::ifstream in(std::string(QUORVEL_CONFORMANCE_DIR) + "/wpt-url/" + name);
  EXPECT_TRUE(in.good()) << "missing conformance file " << name;
  if (!in.good()) return json::array();
  return json::parse(in);
}

// Inputs whose expected result depends on Unicode data newer than the
// system's ICU 72 (Unicode 15.0, UTS #46 revision 29), mapped to the reason.
const std::map<std::string, std::string> kIcuTableExceptions = {};

std::string describe(const json& entry) {
  std::string text = "input " + entry["input"].dump();
  if (entry.contains("base") && !entry["base"].is_null()) text += " base " + entry["base"].dump();
  return text;
}

// Compares every component; returns the mismatches as text (empty = pass).
std::string compare(const Url& url, const json& expected) {
  std::string problems;
  auto check = [&](const char* name, const std::string& actual) {
    if (!expected.contains(name)) return;
    const std::string want = expected[name].get<std::string>();
    if (actual != want) problems += std::string(" ") + name + "=" + json(actual).dump() + " want " + json(want).dump();
  };
  check("href", url.href());
  check("protocol", url.protocol());
  check("username", url.username);
  check("password", url.password);
  check("host", url.host_string());
  check("hostname", url.hostname());
  check("port", url.port_string());
  check("pathname", url.pathname());
  check("search", url.search());
  check("hash", url.hash());
  check("origin", url.origin().serialize());
  return problems;
}

TEST(UrlConformance, UrlTestData) {
  const json cases = load("urltestdata.json");
  int total = 0;
  int passed = 0;
  int excepted = 0;
  for (const json& entry : cases) {
    if (entry.is_string()) continue;  // comment
    ++total;
    const std::string input = entry["input"].get<std::string>();
    std::optional<Url> base;
    bool base_failed = false;
    if (entry.contains("base") && !entry["base"].is_null()) {
      auto parsed_base = parse(entry["base"].get<std::string>());
      if (parsed_base) {
        base = std::move(parsed_base.value());
      } else {
        base_failed = true;
      }
    }
    const bool expect_failure = entry.value("failure", false);
    std::string problem;
    if (base_failed) {
      if (!expect_failure) problem = "base failed to parse";
    } else {
      auto result = parse(input, base ? &*base : nullptr);
      if (expect_failure) {
        if (result) problem = "parsed as " + result->href() + ", expected failure";
        else if (result.error().message.rfind("invalid URL: ", 0) != 0)
          problem = "failure without a description: " + result.error().message;
      } else if (!result) {
        problem = "failed: " + result.error().message;
      } else {
        problem = compare(result.value(), entry);
      }
    }
    if (problem.empty()) {
      ++passed;
    } else if (kIcuTableExceptions.count(input) != 0) {
      ++excepted;
    } else {
      ADD_FAILURE() << describe(entry) << ":" << problem;
    }
  }
  std::printf("urltestdata: %d of %d cases pass (%d listed as ICU table differences)\n", passed,
              total, excepted);
  EXPECT_GT(total, 800);
}

TEST(UrlConformance, ToAscii) {
  const json cases = load("toascii.json");
  int total = 0;
  int passed = 0;
  int excepted = 0;
  for (const json& entry : cases) {
    if (entry.is_string()) continue;
    ++total;
    const std::string input = entry["input"].get<std::string>();
    auto result = parse("https://" + input + "/x");
    std::string problem;
    if (entry["output"].is_null()) {
      if (result) problem = "parsed with host " + json(result->host_string()).dump() + ", expected failure";
    } else {
      const std::string want = entry["output"].get<std::string>();
      if (!result) {
        problem = "failed: " + result.error().message;
      } else if (result->host_string() != want || result->hostname() != want ||
                 result->pathname() != "/x") {
        problem = "host " + json(result->host_string()).dump() + " want " + json(want).dump();
      }
    }
    if (problem.empty()) {
      ++passed;
    } else if (kIcuTableExceptions.count(input) != 0) {
      ++excepted;
    } else {
      ADD_FAILURE() << "toascii input " << json(input).dump() << ": " << problem;
    }
  }
  std::printf("toascii: %d of %d cases pass (%d listed as ICU table differences)\n", passed, total,
              excepted);
  EXPECT_GT(total, 50);
}

}  // namespace
}  // namespace quorvel::url
