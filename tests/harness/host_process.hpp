#pragma once

// The release host program (release_host.py) running for one ReleaseHost.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vantorix::testing {

class HostProcess {
 public:
  // Starts the host with release_host.py's `arguments` and waits until it reports its
  // port; throws std::runtime_error when it cannot.
  explicit HostProcess(const std::vector<std::string>& arguments);
  ~HostProcess();
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  std::uint16_t port() const { return port_; }

 private:
  struct Running;
  std::unique_ptr<Running> running_;
  std::uint16_t port_ = 0;
};

}  // namespace vantorix::testing
