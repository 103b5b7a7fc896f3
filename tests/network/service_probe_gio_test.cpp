// The reachability probe through GIO, directly (no proxy in the environment);
// through a proxy it is tested end to end (tests/e2e/test_proxy.py).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <stop_token>
#include <thread>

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

TEST_F(GioServiceProbeTest, ListeningPortIsReachable) {
  LoopbackSocket listener(LoopbackSocket::State::listening);
  EXPECT_TRUE(probe.reachable("http", "127.0.0.1", listener.port(), 4000ms, {}));
  EXPECT_TRUE(probe.reachable("https", "127.0.0.1", listener.port(), 4000ms, {}));
  // localhost may resolve to ::1 first, where nothing listens: the next address wins.
  EXPECT_TRUE(probe.reachable("http", "localhost", listener.port(), 4000ms, {}));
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
