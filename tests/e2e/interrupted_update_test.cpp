// Installations cut by a real SIGKILL at each step that changes the disk, then the runs that
// follow: the game directory always holds the old or the new tree, and the next runs put
// everything right.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "e2e/release_fixture.hpp"
#include "harness/system_features.hpp"
#include "harness/test_system.hpp"
#include "harness/trace_order.hpp"
#include "harness/tree_listing.hpp"
#include "platform/file_system.hpp"
#include "platform/whole_files.hpp"
#include "records/tree_digest.hpp"
#include "update_check/update_check.hpp"

namespace vantorix::testing {
namespace {

const std::string recovered = "Recovered an interrupted update: ";
const std::string offline_failure = "Vantorix updater failed:\nno trusted release manifest was available:";

class InterruptedUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    // LeakSanitizer refuses to run under ptrace.
    environment_.set("ASAN_OPTIONS", "detect_leaks=0");
    release.publish({"r1", 1}, sample_game("one"));
    ASSERT_EQ(release.run_updater({"--no-launch"}).exit_status, 0);
    old_tree = list_tree(release.install_dir);
    new_tree = old_tree;
    new_tree["data/version.txt"] = as_listed("0644 two");
    release.publish({"r2", 2}, sample_game("two"));
  }

  // The game directory holds one of the two trees, whole.
  bool holds_old_or_new_tree() const {
    if (!std::filesystem::is_directory(release.install_dir)) return false;
    const auto tree = list_tree(release.install_dir);
    return tree == old_tree || tree == new_tree;
  }

  // A normal run completes the update: the new tree, a receipt that describes it, nothing else.
  void expect_normal_run_completes(const std::string& label) const {
    const auto normal = release.run_updater({"--no-launch"});
    EXPECT_EQ(normal.exit_status, 0) << label << ": " << normal.standard_error;
    EXPECT_EQ(list_tree(release.install_dir), new_tree) << label;
    const std::optional<InstallReceipt> receipt = release.receipt();
    ASSERT_TRUE(receipt.has_value()) << label;
    EXPECT_EQ(receipt->release, "r2") << label;
    EXPECT_EQ(receipt->installed_tree_sha256, hash_tree(release.install_dir).value()) << label;
    EXPECT_EQ(release.leftovers(), std::vector<std::string>{}) << label;
  }

  // What an offline start finds after the recovery: a tree its receipt describes, which the
  // window's offline lookup offers to play, the old one with the old receipt or the new with the new.
  void expect_verified_copy_offline(const std::string& label) const {
    const std::optional<InstallReceipt> receipt = release.receipt();
    ASSERT_TRUE(receipt.has_value()) << label;
    EXPECT_EQ(list_tree(release.install_dir), receipt->release == "r1" ? old_tree : new_tree) << label;
    EXPECT_TRUE(update_check::find_installed_copy_offline(release.install_dir, release.state_dir / "install-receipt.json")
                    .has_value())
        << label;
  }

  // What a kill left: the game's version, the receipt's release, whether a backup is there and
  // whether the recovery had moved a tree aside.
  std::string killed_state() const {
    std::string state = std::filesystem::is_directory(release.install_dir)
                            ? list_tree(release.install_dir).at("data/version.txt").substr(5)
                            : std::string("no game");
    const std::optional<InstallReceipt> receipt = release.receipt();
    state += ", receipt " + (receipt.has_value() ? receipt->release : std::string("none"));
    const std::vector<std::string> leftovers = release.leftovers();
    const auto any = [&](const auto& is) { return std::any_of(leftovers.begin(), leftovers.end(), is); };
    if (any([](const std::string& name) { return name.find(".update-backup-") != std::string::npos; })) {
      state += ", backup";
    }
    // The recovery moves a tree its receipt does not describe into a staging directory.
    if (any([&](const std::string& name) {
          return name.starts_with("games/.vantorix-update-") &&
                 std::filesystem::exists(release.install_parent / name.substr(6) / "replaced");
        })) {
      state += ", moved aside";
    }
    return state;
  }

