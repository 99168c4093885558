#pragma once

// An open file: reading, writing and flushing it through its handle.

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/owned_handle.hpp"
#include "platform/paths.hpp"
#include "support/error.hpp"

namespace vantorix::platform {

enum class RetryInterrupted { no, yes };

// Which file an open file is and how it stood when asked: a file that kept its identity was
// neither replaced nor written to in between (its change time moves with every write, and
// with every change of its metadata).
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t file = 0;
  std::uint64_t size = 0;
  std::int64_t modification_time_ns = 0;
  std::int64_t change_time_ns = 0;
  bool operator==(const FileIdentity&) const = default;
};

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
  // Creates a file that must not exist yet (a link in its place counts as existing and is
  // never followed). `owner_only` keeps every other user out (0600 instead of 0644, under
  // the umask).
  static Result<File> create_new(const Path& path, bool owner_only);
  // Opens an existing file for reading and writing, without truncating it.
  static Result<File> open_read_write(const Path& path);
  // Opens a file that an earlier run left, to complete it in place: only a regular file with
  // no other name (so that no write through it shows anywhere else), never a link followed.
  // Its permissions become those create_truncate(`executable`) gives.
  static Result<File> open_sole_name_read_write(const Path& path, bool executable);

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
  // Gives this open file a further name, `path` (which must not exist), on the same volume:
  // both names then hold the same bytes, and a change through either shows through the
  // other. Only a regular file whose permissions are those create_truncate(`executable`)
  // gives is given one; it fails otherwise, and where the system cannot name an open file so.
  Status add_name(const Path& path, bool executable) const;
  // The identity of the open file now. Fails where the system gives no change time that
  // every write moves (Windows: callers then read the file instead).
  Result<FileIdentity> identity() const;
  Status close() { return handle_.close(); }

 private:
  friend class Directory;  // opens the entries of a directory it holds
  friend class WritebackQueue;  // holds on to the handle of a file written
  explicit File(OwnedHandle handle) : handle_(std::move(handle)) {}
  OwnedHandle handle_;
};

}  // namespace vantorix::platform
