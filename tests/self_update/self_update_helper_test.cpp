// The self-update helper mode of the real, signed updater executables, in a LOCALAPPDATA of
// their own: the candidate is the signed 0.6.1 build, the stable copy the 0.6.0 build.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <string>

#include "harness/child_process.hpp"
#include "harness/system_features.hpp"
#include "harness/test_publisher.hpp"
#include "harness/updater_sandbox.hpp"
#include "platform/whole_files.hpp"
#include "records/self_update_transaction.hpp"
#include "records/tree_digest.hpp"
#include "self_update/self_update_failure_record.hpp"

namespace vantorix::self_update {
namespace {

namespace fs = std::filesystem;
using testing::eventually;
using testing::file_bytes;

// A failing run prints this line, then the error chain and a newline. The tests compare the text
// exactly, so a change of wording in the program has to be made here too.
const std::string failed = "Vantorix updater failed:\n";

// Each test starts with the old build at the stable path and the new build as a staged candidate,
// with a matching transaction beside it. The members below are initialised in the order of their
// declaration, each path built from the one before, and the constructor body relies on all of them
// being set.
class SelfUpdateHelper : public ::testing::Test {
 protected:
  SelfUpdateHelper() {
    sandbox.copy_executable(VANTORIX_UPDATER_EXECUTABLE, sandbox.stable());
    reset_candidate();
  }

  // The copy comes first: the transaction holds the digest of the candidate as it lies on disk, so
  // writing it earlier would record the digest of the file being replaced. The stable copy is not
  // touched.
  void reset_candidate() {
    sandbox.copy_executable(VANTORIX_NEXT_UPDATER_EXECUTABLE, candidate);
    write_transaction(valid_transaction());
  }
  // Hashes the candidate at the moment of the call. Called after a change to the candidate it
  // gives a record that matches; a record written before the change keeps the old digest, which is
  // how the cases below tell a changed file from an unsigned one.
  SelfUpdateTransaction valid_transaction() const {
    return {1, sandbox.stable(), candidate, hash_file(candidate).value()};
  }
  void write_transaction(const SelfUpdateTransaction& transaction) const {
    platform::write_file(transaction_path, serialise_self_update_transaction(transaction).value()).value();
  }
  // The program and the transaction are separate arguments, so a case can start the helper from a
  // copy other than the one its transaction names.
  testing::ChildOutcome run_helper(const fs::path& program, const fs::path& transaction) const {
    return testing::run_child(program, {"--apply-updater-self-update", transaction.string()});
  }

