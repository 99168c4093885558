// The mistakes a release engineer makes most, each refused by the release tool with a
// message that says what is wrong and what to do, before a player's updater meets it.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "build_settings.hpp"
#include "harness/release_tool.hpp"
#include "harness/scratch_dir.hpp"
#include "harness/test_publisher.hpp"
#include "harness/zip_builder.hpp"
#include "platform/clock.hpp"
#include "platform/file_system.hpp"
#include "platform/whole_files.hpp"
#include "records/manifest.hpp"
#include "support/key_id.hpp"
#include "support/text.hpp"

namespace vantorix {
namespace {

namespace fs = std::filesystem;
using testing::run_release_tool;

// Built from the source directory that the build passes in, so the key files are found whatever
// directory the test runs from.
const fs::path fixtures = fs::path(VANTORIX_SOURCE_DIR) / "tests" / "fixtures";

// Gives each test its own scratch directory with a good package, a signed and an unsigned updater
// and a published manifest. A test then adds one mistake to these good inputs, so that the refusal
// it sees can have only that cause.
class ReleaseMistakes : public ::testing::Test {
 protected:
  // The order matters: the game folder must exist before it is packaged, and the package before a
  // manifest can name it.
  void SetUp() override {
    make_game(game, "vantorix.exe");
    ASSERT_EQ(tool({"package", game.string(), "--out", package.string()}).status, 0);
    ASSERT_TRUE(platform::copy_file(VANTORIX_NEXT_UPDATER_EXECUTABLE, updater).has_value());
    ASSERT_TRUE(platform::create_directories(unsigned_updater.parent_path()).has_value());
    testing::copy_without_signature(VANTORIX_NEXT_UPDATER_EXECUTABLE, unsigned_updater);
    // What the host serves already: release 2026.11 as sequence 3.
    ASSERT_TRUE(platform::create_directories(web_root / "downloads").has_value());
    // The cases that pass --web-root are judged against this file; the "published 3" and "release
    // 2026.11" in their expected messages come from here.
    ASSERT_EQ(make_manifest({"--release", "2026.11", "--sequence", "3", "--out", published.string()}).status, 0);
  }

  // Makes the smallest folder that can be packaged: an executable at the top and one data file
  // below it. The name of the executable is a parameter because the packaging cases turn on it,
  // not on its content. The function returns void because the ASSERT macros of GoogleTest need
  // that.
  void make_game(const fs::path& folder, const std::string& executable) {
    ASSERT_TRUE(platform::create_directories(folder / "data").has_value());
    ASSERT_TRUE(platform::write_file(folder / executable, "#!/bin/sh\n").has_value());
    ASSERT_TRUE(platform::write_file(folder / "data" / "level.txt", "level one").has_value());
  }

  testing::ToolOutcome tool(const std::vector<std::string>& arguments) {
    return run_release_tool(scratch.path(), arguments);
  }

  // make-manifest of the game package, which comes first, and `arguments`.
  testing::ToolOutcome make_manifest(std::vector<std::string> arguments) {
    // The command has to come first, and the good package directly after it, because --platform
    // applies to the --package before it. Arguments that begin with --platform therefore relabel
    // this package. The vector is taken by value, so the const lists of the case tables stay as
    // they are.
    arguments.insert(arguments.begin(), {"make-manifest", "--package", package.string()});
    return tool(arguments);
  }

