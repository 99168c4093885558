#include "support/connect_proxy.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace vantorix::testing {
namespace {

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// Reads the request head, up to and including its empty line.
std::string read_head(int socket) {
  std::string head;
  char byte = 0;
  while (head.size() < 8192 && head.find("\r\n\r\n") == std::string::npos && ::read(socket, &byte, 1) == 1) {
    head += byte;
  }
  return head;
}

// Copies bytes both ways until either side closes.
void pump(int a, int b) {
  char buffer[16384];
  pollfd sides[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
  for (;;) {
    if (::poll(sides, 2, 10000) <= 0) return;
    for (int i = 0; i < 2; ++i) {
      if ((sides[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      const ssize_t got = ::read(sides[i].fd, buffer, sizeof buffer);
      if (got <= 0) return;
      for (ssize_t sent = 0; sent < got;) {
        const ssize_t written = ::write(sides[1 - i].fd, buffer + sent, static_cast<std::size_t>(got - sent));
        if (written <= 0) return;
        sent += written;
      }
    }
  }
}

}  // namespace

ConnectProxy::ConnectProxy() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = loopback(0);
  socklen_t length = sizeof address;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 8) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("cannot start the test proxy");
  }
  port_ = ntohs(address.sin_port);
  worker_ = std::thread([this] { serve(); });
}

ConnectProxy::~ConnectProxy() {
  stopping_ = true;
  ::shutdown(listener_, SHUT_RDWR);
  worker_.join();
  ::close(listener_);
}

std::string ConnectProxy::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void ConnectProxy::serve() {
  while (!stopping_) {
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    relay(client);
    ::close(client);
  }
}

void ConnectProxy::relay(int client) {
  const std::string head = read_head(client);
  // "CONNECT localhost:PORT HTTP/1.1": only loopback targets are ever reached.
  const std::size_t colon = head.find(':');
  if (!head.starts_with("CONNECT ") || colon == std::string::npos) return;
  const int port = std::stoi(head.substr(colon + 1));
  const int upstream = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = loopback(static_cast<std::uint16_t>(port));
  if (upstream >= 0 && ::connect(upstream, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    ++tunnels_;
    const std::string established = "HTTP/1.1 200 Connection established\r\nProxy-Agent: test\r\n\r\n";
    if (::write(client, established.data(), established.size()) == static_cast<ssize_t>(established.size())) {
      pump(client, upstream);
    }
  }
  if (upstream >= 0) ::close(upstream);
}

}  // namespace vantorix::testing
