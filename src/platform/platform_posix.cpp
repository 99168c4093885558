#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/platform.hpp"

extern char** environ;

namespace vantorix {
namespace {

Error::Condition condition_of(int error_number) {
  if (error_number == ENOENT || error_number == ENOTDIR) return Error::Condition::not_found;
  if (error_number == EEXIST) return Error::Condition::already_exists;
  return Error::Condition::other;
}

}  // namespace

Error Error::from_errno(int error_number) {
  char buffer[256];
  // GNU strerror_r returns a pointer that may or may not be the buffer.
  const char* text = strerror_r(error_number, buffer, sizeof buffer);
  return from_system(error_number, text, condition_of(error_number));
}

}  // namespace vantorix

namespace vantorix::platform {
namespace {

std::unexpected<Error> last_error() { return fail_errno(errno); }

// The C library's zone file when TZ is unset.
constexpr const char* default_time_zone_file = "/etc/localtime";
// Whether settle_local_time_zone set TZ, which started programs must then not inherit.
bool time_zone_settled_here = false;

// The environment a started program inherits: this process's, as it was started.
std::vector<char*> inherited_environment() {
  std::vector<char*> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (time_zone_settled_here && std::string_view(*entry).starts_with("TZ=")) continue;
    environment.push_back(*entry);
  }
  environment.push_back(nullptr);
  return environment;
}

FileMetadata to_metadata(const struct stat& info) {
  FileMetadata metadata;
  if (S_ISLNK(info.st_mode)) {
    metadata.kind = FileKind::link;
  } else if (S_ISDIR(info.st_mode)) {
    metadata.kind = FileKind::directory;
  } else if (S_ISREG(info.st_mode)) {
    metadata.kind = FileKind::regular;
  }
  metadata.size = static_cast<std::uint64_t>(info.st_size);
  metadata.executable = (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
  constexpr std::int64_t seconds_from_1601_to_1970 = 11644473600;
  metadata.change_time = (static_cast<std::int64_t>(info.st_ctim.tv_sec) + seconds_from_1601_to_1970) * 10'000'000 +
                         info.st_ctim.tv_nsec / 100;
  return metadata;
}

// Writes every byte, repeating short and interrupted writes.
Status write_every_byte(int descriptor, std::span<const std::byte> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return {};
}

// A file system that cannot flush (some network and virtual ones) says so with these.
Status flush_descriptor(int descriptor) {
  while (::fsync(descriptor) != 0) {
    if (errno == EINVAL || errno == ENOTSUP) return {};
    if (errno != EINTR) return last_error();
  }
  return {};
}

Status close_descriptor(int descriptor) {
  // After close fails the descriptor is released anyway; it must not be closed twice.
  if (::close(descriptor) != 0 && errno != EINTR) return last_error();
  return {};
}

}  // namespace

Path path_from_utf8(std::string_view text) { return Path(std::string(text)); }

std::string path_to_utf8(const Path& path) { return path.native(); }

Path system_call_path(const Path& path) { return path; }

std::vector<std::string> command_line_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv + std::min(argc, 1), argv + argc);
}

Result<FileMetadata> metadata_no_follow(const Path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return last_error();
  return to_metadata(info);
}

Result<FileMetadata> metadata_follow(const Path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return last_error();
  return to_metadata(info);
}

namespace {

// Calls `take` with every entry of the directory other than "." and "..", in listing order.
template <typename Take>
Status read_directory(const Path& directory, Take take) {
  DIR* stream = ::opendir(directory.c_str());
  if (stream == nullptr) return last_error();
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(stream);
    if (entry == nullptr) break;
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") take(name, entry->d_type);
  }
  const int read_error = errno;
  ::closedir(stream);
  if (read_error != 0) return fail_errno(read_error);
  return {};
}

std::optional<FileKind> listed_kind(unsigned char type) {
  switch (type) {
    case DT_UNKNOWN:
      return std::nullopt;
    case DT_REG:
      return FileKind::regular;
    case DT_DIR:
      return FileKind::directory;
    case DT_LNK:
      return FileKind::link;
    default:
      return FileKind::other;
  }
}

}  // namespace