  // Must stay the first member: the paths below are initialised from it, and members are
  // initialised in the order of their declaration.
  TempDir scratch = testing::make_scratch_dir();
  fs::path game = scratch.path() / "Vantorix";
  fs::path package = scratch.path() / "game-windows-x64.zip";
  fs::path updater = scratch.path() / "VantorixUpdater.exe";
  // Has the file name of the signed updater, hence the folder of its own.
  fs::path unsigned_updater = scratch.path() / "unsigned" / "VantorixUpdater.exe";
  fs::path web_root = scratch.path() / "web";
  fs::path published = web_root / "downloads" / "latest.json";
  // SetUp does not create this file, so a test can take its absence as proof that a refused run
  // wrote nothing. It lies outside web_root, so writing it leaves the published manifest alone.
  fs::path manifest = scratch.path() / "latest.json";
};

// Each folder has one thing wrong: the case of the executable's name, the level of the folder, or
// the name itself. The whole error text is compared, because the advice in it differs for each.
TEST_F(ReleaseMistakes, PackagingRefusesAFolderWhereTheUpdaterFindsNoGame) {
  // The extra level lets this folder be called Vantorix like the good one without sharing its
  // files; on a file system that ignores case, Vantorix.exe and vantorix.exe would be one file.
  const fs::path capitalised = scratch.path() / "capitalised" / "Vantorix";
  make_game(capitalised, "Vantorix.exe");
  const fs::path parent = scratch.path() / "build";
  // The game in here is a good one; the mistake is to hand over its parent, as the case below
  // does.
  make_game(parent / "Vantorix", "vantorix.exe");
  const fs::path unnamed = scratch.path() / "unnamed" / "Vantorix";
  make_game(unnamed, "game.exe");
  struct Case {
    fs::path folder;
    std::string error;
  };
  for (const Case& c : {
           Case{capitalised, "game folder " + capitalised.string() +
                                 " has Vantorix.exe, not vantorix.exe: rename Vantorix.exe to vantorix.exe (NTFS "
                                 "would find it, other file systems would not)"},
           Case{parent, "game folder " + parent.string() +
                            " holds the game executable in Vantorix/: package Vantorix itself, so that vantorix.exe "
                            "is directly below the package's top folder"},
           Case{unnamed, "game folder " + unnamed.string() +
                             " has no game executable vantorix.exe: the updater starts vantorix.exe below the "
                             "package's top folder; name the game executable vantorix.exe, or give "
                             "--electron-executable PATH"},
       }) {
    const fs::path out = scratch.path() / "refused.zip";
    const auto run = tool({"package", c.folder.string(), "--out", out.string()});
    EXPECT_EQ(run.status, 1) << c.folder;
    EXPECT_EQ(run.err, "vantorix-release: package " + c.folder.string() + ": " + c.error + "\n");
    // The cases share this output path, so a file left by one would also fail those after it.
    EXPECT_FALSE(fs::exists(out)) << c.folder;
  }
  // The descriptor's executable is where the updater looks instead.
  const fs::path out = scratch.path() / "electron.zip";
  // This is the folder refused last in the loop, so the option alone makes the difference.
  const auto electron =
      tool({"package", unnamed.string(), "--out", out.string(), "--electron-executable", "game.exe"});
  EXPECT_EQ(electron.status, 0) << electron.err;
}

// Each case starts from the good package and must fail while the new manifest is validated, with
// nothing left at --out. Two runs that must succeed follow the loop.
TEST_F(ReleaseMistakes, MakeManifestRefusesWhatAPlayersUpdaterWouldRefuse) {
  const fs::path loose = scratch.path() / "loose.zip";
  // Both files sit at the root of the archive, with no folder around them, while the tool wants
  // one top folder that holds the game.
  testing::ZipBuilder().file("vantorix.exe", "game").file("data/level.txt", "one").write(loose);
  const std::string out = manifest.string();
  const std::string prefix = "vantorix-release make-manifest: validate the new manifest: ";
  struct Case {
    std::string name;
    std::vector<std::string> arguments;  // before the package
    std::string error;
  };
  // Read each list as following "make-manifest --package game-windows-x64.zip". In the first case
  // that package becomes win64 and the second linux-x64, which is the order the message gives.
  // "--platform other" moves the good package out of the way, so that the second package, with no
  // platform named, is the one for windows-x64. The unsigned updater has two expected messages,
  // because Windows builds look for an Authenticode signature and the others for one by a
  // publisher key.
  const std::vector<Case> cases = {
      {"platform spelled otherwise", {"--platform", "win64", "--package", package.string(), "--platform", "linux-x64",
                                      "--release", "r", "--sequence", "4", "--out", out},
       "release has no package for windows-x64 (its packages are for win64, linux-x64): the updater installs only "
       "--platform windows-x64"},
      {"no single top folder", {"--platform", "other", "--release", "r", "--sequence", "4", "--out", out, "--package",
                                loose.string()},
       "package " + loose.string() +
           ": package must contain one payload directory: the updater cannot install it; make it with "
           "vantorix-release package GAME-FOLDER"},
      {"another host", {"--release", "r", "--sequence", "4", "--out", out, "--url-base", "https://cdn.example.com/"},
       "URL https://cdn.example.com/game-windows-x64.zip of game-windows-x64.zip: untrusted release metadata host: "
       "cdn.example.com: give --url-base https://localhost/downloads/ or leave --url-base out"},
      {"plain http", {"--release", "r", "--sequence", "4", "--out", out, "--url-base", "http://localhost/downloads/"},
       "URL http://localhost/downloads/game-windows-x64.zip of game-windows-x64.zip: release metadata must use "
       "HTTPS: give --url-base https://localhost/downloads/ or leave --url-base out"},
      {"an executable as the package", {"--platform", "other", "--release", "r", "--sequence", "4", "--out", out,
                                        "--package", updater.string()},
       "package " + updater.string() +
           " is an executable, not a game package: give --package the ZIP that vantorix-release package writes, and "
           "the updater executable as --updater"},
      {"updater of another version", {"--release", "r", "--sequence", "4", "--out", out, "--updater-version", "0.9.9",
                                      "--updater", updater.string()},
       "--updater " + updater.string() +
           " is updater 0.6.1, not 0.9.9: give --updater-version 0.6.1 or the updater executable of version 0.9.9"},
#ifndef _WIN32
      {"unsigned updater", {"--release", "r", "--sequence", "4", "--out", out, "--updater-version", "0.6.1",
                            "--updater", unsigned_updater.string()},
       "--updater " + unsigned_updater.string() +
           " has no signature by a publisher key the updaters trust: sign it with vantorix-release sign-executable "
           "--key PUBLISHER-KEY-FILE"},
#else
      {"unsigned updater", {"--release", "r", "--sequence", "4", "--out", out, "--updater-version", "0.6.1",
                            "--updater", unsigned_updater.string()},
       "--updater " + unsigned_updater.string() +
           " has no Authenticode signature: sign it with the publisher's code-signing certificate before the manifest "
           "names it"},
#endif
      {"no sequence", {"--release", "r", "--out", out, "--web-root", web_root.string()},
       "the release has no sequence, and updaters that installed a sequenced release refuse it: give --sequence N "
       "above the published 3"},
      {"sequence reused", {"--release", "r", "--sequence", "3", "--out", out, "--web-root", web_root.string()},
       "sequence 3 is not above the published sequence 3 (release 2026.11), so players who installed it would "
       "refuse this release: give --sequence 4"},
      {"lower sequence", {"--release", "r", "--sequence", "2", "--out", out, "--web-root", web_root.string(),
                          "--updater-version", "0.6.1", "--updater", updater.string()},
       "sequence 2 is not above the published sequence 3 (release 2026.11), so players who installed it would "
       "refuse this release: give --sequence 4"},
  };
  // The sequence cases compare with the published 3. Both 3 and 2 are answered with "give
  // --sequence 4", one above the published number and not one above the number given.
  for (const Case& c : cases) {
    const auto run = make_manifest(c.arguments);
    EXPECT_EQ(run.status, 1) << c.name;
    EXPECT_EQ(run.err, prefix + c.error + "\n") << c.name;
    // Holds only while no run has succeeded, so the two good runs have to stay below the loop.
    EXPECT_FALSE(fs::exists(manifest)) << c.name;
  }
  // The release the host has already, made again, is no new sequence but no mistake either.
  const auto again = make_manifest({"--release", "2026.11", "--sequence", "3", "--out", out, "--web-root",
                                    web_root.string()});
  // Sequence 3 was refused above for release "r" and passes here for 2026.11: the mistake is to
  // reuse a number for another release, not to repeat it.
  EXPECT_EQ(again.status, 0) << again.err;
  const auto next = make_manifest({"--release", "2026.12", "--sequence", "4", "--out", out, "--web-root",
                                   web_root.string(), "--updater-version", "0.6.1", "--updater", updater.string()});
  // Uses what the messages above ask for: sequence 4, and the signed updater under its own version
  // 0.6.1. It also shows that a manifest already at --out, here from the run before, does not stop
  // the tool.
  EXPECT_EQ(next.status, 0) << next.err;
}

// A manifest made on a machine whose clock is three days behind expires before players see it.
TEST_F(ReleaseMistakes, AnExpiryThatAClockThatIsRightHasPassedIsRefused) {
  // One day of validity against a clock three days ahead leaves two days of margin, so the time
  // the test takes cannot change the result. Made at noon on the 1st, the manifest expires at noon
  // on the 2nd, and the other clock says the 4th.
  ASSERT_EQ(make_manifest({"--release", "r", "--sequence", "4", "--expires-in", "1", "--out", manifest.string()}).status,
            0);
  // The tool reads the clock itself, so the exact second of the expiry is known only from the
  // manifest it wrote. Reading the optional expires is sound because --expires-in was given.
  const ReleaseManifest made = parse_release_manifest(platform::read_file(manifest).value()).value();
  const std::string right_clock = format_utc_time(platform::current_utc_time() + std::chrono::days{3});
  const auto run = tool({"validate-manifest", manifest.string(), "--now", right_clock});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "release manifest expired at " + format_utc_time(*made.expires) +
                         ": give --expires-in DAYS from now by a clock that is right (now is " + right_clock + ")\n");
  // verify finds the signature good and the manifest expired, by the clock it is given.
  const std::string release_key = (fixtures / "test-updater-private.key").string();
  // Signing succeeds because this machine's clock still has most of the day left.
  ASSERT_EQ(tool({"sign", "--key", release_key, manifest.string()}).status, 0);
  const std::string release_keys = build_settings::updater_public_key;
  const auto verified = tool({"verify", "--public-key", release_keys, manifest.string()});
  EXPECT_EQ(verified.status, 0) << verified.err;
  const auto verified_late = tool({"verify", "--now", right_clock, "--public-key", release_keys, manifest.string()});
  EXPECT_EQ(verified_late.status, 1);
  // No word about a good signature may appear for an expired manifest, or a reader could take it
  // for accepted.
  EXPECT_EQ(verified_late.out, "");
  // The reason is word for word that of validate-manifest, behind a prefix naming the file;
  // run.err already ends in a newline, so none is added.
  EXPECT_EQ(verified_late.err, "verify " + quoted_literal(manifest.string()) + ": " + run.err);
  // A time that cannot be read is an error; verify does not fall back to the machine's clock, by
  // which this manifest would pass.
  const auto unreadable_clock = tool({"verify", "--now", "tomorrow", "--public-key", release_keys, manifest.string()});
  EXPECT_EQ(unreadable_clock.status, 1);
  EXPECT_EQ(unreadable_clock.err, "verify " + quoted_literal(manifest.string()) +
                                      ": --now needs a UTC time YYYY-MM-DDTHH:MM:SSZ: tomorrow\n");
  // The signature made above has to go, or the last check of this test would find it and blame the
  // refused sign.
  fs::remove(manifest.string() + ".sig");

