#include <windows.h>

#include <stdexcept>

#include "harness/linux_side_broker_windows.hpp"
#include "harness/linux_tools.hpp"
#include "platform/environment.hpp"
#include "platform/file_system.hpp"
#include "platform/paths.hpp"
#include "platform/whole_files.hpp"

namespace vantorix::testing {

ChildOutcome run_linux_tool(const std::string& program, const std::vector<std::string>& arguments) {
  nlohmann::json command = nlohmann::json::array({program});
  for (const std::string& argument : arguments) command.push_back(argument);
  // The tool sees the display this test program was given, as a child would on POSIX.
  nlohmann::json environment = nlohmann::json::object();
  if (const auto display = platform::environment_variable("DISPLAY")) environment["DISPLAY"] = *display;

  const std::string name = linux_side::new_request_name("run");
  linux_side::send_request(name, {{"run", command}, {"environment", environment}});
  linux_side::wait_for_answer(name, ".started", std::chrono::seconds(30));
  // As long as the tool takes: the test's own time limit bounds it.
  const std::string status = linux_side::wait_for_answer(name, ".exit", std::chrono::hours(24));
  ChildOutcome outcome;
  outcome.exit_status = std::stoi(status);
  outcome.standard_output = platform::read_file(linux_side::spool_file(name, ".stdout")).value_or("");
  outcome.standard_error = platform::read_file(linux_side::spool_file(name, ".stderr")).value_or("");
  for (const char* answer : {".started", ".stdout", ".stderr", ".exit"}) {
    // The outcome is read already; a stale spool file only takes space.
    static_cast<void>(platform::remove_all(linux_side::spool_file(name, answer)));
  }
  return outcome;
}

std::string linux_path(const std::filesystem::path& path) {
  // Wine's own export turns a Windows path into the Linux path of the same file.
  using ToUnix = char*(__cdecl*)(const wchar_t*);
  const HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
  const FARPROC found = kernel32 == nullptr ? nullptr : GetProcAddress(kernel32, "wine_get_unix_file_name");
  const auto to_unix = reinterpret_cast<ToUnix>(reinterpret_cast<void*>(found));
  if (to_unix == nullptr) throw std::runtime_error("Linux paths exist only under Wine");
  char* unix_path = to_unix(platform::absolute_path(path).value().c_str());
  if (unix_path == nullptr) throw std::runtime_error("no Linux path for " + platform::path_to_utf8(path));
  std::string result(unix_path);
  HeapFree(GetProcessHeap(), 0, unix_path);
  return result;
}

}  // namespace vantorix::testing
