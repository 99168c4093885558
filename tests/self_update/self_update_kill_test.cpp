// The self-update helper killed with SIGKILL at each step that changes the updater root
// (strace stops it at the n-th call of each file-changing system call), then the next start.

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <iostream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "harness/child_process.hpp"
#include "harness/scratch_dir.hpp"
#include "harness/system_features.hpp"
#include "harness/test_system.hpp"
#include "harness/trace_order.hpp"
#include "harness/updater_sandbox.hpp"
#include "platform/executable_signature.hpp"
#include "platform/file_system.hpp"
#include "platform/whole_files.hpp"
#include "records/self_update_transaction.hpp"
#include "records/tree_digest.hpp"

namespace vantorix::self_update {
namespace {

namespace fs = std::filesystem;
using testing::file_bytes;

// The calls by which the helper changes the updater root, and its start of the new copy.
const std::vector<std::string> stopping_calls = {"mkdir", "chmod", "link", "rename", "unlink", "rmdir", "fsync", "clone,clone3"};

// Copies through descriptors that close on exec: a copy still open for writing in a child
// started meanwhile by another thread could not be executed.
void copy_executable(const fs::path& from, const fs::path& to) {
  platform::copy_file(from, to).value();
  platform::copy_permissions(from, to).value();
}

// One helper run in a LOCALAPPDATA of its own, so that runs can go side by side.
struct KillRun {
  fs::path local;
  fs::path root() const { return local / "VantorixUpdater"; }
  fs::path stable() const { return root() / "VantorixUpdater.exe"; }
  fs::path candidate() const { return root() / "self-updates" / "updater-Kill01" / "VantorixUpdater.exe"; }
  fs::path transaction() const { return candidate().parent_path() / "self-update-transaction.json"; }

  explicit KillRun(fs::path directory) : local(std::move(directory)) {
    fs::create_directories(candidate().parent_path());
    copy_executable(VANTORIX_UPDATER_EXECUTABLE, stable());
    copy_executable(VANTORIX_NEXT_UPDATER_EXECUTABLE, candidate());
    const SelfUpdateTransaction record{1, stable(), candidate(), hash_file(candidate()).value()};
    platform::write_file(transaction(), serialise_self_update_transaction(record).value()).value();
  }

  // Runs `program` with this run's LOCALAPPDATA and no display.
  testing::ChildOutcome run(std::vector<std::string> command) const {
    command.insert(command.begin(), {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "LOCALAPPDATA=" + local.string(),
                                     // LeakSanitizer cannot work under a tracer.
                                     "ASAN_OPTIONS=detect_leaks=0"});
    return testing::run_child("/usr/bin/env", command);
  }

  // Runs the helper to its end with strace writing the given calls, their descriptors' paths
  // shown, to `trace`.
  testing::ChildOutcome helper_traced(const std::string& calls, const fs::path& trace) const {
    return run({"strace", "-f", "-y", "-o", trace.string(), "-e", "trace=" + calls, candidate().string(),
                "--apply-updater-self-update", transaction().string()});
  }

  // True when the helper was killed at that call.
  bool helper_killed_at(const std::string& calls, int invocation) const {
    const testing::ChildOutcome outcome =
        run({"strace", "-o", "/dev/null", "-e", "trace=" + calls, "-e",
             "inject=" + calls + ":signal=KILL:when=" + std::to_string(invocation), candidate().string(),
             "--apply-updater-self-update", transaction().string()});
    return outcome.exit_status == -1;
  }

  std::vector<std::string> leftovers() const { return testing::updater_leftovers(root()); }

