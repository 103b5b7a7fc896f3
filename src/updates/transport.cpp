#include "updates/transport.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <memory>
#include <mutex>

namespace quorvel::updates {
namespace {

// libcurl is loaded the first time the updater needs it, not at program
// start: linked in, it and the TLS, LDAP and SSH libraries it pulls in cost
// every start of the program about 10 ms of loading and initialising, for a
// check that runs later on a thread of its own.
struct CurlLibrary {
  decltype(&::curl_global_init) global_init = nullptr;
  decltype(&::curl_easy_init) easy_init = nullptr;
  decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...) = nullptr;
  decltype(&::curl_easy_perform) easy_perform = nullptr;
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...) = nullptr;
  decltype(&::curl_easy_strerror) easy_strerror = nullptr;
  decltype(&::curl_url) url = nullptr;
  decltype(&::curl_url_cleanup) url_cleanup = nullptr;
  decltype(&::curl_url_set) url_set = nullptr;
  decltype(&::curl_url_get) url_get = nullptr;
  decltype(&::curl_free) free = nullptr;
};

template <typename Function>
bool resolve(void* handle, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(handle, name));
  return function != nullptr;
}

// The loaded and initialised library, or null when it cannot be loaded. The
// handle is never closed: libcurl's global state lives until the program ends.
const CurlLibrary* curl_library() {
  static std::once_flag once;
  static CurlLibrary library;
  static bool ready = false;
  std::call_once(once, [] {
    void* handle = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return;
    CurlLibrary& l = library;
    ready =
        resolve(handle, "curl_global_init", l.global_init) &&
        resolve(handle, "curl_easy_init", l.easy_init) &&
        resolve(handle, "curl_easy_cleanup", l.easy_cleanup) &&
        resolve(handle, "curl_easy_setopt", l.easy_setopt) &&
        resolve(handle, "curl_easy_perform", l.easy_perform) &&
        resolve(handle, "curl_easy_getinfo", l.easy_getinfo) &&
        resolve(handle, "curl_easy_strerror", l.easy_strerror) &&
        resolve(handle, "curl_url", l.url) && resolve(handle, "curl_url_cleanup", l.url_cleanup) &&
        resolve(handle, "curl_url_set", l.url_set) && resolve(handle, "curl_url_get", l.url_get) &&
        resolve(handle, "curl_free", l.free) && l.global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  });
  return ready ? &library : nullptr;
}

struct CurlDeleter {
  const CurlLibrary* curl;
  void operator()(CURL* c) const { curl->easy_cleanup(c); }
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

bool is_https_url(const CurlLibrary& curl, const std::string& url) {
  CURLU* u = curl.url();
  if (!u) return false;
  std::unique_ptr<CURLU, decltype(curl.url_cleanup)> owner(u, curl.url_cleanup);
  if (curl.url_set(u, CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return false;
  char* scheme = nullptr;
  if (curl.url_get(u, CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) return false;
  bool https = std::string_view(scheme) == "https";
  curl.free(scheme);
  return https;
}

}  // namespace

Result<std::vector<std::uint8_t>> https_get(const std::string& url, std::size_t max_bytes,
                                            const TransportSettings& settings) {
  const CurlLibrary* library = curl_library();
  if (library == nullptr) return make_error("libcurl unavailable");
  const CurlLibrary& lib = *library;
  if (!is_https_url(lib, url)) return make_error("not an https URL");
  std::unique_ptr<CURL, CurlDeleter> curl(lib.easy_init(), CurlDeleter{library});
  if (!curl) return make_error("libcurl unavailable");
  CURL* c = curl.get();

  Sink sink{{}, max_bytes};
  char error_text[CURL_ERROR_SIZE] = {};
  bool ok = true;
  auto set = [&ok](CURLcode code) { ok = ok && code == CURLE_OK; };
  set(lib.easy_setopt(c, CURLOPT_URL, url.c_str()));
  set(lib.easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https"));
  set(lib.easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https"));
  set(lib.easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L));
  set(lib.easy_setopt(c, CURLOPT_MAXREDIRS, settings.limits.max_redirects));
  // No proxy from the environment: nothing is read from it at run time.
  set(lib.easy_setopt(c, CURLOPT_PROXY, ""));
  set(lib.easy_setopt(c, CURLOPT_NOSIGNAL, 1L));
  set(lib.easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L));
  set(lib.easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L));
  set(lib.easy_setopt(
      c, CURLOPT_CONNECTTIMEOUT_MS,
      static_cast<long>(std::chrono::milliseconds(settings.limits.connect_timeout).count())));
  set(lib.easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, settings.limits.low_speed_bytes));
  set(lib.easy_setopt(c, CURLOPT_LOW_SPEED_TIME,
                      static_cast<long>(settings.limits.low_speed_time.count())));
  set(lib.easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(max_bytes)));
  if (!settings.ca_file.empty()) {
    set(lib.easy_setopt(c, CURLOPT_CAINFO, settings.ca_file.c_str()));
    set(lib.easy_setopt(c, CURLOPT_CAPATH, nullptr));
  }
  if (!settings.user_agent.empty())
    set(lib.easy_setopt(c, CURLOPT_USERAGENT, settings.user_agent.c_str()));
  set(lib.easy_setopt(c, CURLOPT_WRITEFUNCTION, &write_body));
  set(lib.easy_setopt(c, CURLOPT_WRITEDATA, &sink));
  set(lib.easy_setopt(c, CURLOPT_ERRORBUFFER, error_text));
  if (!ok) return make_error("libcurl refused an option");

  CURLcode result = lib.easy_perform(c);
  if (sink.too_large) return make_error("response larger than allowed");
  if (result != CURLE_OK) return make_error(error_text[0] ? error_text : lib.easy_strerror(result));
  long status = 0;
  lib.easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299) return make_error("HTTP status " + std::to_string(status));
  return std::move(sink.body);
}

}  // namespace quorvel::updates