  // Back to the old release, installed with its receipt, and the new one published.
  void install_old_release(const std::string& label) {
    ASSERT_TRUE(platform::remove_all(release.install_dir).has_value());
    ASSERT_TRUE(std::filesystem::exists(release.install_parent));
    release.publish({"r1", 1}, sample_game("one"));
    ASSERT_TRUE(platform::remove_all(release.state_dir / "install-receipt.json").has_value());
    ASSERT_EQ(release.run_updater({"--no-launch"}).exit_status, 0) << label;
    ASSERT_EQ(list_tree(release.install_dir), old_tree) << label;
    release.publish({"r2", 2}, sample_game("two"));
  }

  struct Sweep {
    long kills = 0;
    std::string per_call;
    std::set<std::string> states;  // what the kills left, as killed_state() gives them

    std::string summary() const {
      std::string text = std::to_string(kills) + " times (" + per_call.substr(per_call.empty() ? 0 : 1) +
                         "); states seen:";
      for (const std::string& state : states) text += " [" + state + "]";
      return text;
    }
  };

  // Kills a run at each call of `calls` in its turn, each after `prepare`, then starts the
  // updater offline and expects a verified copy. strace counts each thread's calls apart, so
  // the kill at the n-th call strikes the first thread to make its n-th; the kills of a call go
  // on until a run makes fewer and completes.
  Sweep kill_at_every_call(const std::vector<std::string>& calls,
                           const std::function<void(const std::string&)>& prepare) const {
    std::string call_list;
    for (const std::string& call : calls) call_list += (call_list.empty() ? "" : ",") + call;
    Sweep sweep;
    for (const std::string& call : calls) {
      long kills_of_call = 0;
      for (long when = 1; when <= 1000; ++when) {
        const std::string label = call + " " + std::to_string(when);
        prepare(label);
        const auto killed = release.run_updater_traced(
            {"-f", "-o", "/dev/null", "-e", "trace=" + call_list, "-e",
             "inject=" + call + ":when=" + std::to_string(when) + ":signal=KILL"},
            {"--no-launch"});
        if (killed.exit_status == 0) break;
        EXPECT_EQ(killed.exit_status, -1) << label << ": " << killed.standard_error;
        ++kills_of_call;
        sweep.states.insert(killed_state());
        const auto offline = release.run_updater_offline({"--no-launch"});
        EXPECT_EQ(offline.exit_status, 1) << label;
        EXPECT_NE(offline.standard_error.find(offline_failure), std::string::npos) << label << ": " << offline.standard_error;
        EXPECT_EQ(release.leftovers(), std::vector<std::string>{}) << label;
        expect_verified_copy_offline(label);
      }
      // A call the run never makes would leave this part of the sweep empty.
      EXPECT_GT(kills_of_call, 0) << call;
      sweep.kills += kills_of_call;
      sweep.per_call += " " + call + " " + std::to_string(kills_of_call);
    }
    return sweep;
  }

  ReleaseFixture release;
  std::map<std::string, std::string> old_tree;
  std::map<std::string, std::string> new_tree;

 private:
  EnvironmentOverride environment_;
};

