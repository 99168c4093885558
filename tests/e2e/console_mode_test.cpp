// The real updater executable in console mode against the local HTTPS release host.

#include <gtest/gtest.h>

#include "build_settings.hpp"
#include "support/key_id.hpp"

#include <chrono>
#include <cstdio>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "e2e/release_fixture.hpp"
#include "harness/environment.hpp"
#include "harness/recording_game.hpp"
#include "harness/scratch_dir.hpp"
#include "harness/system_features.hpp"
#include "harness/test_signing.hpp"
#include "harness/test_system.hpp"
#include "harness/tree_listing.hpp"
#include "installation/extract_package.hpp"
#include "platform/paths.hpp"
#include "platform/whole_files.hpp"
#include "records/tree_digest.hpp"
#include "release_channel/release_signature.hpp"
#include "support/text.hpp"

namespace vantorix::testing {
namespace {

// Both openings are std::string objects, so a test can append string literals to them with + and
// compare the whole stream for equality.
const std::string checking = "Checking for Vantorix updates...\n";
const std::string failed = "Vantorix updater failed:\n";
const std::string downgrade_hint = "; use --allow-downgrade only for deliberate recovery";

// The published package's size as the download line shows it, in MiB with one decimal.
std::string package_mib(const ReleaseFixture& release) {
  // The size is read from the file the host is serving at the time of the call, so the release
  // must be published first and not replaced before the expected text is built. A file of
  // 1,572,864 bytes gives "1.5".
  const auto size = std::filesystem::file_size(release.host.file_path(package_target));
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(size) / (1024.0 * 1024.0));
  return text;
}

// The recording game was started in the installation directory with the launch argument.
void expect_game_started(const ReleaseFixture& release) {
  // The game is a separate process and may still be starting when the updater has exited, so its
  // record is waited for. A failed ASSERT leaves this helper alone; the calling test goes on after
  // it.
  const std::optional<GameRecord> record = wait_for_game_record(release.game_log);
  ASSERT_TRUE(record.has_value()) << "the game never started";
  EXPECT_EQ(record->working_directory, platform::path_to_utf8(release.install_dir));
  // The comparison is with the complete list, so an extra or missing argument fails as well.
  EXPECT_EQ(record->arguments, std::vector<std::string>{"--launched-by-updater"});
}

// The tree digest of a package's payload as the updater's own extraction lays it out.
std::string staged_tree_digest(const std::filesystem::path& package) {
  // The scratch directory has to exist until the digest is computed, which is why both steps run
  // within the return expression. Using the updater's own extraction makes the digest one that its
  // staged tree can be compared with.
  TempDir staging = make_scratch_dir();
  return hash_tree(installation::extract_package(package, staging.path()).value()).value();
}

class ConsoleMode : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so every test starts with its own
  // release and request counts begin from nothing.
  ReleaseFixture release;
};

// The second run shows that the receipt and tree left by the first are enough to recognise the
// release. The request count covers both runs, so a value of one means that the second downloaded
// nothing.
TEST_F(ConsoleMode, InstallsIntoAMissingDirectoryThenReportsItCurrent) {
  release.publish({"2026.12", 7}, sample_game("one"));

  const auto first = release.run_updater({"--no-launch"});
  EXPECT_EQ(first.standard_error, "");
  EXPECT_EQ(first.exit_status, 0);
  EXPECT_EQ(first.standard_output, checking + "Installing release 2026.12...\n" +
                                       "Downloading game-windows-x64.zip (" + package_mib(release) + " MiB)...\n" +
                                       "Release 2026.12 installed and verified.\n");
  const std::map<std::string, std::string> tree = list_tree(release.install_dir);
  EXPECT_EQ(tree.at("data/version.txt"), as_listed("0644 one"));
  // A listed file begins with its mode, and the executable bit can be checked only where the
  // system keeps permission bits.
  if (files_carry_permission_bits()) {
    EXPECT_TRUE(tree.at("vantorix.exe").starts_with("0755 "));
  }
  const std::optional<InstallReceipt> receipt = release.receipt();
  ASSERT_TRUE(receipt.has_value());
  EXPECT_EQ(receipt->release, "2026.12");
  EXPECT_EQ(receipt->release_sequence, 7u);
  EXPECT_EQ(receipt->schema_version, 3u);
  EXPECT_EQ(release.leftovers(), std::vector<std::string>{});

  const auto second = release.run_updater({"--no-launch"});
  EXPECT_EQ(second.exit_status, 0) << second.standard_error;
  EXPECT_EQ(second.standard_output, checking + "Release 2026.12 is already installed and verified.\n");
  EXPECT_EQ(release.package_requests(), 1u);
}

