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

// What the activation does when the target is the executable of a running process, which
// Windows lets no one replace: wait for that process to end (through the rename retries), or,
// when the process waits for this activation to end (a console's headless self-update run
// from the stable copy itself), rename the target aside to the rollback path at once. Such a
// rollback copy cannot be removed while it runs: the commit leaves it, and a later start's
// leftover recovery removes it.
enum class RunningTarget { wait, move_aside };

// ".{file name}-rollback-": the start of the target's rollback copy names.
std::string rollback_name_prefix(const std::filesystem::path& target);
// ".{file name}-rollback-{process id}" beside the target.
std::filesystem::path rollback_path_for(const std::filesystem::path& target, std::uint32_t process_id);

// A copied executable at its target. Until `commit` or `roll_back` has run it is unfinished,
// and an unfinished activation that is released rolls back.
class [[nodiscard]] UpdaterActivation {
 public:
  UpdaterActivation(std::filesystem::path target, std::optional<std::filesystem::path> rollback,
                    bool rollback_may_be_running = false)
      : target_(std::move(target)), rollback_(std::move(rollback)), rollback_may_be_running_(rollback_may_be_running) {}
  UpdaterActivation(UpdaterActivation&& other) noexcept;
  UpdaterActivation& operator=(UpdaterActivation&&) = delete;
  UpdaterActivation(const UpdaterActivation&) = delete;
  UpdaterActivation& operator=(const UpdaterActivation&) = delete;
  ~UpdaterActivation();

  const std::filesystem::path& target() const { return target_; }
  // The previous executable, present when there was one.
  const std::optional<std::filesystem::path>& rollback() const { return rollback_; }
  bool finished() const { return finished_; }

  // Removes the rollback copy, or leaves it while a process still runs it (only after the
  // target was moved aside). On failure ("remove previous updater after verified activation")
  // the activation has rolled back.
  Status commit();
  // Puts the previous executable back in one rename (or removes the target when there was
  // none). Never fails: what cannot be undone is left as it is.
  void roll_back();

 private:
  std::filesystem::path target_;
  std::optional<std::filesystem::path> rollback_;
  bool rollback_may_be_running_ = false;
  bool finished_ = false;
};

// Copies `source` into a staging directory beside `target`, proves the copy's bytes, then
// moves it onto `target` in one rename while the previous executable, if any, stays at its
// rollback path; the target's bytes are proven again. On failure the target is as it was.
// The staging directory is removed on every return.
Result<UpdaterActivation> activate_copied_updater(const std::filesystem::path& source,
                                                  const std::filesystem::path& target, RenameRetry retry = {},
                                                  RunningTarget running = RunningTarget::wait);

}  // namespace vantorix::self_update