  std::string state(const std::string& old_bytes, const std::string& new_bytes) const {
    const std::string bytes = file_bytes(stable());
    std::set<std::string> kinds;
    for (const std::string& name : leftovers()) {
      kinds.insert(name.starts_with(".vantorix-updater-activate-") ? " +activation" : " +rollback");
    }
    std::string state = bytes == old_bytes ? "old" : bytes == new_bytes ? "new" : "other";
    for (const std::string& kind : kinds) state += kind;
    return state;
  }
};

struct Sweep {
  int kills = 0;
  std::set<std::string> states;
  std::vector<std::string> failures;
};

// Kills the helper at the 1st, 2nd, ... call of `calls` until it runs to its end.
Sweep sweep(const fs::path& scratch, const std::string& calls, const std::string& old_bytes,
            const std::string& new_bytes) {
  Sweep result;
  for (int invocation = 1; invocation <= 20; ++invocation) {
    const KillRun run(scratch / (calls + "-" + std::to_string(invocation)));
    if (!run.helper_killed_at(calls, invocation)) break;
    ++result.kills;
    const std::string killed_state = run.state(old_bytes, new_bytes);
    result.states.insert(killed_state);
    const std::string where = calls + " #" + std::to_string(invocation) + " (" + killed_state + "): ";
    if (!platform::verify_platform_signature(run.stable()).has_value() || killed_state.starts_with("other")) {
      result.failures.push_back(where + "no trusted stable updater after the kill");
    }
    // The next start: the stable copy's window start clears what the kill left.
    const std::string before = file_bytes(run.stable());
    const testing::ChildOutcome next = run.run({run.stable().string(), "--resume-updater-bootstrap"});
    if (next.standard_error.find("open launcher window") == std::string::npos) {
      result.failures.push_back(where + "the stable copy did not start: " + next.standard_error);
    }
    if (!testing::eventually([&] { return run.leftovers().empty(); }, std::chrono::seconds(10))) {
      result.failures.push_back(where + "leftovers after the next start: " + run.state(old_bytes, new_bytes));
    }
    if (file_bytes(run.stable()) != before) result.failures.push_back(where + "the next start changed the stable copy");
  }
  return result;
}

TEST(SelfUpdateKill, EveryKillLeavesATrustedStableUpdaterAndTheNextStartRecovers) {
  if (testing::running_wine_version()) GTEST_SKIP() << testing::kills_made_from_outside;
  TempDir scratch = testing::make_scratch_dir();
  const std::string old_bytes = file_bytes(VANTORIX_UPDATER_EXECUTABLE);
  const std::string new_bytes = file_bytes(VANTORIX_NEXT_UPDATER_EXECUTABLE);
  std::vector<std::future<Sweep>> sweeps;
  for (const std::string& calls : stopping_calls) {
    sweeps.push_back(std::async(std::launch::async, sweep, scratch.path(), calls, old_bytes, new_bytes));
  }
  int kills = 0;
  std::set<std::string> states;
  std::string per_call;
  for (std::size_t index = 0; index < sweeps.size(); ++index) {
    const Sweep result = sweeps[index].get();
    kills += result.kills;
    per_call += " " + stopping_calls[index] + " " + std::to_string(result.kills);
    states.insert(result.states.begin(), result.states.end());
    for (const std::string& failure : result.failures) ADD_FAILURE() << failure;
  }
  std::string seen;
  for (const std::string& state : states) seen += " [" + state + "]";
  std::cout << "helper killed " << kills << " times (" << per_call.substr(1) << "); states seen:" << seen << "\n";
  RecordProperty("kills", kills);
  RecordProperty("states", seen);
  // The sweep reached the activation: the new copy in place with the old one beside it.
  EXPECT_GE(kills, 7);
  EXPECT_TRUE(states.contains("old +activation")) << seen;
  EXPECT_TRUE(states.contains("new +rollback")) << seen;
}

// The new copy's bytes reach the disk before the rename that makes it the stable copy, and
// that rename before the helper goes on.
TEST(SelfUpdateKill, TheNewCopyIsFlushedBeforeItsActivationAndTheRootAfter) {
  if (testing::running_wine_version()) GTEST_SKIP() << testing::no_directory_flush;
  TempDir scratch = testing::make_scratch_dir();
  const KillRun run(scratch.path() / "traced");
  const fs::path trace = scratch.path() / "trace";
  const testing::ChildOutcome outcome = run.helper_traced("fsync,fdatasync,rename,renameat,renameat2", trace);
  ASSERT_EQ(file_bytes(run.stable()), file_bytes(VANTORIX_NEXT_UPDATER_EXECUTABLE)) << outcome.standard_error;

  const std::string root = run.root().string();
  const std::string staged = root + "/\\.vantorix-updater-activate-[^/]+/VantorixUpdater\\.exe";
  const std::vector<std::regex> expected_order = {
      std::regex("fsync\\([0-9]+<" + staged + ">\\) = 0"),
      std::regex("rename\\(\"" + staged + "\", \"" + run.stable().string() + "\"\\) = 0"),
      std::regex("fsync\\([0-9]+<" + root + ">\\) = 0"),
  };
  const std::string lines = platform::read_file(trace).value();
  EXPECT_EQ(testing::matched_in_order(lines, expected_order), expected_order.size()) << lines;
}

}  // namespace
}  // namespace vantorix::self_update
