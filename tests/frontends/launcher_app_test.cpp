/*
 * Drives LauncherApp without a window or threads. FakeWork supplies the operations: a started task
 * waits in its queue until run_next_task runs it, and the outcome travels to the app as an event,
 * which takes effect when the next frame is drawn. Player draws the frames, keeps them and answers
 * with at most one click. A typical test therefore clicks in one frame, runs the task, and draws
 * another frame before it looks at the state. The operations point back into FakeWork, which has
 * to outlive the app and its tasks.
 */
#include "frontends/launcher_app.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <set>
#include <utility>

#include "frontends/sample_update_check.hpp"
#include "frontends/self_update_task.hpp"

namespace vantorix::frontends {
namespace {

using testing::sample_update_check;

const LaunchTarget installed_copy{"/games/Vantorix", std::nullopt};

// Operations that record what the window asked for. Tasks wait in a queue until the test
// runs them, so that the test decides when each event arrives.
struct FakeWork {
  // Results handed out from the front, one for each run of the check operation. A test must queue
  // a result before it runs a check task, since front() on an empty deque is undefined.
  std::deque<Result<update_check::UpdateCheck>> checks;
  std::optional<LaunchTarget> default_copy;
  // A default-constructed Status is a success, so a test sets this or launch_outcome only when it
  // wants that operation to fail.
  Status install_outcome;
  std::vector<std::string> installed_releases;
  std::vector<std::pair<std::filesystem::path, std::filesystem::path>> offline_lookups;
  std::vector<LaunchTarget> launches;
  Status launch_outcome;
  // Without a text the app goes on to the restart screen; with one it shows the failure screen.
  std::optional<std::string> self_update_error;
  std::deque<std::move_only_function<void()>> tasks;
  int repaints = 0;
  std::optional<std::string> earlier_failure;
  int earlier_failure_takes = 0;
  // The progress each task was handed, in the order the tasks ran.
  std::vector<const void*> progress_written;

  // The lambdas hold this pointer, so the object must stay where it is while an app or a queued
  // task can still call them.
  LauncherOperations operations() {
    return {
        .check =
            [this](update_check::CheckProgress& progress) {
              progress_written.push_back(&progress);
              Result<update_check::UpdateCheck> check = std::move(checks.front());
              checks.pop_front();
              return check;
            },
        .default_installed_copy = [this] { return default_copy; },
        .install =
            [this](const update_check::UpdateCheck& check, ProgressSink& progress) {
              progress_written.push_back(&progress);
              // Recorded when the operation runs, not when the button is clicked, so a test can
              // tell a queued installation from one that has run.
              installed_releases.push_back(check.manifest.release);
              return install_outcome;
            },
        .installed_copy_offline =
            [this](const std::filesystem::path& install_dir, const std::filesystem::path& receipt) {
              // The paths are kept because the answer is the same for whatever paths are asked
              // for; only the record shows that the right ones were used.
              offline_lookups.emplace_back(install_dir, receipt);
              return std::optional(installed_copy);
            },
        .self_update =
            [this](update_check::UpdateCheck check, ProgressSink& progress, const EventSender& tx,
                   const RepaintRequest& repaint) {
              // Unlike check and install, which return their outcome, this operation sends its own
              // event and asks for the repaint itself.
              progress_written.push_back(&progress);
              (void)tx.send(SelfUpdateFinished{check.installed_copy, self_update_error, FailureKind::unknown});
              // Comes after the send, so that the frame drawn in answer finds the event already in
              // the channel.
              repaint();
            },
        .launch =
            [this](const LaunchTarget& target) {
              // Called straight from the frame with the click and not through a task, so its
              // outcome is there as soon as that frame ends.
              launches.push_back(target);
              return launch_outcome;
            },
        .start_task = [this](std::move_only_function<void()> task) { tasks.push_back(std::move(task)); },
        .take_earlier_failure =
            [this] {
              ++earlier_failure_takes;
              // Leaves nullopt behind, so the failure can be handed out once at most.
              return std::exchange(earlier_failure, std::nullopt);
            },
    };
  }