  // --now has to move the start of the one day as well as the clock that judges it. If it moved
  // only the judging clock, the manifest would have expired two days before it and be refused.
  const auto behind = make_manifest({"--release", "r", "--sequence", "4", "--expires-in", "1", "--now", right_clock,
                                     "--out", manifest.string()});
  EXPECT_EQ(behind.status, 0) << behind.err;

  // sign judges a manifest by this machine's clock: one that has expired is not signed.
  const std::string expired_text = R"({"schema_version": 2, "sequence": 4, "release": "r", "artifacts": [{)"
                                   R"("platform": "windows-x64", "filename": "g.zip", "url": "g.zip", "size": 1, )"
                                   R"("sha256": ")" + std::string(64, 'a') + R"("}], "expires": "2020-01-01T00:00:00Z"})";
  // Replaces the manifest with one whose expiry is long past. The other fields only need the right
  // form, such as 64 characters for the SHA-256, so that the expiry is what gets reported.
  ASSERT_TRUE(platform::write_file(manifest, expired_text).has_value());
  const auto signed_expired = tool({"sign", "--key", (fixtures / "test-updater-private.key").string(), manifest.string()});
  EXPECT_EQ(signed_expired.status, 1);
  EXPECT_EQ(signed_expired.err, "sign " + quoted_literal(manifest.string()) +
                                    ": refusing to sign a release manifest that the updater refuses: release manifest "
                                    "expired at 2020-01-01T00:00:00Z\n");
  EXPECT_FALSE(fs::exists(manifest.string() + ".sig"));
}

// Each case pairs a command with a key of the wrong kind or a file of the wrong sort and keeps the
// other input good. The checks after the loop show that the refused runs changed nothing.
TEST_F(ReleaseMistakes, SigningRefusesTheWrongKeyOrFile) {
  const fs::path json = scratch.path() / "latest.json";
  ASSERT_TRUE(platform::write_file(json, "{}").has_value());
  const fs::path release_key = fixtures / "test-updater-private.key";
  const fs::path publisher_key = fixtures / "test-publisher-private.key";
  const fs::path public_key = fixtures / "test-updater-public.key";
  // The expected key id is taken from the first 64 characters, the length of one key, so the
  // public key fixture must match the first key of the build settings.
  const std::string public_hex = build_settings::updater_public_key;
  // The headers of a Windows executable: "MZ", the offset of "PE\0\0" at 0x3c, and that.
  std::string pe_bytes(0x40, '\0');
  pe_bytes[0] = 'M';
  pe_bytes[1] = 'Z';
  // The offset is stored low byte first, so this byte and the three zeros after it read as 0x40,
  // or 64. That is the present length of pe_bytes, so the signature appended next lands where the
  // offset points.
  pe_bytes[0x3c] = 0x40;
  // The explicit length of 4 keeps the two zero bytes; built from the literal alone, the string
  // would end after "PE".
  pe_bytes += std::string("PE\0\0", 4) + std::string(256, '\0');
  const fs::path windows_executable = scratch.path() / "Windows.exe";
  ASSERT_TRUE(platform::write_file(windows_executable, pe_bytes).has_value());
  struct Case {
    std::string name;
    std::vector<std::string> arguments;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"public key file", {"sign", "--key", public_key.string(), json.string()},
       "read private key " + quoted_literal(public_key.string()) + ": key file " + public_key.string() +
           " holds a public key (id " + key_id(public_hex.substr(0, 64)) +
           "), not a private key: give --key the private key file"},
      {"publisher key for a manifest", {"sign", "--key", publisher_key.string(), json.string()},
       "read private key " + quoted_literal(publisher_key.string()) + ": key file " + publisher_key.string() +
           " is a publisher key, not a release key: sign manifests with the release private key"},
      {"release key for an executable", {"sign-executable", "--key", release_key.string(), updater.string()},
       "read private key " + quoted_literal(release_key.string()) + ": key file " + release_key.string() +
           " is a release key, not a publisher key: sign updater executables with the publisher private key"},
      {"executable signature on a manifest", {"sign-executable", "--key", publisher_key.string(), json.string()},
       "sign executable " + quoted_literal(json.string()) +
           ": not an executable of this system: give sign-executable the updater executable"},
      {"appended signature on a Windows executable",
       {"sign-executable", "--key", publisher_key.string(), windows_executable.string()},
       "sign executable " + quoted_literal(windows_executable.string()) +
           ": a Windows executable, which Windows updaters trust by its Authenticode signature: sign it with the "
           "publisher's code-signing certificate instead"},
  };
  for (const Case& c : cases) {
    const auto run = tool(c.arguments);
    EXPECT_EQ(run.status, 1) << c.name;
    EXPECT_EQ(run.err, c.error + "\n") << c.name;
  }
  // sign puts its signature in a file beside the manifest, while sign-executable changes the
  // executable itself. That is why one check looks for a .sig file and the next two compare
  // contents.
  EXPECT_FALSE(fs::exists(json.string() + ".sig"));
  EXPECT_EQ(platform::read_file(json).value(), "{}");
  EXPECT_EQ(platform::read_file(windows_executable).value(), pe_bytes);
}