// The directory is named once in normal form, so the swap renames the directory itself.
TEST_F(ConsoleMode, InstallDirectoryWithADotComponentUpdatesAgainAndAgain) {
  // The option gets a trailing "/./" while `install_dir` stays plain, so the later checks compare
  // against the path without the extra component. The first pass creates the directory and the
  // next two replace an existing one; the sequence rises each time so that no pass counts as a
  // rollback.
  release.install_dir_option = release.install_dir.string() + "/./";
  for (const std::uint64_t sequence : {1u, 2u, 3u}) {
    // Appended: for "v" + std::to_string(sequence) GCC 12 at -O3 reports a false overlapping copy.
    const std::string version = std::string("v").append(std::to_string(sequence));
    release.publish({version, sequence}, sample_game(version));
    const auto run = release.run_updater({"--no-launch"});
    EXPECT_EQ(run.exit_status, 0) << run.standard_error;
    EXPECT_EQ(list_tree(release.install_dir).at("data/version.txt"), as_listed("0644 " + version));
  }
  const auto report = release.run_updater({"--check-only"});
  // The report must show the path without "/./". The line feed after it is part of the searched
  // text, so a path with anything left at its end does not match.
  EXPECT_NE(report.standard_output.find("Install path: " + release.install_dir.string() + "\nStatus: up to date\n"),
            std::string::npos)
      << report.standard_output;
  EXPECT_EQ(release.leftovers(), std::vector<std::string>{});
}

// The empty option list is the point here: without --no-launch, a successful installation ends by
// starting the game.
TEST_F(ConsoleMode, StartsTheInstalledGameUnlessToldNotTo) {
  release.publish({"2026.12", 7}, sample_game("one"));
  const auto run = release.run_updater({});
  ASSERT_EQ(run.exit_status, 0) << run.standard_error;
  expect_game_started(release);
}