// strace kills on entry to the chosen call, so the call itself never happens. The main thread
// makes the calls below in this order: the staged tree's flush, the swap's two renames and the
// flush of their directory, the receipt's flush and rename, the backup's removal, the staging
// directory's removal.
TEST_F(InterruptedUpdate, KillAtEachStepThenOfflineThenNormalRun) {
  if (testing::running_wine_version()) GTEST_SKIP() << testing::kills_made_from_outside;
  // Each file and directory of the old tree is one unlinkat of the backup's removal.
  const std::string first_staging_removal = std::to_string(old_tree.size() + 1);
  struct KillPoint {
    const char* step;
    std::string injection;
    // What the kill leaves, which shows that it struck where it was meant to.
    const char* game_version;  // "" for no game directory
    const char* receipt_release;
  };
  const std::vector<KillPoint> points = {
      {"flushing the staged tree", "syncfs:when=1", "0644 one", "r1"},
      {"moving the old tree aside", "rename:when=1", "0644 one", "r1"},
      {"moving the new tree into place", "rename:when=2", "", "r1"},
      {"flushing the swapped directory", "fsync:when=1", "0644 two", "r1"},
      {"flushing the receipt", "fsync:when=2", "0644 two", "r1"},
      {"renaming the receipt into place", "rename:when=3", "0644 two", "r1"},
      {"removing the backup", "unlinkat:when=1", "0644 two", "r2"},
      {"removing the staging directory", "unlinkat:when=" + first_staging_removal, "0644 two", "r2"},
  };
  for (const KillPoint& point : points) {
    install_old_release(point.step);

    const auto killed = release.run_updater_traced(
        {"-f", "-o", "/dev/null", "-e", "trace=rename,unlinkat,fsync,syncfs", "-e", "inject=" + point.injection + ":signal=KILL"},
        {"--no-launch"});
    EXPECT_EQ(killed.exit_status, -1) << point.step << ": " << killed.standard_output << killed.standard_error;
    EXPECT_NE(release.leftovers(), std::vector<std::string>{}) << point.step;
    const bool game_present = std::filesystem::exists(release.install_dir);
    EXPECT_EQ(game_present ? list_tree(release.install_dir).at("data/version.txt") : "", point.game_version)
        << point.step;
    EXPECT_EQ(release.receipt()->release, point.receipt_release) << point.step;

    const auto offline = release.run_updater_offline({"--no-launch"});
    EXPECT_EQ(offline.exit_status, 1) << point.step;
    EXPECT_TRUE(offline.standard_error.starts_with(recovered)) << point.step << ": " << offline.standard_error;
    EXPECT_NE(offline.standard_error.find("\n" + offline_failure), std::string::npos) << offline.standard_error;
    EXPECT_TRUE(holds_old_or_new_tree()) << point.step;
    EXPECT_EQ(release.leftovers(), std::vector<std::string>{}) << point.step;
    expect_verified_copy_offline(point.step);

    expect_normal_run_completes(point.step);
  }
}

// After every kill in a sweep of this call list (openat included, for the files it creates,
// though most of its calls only read), the offline start finds a tree that its receipt describes.
TEST_F(InterruptedUpdate, KillAtEveryChangingCallLeavesAVerifiedCopyOffline) {
  if (testing::running_wine_version()) GTEST_SKIP() << testing::kills_made_from_outside;
  const Sweep sweep = kill_at_every_call({"mkdir", "openat", "write", "rename", "unlink", "unlinkat", "rmdir", "fsync", "syncfs"},
                                         [&](const std::string& label) { install_old_release(label); });
  std::cout << "installation killed " << sweep.summary() << "\n";
  // The sweep reached the states that need the recovery: each tree beside the other, with
  // either receipt.
  EXPECT_TRUE(sweep.states.contains("two, receipt r1, backup")) << sweep.summary();
  EXPECT_TRUE(sweep.states.contains("two, receipt r2, backup")) << sweep.summary();
  EXPECT_TRUE(sweep.states.contains("no game, receipt r1, backup")) << sweep.summary();
  expect_normal_run_completes("after the last kill");
}

// The recovery of a run cut before its receipt commit, itself killed at each of its steps (and
// the installation that follows it): the next offline start still finds a verified copy.
TEST_F(InterruptedUpdate, KillDuringTheRecoveryLeavesAVerifiedCopyOffline) {
  if (testing::running_wine_version()) GTEST_SKIP() << testing::kills_made_from_outside;
  const auto cut_before_the_receipt = [&](const std::string& label) {
    install_old_release(label);
    const auto killed = release.run_updater_traced(
        {"-f", "-o", "/dev/null", "-e", "trace=fsync", "-e", "inject=fsync:when=2:signal=KILL"}, {"--no-launch"});
    ASSERT_EQ(killed.exit_status, -1) << label << ": " << killed.standard_error;
    ASSERT_EQ(killed_state(), "two, receipt r1, backup") << label;
  };
  const Sweep sweep = kill_at_every_call({"mkdir", "rename", "unlinkat"}, cut_before_the_receipt);
  std::cout << "recovery killed " << sweep.summary() << "\n";
  // The kills struck between the recovery's two renames and while it removed the tree it moved aside.
  EXPECT_TRUE(sweep.states.contains("no game, receipt r1, backup, moved aside")) << sweep.summary();
  EXPECT_TRUE(sweep.states.contains("one, receipt r1, moved aside")) << sweep.summary();
  expect_normal_run_completes("after the last kill");
}

