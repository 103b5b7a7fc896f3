#include "core/reload_check.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <future>
#include <memory>

#include "core/build_config.h"
#include "core/desktop.h"
#include "core/page_commands.h"

namespace quorvel {

namespace {

class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

struct AddrInfoDeleter {
  void operator()(addrinfo* list) const { ::freeaddrinfo(list); }
};

bool connects_within(const addrinfo& address, std::chrono::milliseconds timeout) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + timeout;

  Socket socket(::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                         address.ai_protocol));
  if (socket.get() < 0) return false;

  if (::connect(socket.get(), address.ai_addr, address.ai_addrlen) == 0) return true;
  if (errno != EINPROGRESS) return false;

  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd entry{socket.get(), POLLOUT, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    break;
  }

  int error = 0;
  socklen_t length = sizeof error;
  if (::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) return false;
  return error == 0;
}

// Asks the main thread for the URL the main window shows and waits for the
// answer; nothing when there is no main window.
std::optional<std::string> current_main_window_uri(Desktop& desktop) {
  auto read = [&desktop]() -> std::optional<std::string> {
    if (desktop.main_window == nullptr) return std::nullopt;
    return desktop.main_window->current_uri();
  };
  if (desktop.main_thread.is_main_thread()) return read();

  auto answer = std::make_shared<std::promise<std::optional<std::string>>>();
  auto future = answer->get_future();
  // Only the task owns the promise: a task dropped unrun breaks it, which ends
  // the wait below instead of blocking this thread for good.
  desktop.main_thread.post([answer = std::move(answer), read] { answer->set_value(read()); });
  try {
    return future.get();
  } catch (const std::future_error&) {
    // The main loop dropped the request without running it (shutting down).
    return std::nullopt;
  }
}

}  // namespace

bool service_reachable(const std::string& host, std::uint16_t port,
                       std::chrono::milliseconds per_address_timeout) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* raw = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &raw) != 0) return false;
  std::unique_ptr<addrinfo, AddrInfoDeleter> list(raw);

  for (const addrinfo* address = list.get(); address != nullptr; address = address->ai_next) {
    if (connects_within(*address, per_address_timeout)) return true;
  }
  return false;
}

std::optional<std::string> probe_host(const url::Url& service) {
  if (!service.host || service.host->kind == url::HostKind::Empty) return std::nullopt;
  std::string host = service.host->serialize();
  if (service.host->kind == url::HostKind::IPv6 && host.size() >= 2) {
    host = host.substr(1, host.size() - 2);
  }
  return host;
}

std::uint16_t probe_port(const url::Url& service) {
  if (service.port) return *service.port;
  if (auto port = url::default_port(service.scheme)) return *port;
  return 443;
}

std::string return_target(const url::Url& service, std::string_view current_uri) {
  auto current = url::parse(current_uri);
  if (!current || !url::same_origin(service, current.value())) return std::string(kStartPath);
  std::string target = current->pathname();
  if (current->query) {
    target += '?';
    target += *current->query;
  }
  return target;
}

std::string offline_page_url(std::string_view return_target) {
  return std::string(kLocalOrigin) + "/index.html?offline=1&to=" +
         url::percent_encode(return_target, url::EncodeSet::FormUrlencoded);
}

void reload_with_check(Desktop& desktop) {
  const url::Url& service = desktop.state.service_url;
  if (auto host = probe_host(service);
      host && service_reachable(*host, probe_port(service), kConnectTimeout)) {
    send_page_command(desktop, "reload", "location.reload();");
    return;
  }

  auto current = current_main_window_uri(desktop);
  if (!current) return;
  desktop.with_main_window([target = offline_page_url(return_target(service, *current))](
                               platform::MainWindow& window) { window.load_uri(target); });
}

}  // namespace quorvel
