#pragma once

// Copies an updater executable over its target with a rollback copy of the previous one.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "support/error.hpp"

namespace vantorix::self_update {

inline constexpr std::string_view activation_staging_prefix = ".vantorix-updater-activate-";
// An activation staging directory holds an empty file "owner-{process id}" naming the process
// that made it.
inline constexpr std::string_view activation_owner_marker_prefix = "owner-";

// How often moving the previous executable aside is tried while something holds it; the
// program always uses the defaults (about a minute).
struct RenameRetry {
  int attempts = 600;
  std::chrono::milliseconds interval{100};
};

// ".{file name}-rollback-": the start of the target's rollback copy names.
std::string rollback_name_prefix(const std::filesystem::path& target);
// ".{file name}-rollback-{process id}" beside the target.
std::filesystem::path rollback_path_for(const std::filesystem::path& target, std::uint32_t process_id);

// A copied executable at its target. Until `commit` or `roll_back` has run it is unfinished,
// and an unfinished activation that is released rolls back.
class [[nodiscard]] UpdaterActivation {
 public:
  UpdaterActivation(std::filesystem::path target, std::optional<std::filesystem::path> rollback)
      : target_(std::move(target)), rollback_(std::move(rollback)) {}
  UpdaterActivation(UpdaterActivation&& other) noexcept;
  UpdaterActivation& operator=(UpdaterActivation&&) = delete;
  UpdaterActivation(const UpdaterActivation&) = delete;
  UpdaterActivation& operator=(const UpdaterActivation&) = delete;
  ~UpdaterActivation();

  const std::filesystem::path& target() const { return target_; }
  // The previous executable, present when there was one.
  const std::optional<std::filesystem::path>& rollback() const { return rollback_; }
  bool finished() const { return finished_; }

  // Removes the rollback copy. On failure ("remove previous updater after verified
  // activation") the activation has rolled back.
  Status commit();
  // Puts the previous executable back in one rename (or removes the target when there was
  // none). Never fails: what cannot be undone is left as it is.
  void roll_back();

 private:
  std::filesystem::path target_;
  std::optional<std::filesystem::path> rollback_;
  bool finished_ = false;
};

// Copies `source` into a staging directory beside `target`, proves the copy's bytes, then
// moves it onto `target` in one rename while the previous executable, if any, stays at its
// rollback path; the target's bytes are proven again. On failure the target is as it was.
// The staging directory is removed on every return.
Result<UpdaterActivation> activate_copied_updater(const std::filesystem::path& source,
                                                  const std::filesystem::path& target, RenameRetry retry = {});

}  // namespace vantorix::self_update
