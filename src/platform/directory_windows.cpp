#include <windows.h>

#include <vector>

#include "platform/directory.hpp"
#include "platform/system_calls_windows.hpp"

// The system's calls here take whole paths, so a directory is its path and every lookup
// goes through it, as the path-based calls of this layer do.
namespace vantorix::platform {
namespace {

// Opening a directory fails where listing it would, with the listing's error: a search of
// its entries is begun and ended at once.
Status probe_directory(const Path& path) {
  const std::wstring pattern = wide(path / L"*");
  WIN32_FIND_DATAW entry{};
  const HANDLE search =
      FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return last_error();
  FindClose(search);
  return {};
}

}  // namespace

Result<Directory> Directory::open(const Path& path) {
  VTX_TRY(probe_directory(path));
  return Directory(path, OwnedHandle());
}

Result<Directory> Directory::open_below(std::string_view relative, Use) const {
  Path path = path_below(path_, relative);
  VTX_TRY(probe_directory(path));
  return Directory(std::move(path), OwnedHandle());
}

Status Directory::list_into(TakeEntry take, void* context) const {
  VTX_ASSIGN_OR_RETURN(const std::vector<DirectoryEntry> entries, list_directory_entries(path_));
  for (const DirectoryEntry& entry : entries) take(context, entry.name, entry.kind);
  return {};
}

Result<FileMetadata> Directory::metadata_no_follow(std::string_view name) const {
  return platform::metadata_no_follow(path_below(path_, name));
}

Result<std::string> Directory::read_link(std::string_view name) const {
  return platform::read_link(path_below(path_, name));
}

Result<File> Directory::open_file_no_follow(std::string_view name) const {
  return File::open_read_no_follow(path_below(path_, name));
}

Status Directory::create_directories_below(std::string_view relative) const {
  return platform::create_directories(path_below(path_, relative));
}

Result<File> Directory::create_file(std::string_view name, bool executable) const {
  return File::create_truncate(name.empty() ? path_ : path_below(path_, name), executable);
}

}  // namespace vantorix::platform
