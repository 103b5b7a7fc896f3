#pragma once
// Loopback TCP sockets for reachability tests: a listening port, a port that
// refuses connections, and a listener whose accept queue is full.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace quorvel::testing {

class LoopbackSocket {
 public:
  enum class State { listening, bound_only };

  // backlog only matters when listening.
  explicit LoopbackSocket(State state, int backlog = 16) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) throw std::runtime_error("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      throw std::runtime_error("bind");
    }
    // A port that is bound but not listening answers every connect with a
    // reset, and no other process can take it meanwhile.
    if (state == State::listening && ::listen(fd_, backlog) != 0) {
      throw std::runtime_error("listen");
    }
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~LoopbackSocket() { ::close(fd_); }
  LoopbackSocket(const LoopbackSocket&) = delete;
  LoopbackSocket& operator=(const LoopbackSocket&) = delete;

  std::uint16_t port() const { return port_; }
  int fd() const { return fd_; }
  std::string origin(const std::string& scheme = "http") const {
    return scheme + "://127.0.0.1:" + std::to_string(port_);
  }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// A client connection held open (never accepted), to fill an accept queue.
class HeldConnection {
 public:
  explicit HeldConnection(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    // Non-blocking: the connection completes, or not, during the poll below.
    (void)::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    pollfd entry{fd_, POLLOUT, 0};
    ::poll(&entry, 1, 2000);
  }
  ~HeldConnection() { ::close(fd_); }
  HeldConnection(const HeldConnection&) = delete;
  HeldConnection& operator=(const HeldConnection&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace quorvel::testing
