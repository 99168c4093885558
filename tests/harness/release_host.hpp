#pragma once

// A local release host for tests: tests/harness/release_host.py as a child process, serving
// a scratch directory on 127.0.0.1 over HTTPS with a certificate from the test PKI. A test
// writes the files it serves, tells it how to misbehave for chosen targets, and reads back
// every request it received. The host stops when this object is released (and by itself
// after a deadline or when the test process dies).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "harness/host_process.hpp"
#include "system_support/temp_dir.hpp"

namespace vantorix::testing {

// The test PKI's directory (ca.pem, localhost.pem, ...).
std::filesystem::path test_pki_dir();

enum class HostCertificate {
  localhost,            // for localhost, from the authority the test build trusts
  other_name,           // for another host name, from the same authority
  untrusted_localhost,  // for localhost, from an authority nobody trusts
};

// How the host answers one request target instead of plainly serving the file there.
struct HostResponse {
  int status = 200;
  // Sent instead of the file's bytes.
  std::optional<std::string> body{};
  // The announced Content-Length when it should differ from the body's real size.
  std::optional<std::uint64_t> content_length{};
  // No Content-Length at all: the end of the connection ends the body.
  bool omit_content_length = false;
  std::vector<std::pair<std::string, std::string>> headers{};
  // A pause before the response head.
  std::chrono::seconds delay{0};
  // A pause after the response head and the first `stall_after_bytes` body bytes.
  std::chrono::seconds stall{0};
  std::uint64_t stall_after_bytes = 0;
  // Sends this many body bytes, then resets the connection.
  std::optional<std::uint64_t> reset_after_bytes{};
  // Answers so only the first `times` requests from the time it is set; later ones get the
  // plain file. None: every request.
  std::optional<unsigned> times{};
};

struct RecordedRequest {
  std::string method;
  std::string target;  // path and query as the client sent them
  std::vector<std::pair<std::string, std::string>> headers;

  // The value of the first header called `name`, compared without regard to case.
  std::optional<std::string> header(std::string_view name) const;
};

class ReleaseHost {
 public:
  struct Options {
    HostCertificate certificate = HostCertificate::localhost;
    // Plain HTTP instead of HTTPS, reached as http://127.0.0.1:PORT.
    bool plain_http = false;
    std::chrono::seconds deadline{600};
    // A port of the test's choosing instead of a free one.
    std::optional<std::uint16_t> port{};
  };

  // Starts the host and waits until it listens; throws std::runtime_error when it cannot.
  ReleaseHost();
  explicit ReleaseHost(Options options);
  ~ReleaseHost();
  ReleaseHost(const ReleaseHost&) = delete;
  ReleaseHost& operator=(const ReleaseHost&) = delete;

  std::uint16_t port() const { return port_; }
  // "https://localhost:PORT", or "http://127.0.0.1:PORT" for plain HTTP.
  std::string base_url() const;
  // base_url() followed by `target` ("/downloads/latest.json").
  std::string url(std::string_view target) const;

  // The file that a GET of `path` serves; its directories exist.
  std::filesystem::path file_path(std::string_view path) const;
  void write_file(std::string_view path, std::string_view bytes) const;

  // Answers `target` (path and query exactly, or the path alone) with `response` from now on.
  void set_response(std::string_view target, const HostResponse& response);
  void clear_responses();

  // Every request received so far, in order.
  std::vector<RecordedRequest> requests() const;
  // Those whose target is exactly `target`.
  std::vector<RecordedRequest> requests_for(std::string_view target) const;

 private:
  void write_rules() const;

  Options options_;
  TempDir work_;
  std::unique_ptr<HostProcess> process_;
  std::uint16_t port_ = 0;
  struct SetResponse {
    std::string target;
    HostResponse response;
    unsigned serial;  // tells the host that the response was set anew
  };
  std::vector<SetResponse> responses_;
  unsigned last_serial_ = 0;
};

}  // namespace vantorix::testing
