#include <chrono>
#include <thread>

#include "harness/host_process.hpp"
#include "harness/linux_side_broker_windows.hpp"
#include "platform/file_system.hpp"

namespace vantorix::testing {

// A program under Wine cannot start a Linux program and talk to it, so the host is asked
// for from the broker that CTest started on the Linux side.
struct HostProcess::Running {
  std::string name;

  // Returns once the host has ended (the broker removes the port file after it), so that
  // its port is closed when the test goes on.
  ~Running() {
    linux_side::write_spool_file(name, ".stop", "");
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (platform::metadata_no_follow(linux_side::spool_file(name, ".port")).has_value() &&
           std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
};

HostProcess::HostProcess(const std::vector<std::string>& arguments) {
  const std::string name = linux_side::new_request_name("host");
  linux_side::send_request(name, {{"host", arguments}});
  const std::string port = linux_side::wait_for_answer(name, ".port", std::chrono::seconds(30));
  running_ = std::make_unique<Running>();
  running_->name = name;
  port_ = static_cast<std::uint16_t>(std::stoul(port));
}

HostProcess::~HostProcess() = default;

}  // namespace vantorix::testing
