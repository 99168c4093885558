#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace vantorix::testing {

// A forwarding proxy on 127.0.0.1 that answers CONNECT requests, the way HTTPS travels
// through a proxy: it replies with its own "200 Connection established" head and then
// relays bytes both ways to 127.0.0.1 at the requested port. One tunnel at a time, on a
// thread of its own, until the object is released.
class ConnectProxy {
 public:
  ConnectProxy();
  ~ConnectProxy();
  ConnectProxy(const ConnectProxy&) = delete;
  ConnectProxy& operator=(const ConnectProxy&) = delete;

  // "http://127.0.0.1:PORT", for the https_proxy variable.
  std::string url() const;
  int tunnels() const { return tunnels_; }

 private:
  void serve();
  void relay(std::intptr_t client);

  std::intptr_t listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> tunnels_{0};
  std::thread worker_;
};

}  // namespace vantorix::testing