// Once the receipt describes the new tree, a previous tree that cannot be removed is only a
// leftover: the installation succeeds and the next run removes it.
TEST_F(InterruptedUpdate, BackupThatCannotBeRemovedAfterTheReceiptIsALeftoverNotAFailure) {
  if (testing::running_wine_version()) GTEST_SKIP() << "the failed removal comes from strace, which does not trace under Wine";
  const auto installed = release.run_updater_traced(
      {"-f", "-o", "/dev/null", "-e", "trace=unlinkat", "-e", "inject=unlinkat:error=EACCES:when=1"}, {"--no-launch"});
  EXPECT_EQ(installed.exit_status, 0) << installed.standard_error;
  EXPECT_EQ(killed_state(), "two, receipt r2, backup");
  expect_verified_copy_offline("after the failed removal");

  const auto next = release.run_updater({"--no-launch"});
  EXPECT_EQ(next.exit_status, 0) << next.standard_error;
  EXPECT_TRUE(next.standard_error.starts_with(recovered + "removed 1 leftover path\n")) << next.standard_error;
  EXPECT_EQ(release.leftovers(), std::vector<std::string>{});
  expect_verified_copy_offline("after the next run");
}

TEST_F(InterruptedUpdate, BackupOfAnotherProcessIsRestoredOfflineAndCheckOnlyTouchesNothing) {
  const std::filesystem::path backup = release.install_parent / ".Vantorix.update-backup-4000001";
  const std::filesystem::path staging = release.install_parent / ".vantorix-update-Qx7Zk2";
  ASSERT_TRUE(platform::rename_replace(release.install_dir, backup).has_value());
  ASSERT_TRUE(platform::create_directories(staging / "extracted").has_value());
  ASSERT_TRUE(platform::write_file(release.state_dir / "install-receipt.json.tmp-4000001", "{").has_value());

  const auto parent_before = platform::list_directory(release.install_parent).value();
  const ReleaseFixture::Snapshot before = release.snapshot();
  const auto check_only = release.run_updater({"--check-only"});
  EXPECT_EQ(check_only.exit_status, 0) << check_only.standard_error;
  EXPECT_EQ(check_only.standard_error, "");
  EXPECT_EQ(platform::list_directory(release.install_parent).value(), parent_before);
  EXPECT_EQ(release.snapshot(), before);
  EXPECT_EQ(release.leftovers().size(), 3u);

  const auto offline = release.run_updater_offline({"--no-launch"});
  EXPECT_EQ(offline.exit_status, 1);
  EXPECT_EQ(offline.standard_output, "Checking for Vantorix updates...\n");
  EXPECT_TRUE(offline.standard_error.starts_with(recovered + "restored " + release.install_dir.string() + " from " +
                                                 backup.string() + ", removed 2 leftover paths\n" + offline_failure))
      << offline.standard_error;
  EXPECT_EQ(list_tree(release.install_dir), old_tree);
  EXPECT_EQ(release.leftovers(), std::vector<std::string>{});

  expect_normal_run_completes("after the restore");
}

// The lines of a trace that match `pattern`, by their position in it.
std::vector<std::size_t> matching_lines(const std::vector<std::string>& lines, const std::regex& pattern) {
  std::vector<std::size_t> found;
  for (std::size_t index = 0; index < lines.size(); ++index) {
    if (std::regex_search(lines[index], pattern)) found.push_back(index);
  }
  return found;
}

// The lines where the calls that `started` matches returned 0: the call's own line, or,
// when another thread's call cut it in two, the line where it resumed.
std::vector<std::size_t> successful_calls(const std::vector<std::string>& lines, const std::regex& started,
                                          std::string_view call) {
  static const std::regex succeeded("\\) += 0$");
  std::vector<std::size_t> found;
  for (const std::size_t index : matching_lines(lines, started)) {
    const std::string& line = lines[index];
    if (std::regex_search(line, succeeded)) {
      found.push_back(index);
      continue;
    }
    if (!line.ends_with("<unfinished ...>")) continue;
    const std::string thread = line.substr(0, line.find(' ') + 1);
    const std::string resumed = "<... " + std::string(call) + " resumed>";
    for (std::size_t later = index + 1; later < lines.size(); ++later) {
      if (!lines[later].starts_with(thread) || lines[later].find(resumed) == std::string::npos) continue;
      if (std::regex_search(lines[later], succeeded)) found.push_back(later);
      break;
    }
  }
  return found;
}

