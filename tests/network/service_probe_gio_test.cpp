// The reachability probe through GIO, directly (no proxy in the environment);
// through a proxy it is tested end to end (tests/e2e/test_proxy.py).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "loopback.h"
#include "platform/gtk/service_probe_gtk.h"

namespace quorvel::gtk {
namespace {

using namespace std::chrono_literals;
using quorvel::testing::HeldConnection;
using quorvel::testing::LoopbackSocket;

class GioServiceProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name :
         {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
      ::unsetenv(name);
    }
  }
  GioServiceProbe probe;
};

// A service on a loopback port that answers every request with `status_line`
// (nothing: it accepts, reads and never answers), one connection at a time.
class LoopbackService {
 public:
  explicit LoopbackService(std::string status_line)
      : listener_(LoopbackSocket::State::listening), status_line_(std::move(status_line)) {
    thread_ = std::jthread([this](std::stop_token stop) { serve(stop); });
  }
  std::uint16_t port() const { return listener_.port(); }
  std::vector<std::string> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void serve(std::stop_token stop) {
    while (!stop.stop_requested()) {
      pollfd entry{listener_.fd(), POLLIN, 0};
      if (::poll(&entry, 1, 50) <= 0) continue;
      const int fd = ::accept(listener_.fd(), nullptr, nullptr);
      if (fd < 0) continue;
      std::string request;
      char buffer[512];
      while (request.find("\r\n\r\n") == std::string::npos && !stop.stop_requested()) {
        pollfd readable{fd, POLLIN, 0};
        if (::poll(&readable, 1, 50) <= 0) continue;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        request.append(buffer, static_cast<std::size_t>(n));
      }
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
      }
      if (!status_line_.empty()) {
        const std::string answer = status_line_ + "\r\nContent-Length: 0\r\n\r\n";
        (void)::write(fd, answer.data(), answer.size());
        ::close(fd);
      } else {
        held_.push_back(fd);
      }
    }
    for (const int fd : held_) ::close(fd);
  }

  LoopbackSocket listener_;
  std::string status_line_;
  std::mutex mutex_;
  std::vector<std::string> requests_;
  std::vector<int> held_;
  std::jthread thread_;  // last: stopped and joined first
};

TEST_F(GioServiceProbeTest, AServiceThatAnswersIsReachableWhateverTheStatus) {
  for (const char* status : {"HTTP/1.1 204 No Content", "HTTP/1.1 502 Bad Gateway"}) {
    LoopbackService service(status);
    EXPECT_TRUE(probe.reachable("http", "127.0.0.1", service.port(), 4000ms, {})) << status;
    // localhost may resolve to ::1 first, where nothing listens: the next address wins.
    EXPECT_TRUE(probe.reachable("http", "localhost", service.port(), 4000ms, {})) << status;
    const auto requests = service.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.front().rfind("HEAD /favicon.ico HTTP/1.1\r\n", 0), 0u) << requests.front();
  }
}

TEST_F(GioServiceProbeTest, AServiceThatAcceptsAndNeverAnswersIsUnreachable) {
  LoopbackService silent("");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(probe.reachable("http", "127.0.0.1", silent.port(), 1000ms, {}));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);  // bounded by the time-out
  // https: the TLS handshake gets no answer either.
  EXPECT_FALSE(probe.reachable("https", "127.0.0.1", silent.port(), 1000ms, {}));
}

TEST_F(GioServiceProbeTest, RefusedPortIsUnreachable) {
  LoopbackSocket closed(LoopbackSocket::State::bound_only);
  EXPECT_FALSE(probe.reachable("http", "127.0.0.1", closed.port(), 4000ms, {}));
  EXPECT_FALSE(probe.reachable("https", "::1", closed.port(), 4000ms, {}));
  EXPECT_FALSE(probe.reachable("https", "name.invalid", 443, 4000ms, {}));
}

TEST_F(GioServiceProbeTest, SilentAddressTimesOutAfterItsTimeout) {
  // A full accept queue drops further SYNs, so the connect never completes.
  LoopbackSocket listener(LoopbackSocket::State::listening, 0);
  HeldConnection first(listener.port());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(probe.reachable("http", "127.0.0.1", listener.port(), 1000ms, {}));
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, 900ms);
  EXPECT_LT(took, 30s);  // bounded by the time-out, not by the kernel's retries
}

TEST_F(GioServiceProbeTest, StopRequestEndsASilentProbeAtOnce) {
  LoopbackSocket listener(LoopbackSocket::State::listening, 0);
  HeldConnection first(listener.port());
  std::stop_source stop;
  const auto start = std::chrono::steady_clock::now();
  std::jthread quitting([&] { stop.request_stop(); });
  // 60 s per address, yet it ends with the stop request.
  EXPECT_FALSE(probe.reachable("http", "127.0.0.1", listener.port(), 60000ms, stop.get_token()));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
}

}  // namespace
}  // namespace quorvel::gtk
