#include "updates/transport.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace quorvel::updates {
namespace {

bool curl_ready() {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] { ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
  return ready;
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

struct Sink {
  std::vector<std::uint8_t> body;
  std::size_t max_bytes;
  bool too_large = false;
};

// The size cap is enforced here: libcurl checks CURLOPT_MAXFILESIZE only
// against an announced length, so an endless or lying body is cut off here.
size_t write_body(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  std::size_t n = size * count;
  if (n > sink->max_bytes - sink->body.size()) {
    sink->too_large = true;
    return 0;  // makes libcurl end the transfer with CURLE_WRITE_ERROR
  }
  sink->body.insert(sink->body.end(), data, data + n);
  return n;
}

bool is_https_url(const std::string& url) {
  CURLU* u = curl_url();
  if (!u) return false;
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> owner(u, &curl_url_cleanup);
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return false;
  char* scheme = nullptr;
  if (curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) return false;
  bool https = std::string_view(scheme) == "https";
  curl_free(scheme);
  return https;
}

}  // namespace

Result<std::vector<std::uint8_t>> https_get(const std::string& url, std::size_t max_bytes,
                                            const TransportSettings& settings) {
  if (!curl_ready()) return make_error("libcurl unavailable");
  if (!is_https_url(url)) return make_error("not an https URL");
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return make_error("libcurl unavailable");
  CURL* c = curl.get();

  Sink sink{{}, max_bytes};
  char error_text[CURL_ERROR_SIZE] = {};
  bool ok = true;
  auto set = [&ok](CURLcode code) { ok = ok && code == CURLE_OK; };
  set(curl_easy_setopt(c, CURLOPT_URL, url.c_str()));
  set(curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https"));
  set(curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https"));
  set(curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L));
  set(curl_easy_setopt(c, CURLOPT_MAXREDIRS, settings.limits.max_redirects));
  // No proxy from the environment: nothing is read from it at run time.
  set(curl_easy_setopt(c, CURLOPT_PROXY, ""));
  set(curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L));
  set(curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L));
  set(curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L));
  set(curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
                       static_cast<long>(std::chrono::milliseconds(settings.limits.connect_timeout).count())));
  set(curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, settings.limits.low_speed_bytes));
  set(curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME,
                       static_cast<long>(settings.limits.low_speed_time.count())));
  set(curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(max_bytes)));
  if (!settings.ca_file.empty()) {
    set(curl_easy_setopt(c, CURLOPT_CAINFO, settings.ca_file.c_str()));
    set(curl_easy_setopt(c, CURLOPT_CAPATH, nullptr));
  }
  if (!settings.user_agent.empty())
    set(curl_easy_setopt(c, CURLOPT_USERAGENT, settings.user_agent.c_str()));
  set(curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &write_body));
  set(curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink));
  set(curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text));
  if (!ok) return make_error("libcurl refused an option");

  CURLcode result = curl_easy_perform(c);
  if (sink.too_large) return make_error("response larger than allowed");
  if (result != CURLE_OK)
    return make_error(error_text[0] ? error_text : curl_easy_strerror(result));
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299) return make_error("HTTP status " + std::to_string(status));
  return std::move(sink.body);
}

}  // namespace quorvel::updates