Result<std::vector<std::string>> list_directory(const Path& directory) {
  std::vector<std::string> names;
  VTX_TRY(read_directory(directory, [&](std::string_view name, unsigned char) { names.emplace_back(name); }));
  return names;
}

Result<std::vector<DirectoryEntry>> list_directory_entries(const Path& directory) {
  std::vector<DirectoryEntry> entries;
  VTX_TRY(read_directory(directory, [&](std::string_view name, unsigned char type) {
    // An lstat of a path this long fails, so the kind is left to it.
    const bool reachable = directory.native().size() + 1 + name.size() < PATH_MAX;
    entries.push_back({std::string(name), reachable ? listed_kind(type) : std::nullopt});
  }));
  return entries;
}

Result<std::string> read_link(const Path& path) {
  std::string target(256, '\0');
  for (;;) {
    const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
    if (length < 0) return last_error();
    if (static_cast<std::size_t>(length) < target.size()) {
      target.resize(static_cast<std::size_t>(length));
      return target;
    }
    target.resize(target.size() * 2);
  }
}

Status rename_replace(const Path& from, const Path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return last_error();
  return {};
}

Status replace_file_keeping_previous(const Path& replacement, const Path& target, const Path& previous) {
  // A second name for the old file first, then one rename over the target: there is no
  // moment without a file at the target.
  if (::link(target.c_str(), previous.c_str()) != 0) return last_error();
  if (::rename(replacement.c_str(), target.c_str()) != 0) {
    const int error = errno;
    ::unlink(previous.c_str());
    return fail_errno(error);
  }
  return {};
}

Status copy_file(const Path& from, const Path& to) {
  VTX_ASSIGN_OR_RETURN(File source, File::open_read(from));
  VTX_ASSIGN_OR_RETURN(File copy, File::create_new(to, true));
  std::vector<std::byte> buffer(std::size_t{1} << 20);
  for (;;) {
    VTX_ASSIGN_OR_RETURN(const std::size_t got, source.read(buffer, RetryInterrupted::yes));
    if (got == 0) break;
    VTX_TRY(copy.write_all(std::span(buffer.data(), got)));
  }
  return copy.close();
}

Status make_executable(const Path& path) {
  if (::chmod(path.c_str(), 0755) != 0) return last_error();
  return {};
}

Status copy_permissions(const Path& from, const Path& to) {
  struct stat info {};
  if (::stat(from.c_str(), &info) != 0) return last_error();
  if (::chmod(to.c_str(), info.st_mode & 07777) != 0) return last_error();
  return {};
}

namespace {

// Seconds from 1601-01-01 to 1970-01-01.
constexpr std::uint64_t unix_epoch_in_file_time_seconds = 11644473600;

std::uint64_t to_file_time(const struct timespec& time) {
  return (static_cast<std::uint64_t>(time.tv_sec) + unix_epoch_in_file_time_seconds) * 10'000'000 +
         static_cast<std::uint64_t>(time.tv_nsec) / 100;
}

}  // namespace

Result<std::uint64_t> last_write_time(const Path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return last_error();
  return to_file_time(info.st_mtim);
}

std::uint64_t current_file_time() {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return to_file_time(now);
}

Status create_directory(const Path& path) {
  if (::mkdir(path.c_str(), 0777) != 0) return last_error();
  return {};
}

Status create_directories(const Path& path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  if (error) return fail_errno(error.value());
  return {};
}

Status remove_all(const Path& path) {
  std::error_code error;
  std::filesystem::remove_all(path, error);
  if (error) return fail_errno(error.value());
  return {};
}

Result<Path> canonical_path(const Path& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return last_error();
  Path result(resolved);
  std::free(resolved);
  return result;
}

Result<Path> absolute_path(const Path& path) {
  std::error_code error;
  Path absolute = std::filesystem::absolute(path, error);
  if (error) return fail_errno(error.value());
  return absolute;
}

