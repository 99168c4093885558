#include "platform/processes.hpp"

#include <windows.h>
#include <shellapi.h>

#include <bit>
#include <cstddef>
#include <memory>
#include <vector>

#include "platform/system_calls_windows.hpp"
#include "platform/wide_text_windows.hpp"

namespace vantorix::platform {

std::vector<std::string> command_line_arguments(int, char**) {
  // The narrow arguments went through the ANSI code page; the wide command line did not.
  int count = 0;
  const std::unique_ptr<LPWSTR, decltype(&LocalFree)> words(CommandLineToArgvW(GetCommandLineW(), &count),
                                                            &LocalFree);
  std::vector<std::string> arguments;
  for (int index = 1; words != nullptr && index < count; ++index) arguments.push_back(utf8_from_wide(words.get()[index]));
  return arguments;
}

Result<Path> running_executable_path() {
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (length == 0) return last_error();
    if (length < name.size()) {
      name.resize(length);
      return Path(name);
    }
    name.resize(name.size() * 2);
  }
}

std::uint32_t process_id() { return GetCurrentProcessId(); }

bool process_is_running(std::uint32_t id) {
  if (id == 0) return false;
  const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
  if (process == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;
  DWORD status = 0;
  const bool running = GetExitCodeProcess(process, &status) && status == STILL_ACTIVE;
  CloseHandle(process);
  return running;
}

std::size_t usable_processor_count() {
  // The affinity mask, not the machine's count: a process confined to two cores has two.
  DWORD_PTR process_mask = 0;
  DWORD_PTR system_mask = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask) && process_mask != 0) {
    return static_cast<std::size_t>(std::popcount(static_cast<std::uint64_t>(process_mask)));
  }
  return 1;
}

namespace {

// A handle on the null device that a child may inherit.
Result<OwnedHandle> open_null_device(DWORD access) {
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  OwnedHandle device = owned(CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                         OPEN_EXISTING, 0, nullptr));
  if (!device.valid()) return fail(std::move(last_error().error()).context("open the null device"));
  return device;
}

// Limits what a child inherits to the listed handles, whatever else of this process is
// inheritable (sockets are by default) and whatever another thread starts meanwhile.
class InheritedHandles {
 public:
  explicit InheritedHandles(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) return;
    initialised_ = true;
    ready_ = UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                       handles_.size() * sizeof(HANDLE), nullptr, nullptr) != FALSE;
  }
  ~InheritedHandles() {
    if (initialised_) DeleteProcThreadAttributeList(list());
  }
  InheritedHandles(const InheritedHandles&) = delete;
  InheritedHandles& operator=(const InheritedHandles&) = delete;

  bool ready() const { return ready_; }
  LPPROC_THREAD_ATTRIBUTE_LIST list() { return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data()); }

 private:
  std::vector<HANDLE> handles_;
  std::vector<std::byte> storage_;
  bool initialised_ = false;
  bool ready_ = false;
};

// The started process; its handles are the caller's to close.
Result<PROCESS_INFORMATION> create_process(const Path& program, const std::vector<std::string>& arguments,
                                           const std::optional<Path>& working_directory) {
  // The program is named by its full path so that neither the working directory given to
  // the child nor the system's search order decides which file runs.
  const std::wstring executable = wide(program);
  std::wstring command_line;
  append_quoted_argument(command_line, program.native());
  for (const std::string& argument : arguments) {
    command_line += L' ';
    append_quoted_argument(command_line, wide_from_utf8(argument));
  }
  // The null device as standard input, output and error: a child that writes to them, or
  // reads, meets an open stream rather than an invalid handle.
  VTX_ASSIGN_OR_RETURN(const OwnedHandle input, open_null_device(GENERIC_READ));
  VTX_ASSIGN_OR_RETURN(const OwnedHandle output, open_null_device(GENERIC_WRITE));
  InheritedHandles inherited({native(input), native(output)});
  if (!inherited.ready()) return last_error();
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = native(input);
  startup.StartupInfo.hStdOutput = native(output);
  startup.StartupInfo.hStdError = native(output);
  startup.lpAttributeList = inherited.list();
  PROCESS_INFORMATION process{};
  const std::wstring directory = working_directory.has_value() ? wide(*working_directory) : std::wstring();
  if (!CreateProcessW(executable.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                      DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT |
                          EXTENDED_STARTUPINFO_PRESENT,
                      nullptr, working_directory.has_value() ? directory.c_str() : nullptr, &startup.StartupInfo,
                      &process)) {
    return last_error();
  }
  CloseHandle(process.hThread);
  return process;
}

}  // namespace

Status spawn_detached(const Path& program, const std::vector<std::string>& arguments,
                      const std::optional<Path>& working_directory) {
  VTX_ASSIGN_OR_RETURN(const PROCESS_INFORMATION process, create_process(program, arguments, working_directory));
  CloseHandle(process.hProcess);
  return {};
}

Result<int> run_and_wait(const Path& program, const std::vector<std::string>& arguments) {
  VTX_ASSIGN_OR_RETURN(const PROCESS_INFORMATION process, create_process(program, arguments, std::nullopt));
  const OwnedHandle closes_process = owned(process.hProcess);
  if (WaitForSingleObject(process.hProcess, INFINITE) != WAIT_OBJECT_0) return last_error();
  DWORD exit_code = 0;
  if (!GetExitCodeProcess(process.hProcess, &exit_code)) return last_error();
  return static_cast<int>(exit_code);
}

}  // namespace vantorix::platform
