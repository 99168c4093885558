#include <array>
#include <chrono>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>

#include "platform/platform.hpp"
#include "support/hex.hpp"
#include "support/host_process.hpp"

namespace vantorix::testing {
namespace {

// A program under Wine cannot start a Linux program and talk to it, so the host is asked
// for from the broker that CTest started on the Linux side (release_host_broker.py).
std::filesystem::path spool() { return platform::path_from_utf8(VANTORIX_HOST_BROKER_DIR); }

void write_atomically(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::path temporary = path;
  temporary += ".tmp";
  Status written = platform::write_file(temporary, text);
  if (written.has_value()) written = platform::rename_replace(temporary, path);
  if (!written.has_value()) {
    throw std::runtime_error("cannot write " + platform::path_to_utf8(path) + ": " + written.error().to_string());
  }
}

// Wine reuses process ids from one test process to the next, and a previous host's files
// may still be in the spool: the name is random.
std::string unique_request_name() {
  std::array<std::byte, 16> random{};
  if (!platform::fill_random(random).has_value()) throw std::runtime_error("no random bytes for a host name");
  return "host-" + hex_lower(random);
}

}  // namespace

struct HostProcess::Running {
  std::string name;

  // Returns once the host has ended (the broker removes the port file after it), so that
  // its port is closed when the test goes on.
  ~Running() {
    write_atomically(spool() / (name + ".stop"), "");
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (platform::metadata_no_follow(spool() / (name + ".port")).has_value() && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
};

HostProcess::HostProcess(const std::vector<std::string>& arguments) {
  const std::string name = unique_request_name();
  write_atomically(spool() / (name + ".request"), nlohmann::json{{"arguments", arguments}}.dump());
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < end) {
    if (auto port = platform::read_file(spool() / (name + ".port")); port.has_value()) {
      running_ = std::make_unique<Running>();
      running_->name = name;
      port_ = static_cast<std::uint16_t>(std::stoul(*port));
      return;
    }
    if (platform::read_file(spool() / (name + ".failed")).has_value()) {
      throw std::runtime_error("the release host broker could not start a host");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  throw std::runtime_error("the release host broker did not answer; is its CTest fixture running?");
}

HostProcess::~HostProcess() = default;

}  // namespace vantorix::testing
