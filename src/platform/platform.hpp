#pragma once

// The operating-system services the program uses. Every system call of the program goes
// through this header; posix.cpp implements it for this machine. No system header is
// included here so that another implementation can sit beside it unchanged.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.hpp"

namespace vantorix::platform {

using Path = std::filesystem::path;

// Paths are UTF-8 text everywhere outside this layer. Where the system spells names in
// UTF-16, a name that is not valid UTF-16 (a lone surrogate) still round-trips: it is
// carried as the generalised UTF-8 form of its code units.
Path path_from_utf8(std::string_view text);
std::string path_to_utf8(const Path& path);
// The form of `path` that the system calls receive: the path itself here; where plain
// paths are limited to 260 characters, the absolute path, in the "\\?\" form when it is
// too long for the plain one.
Path system_call_path(const Path& path);

// The program's command-line arguments after the program name, as UTF-8 text, taken from
// the system without loss. `argc` and `argv` are what main received.
std::vector<std::string> command_line_arguments(int argc, char** argv);

enum class FileKind { regular, directory, link, other };

struct FileMetadata {
  FileKind kind = FileKind::other;
  std::uint64_t size = 0;
  // Some execute permission bit is set; always false where files carry no such bit.
  bool executable = false;
  // When the entry itself last changed: its content, its attributes or its name (a rename
  // updates it), in 100-nanosecond units since 1601-01-01 UTC.
  std::int64_t change_time = 0;
};

// Metadata of the entry itself; a link is reported as a link, never followed.
Result<FileMetadata> metadata_no_follow(const Path& path);
// Metadata of what the path names after following links.
Result<FileMetadata> metadata_follow(const Path& path);

// Names of the entries of a directory other than "." and "..", in listing order.
Result<std::vector<std::string>> list_directory(const Path& directory);

struct DirectoryEntry {
  std::string name;
  // The kind the listing itself gives, as metadata_no_follow of the directory's path joined
  // with the name would report it; nothing where the listing does not tell, or where that
  // joined path is too long for the system to look up.
  std::optional<FileKind> kind;
};
// The entries of a directory other than "." and "..", in listing order.
Result<std::vector<DirectoryEntry>> list_directory_entries(const Path& directory);

// The target text of a link exactly as stored.
Result<std::string> read_link(const Path& path);

// Moves `from` onto `to`, replacing an existing file at `to` in one step.
Status rename_replace(const Path& from, const Path& to);

// Moves `replacement` onto `target`, which holds a file, so that the file that was at `target`
// stays reachable at `previous` (which must not exist): afterwards `target` is the
// replacement and `previous` the old file (on Windows a copy of it). At every moment, also when the process is killed
// halfway, a complete file is at `target`. On failure `target` is unchanged, `previous` does
// not exist and `replacement` is still in place.
Status replace_file_keeping_previous(const Path& replacement, const Path& target, const Path& previous);

// Lets a downloaded file be started as a program: mode 0755 here; nothing to do where any
// file may be started.
Status make_executable(const Path& path);

// Copies the bytes of the regular file `from` to the new file `to`, which must not exist.
Status copy_file(const Path& from, const Path& to);
// Gives `to` the permission attributes of `from` (here the mode bits; on Windows the
// read-only flag).
Status copy_permissions(const Path& from, const Path& to);

// Last-write time of the entry itself (links not followed), and the current time, both in
// 100-nanosecond units since 1601-01-01 UTC.
Result<std::uint64_t> last_write_time(const Path& path);
std::uint64_t current_file_time();

// Creates one directory; fails when it exists already.
Status create_directory(const Path& path);
// Creates a directory and its missing ancestors; an existing directory is fine.
Status create_directories(const Path& path);
// Removes a file, or a directory with everything below it. Links are removed, never followed.
Status remove_all(const Path& path);

// The canonical absolute form of an existing path, links resolved.
Result<Path> canonical_path(const Path& path);
// A relative path joined to the current working directory; an absolute one unchanged.
Result<Path> absolute_path(const Path& path);

// The absolute path of the running executable.
Result<Path> running_executable_path();

std::uint32_t process_id();
// Whether a process with this id exists now. Ids are reused, so true may name an unrelated
// process: callers use it only to leave alone what a live process may still own.
bool process_is_running(std::uint32_t id);
// The current time of the system clock in UTC, to the whole second below it.
std::chrono::sys_seconds current_utc_time();
// How many processors this process may run on; at least 1.
std::size_t usable_processor_count();
std::optional<std::string> environment_variable(const char* name);

// Random bytes from the operating system's generator.
Status fill_random(std::span<std::byte> bytes);

enum class RetryInterrupted { no, yes };

// An open file; closed when released.
class File {
 public:
  static Result<File> open_read(const Path& path);
  // Opens an entry of a directory tree for reading: fails (with the system's "too many
  // levels of symbolic links" error) when the path itself is a link instead of following
  // it, and never waits on a pipe or device that was put in a file's place.
  static Result<File> open_read_no_follow(const Path& path);
  // Creates the file or truncates an existing one. `executable` adds execute bits
  // (0755 instead of 0644, both under the umask).
  static Result<File> create_truncate(const Path& path, bool executable = false);
  // Creates a file that must not exist yet (a link in its place counts as existing).
  // `owner_only` keeps every other user out (0600 instead of 0644, under the umask).
  static Result<File> create_new(const Path& path, bool owner_only);
  // Opens an existing file for reading and writing, without truncating it.
  static Result<File> open_read_write(const Path& path);

  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  // Reads up to `buffer.size()` bytes; 0 at end of file. An interrupted call fails unless
  // `retry` asks for it to be repeated.
  Result<std::size_t> read(std::span<std::byte> buffer, RetryInterrupted retry = RetryInterrupted::no);
  // Reads from `offset` without moving the file position, repeating short and interrupted
  // reads; fewer than `buffer.size()` bytes only at end of file.
  Result<std::size_t> read_at(std::span<std::byte> buffer, std::uint64_t offset);
  // The current size of the open file.
  Result<std::uint64_t> size();
  // Writes every byte, repeating short and interrupted writes.
  Status write_all(std::span<const std::byte> bytes);
  // Returns once everything written to the file has reached the disk, so that a power loss
  // afterwards keeps it. Where the file system offers no such request, nothing is done.
  Status flush();
  // Writes every byte at `offset` without moving the file position.
  Status write_at(std::span<const std::byte> bytes, std::uint64_t offset);
  // Cuts the file to `size` bytes, or extends it with zero bytes.
  Status resize(std::uint64_t size);
  // Tells the system that the file will be read once from start to end, so it may read
  // ahead further. Only advice: nothing is reported if the system ignores it.
  void advise_sequential();
  Status close();

