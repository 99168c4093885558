/*
 * Keeps a port taken by holding a bound socket from construction to destruction.
 */
#include "harness/loopback_socket.hpp"

#include <stdexcept>

namespace vantorix::testing::loopback {

// bind_any_port fills port_ while socket_ is being initialized, so port_ must stay declared before
// socket_; otherwise its default of 0 would overwrite the port.
UnusedPort::UnusedPort() : socket_(bind_any_port(port_)) {
  if (socket_ == -1) throw std::runtime_error("could not bind a port of 127.0.0.1");
}

UnusedPort::~UnusedPort() { close_socket(socket_); }

}  // namespace vantorix::testing::loopback
