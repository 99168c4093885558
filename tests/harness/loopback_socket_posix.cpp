/*
 * Implements the loopback TCP calls with POSIX sockets, whose descriptors fit directly into the
 * integer handle. Both kinds of bound socket come from bind_any_port, and listening is added on
 * top. Errors pass to the caller as negative values, and nothing here throws. Sockets are created
 * close-on-exec, so programs started by a test do not inherit them and keep connections open.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "harness/loopback_socket.hpp"

namespace vantorix::testing::loopback {
namespace {

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // Port and address go into the structure in network byte order: 8080, which is 0x1F90, is stored
  // as the bytes 1F 90.
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

int fd(Socket socket) { return static_cast<int>(socket); }

}  // namespace

Socket bind_any_port(std::uint16_t& port) {
  const int bound = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Port 0 asks the system to choose a free port; getsockname then replaces it in `address` with
  // the one chosen.
  sockaddr_in address = loopback(0);
  socklen_t length = sizeof address;
  if (bound < 0 || ::bind(bound, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(bound, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (bound >= 0) ::close(bound);
    return -1;
  }
  port = ntohs(address.sin_port);
  return bound;
}

Socket listen_on_any_port(std::uint16_t& port) {
  const Socket listener = bind_any_port(port);
  // A failed bind skips the listen, and its -1 is returned below.
  if (listener >= 0 && ::listen(fd(listener), 8) != 0) {
    ::close(fd(listener));
    return -1;
  }
  return listener;
}

Socket accept_one(Socket listener) { return ::accept4(fd(listener), nullptr, nullptr, SOCK_CLOEXEC); }

Socket connect_to(std::uint16_t port) {
  const int upstream = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = loopback(port);
  if (upstream >= 0 && ::connect(upstream, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return upstream;
  if (upstream >= 0) ::close(upstream);
  return -1;
}

long receive(Socket socket, char* buffer, std::size_t size) { return ::read(fd(socket), buffer, size); }

long send_some(Socket socket, const char* bytes, std::size_t size) { return ::write(fd(socket), bytes, size); }

int wait_readable(Socket a, Socket b, int timeout_milliseconds) {
  pollfd sides[2] = {{fd(a), POLLIN, 0}, {fd(b), POLLIN, 0}};
  if (::poll(sides, 2, timeout_milliseconds) <= 0) return -1;
  // The first socket wins when both are ready, and passing the same socket twice yields 0. poll
  // reports POLLHUP and POLLERR without being asked, so a closed side counts as readable and the
  // next receive shows its end.
  return (sides[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0 ? 0 : 1;
}

void close_socket(Socket socket) { ::close(fd(socket)); }

}  // namespace vantorix::testing::loopback