 private:
  // A file descriptor or a system handle, -1 for none.
  using NativeHandle = std::intptr_t;
  explicit File(NativeHandle handle) : handle_(handle) {}
  NativeHandle handle_ = -1;
};

// Makes the names created, renamed or removed in `directory` durable: once it returns, a
// power loss keeps them. Where the file system offers no such request, nothing is done.
Status flush_directory(const Path& directory);

// An exclusive lock on a file, held until it is released or the process ends in any way (a
// kill included: the system lets go of it). Another holder excludes it even inside the same
// process; started programs do not inherit it.
class FileLock {
 public:
  // Opens `path`, creating an empty file when there is none (a link in its place is refused),
  // and locks it without waiting. None when someone else holds the lock.
  static Result<std::optional<FileLock>> try_lock_exclusive(const Path& path);

  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

 private:
  // A file descriptor or a system handle, -1 for none.
  explicit FileLock(std::intptr_t handle) : descriptor_(handle) {}
  std::intptr_t descriptor_ = -1;
};

// The whole content of a file.
Result<std::string> read_file(const Path& path);
// Creates or truncates `path` and writes `bytes` to it.
Status write_file(const Path& path, std::string_view bytes);

// Starts a program detached: standard input, output and error on the null device,
// environment inherited, not waited for. It runs in `working_directory`, or in this
// process's working directory when none is given. A relative `program` is found from this
// process's working directory, not from `working_directory`.
Status spawn_detached(const Path& program, const std::vector<std::string>& arguments,
                      const std::optional<Path>& working_directory);

// Makes this process's local-time conversions read the system's time-zone rules once
// instead of looking at them again on every call (the ZIP reader converts every entry's
// time), without changing the environment that the programs it starts inherit. Call it
// before any other thread runs. Nothing to do where conversions are cached anyway.
void settle_local_time_zone();

// Makes the C and C++ standard output and error streams write bytes as they are: no
// newline translation where the C runtime would otherwise do it.
void use_binary_standard_streams();

// Lets go of the console this process was started from, so that a window-only process
// neither holds it open nor shows one. Nothing to do where processes own no console.
void detach_console();

// Whether the platform trusts the publisher signature of an executable. Succeeds only for a
// valid signature by the publisher; every other file, whether unsigned, changed, truncated or
// unreadable, fails with "Windows updater signature is not trusted". A check that cannot run
// at all fails with the cause under "run Windows updater signature verification". On POSIX
// the signature is the appended trailer of updater/appended_signature.hpp, made with the
// publisher key fixed at build time.
Status verify_platform_signature(const Path& executable);

enum class StandardStream { output, error };
// Writes the bytes to standard output or standard error exactly as given: no newline
// translation, short and interrupted writes repeated.
Status write_standard_stream(StandardStream stream, std::string_view bytes);
// Standard error is an interactive terminal (a console window on Windows), where a line
// may be redrawn in place; false for a pipe, a file or the null device.
bool standard_error_is_terminal();

}  // namespace vantorix::platform

namespace vantorix::platform {

// The per-user application data directory (LOCALAPPDATA; here $LOCALAPPDATA, else
// $XDG_DATA_HOME, else $HOME/.local/share), if the environment names one.
std::optional<Path> local_app_data_dir();
// The user's home directory (USERPROFILE; here $USERPROFILE, else $HOME), if named.
std::optional<Path> user_profile_dir();

}  // namespace vantorix::platform
