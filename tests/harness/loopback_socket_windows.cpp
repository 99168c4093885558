/*
 * Implements the loopback TCP calls with Winsock, converting between its SOCKET handles and the
 * signed integer handle at each call. Only the two functions that create a socket from nothing
 * start Winsock; the others need a socket that already exists, so it is running by then. Failures
 * come back as negative values, as in the POSIX version.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include "harness/loopback_socket.hpp"

namespace vantorix::testing::loopback {
namespace {

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

SOCKET native(Socket socket) { return static_cast<SOCKET>(socket); }

// INVALID_SOCKET is an unsigned value with all bits set, so callers that test for a negative
// handle rely on this mapping to -1.
Socket wrap(SOCKET socket) { return socket == INVALID_SOCKET ? -1 : static_cast<Socket>(socket); }

// Winsock must be started once per process before its first call.
void start_winsock() {
  // A static local is initialized exactly once even when several threads arrive together, as the
  // proxy's worker and a test's own thread may. Later calls cost no further WSAStartup.
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  (void)started;
}

}  // namespace

Socket bind_any_port(std::uint16_t& port) {
  start_winsock();
  const SOCKET bound = ::socket(AF_INET, SOCK_STREAM, 0);
  // Port 0 lets the system choose; the chosen port is read back with getsockname, which overwrites
  // `address`.
  sockaddr_in address = loopback(0);
  int length = sizeof address;
  if (bound == INVALID_SOCKET || ::bind(bound, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(bound, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (bound != INVALID_SOCKET) ::closesocket(bound);
    return -1;
  }
  port = ntohs(address.sin_port);
  return wrap(bound);
}

Socket listen_on_any_port(std::uint16_t& port) {
  const Socket listener = bind_any_port(port);
  // After a failed bind the handle is -1 and no listen is tried; the -1 is returned as it is.
  if (listener != -1 && ::listen(native(listener), 8) != 0) {
    ::closesocket(native(listener));
    return -1;
  }
  return listener;
}

Socket accept_one(Socket listener) { return wrap(::accept(native(listener), nullptr, nullptr)); }

Socket connect_to(std::uint16_t port) {
  start_winsock();
  const SOCKET upstream = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = loopback(port);
  if (upstream != INVALID_SOCKET && ::connect(upstream, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    return wrap(upstream);
  }
  if (upstream != INVALID_SOCKET) ::closesocket(upstream);
  return -1;
}

long receive(Socket socket, char* buffer, std::size_t size) {
  // Winsock takes the length as an int, so `size` must fit into one; the proxy asks for at most
  // 16384 bytes.
  return ::recv(native(socket), buffer, static_cast<int>(size), 0);
}

long send_some(Socket socket, const char* bytes, std::size_t size) {
  return ::send(native(socket), bytes, static_cast<int>(size), 0);
}

int wait_readable(Socket a, Socket b, int timeout_milliseconds) {
  WSAPOLLFD sides[2] = {{native(a), POLLRDNORM, 0}, {native(b), POLLRDNORM, 0}};
  if (WSAPoll(sides, 2, timeout_milliseconds) <= 0) return -1;
  // Hang-up and error are reported without being requested and count as readable, so that the next
  // receive finds the end. Index 0 is preferred when both sockets are ready.
  return (sides[0].revents & (POLLRDNORM | POLLHUP | POLLERR)) != 0 ? 0 : 1;
}

// Winsock handles need closesocket, which is why callers go through this function on both systems.
void close_socket(Socket socket) { ::closesocket(native(socket)); }

}  // namespace vantorix::testing::loopback
