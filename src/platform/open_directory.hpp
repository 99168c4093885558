#pragma once

// A directory held open, below which entries are made by relative name: the system then
// resolves only the components below it, not the whole path from the root each time.

#include <string_view>

#include "platform/file.hpp"
#include "platform/owned_handle.hpp"
#include "platform/paths.hpp"
#include "support/error.hpp"

namespace vantorix::platform {

class OpenDirectory {
 public:
  // The existing directory at `path`.
  static Result<OpenDirectory> open(const Path& path);

  // The existing directory at `relative` below this one (UTF-8 components joined by "/").
  Result<OpenDirectory> open_below(std::string_view relative) const;
  // create_directories of `relative` below this one: the same outcome and the same failures.
  Status create_directories_below(std::string_view relative) const;
  // File::create_truncate of the entry `name` of this directory, with its failures (also
  // the too-long error when this directory's path joined with `name` is too long). An
  // empty name is this directory itself.
  Result<File> create_file(std::string_view name, bool executable) const;

 private:
  OpenDirectory(OwnedHandle handle, Path path) : handle_(std::move(handle)), path_(std::move(path)) {}
  // None where the system makes names by full path only.
  OwnedHandle handle_;
  Path path_;
};

}  // namespace vantorix::platform
