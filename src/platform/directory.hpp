#pragma once

// A directory held open while many of its entries are read, so that each entry is reached
// by its name alone instead of by a path walked again from the start.

#include <optional>
#include <string_view>

#include "platform/file.hpp"
#include "platform/file_system.hpp"
#include "platform/owned_handle.hpp"
#include "platform/paths.hpp"
#include "support/error.hpp"

namespace vantorix::platform {

// `relative` (names joined by "/") below `directory`, spelt as the directory's text, "/" and
// the names.
Path path_below(const Path& directory, std::string_view relative);

class Directory {
 public:
  // Opens the directory at `path`; a link there is followed, so it is opened through it.
  static Result<Directory> open(const Path& path);

  // What an opened directory is for: listing it, or only reaching the entries in it, which
  // asks for no more permission than a lookup of a path through it.
  enum class Use { listing, lookups };

  // Opens the directory at `relative` (names joined by "/") below this one. Each call here
  // fails as the same lookup of the whole path would.
  Result<Directory> open_below(std::string_view relative, Use use = Use::listing) const;

  // Calls take(name, kind) for every entry other than "." and "..", in listing order; the
  // kind is the one DirectoryEntry describes.
  template <typename Take>
  Status list(Take&& take) const {
    return list_into(
        [](void* context, std::string_view name, std::optional<FileKind> kind) {
          (*static_cast<std::remove_reference_t<Take>*>(context))(name, kind);
        },
        &take);
  }

  // metadata_no_follow, read_link and File::open_read_no_follow of the entry `name`.
  Result<FileMetadata> metadata_no_follow(std::string_view name) const;
  Result<std::string> read_link(std::string_view name) const;
  Result<File> open_file_no_follow(std::string_view name) const;

  // create_directories of `relative` below this one: the same outcome and the same failures.
  Status create_directories_below(std::string_view relative) const;
  // File::create_truncate of the entry `name`, with its failures (the too-long one too). An
  // empty name is this directory itself.
  Result<File> create_file(std::string_view name, bool executable) const;

  // The path the directory was opened by: the same spelling as the lookups it stands for.
  const Path& path() const { return path_; }

 private:
  using TakeEntry = void (*)(void* context, std::string_view name, std::optional<FileKind> kind);
  Status list_into(TakeEntry take, void* context) const;

  Directory(Path path, OwnedHandle handle) : path_(std::move(path)), handle_(std::move(handle)) {}

  Path path_;
  OwnedHandle handle_;  // none where the system offers no lookups relative to a directory
};

}  // namespace vantorix::platform