  void run_next_task() {
    // A failed ASSERT leaves this helper only; the calling test goes on.
    ASSERT_FALSE(tasks.empty());
    std::move_only_function<void()> task = std::move(tasks.front());
    tasks.pop_front();
    task();
  }
};

// A frame in which the player clicks nothing (or the given action), recording what it drew.
struct Player {
  std::vector<LauncherFrame> frames;
  void frame(LauncherApp& app, UserAction click = user_action::None{}) {
    // The click takes effect in the same update but after the drawing: a frame with InstallUpdate
    // is kept as the verdict screen, while app.state() is already Installing. Seeing the new
    // screen takes one more frame.
    app.update([&](const LauncherFrame& frame) {
      frames.push_back(frame);
      return frame_action(frame, click, user_action::None{});
    });
  }
  // Needs at least one drawn frame. The first heading or status line of the card decides; a card
  // with neither gives an empty string.
  std::string last_heading_or_status() const {
    for (const Widget& widget : frames.back().card) {
      if (widget.kind == WidgetKind::heading || widget.kind == WidgetKind::status_line) return widget.text;
    }
    return "";
  }
};

class LauncherAppTest : public ::testing::Test {
 protected:
  LauncherApp start() {
    return LauncherApp(work.operations(), [this] { ++work.repaints; });
  }
  // A check that found release 2026.12 still to be installed.
  void queue_check(bool updater_update = false) {
    update_check::UpdateCheck check = sample_update_check();
    check.installed_copy = installed_copy;
    check.artifact.payload = ElectronTree{"bin/game.exe", std::string(64, 'c')};
    if (updater_update) check.updater_update = testing::sample_updater_update(1);
    work.checks.push_back(std::move(check));
  }
  // The context goes in front of the message, so the screen shows "fetch manifest: timed out".
  void queue_failed_check() { work.checks.push_back(fail(Error::message("timed out").context("fetch manifest"))); }

  // Starts the window and lets its first check deliver the verdict.
  LauncherApp at_verdict(bool updater_update = false) {
    // Queued before the task runs, which takes the result from the front. Running the task only
    // sends the event; the frame after it is what moves the app to the verdict.
    queue_check(updater_update);
    LauncherApp app = start();
    work.run_next_task();
    player.frame(app);
    return app;
  }

  FakeWork work;
  Player player;
};

TEST_F(LauncherAppTest, OpensCheckingWhileTheFirstCheckRunsThenShowsTheVerdict) {
  queue_check();
  LauncherApp app = start();
  // The first check is started by the constructor, before a frame has been drawn.
  EXPECT_EQ(work.tasks.size(), 1u);
  player.frame(app);
  EXPECT_EQ(player.last_heading_or_status(), "Checking for updates\u2026");

  work.run_next_task();
  EXPECT_EQ(work.repaints, 1);
  player.frame(app);
  ASSERT_TRUE(std::holds_alternative<Verdict>(app.state()));
  EXPECT_EQ(player.last_heading_or_status(), "UPDATE REQUIRED");
  // The verdict starts nothing by itself; an installation waits for the player's click.
  EXPECT_TRUE(work.tasks.empty());
}

TEST_F(LauncherAppTest, FailedCheckShowsTheChainAndTheVerifiedCopyAtTheDefaultLocations) {
  for (const std::optional<LaunchTarget>& copy : {std::optional<LaunchTarget>{}, std::optional(installed_copy)}) {
    work.default_copy = copy;
    queue_failed_check();
    LauncherApp app = start();
    work.run_next_task();
    player.frame(app);
    const Failed* failed = std::get_if<Failed>(&app.state());
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->message, "fetch manifest: timed out");
    EXPECT_EQ(failed->fallback, copy);
  }
}

// A self-update that failed after the window closed shows on the next window's failure
// screen, with the verified installed copy, instead of its first check; RETRY then checks.
TEST_F(LauncherAppTest, AnEarlierSelfUpdateFailureEndsTheFirstCheckOnceWithTheVerifiedCopy) {
  work.default_copy = installed_copy;
  work.earlier_failure = "Could not update the updater: verify staged updater platform signature: no";
  queue_check();
  LauncherApp app = start();
  // Already taken while the app is constructed, before its first task has run.
  EXPECT_EQ(work.earlier_failure_takes, 1);
  player.frame(app);
  EXPECT_EQ(player.last_heading_or_status(), "Checking for updates\u2026");
  work.run_next_task();
  player.frame(app);
  const Failed* failed = std::get_if<Failed>(&app.state());
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->message, "Could not update the updater: verify staged updater platform signature: no");
  EXPECT_EQ(failed->fallback, std::optional(installed_copy));
  // The result queued above is still there, so the first task reported the earlier failure without
  // calling the check operation. RETRY below uses it up.
  EXPECT_EQ(work.checks.size(), 1u) << "a check ran";