  // Has to stay the first member, as the paths below are computed from it.
  testing::UpdaterSandbox sandbox;
  const fs::path candidate_dir = sandbox.staging_root() / "updater-Test01";
  const fs::path candidate = candidate_dir / "VantorixUpdater.exe";
  const fs::path transaction_path = candidate_dir / "self-update-transaction.json";
  // Both byte strings are read from the build's own executables, not from the sandbox, so they
  // stay a fixed reference whatever a helper run does to the copies.
  const std::string old_bytes = file_bytes(VANTORIX_UPDATER_EXECUTABLE);
  const std::string new_bytes = file_bytes(VANTORIX_NEXT_UPDATER_EXECUTABLE);
};

// The whole successful path: the helper runs from the candidate, puts its bytes at the stable
// path, starts that copy and exits with 0, leaving its own directory alone.
TEST_F(SelfUpdateHelper, ReplacesTheStableCopyAndStartsIt) {
  // An additional key is read past.
  std::string text = serialise_self_update_transaction(valid_transaction()).value();
  // The key goes in front of the last two characters, so the closing brace still follows it, and
  // the leading comma joins it to the last key of the record.
  text.insert(text.size() - 2, ",\n  \"written_by\": \"0.6.0\"");
  platform::write_file(transaction_path, text).value();
  // The helper's exit status cannot show that the new stable copy ran. This stale entry can: a
  // starting updater clears it away.
  const fs::path marker = sandbox.plant_stale_staging_entry();

  const testing::ChildOutcome run = run_helper(candidate, transaction_path);
  EXPECT_EQ(run.exit_status, 0) << run.standard_error;
  EXPECT_EQ(run.standard_error, "");
  // Compared inside EXPECT_TRUE, so a mismatch does not print two whole executables.
  EXPECT_TRUE(file_bytes(sandbox.stable()) == new_bytes);
  EXPECT_TRUE(sandbox.leftovers().empty());
  EXPECT_TRUE(fs::exists(candidate)) << "the candidate directory stays for the 24-hour cleanup";
  EXPECT_TRUE(fs::exists(transaction_path));
  // The new copy runs on its own after the helper has ended, so the marker may go a little later
  // and has to be polled for.
  EXPECT_TRUE(eventually([&] { return !fs::exists(marker); })) << "the new stable copy did not start";
}

// Each case spoils one thing and expects the error of exactly that check. The helper has to end
// with 1, report the same chain on standard error and in the failure record, and leave the stable
// copy and the updater root as they were.
TEST_F(SelfUpdateHelper, RefusesEveryTransactionItCannotProveAndLeavesTheStableCopy) {
  const fs::path outside = sandbox.scratch.path() / "outside";
  fs::create_directories(outside);
  const bool links = testing::links_can_be_made();
  // Made once, before the loop: resetting the candidate does not touch this link, so it is still
  // there when its case comes up.
  if (links) fs::create_directory_symlink(outside, sandbox.staging_root() / "updater-Link01");
  struct Case {
    const char* name;
    // Runs inside the loop, right before the helper, so it works on the state the previous round
    // has reset.
    std::function<fs::path()> prepare;  // the transaction path to hand over
    std::string error;
    fs::path program = {};              // the candidate unless given
    bool needs_link = false;
  };
  const std::vector<Case> cases = {
      {"candidate changed after the transaction was written",
       [&] {
         std::string bytes = file_bytes(candidate);
         // Flips the lowest bit of one byte, for instance 0x4c to 0x4d. The size stays the same
         // and the transaction is not rewritten, so the recorded digest no longer fits the file.
         bytes[bytes.size() / 3] ^= 1;
         platform::write_file(candidate, bytes).value();
         return transaction_path;
       },
       "staged updater changed before activation"},
      {"unsigned candidate",
       [&] {
         testing::copy_without_signature(VANTORIX_NEXT_UPDATER_EXECUTABLE, candidate);
         // Rewritten so that the digest fits the unsigned file. With the old record the run would
         // show a changed candidate and prove nothing about the signature.
         write_transaction(valid_transaction());
         return transaction_path;
       },
       "verify staged updater platform signature: Windows updater signature is not trusted"},
      {"target differs in letter case",
       [&] {
         SelfUpdateTransaction transaction = valid_transaction();
         // Only the directory's letter case differs from the stable path. It is refused even where
         // the file system would take both spellings for the same file.
         transaction.target_root = sandbox.local_app_data() / "vantorixupdater" / "VantorixUpdater.exe";
         write_transaction(transaction);
         return transaction_path;
       },
       "self-update target is not the stable updater location"},
      {"transaction outside the staging root",
       [&] {
         fs::copy_file(transaction_path, outside / "self-update-transaction.json");
         return outside / "self-update-transaction.json";
       },
       "self-update transaction escaped the updater staging directory"},
      {"transaction reached through a link out of the staging root",
       [&] {
         // The case before has left its copy under this name, and copy_file throws on an existing
         // file unless told to overwrite it.
         fs::copy_file(transaction_path, outside / "self-update-transaction.json", fs::copy_options::overwrite_existing);
         // As spelled, this path lies under the staging root; only once the link is followed does
         // it lead outside. A check of the text alone would let it pass.
         return sandbox.staging_root() / "updater-Link01" / "self-update-transaction.json";
       },
       "self-update transaction escaped the updater staging directory", {}, true},
      {"relative transaction path", [&] { return fs::path("self-updates/updater-Test01/self-update-transaction.json"); },
       "self-update transaction path must be absolute"},
      {"schema 2",
       [&] {
         SelfUpdateTransaction transaction = valid_transaction();
         transaction.schema_version = 2;
         write_transaction(transaction);
         return transaction_path;
       },
       "unsupported updater self-update transaction"},
      {"candidate outside the staging root",
       [&] {
         SelfUpdateTransaction transaction = valid_transaction();
         // The stable copy lies in the updater root but not under its staging directory, so being
         // one of the updater's own files is not enough for a candidate.
         transaction.candidate_root = sandbox.stable();
         write_transaction(transaction);
         return transaction_path;
       },
       "candidate updater escaped the updater staging directory"},
      {"missing transaction", [&] { return candidate_dir / "missing.json"; },
       "resolve self-update transaction path " + fs::path(candidate_dir / "missing.json").make_preferred().string() +
           ": " + testing::missing_file_text(candidate_dir / "missing.json")},
      {"a helper started from another copy", [&] { return transaction_path; },
       "self-update helper is not running from the staged candidate", sandbox.stable()},
  };
  for (const Case& c : cases) {
    // Only the case that needs the link is left out, with a note in the output; the others still
    // run where links cannot be made.
    if (c.needs_link && !links) {
      std::cout << "skipped case \"" << c.name << "\": " << testing::no_links << "\n";
      continue;
    }
    const fs::path transaction = c.prepare();
    const testing::ChildOutcome run = run_helper(c.program.empty() ? candidate : c.program, transaction);
    EXPECT_EQ(run.exit_status, 1) << c.name;
    EXPECT_EQ(run.standard_error, failed + c.error + "\n") << c.name;
    EXPECT_TRUE(file_bytes(sandbox.stable()) == old_bytes) << c.name;
    // The output went nowhere; the record keeps the same chain for the next start.
    EXPECT_EQ(take_self_update_failure(), "Could not update the updater: " + c.error) << c.name;
    EXPECT_TRUE(sandbox.leftovers().empty()) << c.name;
    // Undoes what the case did to the candidate and its transaction. The stable copy needs no
    // reset, as it was just checked to be unchanged.
    reset_candidate();
  }
}

// A helper started by the window has no output to show: the next start, here a console run
// whose check itself fails, says once what went wrong.
TEST_F(SelfUpdateHelper, AFailureOfTheDetachedHelperIsShownOnceByTheNextStart) {
  // An unsigned candidate with a fitting digest gets as far as the signature check and fails
  // there, which leaves the record that the next start has to show.
  testing::copy_without_signature(VANTORIX_NEXT_UPDATER_EXECUTABLE, candidate);
  write_transaction(valid_transaction());
  ASSERT_EQ(run_helper(candidate, transaction_path).exit_status, 1);

  // Nothing is expected to listen on port 1, so the check itself fails in both runs. Both
  // therefore end with 1, and only the start of their output tells whether a record was shown.
  const std::vector<std::string> console = {"--check-only", "--manifest-url", "https://localhost:1/downloads/latest.json",
                                            "--signature-url", "https://localhost:1/downloads/latest.json.sig"};
  const testing::ChildOutcome first = testing::run_child(sandbox.stable(), console);
  EXPECT_EQ(first.exit_status, 1);
  // The record comes before the run's own failure. Only the beginning is compared, as the
  // connection error after it is not fixed here.
  EXPECT_TRUE(first.standard_error.starts_with(
      "Could not update the updater: verify staged updater platform signature: Windows updater signature is not "
      "trusted\n" + failed))
      << first.standard_error;
  const testing::ChildOutcome second = testing::run_child(sandbox.stable(), console);
  EXPECT_EQ(second.exit_status, 1);
  // The output now begins with the run's own failure: the first start has used the record up.
  EXPECT_TRUE(second.standard_error.starts_with(failed)) << second.standard_error;
  EXPECT_TRUE(sandbox.leftovers().empty());
}

}  // namespace
}  // namespace vantorix::self_update