Result<Path> running_executable_path() {
  VTX_ASSIGN_OR_RETURN(std::string target, read_link("/proc/self/exe"));
  return Path(std::move(target));
}

std::uint32_t process_id() { return static_cast<std::uint32_t>(::getpid()); }

bool process_is_running(std::uint32_t id) {
  if (id == 0 || id > static_cast<std::uint32_t>(INT_MAX)) return false;
  return ::kill(static_cast<pid_t>(id), 0) == 0 || errno == EPERM;
}

std::chrono::sys_seconds current_utc_time() {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);  // cannot fail for this clock with a valid pointer
  return std::chrono::sys_seconds{std::chrono::seconds{now.tv_sec}};
}

std::size_t usable_processor_count() {
  // The affinity mask, not the machine's count: a process confined to two cores has two.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<std::size_t>(std::max(CPU_COUNT(&set), 1));
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<std::size_t>(online) : 1;
}

std::optional<std::string> environment_variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

Status fill_random(std::span<std::byte> bytes) {
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got > 0) {
      filled += static_cast<std::size_t>(got);
    } else if (got < 0 && errno != EINTR) {
      return last_error();
    }
  }
  return {};
}

Result<File> File::open_read(const Path& path) {
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return last_error();
  return File(descriptor);
}

Result<File> File::open_read_no_follow(const Path& path) {
  // O_NONBLOCK matters only for fifos and devices: regular files ignore it.
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (descriptor < 0) return last_error();
  return File(descriptor);
}

Result<File> File::create_truncate(const Path& path, bool executable) {
  const mode_t mode = executable ? 0755 : 0644;
  const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (descriptor < 0) return last_error();
  return File(descriptor);
}

Result<File> File::create_new(const Path& path, bool owner_only) {
  const mode_t mode = owner_only ? 0600 : 0644;
  const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (descriptor < 0) return last_error();
  return File(descriptor);
}

Result<File> File::open_read_write(const Path& path) {
  const int descriptor = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (descriptor < 0) return last_error();
  return File(descriptor);
}

File::File(File&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

File::~File() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

Result<std::size_t> File::read(std::span<std::byte> buffer, RetryInterrupted retry) {
  for (;;) {
    const ssize_t got = ::read(static_cast<int>(handle_), buffer.data(), buffer.size());
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR || retry == RetryInterrupted::no) return last_error();
  }
}

