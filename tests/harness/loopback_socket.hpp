#pragma once

// The few TCP calls of the test proxy and of the tests that need a port nobody listens on,
// on 127.0.0.1 only. A socket is an integer handle, -1 for none.

#include <cstddef>
#include <cstdint>

namespace vantorix::testing::loopback {

using Socket = std::intptr_t;

// A socket bound to an ephemeral port, which is stored in `port`, and not listening:
// connections to that port are refused while it lives, and no other socket is given the port.
// -1 on failure.
Socket bind_any_port(std::uint16_t& port);
// A listening socket on an ephemeral port, which is stored in `port`; -1 on failure.
Socket listen_on_any_port(std::uint16_t& port);
Socket accept_one(Socket listener);
Socket connect_to(std::uint16_t port);
// What recv/send return: the byte count, 0 at the end, negative on failure.
long receive(Socket socket, char* buffer, std::size_t size);
long send_some(Socket socket, const char* bytes, std::size_t size);
// Waits until one of the two can be read (or is closed): its index, or -1 after the timeout.
int wait_readable(Socket a, Socket b, int timeout_milliseconds);
void close_socket(Socket socket);

// A port of 127.0.0.1 on which nothing listens, held for the life of this object.
class UnusedPort {
 public:
  // Throws std::runtime_error when no port can be bound.
  UnusedPort();
  ~UnusedPort();
  UnusedPort(const UnusedPort&) = delete;
  UnusedPort& operator=(const UnusedPort&) = delete;

  std::uint16_t port() const { return port_; }

 private:
  std::uint16_t port_ = 0;
  Socket socket_ = -1;
};

}  // namespace vantorix::testing::loopback
