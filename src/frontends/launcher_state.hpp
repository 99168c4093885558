#pragma once

// The launcher window's screen state, the messages its background tasks send, and the
// actions its screens ask for.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "frontends/event_channel.hpp"
#include "records/manifest.hpp"
#include "system_support/operation_progress.hpp"
#include "update_check/update_check.hpp"

namespace vantorix::frontends {

// A check task is running.
struct Checking {
  // What the check task reports of its requests and its hashing; shared with the task.
  std::shared_ptr<const update_check::CheckProgress> progress = std::make_shared<update_check::CheckProgress>();
};
// The verdict of a check is shown; the state owns the whole check result.
struct Verdict {
  std::unique_ptr<update_check::UpdateCheck> check;
};
struct Installing {
  std::string release;
  std::filesystem::path install_dir;
  // What the install task reports of its progress, apart from its one event; shared with
  // the task, which may outlive the window.
  std::shared_ptr<const ProgressSink> progress = std::make_shared<ProgressSink>();
};
struct UpdatingUpdater {
  std::string version;
  std::filesystem::path install_dir;
  // What the self-update task reports of its download; shared with the task.
  std::shared_ptr<const ProgressSink> progress = std::make_shared<ProgressSink>();
};
// The staged updater has taken over; the window closes.
struct Restarting {};
struct Complete {
  std::optional<ElectronTree> electron_tree;
  std::string release;
  std::filesystem::path install_dir;
};
// A check, installation, self-update or launch failed.
struct Failed {
  std::optional<LaunchTarget> fallback;
  std::string message;
  // Chooses the line that says what to do.
  FailureKind kind = FailureKind::unknown;
};

using LauncherState = std::variant<Checking, Verdict, Installing, UpdatingUpdater, Restarting, Complete, Failed>;

struct CheckFinished {
  // The verified installed copy; only after a failed check.
  std::optional<LaunchTarget> fallback;
  std::expected<std::unique_ptr<update_check::UpdateCheck>, std::string> result;
  // Of the failure, when the check failed.
  FailureKind kind = FailureKind::unknown;
};
struct InstallFinished {
  std::string release;
  std::filesystem::path install_dir;
  std::optional<ElectronTree> electron_tree;
  // The verified installed copy; only after a failed installation.
  std::optional<LaunchTarget> fallback;
  std::optional<std::string> error;
  FailureKind kind = FailureKind::unknown;
};
struct SelfUpdateFinished {
  std::optional<LaunchTarget> fallback;
  std::optional<std::string> error;
  FailureKind kind = FailureKind::unknown;
};

using WorkerEvent = std::variant<CheckFinished, InstallFinished, SelfUpdateFinished>;
using EventSender = Sender<WorkerEvent>;
using EventReceiver = Receiver<WorkerEvent>;

// Wakes the window's frame loop; callable from any thread.
using RepaintRequest = std::function<void()>;

namespace user_action {
struct None {
  bool operator==(const None&) const = default;
};
struct Retry {
  bool operator==(const Retry&) const = default;
};
struct InstallUpdate {
  bool operator==(const InstallUpdate&) const = default;
};
struct UpdateUpdater {
  bool operator==(const UpdateUpdater&) const = default;
};
struct Play {
  LaunchTarget target;
  bool operator==(const Play&) const = default;
};
struct Exit {
  bool operator==(const Exit&) const = default;
};
// Puts the text on the clipboard, which is the window shell's business.
struct CopyText {
  std::string text;
  bool operator==(const CopyText&) const = default;
};
}  // namespace user_action

// What the widgets of one frame ask for; at most one per frame.
using UserAction = std::variant<user_action::None, user_action::Retry, user_action::InstallUpdate,
                                user_action::UpdateUpdater, user_action::Play, user_action::Exit,
                                user_action::CopyText>;

}  // namespace vantorix::frontends
