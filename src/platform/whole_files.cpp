#include "platform/platform.hpp"

// Whole-file reads and writes, built on File for every system alike.

namespace vantorix::platform {

Result<std::string> read_file(const Path& path) {
  VTX_ASSIGN_OR_RETURN(File file, File::open_read(path));
  std::string content;
  std::byte chunk[65536];
  for (;;) {
    VTX_ASSIGN_OR_RETURN(const std::size_t got, file.read(chunk, RetryInterrupted::yes));
    if (got == 0) break;
    content.append(reinterpret_cast<const char*>(chunk), got);
  }
  VTX_TRY(file.close());
  return content;
}

Status write_file(const Path& path, std::string_view bytes) {
  VTX_ASSIGN_OR_RETURN(File file, File::create_truncate(path));
  VTX_TRY(file.write_all(std::as_bytes(std::span(bytes.data(), bytes.size()))));
  return file.close();
}

}  // namespace vantorix::platform