TEST_F(ConsoleMode, TheGameInheritsTheUpdatersTimeZoneSettingUnchanged) {
  // TZ is the POSIX C library's setting, and the stand-in game here is a shell script.
  if (!files_carry_permission_bits()) GTEST_SKIP() << "no POSIX shell runs the game on this system";
  // The script prints "unset" only when TZ is absent; with ${TZ-unset}, an empty value would print
  // as an empty line. It writes to a temporary name and renames it, so the polling loop below sees
  // either no log or a complete one.
  ZipBuilder package;
  package.file("Vantorix/vantorix.exe",
               "#!/bin/sh\nprintf '%s\\n' \"${TZ-unset}\" > \"$VANTORIX_TEST_GAME_LOG.tmp\" && "
               "mv \"$VANTORIX_TEST_GAME_LOG.tmp\" \"$VANTORIX_TEST_GAME_LOG\"\n",
               0755);
  release.publish({"2026.12", 7}, package);
  for (const std::optional<std::string>& zone : {std::optional<std::string>(), std::optional<std::string>("Europe/Paris")}) {
    EnvironmentOverride environment;
    environment.set("TZ", zone);
    // Without this removal the second round could read the "unset" line of the first and fail
    // before its own game has written anything.
    std::filesystem::remove(release.game_log);
    // The second round finds the same release already installed, so --force makes both rounds take
    // the same path through an installation and a launch.
    const auto run = release.run_updater({"--force"});
    ASSERT_EQ(run.exit_status, 0) << run.standard_error;
    std::string log;
    // This waits at most 400 times 25 ms, ten seconds in all, and stops at the first log that is
    // not empty. A file that does not exist yet reads as empty and so counts as one more attempt.
    for (int attempt = 0; attempt < 400 && log.empty(); ++attempt) {
      log = platform::read_file(release.game_log).value_or("");
      if (log.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    EXPECT_EQ(log, zone.value_or("unset") + "\n");
  }
}

TEST_F(ConsoleMode, InstallsAndStartsAnElectronTreeRelease) {
  // The package is written before the manifest because the manifest has to name the digest of the
  // extracted tree. That is why this test calls `publish_manifest` on a package already in place
  // instead of `publish`.
  ZipBuilder package;
  package.file("Vantorix/bin/game.exe", recording_game_bytes(), 0755).file("Vantorix/resources/app.asar", "assets");
  package.write(release.host.file_path(package_target));
  const ElectronTree tree{"bin/game.exe", staged_tree_digest(release.host.file_path(package_target))};
  release.publish_manifest({"2026.12", 7, tree});

  const auto run = release.run_updater({});
  ASSERT_EQ(run.exit_status, 0) << run.standard_error;
  // The receipt must repeat the manifest's executable and digest, and its own hash of the
  // installed tree must equal the digest taken from a separate extraction. The check that follows
  // then relies on this receipt to report the game as current.
  EXPECT_EQ(release.receipt()->payload, tree);
  EXPECT_EQ(release.receipt()->installed_tree_sha256, tree.tree_sha256);
  expect_game_started(release);

  const auto report = release.run_updater({"--check-only"});
  EXPECT_NE(report.standard_output.find("Status: up to date\n"), std::string::npos) << report.standard_output;
}

TEST_F(ConsoleMode, NewerSequenceWithIdenticalBytesOnlyAdvancesTheReceipt) {
  release.publish({"2026.12", 7}, sample_game("one"));
  ASSERT_EQ(release.run_updater({"--no-launch"}).exit_status, 0);
  const auto game_before = release.snapshot().game_tree;

  // Only the manifest is replaced, so sequence 8 names the same package bytes as sequence 7. The
  // expected output therefore has no download line, and the request count stays at the one from
  // the first installation.
  release.publish_manifest({"2026.12.1", 8});
  const auto run = release.run_updater({"--no-launch"});
  EXPECT_EQ(run.exit_status, 0) << run.standard_error;
  EXPECT_EQ(run.standard_output,
            checking + "Installing release 2026.12.1...\nRelease 2026.12.1 installed and verified.\n");
  EXPECT_EQ(release.package_requests(), 1u);
  EXPECT_EQ(release.snapshot().game_tree, game_before);
  EXPECT_EQ(release.receipt()->release, "2026.12.1");
  EXPECT_EQ(release.receipt()->release_sequence, 8u);
}

// The phase report is for measuring from outside: only the exact switch turns it on, it adds
// one line per phase in the order they run and changes nothing else a user sees.
TEST_F(ConsoleMode, ReportsPhaseTimesOnlyWhenTheEnvironmentAsks) {
  release.publish({"2026.12", 7}, sample_game("one"));
  const std::string installed = checking + "Installing release 2026.12...\n" + "Downloading game-windows-x64.zip (" +
                                package_mib(release) + " MiB)...\n" + "Release 2026.12 installed and verified.\n";
  // Values other than "1" leave the error stream empty. Each run is forced, so that it goes
  // through a full installation with phases it could have reported even though the release is
  // already there after the first.
  for (const char* value : {"0", "yes", ""}) {
    EnvironmentOverride environment;
    environment.set("VANTORIX_PHASE_TIMES", value);
    const auto run = release.run_updater({"--no-launch", "--force"});
    EXPECT_EQ(run.exit_status, 0) << value;
    EXPECT_EQ(run.standard_error, "") << value;
  }

  EnvironmentOverride environment;
  environment.set("VANTORIX_PHASE_TIMES", "1");
  const auto run = release.run_updater({"--no-launch", "--force"});
  EXPECT_EQ(run.exit_status, 0) << run.standard_error;
  EXPECT_EQ(run.standard_output, installed);
  std::string expected_pattern;
  // The pattern is built in the order the phases run and must match the whole error stream, so a
  // missing, additional or reordered line fails. One line looks like "phase check: 0.012 s",
  // always with three decimals.
  for (const char* phase : {"check", "download", "extraction", "staged hash", "flush", "swap", "installed hash",
                            "receipt", "cleanup"}) {
    expected_pattern += std::string("phase ") + phase + ": [0-9]+\\.[0-9]{3} s\n";
  }
  EXPECT_TRUE(std::regex_match(run.standard_error, std::regex(expected_pattern))) << run.standard_error;
  EXPECT_EQ(release.leftovers(), std::vector<std::string>{});

  // The switch is still set here. A run that finds the release current ends after its check, so
  // the report has that single line.
  const auto current = release.run_updater({"--no-launch"});
  EXPECT_EQ(current.standard_output, checking + "Release 2026.12 is already installed and verified.\n");
  EXPECT_TRUE(std::regex_match(current.standard_error, std::regex("phase check: [0-9]+\\.[0-9]{3} s\n")))
      << current.standard_error;
}

TEST_F(ConsoleMode, ForceReinstallsEvenWhenCurrent) {
  release.publish({"2026.12", 7}, sample_game("one"));
  ASSERT_EQ(release.run_updater({"--no-launch"}).exit_status, 0);
  const auto run = release.run_updater({"--no-launch", "--force"});
  EXPECT_EQ(run.exit_status, 0) << run.standard_error;
  EXPECT_NE(run.standard_output.find("Installing release 2026.12...\n"), std::string::npos);
  // One request belongs to the first installation and one to the forced run, which shows that
  // --force fetches the package again instead of relying on the installed tree.
  EXPECT_EQ(release.package_requests(), 2u);
  EXPECT_EQ(release.leftovers(), std::vector<std::string>{});
}

TEST_F(ConsoleMode, RefusesOlderOrReusedMetadataUnlessDowngradeIsAllowed) {
  release.publish({"2026.12", 7}, sample_game("one"));
  ASSERT_EQ(release.run_updater({"--no-launch"}).exit_status, 0);
  const ReleaseFixture::Snapshot installed = release.snapshot();

  struct Case {
    ReleaseSpec spec;
    std::string package_text;
    std::string message;
  };
  // Each case is judged against the installed release 2026.12 with sequence 7. The first two go
  // back, to a lower sequence or to none; the last two keep the number 7 but change one thing
  // each, the package bytes or the release name. The fourth keeps the text "one" so that the name
  // is the only difference.
  const std::vector<Case> cases = {
      {{"2026.11", 6}, "one", "refusing release rollback from sequence 7 to 6" + downgrade_hint},
      {{"2026.11", std::nullopt}, "one",
       "refusing legacy release metadata after installing sequenced release 7" + downgrade_hint},
      {{"2026.12", 7}, "other", "release sequence 7 was reused for different package bytes"},
      {{"renamed", 7}, "one", "release sequence 7 was reused for a different release"},
  };
  for (const Case& c : cases) {
    release.publish(c.spec, sample_game(c.package_text));
    const auto run = release.run_updater({"--no-launch"});
    EXPECT_EQ(run.exit_status, 1) << c.message;
    EXPECT_EQ(run.standard_error, failed + c.message + "\n");
    // The snapshot holds the game tree and the receipt's bytes, so a refusal that rewrote either
    // would show here.
    EXPECT_EQ(release.snapshot(), installed) << c.message;
  }

  release.publish({"2026.11", 6}, sample_game("older"));
  const auto recovered = release.run_updater({"--no-launch", "--allow-downgrade"});
  EXPECT_EQ(recovered.exit_status, 0) << recovered.standard_error;
  EXPECT_EQ(list_tree(release.install_dir).at("data/version.txt"), as_listed("0644 older"));
  // An allowed downgrade records the lower sequence instead of keeping 7, so the receipt matches
  // the tree that is now installed.
  EXPECT_EQ(release.receipt()->release_sequence, 6u);
}

// A receipt file that holds no receipt stops every run but a forced one, which moves it aside
// beside it and installs as if there were none; a forced check alone moves nothing. A receipt
// of an unsupported schema is not damaged: it stops forced runs too and stays where it is.
TEST_F(ConsoleMode, ForceMovesADamagedReceiptAsideAndInstalls) {
  release.publish({"2026.12", 7}, sample_game("one"));
  ASSERT_EQ(release.run_updater({"--no-launch"}).exit_status, 0);
  const std::filesystem::path receipt = release.state_dir / "install-receipt.json";
  const std::string committed = platform::read_file(receipt).value();
  const auto game_tree = release.snapshot().game_tree;
  // The line names the new path, the receipt's name with the UTC time, and the reason.
  const std::string moved_to = "Moved a damaged install receipt aside: " + release.state_dir.string();
  // Group 1 is the new file name, group 2 an optional counter such as "-2", and group 3 the reason
  // in parentheses. Either path separator is accepted before the name.
  const std::regex moved_rest(R"([/\\](install-receipt\.json\.damaged-\d{8}T\d{6}Z(-\d+)?) \((.*)\)\n)");

  struct Case {
    const char* name;
    std::string bytes;
    bool damaged;
  };
  std::string newer_schema = committed;
  // The searched text is 19 characters long, which is the length replaced. It depends on the exact
  // spacing the updater writes; if the receipt's format changed, find would return npos and
  // replace would throw.
  newer_schema.replace(newer_schema.find("\"schema_version\": 3"), 19, "\"schema_version\": 4");
  // The duplicate key is made by dropping the opening brace of the good receipt and putting a new
  // one with a "release" member in front, so that the name occurs twice. The last case stays
  // well-formed JSON and differs only in its schema number, which is what separates unsupported
  // from damaged.
  const Case cases[] = {
      {"truncated", committed.substr(0, committed.size() / 2), true},
      {"empty", "", true},
      {"duplicate key", "{\n  \"release\": \"2026.11\"," + committed.substr(1), true},
      {"unsupported schema", newer_schema, false},
  };
  // The running total starts at the one download made above. Each damaged case adds one for its
  // forced run and the unsupported schema adds none, so the unforced runs and the checks must not
  // fetch the package at all.
  std::size_t package_requests = release.package_requests();
  for (const Case& c : cases) {
    ASSERT_TRUE(platform::write_file(receipt, c.bytes).has_value());
    // The expected reason comes from the receipt reader itself, so the test demands that the
    // updater passes that text on without fixing its wording. Taking the error also requires that
    // the reader rejects the bytes of each case.
    const std::string message = read_install_receipt(receipt).error().to_string();
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"--no-launch"}, std::vector<std::string>{"--check-only", "--force"}}) {
      const auto run = release.run_updater(options);
      // Only the forced check of a damaged receipt succeeds, treating the game as not installed.
      // The plain run stops on both kinds, and the unsupported schema stops the forced check too.
      if (c.damaged && options[0] == "--check-only") {
        EXPECT_EQ(run.exit_status, 0) << c.name << ": " << run.standard_error;
        EXPECT_EQ(run.standard_error, "") << c.name;
        EXPECT_NE(run.standard_output.find("Status: update required\n"), std::string::npos) << run.standard_output;
      } else {
        EXPECT_EQ(run.exit_status, 1) << c.name << " " << options[0];
        EXPECT_EQ(run.standard_error, failed + message + "\n") << c.name << " " << options[0];
      }
      // The receipt is compared with the bad bytes just written, so neither a refused run nor a
      // check may repair, move or remove it.
      EXPECT_EQ(release.snapshot(), (ReleaseFixture::Snapshot{game_tree, c.bytes})) << c.name << " " << options[0];
      EXPECT_EQ(release.leftovers(), std::vector<std::string>{}) << c.name << " " << options[0];
    }

    const auto forced = release.run_updater({"--no-launch", "--force"});
    if (!c.damaged) {
      EXPECT_EQ(forced.exit_status, 1) << c.name;
      EXPECT_EQ(forced.standard_error, failed + message + "\n") << c.name;
      EXPECT_EQ(release.snapshot(), (ReleaseFixture::Snapshot{game_tree, c.bytes})) << c.name;
      EXPECT_EQ(release.leftovers(), std::vector<std::string>{}) << c.name;
      EXPECT_EQ(release.package_requests(), package_requests) << c.name;
      continue;
    }
    EXPECT_EQ(forced.exit_status, 0) << c.name << ": " << forced.standard_error;
    EXPECT_EQ(forced.standard_output, checking + "Installing release 2026.12...\n" + "Downloading game-windows-x64.zip (" +
                                          package_mib(release) + " MiB)...\n" +
                                          "Release 2026.12 installed and verified.\n")
        << c.name;
    // The directory is compared as plain text because a path may hold characters with a meaning in
    // a regular expression. Only the rest of the line, whose time and counter are not known
    // beforehand, goes through the pattern.
    ASSERT_TRUE(forced.standard_error.starts_with(moved_to)) << c.name << ": " << forced.standard_error;
    const std::string rest = forced.standard_error.substr(moved_to.size());
    std::smatch line;
    ASSERT_TRUE(std::regex_match(rest, line, moved_rest)) << c.name << ": " << forced.standard_error;
    EXPECT_EQ(line.str(3), message) << c.name;
    EXPECT_EQ(release.leftovers(), std::vector<std::string>{"state/" + line.str(1)}) << c.name;
    EXPECT_EQ(platform::read_file(release.state_dir / line.str(1)).value_or("(missing)"), c.bytes) << c.name;
    // The new receipt must equal the first one byte for byte, so reinstalling the same release has
    // to write the same text.
    EXPECT_EQ(release.snapshot(), (ReleaseFixture::Snapshot{game_tree, committed})) << c.name;
    EXPECT_EQ(release.package_requests(), ++package_requests) << c.name;

    const auto next = release.run_updater({"--no-launch"});
    EXPECT_EQ(next.standard_output, checking + "Release 2026.12 is already installed and verified.\n") << c.name;
    EXPECT_EQ(release.leftovers(), std::vector<std::string>{"state/" + line.str(1)}) << c.name;
    // The file moved aside survives the ordinary run above. It is removed here so that the
    // leftovers of the next case contain its own file alone.
    std::filesystem::remove(release.state_dir / line.str(1));
  }
}

