#include <windows.h>
#include <tlhelp32.h>

#include <stdexcept>

#include "harness/start_process_windows.hpp"
#include "harness/test_system.hpp"
#include "platform/paths.hpp"
#include "platform/wide_text_windows.hpp"

namespace vantorix::testing {
namespace {

std::wstring wide(std::string_view text) { return platform::path_from_utf8(text).native(); }

HANDLE inheritable_file(const std::filesystem::path& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const HANDLE handle = CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    &security, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) throw std::runtime_error("open " + platform::path_to_utf8(path));
  return handle;
}

}  // namespace

HANDLE start_process(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                     const std::filesystem::path& output, const std::filesystem::path& error) {
  std::wstring command_line;
  platform::append_quoted_argument(command_line, program.native());
  for (const std::string& argument : arguments) {
    command_line += L' ';
    platform::append_quoted_argument(command_line, wide(argument));
  }

  // Wine's server, busy with many processes at once, now and then refuses a start with an
  // internal error that the next attempt does not meet; any other error is the test's to see.
  constexpr int attempts = 5;
  for (int attempt = 1;; ++attempt) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inheritable_file(L"NUL", GENERIC_READ, OPEN_EXISTING);
    startup.hStdOutput = inheritable_file(output, GENERIC_WRITE, CREATE_ALWAYS);
    startup.hStdError = inheritable_file(error, GENERIC_WRITE, CREATE_ALWAYS);
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                                        CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &startup, &process);
    const DWORD start_error = GetLastError();
    CloseHandle(startup.hStdInput);
    CloseHandle(startup.hStdOutput);
    CloseHandle(startup.hStdError);
    if (started) {
      CloseHandle(process.hThread);
      return process.hProcess;
    }
    if (start_error != ERROR_INTERNAL_ERROR || attempt == attempts) {
      throw std::runtime_error("start " + platform::path_to_utf8(program) + ": error " + std::to_string(start_error));
    }
    Sleep(200);
  }
}

int run_to_completion(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                      const std::filesystem::path& output, const std::filesystem::path& error) {
  const HANDLE process = start_process(program, arguments, output, error);
  WaitForSingleObject(process, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(process, &status);
  CloseHandle(process);
  return static_cast<int>(status);
}

// The C runtime cannot set a directory's time: a handle opened for directories can.
void make_entry_older(const std::filesystem::path& path, std::chrono::seconds age) {
  const HANDLE handle = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) throw std::runtime_error("open " + platform::path_to_utf8(path));
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  // File times count 100-nanosecond intervals.
  const std::uint64_t then = (std::uint64_t{now.dwHighDateTime} << 32 | now.dwLowDateTime) -
                             static_cast<std::uint64_t>(age.count()) * 10'000'000;
  const FILETIME written{static_cast<DWORD>(then), static_cast<DWORD>(then >> 32)};
  const BOOL set = SetFileTime(handle, nullptr, nullptr, &written);
  CloseHandle(handle);
  if (!set) throw std::runtime_error("set the time of " + platform::path_to_utf8(path));
}

std::function<void()> hold_against_moving(const std::filesystem::path& path) {
  const HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) throw std::runtime_error("open " + platform::path_to_utf8(path));
  return [handle] { CloseHandle(handle); };
}

// The parent may end before the test does; the oldest other process of the system does not.
// The service control manager: it runs as long as the system (or the Wine server) does,
// unlike the other processes of a test run, which may end while a test still counts on them.
std::uint32_t another_running_process_id() {
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) throw std::runtime_error("list the running processes");
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  std::uint32_t found = 0;
  for (BOOL more = Process32FirstW(snapshot, &entry); more && found == 0; more = Process32NextW(snapshot, &entry)) {
    if (_wcsicmp(entry.szExeFile, L"services.exe") == 0) found = entry.th32ProcessID;
  }
  CloseHandle(snapshot);
  if (found == 0) throw std::runtime_error("the service control manager does not run");
  return found;
}

void set_environment_variable(const std::string& name, const std::optional<std::string>& value) {
  // The C runtime keeps its own copy of the environment for getenv: change both.
  const std::wstring wide_name = wide(name);
  const std::wstring wide_value = value.has_value() ? wide(*value) : std::wstring();
  SetEnvironmentVariableW(wide_name.c_str(), value.has_value() ? wide_value.c_str() : nullptr);
  _wputenv_s(wide_name.c_str(), wide_value.c_str());
}

std::uint64_t file_identity(const std::filesystem::path& path) {
  const HANDLE entry = CreateFileW(platform::system_call_path(path).c_str(), FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (entry == INVALID_HANDLE_VALUE) throw std::runtime_error("open " + platform::path_to_utf8(path));
  BY_HANDLE_FILE_INFORMATION information{};
  const BOOL got = GetFileInformationByHandle(entry, &information);
  CloseHandle(entry);
  if (!got) throw std::runtime_error("file information of " + platform::path_to_utf8(path));
  return (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
}

std::optional<std::string> running_wine_version() {
  using Version = const char*(__cdecl*)();
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  const FARPROC found = ntdll == nullptr ? nullptr : GetProcAddress(ntdll, "wine_get_version");
  const auto version = reinterpret_cast<Version>(reinterpret_cast<void*>(found));
  if (version == nullptr) return std::nullopt;
  return std::string(version());
}

// A console is no byte stream a test could read back.
bool pseudo_terminals_available() { return false; }

// Windows' named pipes live in their own namespace, not among files.
bool make_named_pipe(const std::filesystem::path&) { return false; }

bool run_with_file_size_limit(std::uint64_t, const std::function<void()>&) { return false; }

unsigned set_file_mode_mask(unsigned) { return 0; }

}  // namespace vantorix::testing