  player.frame(app, user_action::Retry{});
  work.run_next_task();
  player.frame(app);
  EXPECT_TRUE(std::holds_alternative<Verdict>(app.state()));
  EXPECT_EQ(work.earlier_failure_takes, 1);
}

TEST_F(LauncherAppTest, EventsQueuedBeforeAFrameAreAllAppliedInArrivalOrder) {
  for (const bool verdict_last : {true, false}) {
    if (verdict_last) queue_failed_check();
    queue_check();
    if (!verdict_last) queue_failed_check();
    LauncherApp app = start();
    // The check task sends twice before the window draws again.
    std::move_only_function<void()> check_task = std::move(work.tasks.front());
    // Taken from the queue by hand, because run_next_task would destroy the task after a single
    // run. Each run takes one result and sends one event.
    work.tasks.pop_front();
    check_task();
    check_task();
    player.frame(app);
    // The later event decides. If a frame applied one event only, the first round would still show
    // the failure, although the verdict came after it.
    EXPECT_EQ(std::holds_alternative<Verdict>(app.state()), verdict_last);
    EXPECT_EQ(std::holds_alternative<Failed>(app.state()), !verdict_last);
  }
}

TEST_F(LauncherAppTest, RetryStartsAFreshCheck) {
  queue_failed_check();
  queue_check();
  LauncherApp app = start();
  work.run_next_task();
  player.frame(app);
  player.frame(app, user_action::Retry{});
  // The click alone leaves the failure screen; the second check has not run yet.
  EXPECT_TRUE(std::holds_alternative<Checking>(app.state()));
  work.run_next_task();
  player.frame(app);
  EXPECT_TRUE(std::holds_alternative<Verdict>(app.state()));
}

TEST_F(LauncherAppTest, InstallationRunsOnItsTaskAndEndsComplete) {
  LauncherApp app = at_verdict();
  player.frame(app, user_action::InstallUpdate{});
  const Installing* installing = std::get_if<Installing>(&app.state());
  ASSERT_NE(installing, nullptr);
  EXPECT_EQ(installing->release, "2026.12");
  EXPECT_EQ(installing->install_dir, "/games/Vantorix");
  // The frame with the click has only queued the task, so the drawing is not held up by the
  // installation.
  EXPECT_TRUE(work.installed_releases.empty());

  work.run_next_task();
  EXPECT_EQ(work.installed_releases, std::vector<std::string>{"2026.12"});
  player.frame(app);
  const Complete* complete = std::get_if<Complete>(&app.state());
  ASSERT_NE(complete, nullptr);
  EXPECT_EQ(complete->release, "2026.12");
  EXPECT_EQ(complete->install_dir, "/games/Vantorix");
  EXPECT_EQ(complete->electron_tree, (ElectronTree{"bin/game.exe", std::string(64, 'c')}));
  // A successful installation takes its target from the check and has no need to look for an older
  // copy.
  EXPECT_TRUE(work.offline_lookups.empty());
}

