#pragma once

// nginx serving a release host's files over HTTPS with the test PKI's localhost certificate,
// for the tests that need a host other than release_host.py: one that offers HTTP/2, or a
// production web server speaking HTTP/1.1 alone. It logs each request's protocol, connection
// and target. POSIX only; the server stops when this object is released.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "system_support/temp_dir.hpp"

namespace vantorix::testing {

struct ServedRequest {
  std::string protocol;  // "HTTP/2.0", "HTTP/1.1"
  std::string connection;  // nginx's serial number of the connection it came on
  int status = 0;
  std::string target;
};

class NginxHost {
 public:
  enum class Protocols { http2_and_http1, http1_only };
  // Starts nginx on a free port of 127.0.0.1 serving `web_root`, and waits until it listens;
  // throws std::runtime_error when it cannot.
  NginxHost(const std::filesystem::path& web_root, Protocols protocols);
  ~NginxHost();
  NginxHost(const NginxHost&) = delete;
  NginxHost& operator=(const NginxHost&) = delete;

  // "https://localhost:PORT" followed by `target`.
  std::string url(std::string_view target) const;
  // Every request answered so far, in order.
  std::vector<ServedRequest> served() const;

 private:
  TempDir work_;
  std::uint16_t port_ = 0;
  struct Running;
  std::unique_ptr<Running> running_;
};

}  // namespace vantorix::testing
