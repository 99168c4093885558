#pragma once

// Entries of the file system by name: their kinds and times, listings, links, renames,
// copies, directories and removal.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/owned_handle.hpp"
#include "platform/paths.hpp"
#include "support/error.hpp"

namespace vantorix::platform {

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

// The kind of `entry`, listed in the directory whose entry is at `path`: the listing's own,
// else looked up.
inline Result<FileKind> kind_of(const DirectoryEntry& entry, const Path& path) {
  if (entry.kind.has_value()) return *entry.kind;
  VTX_ASSIGN_OR_RETURN(const FileMetadata metadata, metadata_no_follow(path));
  return metadata.kind;
}

// The target text of a link exactly as stored.
Result<std::string> read_link(const Path& path);

// Moves `from` onto `to`, replacing an existing file at `to` in one step.
Status rename_replace(const Path& from, const Path& to);
// Moves `from` to `to` in one step when nothing is at `to`; otherwise fails with an
// already-exists error and changes nothing.
Status rename_no_replace(const Path& from, const Path& to);

// Moves `replacement` onto `target`, which holds a file, so that the file that was at `target`
// stays reachable at `previous` (which must not exist): afterwards `target` is the
// replacement and `previous` the old file (on Windows a copy of it). At every moment, also when the process is killed
// halfway, a complete file is at `target`. On failure `target` is unchanged, `previous` does
// not exist and `replacement` is still in place.
Status replace_file_keeping_previous(const Path& replacement, const Path& target, const Path& previous);

// The same for a `target` that a running process has as its executable, which Windows lets
// no one replace or delete but lets anyone rename: `target` itself is renamed to `previous`
// (which must not exist), then `replacement` takes its name. For the moment between the two
// renames no file is at `target`; a failure of the second rename puts the old file back. On
// POSIX a running executable's name is replaced like any other, as above.
Status replace_running_file_keeping_previous(const Path& replacement, const Path& target, const Path& previous);

// Lets a downloaded file be started as a program: mode 0755 here; nothing to do where any
// file may be started.
Status make_executable(const Path& path);

// Copies the bytes of the regular file `from` to the new file `to`, which must not exist.
Status copy_file(const Path& from, const Path& to);
// Gives `to` the permission attributes of `from` (here the mode bits; on Windows the
// read-only flag).
Status copy_permissions(const Path& from, const Path& to);

// Last-write time of the entry itself (links not followed), in 100-nanosecond units since
// 1601-01-01 UTC.
Result<std::uint64_t> last_write_time(const Path& path);

// Creates one directory; fails when it exists already.
Status create_directory(const Path& path);
// Creates a directory and its missing ancestors; an existing directory is fine. On Windows a
// path that resolves to a device ("nul" is "\\.\nul") fails with
// "names a device, not a directory: {resolved path}".
Status create_directories(const Path& path);
// Removes a file, or a directory with everything below it. Links are removed, never followed.
Status remove_all(const Path& path);
// Removes the name of a file or of a link (a link to a directory too), never what a link
// points to; a directory that is not a link is refused.
Status remove_name(const Path& path);

// Makes the names created, renamed or removed in `directory` durable: once it returns, a
// power loss keeps them. Where the file system offers no such request, nothing is done.
Status flush_directory(const Path& directory);

// Makes every file written below a directory, with its name, durable: once `flush` returns,
// a power loss keeps them. Here one flush of the whole file system that holds the directory;
// on Windows, which lets normal users flush no volume, a flush of each file below it. Opened
// before those files are written: a write-back failure of theirs is then reported by `flush`
// even when another program's flush of the same file system has met it first.
class FileSystemFlush {
 public:
  static Result<FileSystemFlush> open(const Path& inside);
  Status flush() const;

 private:
  FileSystemFlush(Path inside, OwnedHandle handle) : inside_(std::move(inside)), handle_(std::move(handle)) {}

  Path inside_;
  OwnedHandle handle_;  // none where a flush walks the directory instead
};

// Makes every file and directory below `root`, and `root` itself, durable, and nothing else:
// each is flushed on its own, a few at a time, so that what other programs wrote to the
// volume is not waited for, and a file whose bytes are on the disk already costs little.
// Fails with the first entry that cannot be flushed.
Status flush_tree(const Path& root);
// The same for a tree that shares some of its files with a tree already durable: a regular
// file with further names is one of those and is not flushed again (its new name is, with
// its directory). Where files cannot be given further names, flush_tree.
Status flush_tree_sharing_files(const Path& root);

}  // namespace vantorix::platform
