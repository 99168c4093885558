#include "platform/whole_files.hpp"

#include <span>

#include "platform/file.hpp"
#include "platform/file_system.hpp"

// Whole-file reads and writes, built on File for every system alike.

namespace vantorix::platform {
namespace {

std::span<const std::byte> bytes_of(std::string_view text) { return std::as_bytes(std::span(text.data(), text.size())); }

Status with_context(Status status, std::string_view phrase) {
  if (status.has_value() || phrase.empty()) return status;
  return fail(std::move(status).error().context(std::string(phrase)));
}

// Another process with the same id (one from before a reboot, or in another container)
// may have left the name behind, as a file or as a link planted there; its name is removed
// and the creation tried once more.
Result<File> create_temporary(const Path& temporary) {
  Result<File> created = File::create_new(temporary, false);
  if (created.has_value() || !created.error().is_already_exists()) return created;
  VTX_TRY(remove_name(temporary));
  return File::create_new(temporary, false);
}

Status write_temporary(const Path& temporary, std::string_view bytes, bool flush) {
  VTX_ASSIGN_OR_RETURN(File file, create_temporary(temporary));
  VTX_TRY(file.write_all(bytes_of(bytes)));
  if (flush) VTX_TRY(file.flush());
  return file.close();
}

}  // namespace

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
  VTX_TRY(file.write_all(bytes_of(bytes)));
  return file.close();
}

Status write_file_atomically(const Path& target, std::string_view bytes, const AtomicWrite& how) {
  VTX_TRY(with_context(write_temporary(how.temporary, bytes, how.flush_file), how.write_context));
  VTX_TRY(with_context(rename_replace(how.temporary, target), how.rename_context));
  if (!how.flush_directory) return {};
  // Until the directory reaches the disk a power loss may still bring back the old name.
  const Path directory = target.has_parent_path() ? target.parent_path() : Path(".");
  return with_context(platform::flush_directory(directory), how.flush_directory_context);
}

}  // namespace vantorix::platform