TEST_F(ConsoleMode, NewerUpdaterGatesInstallationButNotTheCheckReport) {
  // The third and fourth fields are the absent payload descriptor and the updater version the
  // release requires, which is above the running 0.6.0.
  release.publish({"2026.12", 7, std::nullopt, "0.7.0"}, sample_game("one"));

  const auto gated = release.run_updater({"--no-launch"});
  EXPECT_EQ(gated.exit_status, 1);
  EXPECT_EQ(gated.standard_error, failed +
                                      "updater version 0.7.0 is required; run the updater normally to install its "
                                      "signed self-update before using diagnostic update options\n");
  EXPECT_FALSE(std::filesystem::exists(release.install_dir));

  // A check reports the version requirement as one more status line and succeeds, although the
  // same manifest has just stopped an installation. Neither run gets as far as requesting the
  // package.
  const auto report = release.run_updater({"--check-only"});
  EXPECT_EQ(report.exit_status, 0) << report.standard_error;
  const std::string sha256 = hash_file(release.host.file_path(package_target)).value();
  EXPECT_EQ(report.standard_output, checking + "Latest release: 2026.12\n" + "Package SHA-256: " + sha256 + "\n" +
                                        "Install path: " + platform::path_to_utf8(release.install_dir) + "\n" +
                                        "Status: update required\n" +
                                        "Updater status: version 0.7.0 is required (running 0.6.0)\n");
  EXPECT_EQ(release.package_requests(), 0u);
}

