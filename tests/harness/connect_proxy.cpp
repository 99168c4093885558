/*
 * Relays CONNECT tunnels on one worker thread. The constructor opens the listener and starts the
 * worker, which accepts a client, reads its request head, connects to the requested port and
 * copies bytes until the tunnel ends. Further clients wait in the listener's queue meanwhile. The
 * test's thread and the worker share the stop flag and the tunnel counter, both atomic.
 */
#include "harness/connect_proxy.hpp"

#include <stdexcept>

#include "harness/loopback_socket.hpp"

namespace vantorix::testing {
namespace {

using loopback::Socket;

// Reads the request head, up to and including its empty line.
std::string read_head(Socket socket) {
  std::string head;
  char byte = 0;
  // Reading byte by byte stops exactly behind the empty line, so the first bytes of the tunnel
  // stay in the socket for pump(). A head is cut off at 8192 bytes.
  while (head.size() < 8192 && head.find("\r\n\r\n") == std::string::npos && loopback::receive(socket, &byte, 1) == 1) {
    head += byte;
  }
  return head;
}

// Copies bytes both ways until either side closes.
void pump(Socket a, Socket b) {
  char buffer[16384];
  const Socket sides[2] = {a, b};
  for (;;) {
    // Ten seconds without a byte from either side also end the tunnel.
    const int ready = loopback::wait_readable(a, b, 10000);
    if (ready < 0) return;
    const long got = loopback::receive(sides[ready], buffer, sizeof buffer);
    if (got <= 0) return;
    // A send may take only part of the buffer: of 16384 bytes the first call might take 10000, and
    // the next then starts at offset 10000 with 6384 left. With ready being 0 or 1, 1 - ready is
    // the opposite side.
    for (long sent = 0; sent < got;) {
      const long written = loopback::send_some(sides[1 - ready], buffer + sent, static_cast<std::size_t>(got - sent));
      if (written <= 0) return;
      sent += written;
    }
  }
}

}  // namespace

ConnectProxy::ConnectProxy() {
  listener_ = loopback::listen_on_any_port(port_);
  if (listener_ < 0) throw std::runtime_error("cannot start the test proxy");
  // Started last, because serve() uses the listener at once.
  worker_ = std::thread([this] { serve(); });
}

ConnectProxy::~ConnectProxy() {
  stopping_ = true;
  // The worker must have ended before the listener is closed, since it still polls it. An open
  // tunnel can delay this join.
  worker_.join();
  loopback::close_socket(listener_);
}

std::string ConnectProxy::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void ConnectProxy::serve() {
  while (!stopping_) {
    // Short waits, so that the worker sees the stop request soon after it is made.
    if (loopback::wait_readable(listener_, listener_, 100) < 0) continue;
    const Socket client = loopback::accept_one(listener_);
    if (client < 0) return;
    relay(client);
    loopback::close_socket(client);
  }
}

void ConnectProxy::relay(std::intptr_t client) {
  const std::string head = read_head(client);
  // "CONNECT localhost:PORT HTTP/1.1": only loopback targets are ever reached.
  const std::size_t colon = head.find(':');
  if (!head.starts_with("CONNECT ") || colon == std::string::npos) return;
  // stoi stops at the first character that is no digit: from "8443 HTTP/1.1" it takes 8443. The
  // host name in front of the colon is ignored.
  const int port = std::stoi(head.substr(colon + 1));
  const Socket upstream = loopback::connect_to(static_cast<std::uint16_t>(port));
  if (upstream >= 0) {
    // Counted before the reply is sent, so a client that has read the reply finds its tunnel in
    // tunnels().
    ++tunnels_;
    const std::string established = "HTTP/1.1 200 Connection established\r\nProxy-Agent: test\r\n\r\n";
    if (loopback::send_some(client, established.data(), established.size()) == static_cast<long>(established.size())) {
      pump(client, upstream);
    }
    loopback::close_socket(upstream);
  }
}

}  // namespace vantorix::testing