Result<std::size_t> File::read_at(std::span<std::byte> buffer, std::uint64_t offset) {
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    const ssize_t got = ::pread(static_cast<int>(handle_), buffer.data() + filled, buffer.size() - filled,
                                static_cast<off_t>(offset + filled));
    if (got < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  return filled;
}

Result<std::uint64_t> File::size() {
  struct stat info {};
  if (::fstat(static_cast<int>(handle_), &info) != 0) return last_error();
  return static_cast<std::uint64_t>(info.st_size);
}

Status File::write_all(std::span<const std::byte> bytes) { return write_every_byte(static_cast<int>(handle_), bytes); }

Status File::flush() { return flush_descriptor(static_cast<int>(handle_)); }

Status File::write_at(std::span<const std::byte> bytes, std::uint64_t offset) {
  while (!bytes.empty()) {
    const ssize_t written = ::pwrite(static_cast<int>(handle_), bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (written < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    bytes = bytes.subspan(static_cast<std::size_t>(written));
    offset += static_cast<std::uint64_t>(written);
  }
  return {};
}

Status File::resize(std::uint64_t size) {
  while (::ftruncate(static_cast<int>(handle_), static_cast<off_t>(size)) != 0) {
    if (errno != EINTR) return last_error();
  }
  return {};
}

void File::advise_sequential() { ::posix_fadvise(static_cast<int>(handle_), 0, 0, POSIX_FADV_SEQUENTIAL); }

Status File::close() {
  if (handle_ < 0) return {};
  return close_descriptor(static_cast<int>(std::exchange(handle_, -1)));
}

Status flush_directory(const Path& directory) {
  const int descriptor = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return last_error();
  const Status flushed = flush_descriptor(descriptor);
  ::close(descriptor);
  return flushed;
}

Result<std::optional<FileLock>> FileLock::try_lock_exclusive(const Path& path) {
  const int descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (descriptor < 0) return last_error();
  // The lock belongs to this open file description, so a second open of the same file,
  // in this process or another, is refused until this one is closed.
  while (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    if (error == EINTR) continue;
    ::close(descriptor);
    if (error == EWOULDBLOCK) return std::optional<FileLock>();
    return fail_errno(error);
  }
  return std::optional<FileLock>(FileLock(descriptor));
}

FileLock::FileLock(FileLock&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = std::exchange(other.descriptor_, -1);
  }
  return *this;
}

// Closing the descriptor releases the lock.
FileLock::~FileLock() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

Status spawn_detached(const Path& program, const std::vector<std::string>& arguments,
                      const std::optional<Path>& working_directory) {
  // The child changes directory before it executes the program, so a relative program
  // would otherwise be looked up below the working directory.
  std::error_code absolute_error;
  const Path executable = program.is_relative() ? std::filesystem::absolute(program, absolute_error) : program;
  if (absolute_error) return fail_errno(absolute_error.value());

  posix_spawn_file_actions_t actions;
  if (const int error = posix_spawn_file_actions_init(&actions); error != 0) return fail_errno(error);
  for (int descriptor = 0; descriptor <= 2; ++descriptor) {
    const int flags = descriptor == 0 ? O_RDONLY : O_WRONLY;
    posix_spawn_file_actions_addopen(&actions, descriptor, "/dev/null", flags, 0);
  }
  if (working_directory.has_value()) posix_spawn_file_actions_addchdir_np(&actions, working_directory->c_str());

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A session of its own, so the game outlives the updater's terminal.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);

  std::vector<char*> argv;
  std::string program_text = executable.string();
  argv.push_back(program_text.data());
  std::vector<std::string> owned(arguments);
  for (auto& argument : owned) argv.push_back(argument.data());
  argv.push_back(nullptr);

  pid_t child = 0;
  std::vector<char*> environment = inherited_environment();
  const int error = ::posix_spawn(&child, executable.c_str(), &actions, &attributes, argv.data(), environment.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return fail_errno(error);
  return {};
}

void use_binary_standard_streams() {}

void settle_local_time_zone() {
  // With TZ unset the C library looks at its default zone file again on every conversion;
  // with TZ naming that same file it reads it once and keeps it.
  if (std::getenv("TZ") != nullptr) return;
  time_zone_settled_here = ::setenv("TZ", (std::string(":") + default_time_zone_file).c_str(), 0) == 0;
}

void detach_console() {}

Status write_standard_stream(StandardStream stream, std::string_view bytes) {
  const int descriptor = stream == StandardStream::output ? STDOUT_FILENO : STDERR_FILENO;
  return write_every_byte(descriptor, std::as_bytes(std::span(bytes.data(), bytes.size())));
}

bool standard_error_is_terminal() { return ::isatty(STDERR_FILENO) == 1; }

}  // namespace vantorix::platform

namespace vantorix::platform {
namespace {

std::optional<Path> non_empty_variable(const char* name) {
  std::optional<std::string> value = environment_variable(name);
  if (!value.has_value() || value->empty()) return std::nullopt;
  return Path(*value);
}

}  // namespace

std::optional<Path> local_app_data_dir() {
  if (auto value = non_empty_variable("LOCALAPPDATA")) return value;
  if (auto value = non_empty_variable("XDG_DATA_HOME")) return value;
  if (auto home = non_empty_variable("HOME")) return *home / ".local" / "share";
  return std::nullopt;
}

std::optional<Path> user_profile_dir() {
  if (auto value = non_empty_variable("USERPROFILE")) return value;
  return non_empty_variable("HOME");
}

}  // namespace vantorix::platform
