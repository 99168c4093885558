#include "installation/activate_staged_tree.hpp"

#include "platform/file_system.hpp"
#include "platform/paths.hpp"
#include "platform/processes.hpp"
#include "support/path_parts.hpp"
#include "support/text.hpp"
#include "system_support/display_path.hpp"

namespace vantorix::installation {
namespace {

// The receipt that follows describes the tree under the install name, so the renames reach
// the disk before it: a power loss must not bring the previous tree back under that name.
Status flush_install_parent(const std::filesystem::path& install_dir) {
  VTX_TRY_CONTEXT(platform::flush_directory(*parent_directory(install_dir)), "flush install target's parent directory");
  return {};
}

// A rename of a whole tree, which fails while a program holds the tree or a file in it.
Status rename_tree(const std::filesystem::path& from, const std::filesystem::path& to, const InUseRetry& retry) {
  return retry_while_in_use(from, [&] { return platform::rename_replace(from, to); }, retry);
}

}  // namespace

Result<std::string> install_dir_name(const std::filesystem::path& install_dir) {
  if (!parent_directory(install_dir).has_value()) return fail("install target has no parent");
  std::optional<std::filesystem::path> name = final_name(install_dir);
  const std::string name_text = name.has_value() ? platform::path_to_utf8(*name) : std::string();
  if (!name.has_value() || !is_valid_utf8(name_text)) return fail("install target has no valid name");
  return name_text;
}

Result<std::string> update_backup_prefix(const std::filesystem::path& install_dir) {
  VTX_ASSIGN_OR_RETURN(const std::string name, install_dir_name(install_dir));
  return "." + name + ".update-backup-";
}

Result<std::filesystem::path> update_backup_path(const std::filesystem::path& install_dir) {
  VTX_ASSIGN_OR_RETURN(const std::string prefix, update_backup_prefix(install_dir));
  return *parent_directory(install_dir) / platform::path_from_utf8(prefix + std::to_string(platform::process_id()));
}

Result<std::optional<std::filesystem::path>> activate_staged_tree(const std::filesystem::path& payload_dir,
                                                                  const std::filesystem::path& install_dir,
                                                                  const InUseRetry& retry) {
  VTX_ASSIGN_OR_RETURN(const std::filesystem::path backup, update_backup_path(install_dir));
  if (platform::metadata_follow(backup).has_value()) {
    return fail("stale update backup already exists: " + display_path(backup));
  }
  if (!platform::metadata_follow(install_dir).has_value()) {
    VTX_TRY_CONTEXT(rename_tree(payload_dir, install_dir, retry), "activate staged installation");
    VTX_TRY(flush_install_parent(install_dir));
    return std::optional<std::filesystem::path>();
  }
  VTX_TRY_CONTEXT(rename_tree(install_dir, backup, retry), "move current installation to rollback path");
  if (Status swapped = rename_tree(payload_dir, install_dir, retry); !swapped.has_value()) {
    // If this also fails the previous tree stays at the backup path; the first error is the one to report.
    (void)rename_tree(backup, install_dir, retry);
    return fail(std::move(swapped).error().context("activate staged installation"));
  }
  VTX_TRY(flush_install_parent(install_dir));
  return std::optional<std::filesystem::path>(backup);
}

}  // namespace vantorix::installation
