#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "support/error.hpp"
#include "system_support/in_use_retry.hpp"

namespace vantorix::installation {

// The final name of the game directory, as UTF-8; fails when it has no parent or no valid name.
Result<std::string> install_dir_name(const std::filesystem::path& install_dir);

// The rollback name of a game directory: ".NAME.update-backup-PID" beside it.
Result<std::filesystem::path> update_backup_path(const std::filesystem::path& install_dir);
// The part of that name before the process id: ".NAME.update-backup-".
Result<std::string> update_backup_prefix(const std::filesystem::path& install_dir);

// Puts the staged tree in place of the game directory by renames. The previous tree is moved
// to its backup path and moved back if the swap fails. On success returns that backup (none
// for a first installation): the caller removes it once a receipt describes the new tree, so
// that until then the previous tree and its receipt stay a matching pair. Each rename is
// tried again while another program holds the tree it moves (`retry`).
Result<std::optional<std::filesystem::path>> activate_staged_tree(const std::filesystem::path& payload_dir,
                                                                  const std::filesystem::path& install_dir,
                                                                  const InUseRetry& retry = {});

}  // namespace vantorix::installation