TEST_F(ConsoleMode, TheNewerTestBuildPassesTheGateOfItsOwnVersion) {
  release.publish({"2026.12", 7, std::nullopt, "0.6.1"}, sample_game("one"));

  const auto gated = release.run_updater({"--check-only"});
  EXPECT_EQ(gated.exit_status, 0) << gated.standard_error;
  EXPECT_TRUE(gated.standard_output.ends_with("Updater status: version 0.6.1 is required (running 0.6.0)\n"))
      << gated.standard_output;

  // The same manifest is now read by the other executable, whose own version meets the
  // requirement, so the installation goes through.
  const auto newer = release.run_updater({"--no-launch"}, VANTORIX_NEXT_UPDATER_EXECUTABLE);
  EXPECT_EQ(newer.exit_status, 0) << newer.standard_error;
  EXPECT_TRUE(std::filesystem::exists(release.install_dir / "vantorix.exe"));
  const auto requests = release.host.requests_for(package_target);
  // The size is asserted first because the next line reads element 0. A count of one also shows
  // that the check made by the older build requested no package.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("User-Agent"), "VantorixUpdater/0.6.1");
}

TEST_F(ConsoleMode, CheckOnlyReportsACurrentGameWithoutChangingAnything) {
  release.publish({"2026.12", 7}, sample_game("one"));
  ASSERT_EQ(release.run_updater({"--no-launch"}).exit_status, 0);
  const ReleaseFixture::Snapshot installed = release.snapshot();
  const auto report = release.run_updater({"--check-only"});
  EXPECT_EQ(report.exit_status, 0);
  EXPECT_NE(report.standard_output.find("Status: up to date\nUpdater status: up to date\n"), std::string::npos);
  // Besides the exit status and report, the tree and receipt must be unchanged, and the missing
  // game log shows that neither run started the game.
  EXPECT_EQ(release.snapshot(), installed);
  EXPECT_FALSE(std::filesystem::exists(release.game_log));
}