// The extracted files reach the disk after the last of their writes and before the swap, and
// the swap's renames before the receipt is written. The flush's descriptor is opened before
// the first write, so that it hears of every failed write-back of the tree.
TEST_F(InterruptedUpdate, StagedTreeIsFlushedBeforeTheSwapAndItsDirectoryAfter) {
  if (testing::running_wine_version()) GTEST_SKIP() << testing::no_directory_flush;
  const std::filesystem::path trace = release.scratch.path() / "trace";
  const auto run = release.run_updater_traced(
      {"-f", "-y", "-o", trace.string(), "-e",
       "trace=openat,write,fsync,fdatasync,syncfs,rename,renameat,renameat2"},
      {"--no-launch"});
  ASSERT_EQ(run.exit_status, 0) << run.standard_error;
  std::vector<std::string> lines;
  std::istringstream text(platform::read_file(trace).value());
  for (std::string line; std::getline(text, line);) lines.push_back(line);

  const std::string parent = release.install_parent.string();
  const std::string staging = parent + "/\\.vantorix-update-[^/>\"]+";
  const std::string payload = staging + "/extracted/[^/>\"]+";
  const auto writes = matching_lines(lines, std::regex("write\\([0-9]+<" + payload + "/"));
  const auto tree_flushes = successful_calls(lines, std::regex("syncfs\\([0-9]+<" + staging + ">"), "syncfs");
  const auto swaps = matching_lines(
      lines, std::regex("rename\\(\"" + payload + "\", \"" + release.install_dir.string() + "\"\\) = 0"));
  const auto parent_flushes = matching_lines(lines, std::regex("fsync\\([0-9]+<" + parent + ">\\) = 0"));
  const auto receipt_writes = matching_lines(lines, std::regex("write\\([0-9]+<" + release.state_dir.string() +
                                                               "/install-receipt.json.tmp-[0-9]+>"));
  ASSERT_FALSE(writes.empty()) << platform::read_file(trace).value();
  ASSERT_EQ(tree_flushes.size(), 1u) << platform::read_file(trace).value();
  ASSERT_EQ(swaps.size(), 1u);
  ASSERT_EQ(parent_flushes.size(), 1u);
  ASSERT_FALSE(receipt_writes.empty());
  EXPECT_LT(writes.back(), tree_flushes.front());
  std::smatch flushed;
  const std::regex flush_call("syncfs\\(([0-9]+)<(" + staging + ")>");
  ASSERT_TRUE(std::regex_search(lines[matching_lines(lines, flush_call).front()], flushed, flush_call));
  const auto flush_opens = matching_lines(lines, std::regex("= " + flushed.str(1) + "<" + flushed.str(2) + ">$"));
  std::size_t opened = lines.size();  // the descriptor's last opening before the flush
  for (const std::size_t index : flush_opens) {
    if (index < tree_flushes.front()) opened = index;
  }
  EXPECT_LT(opened, writes.front()) << platform::read_file(trace).value();
  EXPECT_LT(tree_flushes.front(), swaps.front());
  EXPECT_LT(swaps.front(), parent_flushes.front());
  EXPECT_LT(parent_flushes.front(), receipt_writes.front());
}

// The receipt's bytes reach the disk before its rename, and the rename before the run ends.
TEST_F(InterruptedUpdate, ReceiptIsFlushedBeforeItsRenameAndItsDirectoryAfter) {
  if (testing::running_wine_version()) GTEST_SKIP() << testing::no_directory_flush;
  const std::filesystem::path trace = release.scratch.path() / "trace";
  const auto run = release.run_updater_traced(
      {"-f", "-y", "-o", trace.string(), "-e", "trace=fsync,fdatasync,rename,renameat,renameat2"}, {"--no-launch"});
  ASSERT_EQ(run.exit_status, 0) << run.standard_error;
  const std::string state = release.state_dir.string();
  const std::string temporary = state + "/install-receipt.json.tmp-[0-9]+";
  const std::vector<std::regex> expected_order = {
      std::regex("fsync\\([0-9]+<" + temporary + ">\\) = 0"),
      std::regex("rename\\(\"" + temporary + "\", \"" + state + "/install-receipt.json\"\\) = 0"),
      std::regex("fsync\\([0-9]+<" + state + ">\\) = 0"),
  };
  const std::string lines = platform::read_file(trace).value();
  EXPECT_EQ(testing::matched_in_order(lines, expected_order), expected_order.size()) << lines;
}

}  // namespace
}  // namespace vantorix::testing
