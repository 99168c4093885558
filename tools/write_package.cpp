/*
 * Packs a directory tree into a zip archive whose entry order, times and modes do not depend on
 * the machine's listing order or clock. write_package resolves the tree, refuses a package path
 * inside it and opens the archive; PackageWriter then walks the tree and registers entries. libzip
 * reads the file contents when the archive is closed, so the tree must stay unchanged until
 * zip_close returns. An earlier failure discards the archive through its handle.
 */
#include "write_package.hpp"

#include <zip.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "package_reading/safe_relative_path.hpp"
#include "platform/file_system.hpp"
#include "platform/paths.hpp"
#include "support/text.hpp"
#include "support/windows_names.hpp"
#include "system_support/display_path.hpp"

namespace vantorix::tools {
namespace {

namespace fs = std::filesystem;

// Octal, with the file type in the leading digits: 04 marks a directory and 010 a regular file,
// followed by the permissions.
constexpr zip_uint32_t unix_directory_mode = 040755;
constexpr zip_uint32_t unix_executable_file_mode = 0100755;
constexpr zip_uint32_t unix_file_mode = 0100644;
constexpr zip_uint32_t dos_directory_attribute = 0x10;
constexpr zip_uint16_t dos_time_midnight = 0;
// The DOS format holds years since 1980 from bit 9, the month from bit 5 and the day in the low
// bits, so January 1 of 1980 is 0 + 32 + 1 = 33.
constexpr zip_uint16_t dos_date_1980_01_01 = (1 << 5) | 1;

// Discarding frees the archive without writing its entries, which is what an early return needs.
struct DiscardArchive {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ArchiveHandle = std::unique_ptr<zip_t, DiscardArchive>;

std::unexpected<Error> archive_failure(zip_t* archive) { return fail(zip_error_strerror(zip_get_error(archive))); }

Status set_entry_attributes(zip_t* archive, zip_int64_t index, zip_uint32_t unix_mode, zip_uint32_t dos_attributes) {
  const auto entry = static_cast<zip_uint64_t>(index);
  // The Unix mode fills the high 16 bits and the DOS attributes the low ones: a directory gets
  // 040755, or 0x41ed, shifted up, plus 0x10, making 0x41ed0010.
  if (zip_file_set_external_attributes(archive, entry, 0, ZIP_OPSYS_UNIX, (unix_mode << 16) | dos_attributes) != 0 ||
      zip_file_set_dostime(archive, entry, dos_time_midnight, dos_date_1980_01_01, 0) != 0) {
    return archive_failure(archive);
  }
  return {};
}

// libzip opens files by narrow names: UTF-8, which is also Windows' code page for this
// program (its application manifest says so).
std::string library_path(const fs::path& path) { return platform::path_to_utf8(path); }

// Borrows the archive, whose owner must keep it open while the writer is in use.
class PackageWriter {
 public:
  explicit PackageWriter(zip_t* archive) : archive_(archive) {}

  // Adds the directory `path` as `name` and, depth first, everything below it.
  Status add_directory(const fs::path& path, const std::string& name) {
    VTX_TRY(check_name(path, name));
    // The directory gets its own entry ahead of its children, so an empty directory survives
    // packing too.
    const zip_int64_t index = zip_dir_add(archive_, name.c_str(), ZIP_FL_ENC_UTF_8);
    if (index < 0) return archive_failure(archive_);
    VTX_TRY(set_entry_attributes(archive_, index, unix_directory_mode, dos_directory_attribute));

    VTX_ASSIGN_OR_RETURN(std::vector<std::string> children, platform::list_directory(path));
    // Sorted because the order of a directory listing may differ between file systems, and it
    // would otherwise decide the order of the entries.
    std::sort(children.begin(), children.end());
    for (const std::string& child : children) {
      const fs::path child_path = path / platform::path_from_utf8(child);
      const std::string child_name = name + "/" + child;
      // Links are not followed, so they reach the link case below and are refused instead of being
      // packed as whatever they point to.
      VTX_ASSIGN_OR_RETURN(const platform::FileMetadata metadata, platform::metadata_no_follow(child_path));
      switch (metadata.kind) {
        case platform::FileKind::directory:
          VTX_TRY(add_directory(child_path, child_name));
          break;
        case platform::FileKind::regular:
          VTX_TRY(add_file(child_path, child_name, metadata.executable));
          break;
        case platform::FileKind::link:
          return fail("package tree holds a link: " + display_path(child_path));
        case platform::FileKind::other:
          return fail("package tree holds something that is neither a file nor a directory: " +
                      display_path(child_path));
      }
    }
    return {};
  }