TEST_F(ConsoleMode, ManifestExpiryIsReportedAndEnforced) {
  release.publish({"2026.12", 7, std::nullopt, "0.6.0", "9999-12-31T23:59:59Z"}, sample_game("one"));
  const auto report = release.run_updater({"--check-only"});
  EXPECT_EQ(report.exit_status, 0) << report.standard_error;
  EXPECT_TRUE(report.standard_output.starts_with(checking + "Latest release: 2026.12\n" +
                                                 "Manifest expires: 9999-12-31T23:59:59Z\n" + "Package SHA-256: "))
      << report.standard_output;
  ASSERT_EQ(release.run_updater({"--no-launch"}).exit_status, 0);
  const ReleaseFixture::Snapshot installed = release.snapshot();

  // A host that keeps serving an old signed manifest past its expiry, or one signed with a
  // malformed expiry, is refused whatever else the manifest says, before any download.
  struct Case {
    std::string expires;
    std::string error;
  };
  // The first time is a leap day, well formed but past, so it parses and fails as expired. The
  // second has no time of day and fails in parsing already. Its expected text stops at "at line "
  // because the position follows, and the comparison below is by prefix.
  const Case cases[] = {
      {"2020-02-29T23:59:59Z", "release manifest expired at 2020-02-29T23:59:59Z\n"},
      {"2026-12-01", "no trusted release manifest was available:\n" + release.host.url(manifest_target) +
                         ": parse release manifest JSON: expected a UTC time YYYY-MM-DDTHH:MM:SSZ, found "
                         "\"2026-12-01\" at line "},
  };
  for (const Case& c : cases) {
    // The package stays the same and the sequence rises to 8, so the expiry is the one thing in
    // this manifest that can cause a refusal.
    release.publish_manifest({"2026.12.1", 8, std::nullopt, "0.6.0", c.expires});
    for (const char* option : {"--no-launch", "--check-only"}) {
      const auto run = release.run_updater({option});
      EXPECT_EQ(run.exit_status, 1) << c.expires << " " << option;
      EXPECT_EQ(run.standard_output, checking) << c.expires << " " << option;
      EXPECT_TRUE(run.standard_error.starts_with(failed + c.error)) << run.standard_error;
    }
  }
  EXPECT_EQ(release.snapshot(), installed);
  EXPECT_EQ(release.package_requests(), 1u);
}