// Key files written before keys had kinds hold the bare seed: they still sign, with a
// warning that says how to add the header; one of the other kind is still refused.
TEST_F(ReleaseMistakes, BareKeyFilesOfEarlierReleasesLoadWithAWarning) {
  // Drops the header line: "vantorix release private key" has 28 characters and its newline makes
  // 29. The size check below stops the test if the header ever changes length, before a cut or
  // padded seed is used as a key.
  const std::string seed = platform::read_file(fixtures / "test-updater-private.key").value().substr(29);
  ASSERT_EQ(seed.size(), 65u);
  const fs::path bare = scratch.path() / "old-release.key";
  ASSERT_TRUE(platform::write_file(bare, seed).has_value());
  const fs::path json = scratch.path() / "latest.json";
  ASSERT_TRUE(platform::write_file(json, "{}").has_value());

  const auto signed_manifest = tool({"sign", "--key", bare.string(), json.string()});
  // The warning goes to the error text and leaves the status at 0, so scripts that sign with an
  // old key file keep working.
  EXPECT_EQ(signed_manifest.status, 0);
  EXPECT_EQ(signed_manifest.err, "warning: key file " + bare.string() +
                                     " does not say what kind of key it holds; add the line \"vantorix release "
                                     "private key\" above the key\n");
  // Verifying with the build's public key shows that the bare seed was read as the same key, not
  // merely that some signature was written.
  const auto verified = tool({"verify", "--public-key", build_settings::updater_public_key, json.string()});
  EXPECT_EQ(verified.status, 0) << verified.err;
  EXPECT_EQ(verified.out, "signature is valid, by key " +
                              key_id(std::string_view(build_settings::updater_public_key).substr(0, 64)) + "\n");

  // The file has no header, yet the refusal calls it a release key, so the tool has to tell the
  // kind without one. The updater is a good one, which leaves the key as the only reason to
  // refuse.
  const auto as_publisher = tool({"sign-executable", "--key", bare.string(), updater.string()});
  EXPECT_EQ(as_publisher.status, 1);
  EXPECT_EQ(as_publisher.err, "read private key " + quoted_literal(bare.string()) + ": key file " + bare.string() +
                                  " is a release key, not a publisher key: sign updater executables with the "
                                  "publisher private key\n");
}

}  // namespace
}  // namespace vantorix