TEST_F(LauncherAppTest, FailedInstallationLooksForTheInstalledCopyOfThatCheck) {
  work.install_outcome = fail(Error::message("disk full").context("activate staged installation"));
  LauncherApp app = at_verdict();
  player.frame(app, user_action::InstallUpdate{});
  work.run_next_task();
  player.frame(app);
  const Failed* failed = std::get_if<Failed>(&app.state());
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->message, "activate staged installation: disk full");
  EXPECT_EQ(failed->fallback, installed_copy);
  // Both paths come from the check that was being installed, not from the default locations, where
  // this test has no copy to offer.
  EXPECT_EQ(work.offline_lookups, (std::vector<std::pair<std::filesystem::path, std::filesystem::path>>{
                                      {"/games/Vantorix", "/state/install-receipt.json"}}));
}

TEST_F(LauncherAppTest, SelfUpdateHandsOverAndTheRestartScreenClosesTheWindow) {
  LauncherApp app = at_verdict(true);
  player.frame(app, user_action::UpdateUpdater{});
  const UpdatingUpdater* updating = std::get_if<UpdatingUpdater>(&app.state());
  ASSERT_NE(updating, nullptr);
  EXPECT_EQ(updating->version, "0.6.0-rc.1");
  EXPECT_EQ(updating->install_dir, "/games/Vantorix");

  work.run_next_task();
  // The task has sent its event, but the app learns of it in the next frame, which then shows the
  // restart screen and asks to close in one update.
  EXPECT_FALSE(app.close_requested());
  player.frame(app);
  EXPECT_TRUE(std::holds_alternative<Restarting>(app.state()));
  EXPECT_EQ(player.last_heading_or_status(), "Restarting the verified updater\u2026");
  EXPECT_TRUE(app.close_requested());
}

TEST_F(LauncherAppTest, FailedSelfUpdateOffersTheCheckedInstalledCopy) {
  work.self_update_error = "stage updater: timed out";
  LauncherApp app = at_verdict(true);
  player.frame(app, user_action::UpdateUpdater{});
  work.run_next_task();
  player.frame(app);
  const Failed* failed = std::get_if<Failed>(&app.state());
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->message, "stage updater: timed out");
  EXPECT_EQ(failed->fallback, installed_copy);
}

TEST_F(LauncherAppTest, SelfUpdateTaskReportsItsFailureWithTheInstalledCopy) {
  auto [tx, rx] = make_channel<WorkerEvent>();
  int repaints = 0;
  update_check::UpdateCheck check = sample_update_check();
  check.installed_copy = installed_copy;
  ProgressSink progress;
  // Calls the real task function instead of the fake one. The sample check has no updater update,
  // so it fails before any download and has sent its event by the time it returns.
  prepare_updater_self_update(std::move(check), progress, tx, [&] { ++repaints; });
  std::optional<WorkerEvent> event = rx.try_receive();
  ASSERT_TRUE(event.has_value());
  const SelfUpdateFinished& finished = std::get<SelfUpdateFinished>(*event);
  EXPECT_EQ(finished.error, "no updater update is prepared");
  EXPECT_EQ(finished.fallback, installed_copy);
  EXPECT_EQ(repaints, 1);
}