// Bytes that Deflate cannot shrink, so that the package is as large as its content.
std::string incompressible(std::size_t size) {
  std::string bytes(size, '\0');
  // The fixed starting value makes the bytes, and so the package size, the same in every run.
  std::uint32_t state = 12345;
  for (char& byte : bytes) {
    // The unsigned arithmetic wraps modulo 2^32, which is well defined. The top byte is taken
    // because the low bits of such a generator repeat after short periods and would give Deflate
    // patterns to shrink.
    state = state * 1664525u + 1013904223u;
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

// The updates of one progress line: the texts between carriage returns, trailing spaces cut.
std::vector<std::string> progress_updates(const std::string& line) {
  std::vector<std::string> updates;
  for (const std::string_view piece : split(line, '\r')) {
    // A line that begins with a carriage return yields an empty first piece, which is not an
    // update. For example, "\rab  \rc" gives "ab" and "c".
    if (piece.empty()) continue;
    updates.emplace_back(piece.substr(0, piece.find_last_not_of(' ') + 1));
  }
  return updates;
}

TEST_F(ConsoleMode, ShowsProgressOnATerminalAndOnlyThere) {
  if (!pseudo_terminals_available()) GTEST_SKIP() << no_pseudo_terminals;
  ZipBuilder package = sample_game("one");
  package.file("Vantorix/data/level.bin", incompressible(3 * 1048576));
  release.publish({"2026.12", 7}, package);
  // The size is needed to place the pause: the host sends half of the body, waits one second and
  // then sends the rest.
  const std::uint64_t package_size = std::filesystem::file_size(release.host.file_path(package_target));
  // A pause in the middle of the body, so that the line is redrawn before the end.
  release.host.set_response(package_target,
                            HostResponse{.stall = std::chrono::seconds(1), .stall_after_bytes = package_size / 2});

  const auto run = release.run_updater_on_terminal({"--no-launch"});
  ASSERT_EQ(run.exit_status, 0) << run.standard_error;
  // Standard output is the same as without a terminal; the progress goes to the error stream. The
  // random file alone is 3,145,728 bytes, exactly 3.0 MiB, so the rest of the package may take
  // about 52,000 bytes before the rounded figure changes.
  EXPECT_EQ(run.standard_output, checking + "Installing release 2026.12...\n" +
                                     "Downloading game-windows-x64.zip (3.0 MiB)...\n" +
                                     "Release 2026.12 installed and verified.\n");

  // One line for the download and one for the extraction, each ended by a line feed.
  const std::vector<std::string_view> lines = split(run.standard_error, '\n');
  // Two lines that each end in a line feed split into three pieces, the last one empty. A third
  // progress line or a missing final line feed changes this count.
  ASSERT_EQ(lines.size(), 3u) << run.standard_error;
  EXPECT_EQ(lines[2], "");
  // The groups are the label, the amount done, the total and the time left, where "--:--" stands
  // in for a time.
  const std::regex update(R"((Downloading|Extracting) (\d+\.\d) of (\d+\.\d) MiB at \d+\.\d MiB/s, (\d+:\d\d|--:--) left)");
  struct Expected {
    const char* label;
    bool redrawn;  // the stall forces at least one update before the last
  };
  // Extraction is not held up by the host and may finish before a second update is drawn, so only
  // its final state is required.
  const Expected expected[] = {{"Downloading", true}, {"Extracting", false}};
  for (std::size_t i = 0; i < 2; ++i) {
    const std::vector<std::string> updates = progress_updates(std::string(lines[i]));
    ASSERT_FALSE(updates.empty()) << lines[i];
    std::smatch first;
    ASSERT_TRUE(std::regex_match(updates.front(), first, update)) << updates.front();
    std::smatch last;
    ASSERT_TRUE(std::regex_match(updates.back(), last, update)) << updates.back();
    EXPECT_EQ(last[1], expected[i].label);
    EXPECT_EQ(last[2], last[3]) << "the last update shows everything done: " << updates.back();
    EXPECT_EQ(last[4], "0:00");
    if (expected[i].redrawn) {
      EXPECT_GE(updates.size(), 2u) << lines[i];
      // The first update drawn must show a part of the download, not the complete amount, or the
      // line would tell the user nothing while waiting.
      EXPECT_NE(first[2], first[3]) << updates.front();
    }
  }
  EXPECT_EQ(list_tree(release.install_dir).at("data/version.txt"), as_listed("0644 one"));
}

// The test build trusts two keys, as an updater does while the release key is replaced.
TEST_F(ConsoleMode, AcceptsAManifestSignedByAnyTrustedKeyOnly) {
  release.publish({"2026.12", 7}, sample_game("one"));
  // The published manifest is read back and signed as it stands, because a signature covers exact
  // bytes. Only the signature file changes during this test.
  const std::string manifest = platform::read_file(release.host.file_path(manifest_target)).value();
  const std::string signature_target = std::string(manifest_target) + ".sig";

  release.host.write_file(signature_target, sign_with_second_test_key(manifest));
  const auto installed = release.run_updater({"--no-launch"});
  EXPECT_EQ(installed.exit_status, 0) << installed.standard_error;
  EXPECT_EQ(release.receipt()->release, "2026.12");

  // A newly generated pair makes a valid signature for the same manifest, so the refusal must come
  // from the key not being among the trusted ones. The message lists the ids of the keys this
  // build does trust.
  const release_channel::ReleaseKeyPair unlisted = release_channel::generate_release_key_pair().value();
  release.host.write_file(signature_target, release_channel::sign_release_bytes(unlisted.seed_hex, manifest).value());
  const auto refused = release.run_updater({"--check-only"});
  EXPECT_EQ(refused.exit_status, 1);
  EXPECT_EQ(refused.standard_error, failed + "no trusted release manifest was available:\n" +
                                        release.host.url(manifest_target) +
                                        ": release manifest signature is invalid: Ed25519 signature verification "
                                        "failed; this updater trusts keys " +
                                        key_id_list(build_settings::updater_public_key) + "\n");
}

// Packages that must never reach the game directory; the previous installation and its
// receipt stay exactly as they were and no staging directory is left behind.
TEST_F(ConsoleMode, HostilePackagesLeaveTheInstallationUntouched) {
  release.publish({"2026.12", 7}, sample_game("one"));
  ASSERT_EQ(release.run_updater({"--no-launch"}).exit_status, 0);
  const ReleaseFixture::Snapshot installed = release.snapshot();

  struct Case {
    const char* name;
    ZipBuilder package;
    std::optional<ElectronTree> payload;
    std::string message;
  };
  ZipBuilder escaping = sample_game("two");
  // From "Vantorix" the first ".." leads back to the directory being unpacked into and the second
  // one out of it. The file is therefore looked for in the directories above once the run is over.
  escaping.file("Vantorix/../../escaped.txt", "x");
  ZipBuilder two_top_level = sample_game("two");
  two_top_level.file("readme.txt", "x");
  ZipBuilder no_executable;
  // This package has its single top-level directory, so it passes that rule and is refused for the
  // missing executable.
  no_executable.file("Vantorix/data/version.txt", "two");
  ZipBuilder corrupt = sample_game("two");
  corrupt.file("Vantorix/data/big.bin", std::string(100000, 'z')).corrupt_crc();
  ZipBuilder device_name = sample_game("two");
  device_name.file("Vantorix/data/con.txt", "x");
  // On NTFS this names the main stream of the game executable, which it would replace.
  ZipBuilder main_stream = sample_game("two");
  main_stream.file("Vantorix/vantorix.exe::$DATA", "x");
  ZipBuilder case_collision = sample_game("two");
  // The sample game already has "Vantorix/data"; on a file system that ignores case the two
  // directories would merge.
  case_collision.file("Vantorix/Data/version.txt", "x");
  ZipBuilder oversized = sample_game("two");
  // The entry unpacks to 16 MiB but declares 10 bytes. Zeros compress well, so the package itself
  // stays small and the mismatch appears only as the data is unpacked.
  oversized.zeros("Vantorix/data/small.bin", 16 << 20).declared_size(10);
  std::vector<Case> cases;
  cases.push_back({"device name", device_name, std::nullopt,
                   "ZIP entry name is not valid on Windows: Vantorix/data/con.txt"});
  cases.push_back({"alternate data stream", main_stream, std::nullopt,
                   "ZIP entry name is not valid on Windows: Vantorix/vantorix.exe::$DATA"});
  cases.push_back({"names differing in case", case_collision, std::nullopt,
                   "ZIP entries differ only in letter case: Vantorix/data and Vantorix/Data"});
  cases.push_back({"data past the declared size", oversized, std::nullopt,
                   "ZIP entry data does not match its declared size"});
  cases.push_back({"escaping entry", escaping, std::nullopt, "ZIP entry escapes the staging directory"});
  cases.push_back({"two top-level entries", two_top_level, std::nullopt, "package must contain one payload directory"});
  cases.push_back({"no executable", no_executable, std::nullopt, "update package has no game executable"});
  // The package is a good one and the digest has the right length; it just belongs to no tree
  // here. This exercises the comparison made after extraction.
  cases.push_back({"wrong tree digest", sample_game("two"), ElectronTree{"vantorix.exe", std::string(64, 'e')},
                   "staged Electron tree SHA-256 does not match manifest"});
  cases.push_back({"corrupt CRC", corrupt, std::nullopt, "Invalid checksum"});

  // The numbers run from 8 to 16 over the nine cases. Each is above the installed 7, so no case is
  // refused as a rollback or a reused sequence before its package is examined.
  std::uint64_t sequence = 8;
  for (const Case& c : cases) {
    release.publish({"2026.12." + std::to_string(sequence), sequence, c.payload}, c.package);
    ++sequence;
    const auto run = release.run_updater({"--no-launch"});
    EXPECT_EQ(run.exit_status, 1) << c.name;
    EXPECT_EQ(run.standard_error, failed + c.message + "\n") << c.name;
    EXPECT_EQ(release.snapshot(), installed) << c.name;
    EXPECT_EQ(release.leftovers(), std::vector<std::string>{}) << c.name;
    EXPECT_FALSE(std::filesystem::exists(release.scratch.path() / "escaped.txt")) << c.name;
    EXPECT_FALSE(std::filesystem::exists(release.install_parent / "escaped.txt")) << c.name;
  }
}

TEST_F(ConsoleMode, TamperedManifestIsRefusedBeforeAnyDownload) {
  release.publish({"2026.12", 7}, sample_game("one"));
  const std::string manifest = platform::read_file(release.host.file_path(manifest_target)).value();
  // A trailing space leaves the JSON with the same meaning, but the signature was made over the
  // bytes without it. The refusal must therefore come from checking the raw bytes, not the parsed
  // content.
  release.host.write_file(manifest_target, manifest + " ");
  const auto run = release.run_updater({"--no-launch"});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_TRUE(run.standard_error.starts_with(failed + "no trusted release manifest was available:\n" +
                                             release.host.url(manifest_target) +
                                             ": release manifest signature is invalid"))
      << run.standard_error;
  // With nothing installed beforehand, a run that trusted the manifest would have had to download
  // the package and create the directory; neither may happen.
  EXPECT_EQ(release.package_requests(), 0u);
  EXPECT_FALSE(std::filesystem::exists(release.install_dir));
}

}  // namespace
}  // namespace vantorix::testing
