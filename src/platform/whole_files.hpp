#pragma once

// Files read or written whole in one call.

#include <string>
#include <string_view>

#include "platform/paths.hpp"
#include "support/error.hpp"

namespace vantorix::platform {

// The whole content of a file.
Result<std::string> read_file(const Path& path);
// Creates or truncates `path` and writes `bytes` to it.
Status write_file(const Path& path, std::string_view bytes);

// How write_file_atomically goes about it. The temporary name is the caller's, next to
// the target, so that its recovery and cleanups know what to look for; each phrase is
// added above a failure of its step, and an empty phrase leaves the failure as it is.
struct AtomicWrite {
  Path temporary;
  // The bytes reach the disk before the file gets its final name.
  bool flush_file = true;
  // The rename reaches the disk before the call returns.
  bool flush_directory = true;
  std::string_view write_context = {};
  std::string_view rename_context = {};
  std::string_view flush_directory_context = {};
};

// Replaces `target` in one step by a file holding `bytes`, written first under
// `how.temporary`. The temporary file is created new and never through a link: a file or
// link left at that name (by an earlier process with the same id) is removed itself, never
// what it points to, and the creation tried once more. A failure after the temporary file
// is created leaves it under its name.
Status write_file_atomically(const Path& target, std::string_view bytes, const AtomicWrite& how);

}  // namespace vantorix::platform