 private:
  Status add_file(const fs::path& path, const std::string& name, bool executable) {
    VTX_TRY(check_name(path, name));
    // Start 0 and length -1 take the whole file.
    zip_source_t* source = zip_source_file(archive_, library_path(path).c_str(), 0, -1);
    if (source == nullptr) return archive_failure(archive_);
    const zip_int64_t index = zip_file_add(archive_, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      // zip_file_add takes over the source only when it succeeds, so on failure it must be freed
      // here, and after success it must not be.
      zip_source_free(source);
      return archive_failure(archive_);
    }
    if (zip_set_file_compression(archive_, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0) != 0) {
      return archive_failure(archive_);
    }
    return set_entry_attributes(archive_, index, executable ? unix_executable_file_mode : unix_file_mode, 0);
  }

  // Tests the full entry name for UTF-8 and for surviving extraction unchanged, but just the last
  // component against the Windows rules.
  static Status check_name(const fs::path& path, const std::string& name) {
    if (!is_valid_utf8(name)) return fail("file name is not valid UTF-8: " + display_path(path));
    if (package_reading::safe_relative_path(name) != name) {
      return fail("file name would change in extraction: " + display_path(path));
    }
    // The components above were checked with their own directories.
    if (!is_valid_windows_component(std::string_view(name).substr(name.rfind('/') + 1))) {
      return fail("file name is not valid on Windows: " + display_path(path));
    }
    return {};
  }

  zip_t* archive_;
};

// Needs a canonical `tree`, because the comparison is purely lexical. With tree /a/app, package
// /a/app/out.zip gives "out.zip" and is refused, while /a/out.zip gives "../out.zip" and passes.
// An empty result means the paths have no common root, so the package lies outside.
Status check_package_outside_tree(const fs::path& tree, const fs::path& package) {
  // Only the parent is resolved, since the package itself need not exist yet. A bare file name has
  // an empty parent, which stands for the current directory.
  const fs::path parent = package.parent_path().empty() ? fs::path(".") : package.parent_path();
  VTX_ASSIGN_OR_RETURN_CONTEXT(const fs::path package_dir, platform::canonical_path(parent),
                               "create package file " + display_path(package));
  const fs::path relative = (package_dir / package.filename()).lexically_relative(tree);
  if (!relative.empty() && *relative.begin() != "..") {
    return fail("package file lies inside the packaged tree: " + display_path(package));
  }
  return {};
}

// An empty archive that libzip writes to a temporary file beside `package` and renames
// onto it when closed.
Result<ArchiveHandle> create_archive(const fs::path& package) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_file_create(library_path(package).c_str(), 0, -1, &error);
  zip_t* archive = source == nullptr ? nullptr : zip_open_from_source(source, ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive == nullptr) {
    // The source still belongs to this function when opening fails; an opened archive owns it.
    if (source != nullptr) zip_source_free(source);
    // Copied before zip_error_fini, which may free the text.
    std::string message = zip_error_strerror(&error);
    zip_error_fini(&error);
    return fail(std::move(message));
  }
  zip_error_fini(&error);
  return ArchiveHandle(archive);
}

}  // namespace

Status write_package(const fs::path& tree, const fs::path& package) {
  // Resolving first gives a tree passed as "." its real directory name, which becomes the top
  // entry of the archive.
  VTX_ASSIGN_OR_RETURN(const fs::path root, platform::canonical_path(tree));
  VTX_ASSIGN_OR_RETURN(const platform::FileMetadata metadata, platform::metadata_no_follow(root));
  if (metadata.kind != platform::FileKind::directory) return fail("not a directory: " + display_path(tree));
  VTX_TRY(check_package_outside_tree(root, package));

  // A file system root such as "/" has no last component to name the top entry.
  if (root.filename().empty()) return fail("the packaged tree needs a directory name: " + display_path(tree));
  VTX_ASSIGN_OR_RETURN_CONTEXT(ArchiveHandle archive, create_archive(package),
                               "create package file " + display_path(package));

  VTX_TRY(PackageWriter(archive.get()).add_directory(root, platform::path_to_utf8(root.filename())));
  // A failed close leaves the archive allocated, so its error can still be read and the handle
  // then discards it.
  if (zip_close(archive.get()) != 0) {
    return fail(Error::message(zip_error_strerror(zip_get_error(archive.get())))
                    .context("write package file " + display_path(package)));
  }
  // A successful close has freed the archive; without the release the handle would discard it a
  // second time.
  archive.release();  // closed
  return {};
}

}  // namespace vantorix::tools