// What a busy screen shows of its task's progress is read from the very sink that task was
// handed, a fresh one for every task.
TEST_F(LauncherAppTest, EveryTaskWritesTheProgressItsScreenReads) {
  // The first check offers the updater update, the second, after RETRY, the installation, so four
  // tasks run: check, self-update, check, install.
  queue_check(true);
  queue_check();
  LauncherApp app = start();
  // Held, so that no sink's address is taken again by a later one.
  std::vector<std::shared_ptr<const void>> shown = {std::get<Checking>(app.state()).progress};
  work.run_next_task();
  player.frame(app);
  player.frame(app, user_action::UpdateUpdater{});
  shown.push_back(std::get<UpdatingUpdater>(app.state()).progress);
  // The failure keeps the window open and gives the screen from which RETRY starts the third task.
  work.self_update_error = "stage updater: timed out";
  work.run_next_task();
  player.frame(app);
  player.frame(app, user_action::Retry{});
  shown.push_back(std::get<Checking>(app.state()).progress);
  work.run_next_task();
  player.frame(app);
  player.frame(app, user_action::InstallUpdate{});
  shown.push_back(std::get<Installing>(app.state()).progress);
  work.run_next_task();
  std::vector<const void*> read;
  for (const std::shared_ptr<const void>& sink : shown) read.push_back(sink.get());
  EXPECT_EQ(work.progress_written, read);
  // A set drops equal addresses, so its size is 4 only if no two tasks shared a sink.
  EXPECT_EQ(std::set<const void*>(read.begin(), read.end()).size(), read.size());
}

TEST_F(LauncherAppTest, PlayStartsTheGameAndClosesTheWindow) {
  LauncherApp app = at_verdict();
  const LaunchTarget target{"/games/Vantorix", ElectronTree{"bin/game.exe", std::string(64, 'c')}};
  player.frame(app, user_action::Play{target});
  EXPECT_EQ(work.launches, std::vector<LaunchTarget>{target});
  EXPECT_TRUE(app.close_requested());
}

TEST_F(LauncherAppTest, FailedLaunchKeepsTheTargetOnTheFailureScreen) {
  work.launch_outcome = fail(Error::from_errno(ENOENT).context("launch Windows game"));
  LauncherApp app = at_verdict();
  const LaunchTarget target{"/games/Vantorix", std::nullopt};
  player.frame(app, user_action::Play{target});
  // The window has to stay open, or the player would never see why the game did not start.
  EXPECT_FALSE(app.close_requested());
  const Failed* failed = std::get_if<Failed>(&app.state());
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->message, "Could not start the game: launch Windows game: No such file or directory");
  EXPECT_EQ(failed->fallback, target);

  // The frame with the click was drawn before the launch failed, so the failure screen needs a
  // frame of its own.
  player.frame(app);
  EXPECT_EQ(player.frames.back().card.back().text, "PLAY VERIFIED INSTALLED COPY");
  EXPECT_EQ(player.frames.back().card.back().action, UserAction{user_action::Play{target}});
}

TEST_F(LauncherAppTest, ExitClosesTheWindowAlsoDuringAnInstallation) {
  {
    // The app is destroyed at the end of this block while its installation task is still queued,
    // so the task must not depend on the app when it runs below.
    LauncherApp app = at_verdict();
    player.frame(app, user_action::InstallUpdate{});
    player.frame(app, user_action::Exit{});
    EXPECT_TRUE(app.close_requested());
  }
  // The installation goes on to its end; its event finds no window and is dropped.
  work.run_next_task();
  EXPECT_EQ(work.installed_releases, std::vector<std::string>{"2026.12"});
}

TEST(EventChannel, SendsArriveInOrderAndASendWithoutReceiverIsRefused) {
  auto [tx, rx] = make_channel<int>();
  // A copy sends into the same channel, and send works on a const sender, as the self-update
  // operation needs with its const EventSender.
  const Sender<int> clone = tx;
  EXPECT_TRUE(tx.send(1));
  EXPECT_TRUE(clone.send(2));
  EXPECT_EQ(rx.try_receive(), 1);
  EXPECT_EQ(rx.try_receive(), 2);
  // An empty channel answers at once with nullopt instead of waiting, so a frame is not held up
  // when no event has come.
  EXPECT_EQ(rx.try_receive(), std::nullopt);
  { Receiver<int> gone = std::move(rx); }
  EXPECT_FALSE(clone.send(3));
}

}  // namespace
}  // namespace vantorix::frontends
