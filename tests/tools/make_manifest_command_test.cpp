/*
 * Runs the make-manifest command on real packages, updaters and chunk indexes, then reads the
 * manifest back with the library's own parser or checks the exact refusal. The first fixture
 * builds a game tree, packs it as a ZIP and copies the updater of this build. The second adds a
 * chunk index of the same tree and, except on Windows, an updater that claims an older version.
 * Accepted manifests are compared with sizes and digests taken from the files themselves. Most
 * refusals also check that no manifest was written.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/release_tool.hpp"
#include "harness/scratch_dir.hpp"
#include "harness/test_publisher.hpp"
#include "harness/zip_builder.hpp"
#include "platform/clock.hpp"
#include "platform/file_system.hpp"
#include "platform/whole_files.hpp"
#include "records/manifest.hpp"
#include "records/tree_digest.hpp"

namespace vantorix {
namespace {

using testing::run_release_tool;

// All paths lie in one scratch directory. Nothing creates the manifest in advance, so its absence
// after a refusal shows that the command wrote none.
class MakeManifestCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(platform::create_directories(game / "bin").has_value());
    ASSERT_TRUE(platform::create_directories(game / "resources").has_value());
    ASSERT_TRUE(platform::write_file(game / "bin" / "game.exe", "#!/bin/sh\n").has_value());
    ASSERT_TRUE(platform::write_file(game / "resources" / "app.asar", "assets").has_value());
    // Where the updater looks for the game without a payload descriptor.
    ASSERT_TRUE(platform::write_file(game / "vantorix.exe", "#!/bin/sh\n").has_value());
    // The signed updater of this build, whose version record says 0.6.0.
    ASSERT_TRUE(platform::copy_file(VANTORIX_UPDATER_EXECUTABLE, updater).has_value());
    // The package is made by the tool itself from the finished tree, so the files above must be in
    // place before this line.
    const auto packaged = run_release_tool(scratch.path(), {"package", game.string(), "--out", package.string()});
    ASSERT_EQ(packaged.status, 0) << packaged.err;
  }

  // Declared first, since the paths below are built from it.
  TempDir scratch = testing::make_scratch_dir();
  std::filesystem::path game = scratch.path() / "Vantorix";
  std::filesystem::path package = scratch.path() / "game-windows-x64.zip";
  std::filesystem::path updater = scratch.path() / "VantorixUpdater.exe";
  std::filesystem::path manifest_path = scratch.path() / "latest.json";
};

TEST_F(MakeManifestCommand, DescribesAnElectronTreeReleaseTheUpdaterAccepts) {
  const auto made = run_release_tool(
      scratch.path(), {"make-manifest", "--release", "2026.12", "--sequence", "9", "--updater-version", "0.6.0",
                       "--url-base", "https://localhost/downloads/", "--out", manifest_path.string(), "--package",
                       package.string(), "--electron-executable", "bin/game.exe", "--updater", updater.string()});
  ASSERT_EQ(made.status, 0) << made.err;

  // Parsing checks the form and the validation below checks the release rules, so a manifest has
  // to pass both.
  const Result<ReleaseManifest> manifest = parse_release_manifest(platform::read_file(manifest_path).value());
  ASSERT_TRUE(manifest.has_value()) << manifest.error().to_string();
  EXPECT_TRUE(validate_release_manifest(*manifest).has_value());
  EXPECT_EQ(manifest->schema_version, 2u);
  EXPECT_EQ(manifest->sequence, 9u);
  ASSERT_EQ(manifest->artifacts.size(), 1u);
  const ReleaseArtifact& artifact = manifest->artifacts[0];
  EXPECT_EQ(artifact.platform, "windows-x64");
  EXPECT_EQ(artifact.url, "https://localhost/downloads/game-windows-x64.zip");
  // Size and digest are taken from the package on disk, so the manifest must describe that very
  // file and not just any well-formed one.
  EXPECT_EQ(artifact.size, std::filesystem::file_size(package));
  EXPECT_EQ(artifact.sha256, hash_file(package).value());
  // Extraction keeps contents and names, so the published digest is the source tree's.
  EXPECT_EQ(artifact.payload, (ElectronTree{"bin/game.exe", hash_tree(game).value()}));
  ASSERT_EQ(manifest->updaters.size(), 1u);
  EXPECT_EQ(manifest->updaters[0].filename, "VantorixUpdater.exe");
  EXPECT_EQ(manifest->updaters[0].sha256, hash_file(updater).value());
  EXPECT_FALSE(manifest->updaters[0].payload.has_value());
}

TEST_F(MakeManifestCommand, RefusesToWriteAManifestTheUpdaterWouldRefuse) {
  // The Electron executable turns the package into an Electron tree release, and those need an
  // updater entry. Neither of the two updater options is given here.
  const auto made = run_release_tool(scratch.path(), {"make-manifest", "--release", "2026.12", "--sequence", "3",
                                                      "--out", manifest_path.string(), "--package", package.string(),
                                                      "--electron-executable", "bin/game.exe"});
  EXPECT_EQ(made.status, 1);
  EXPECT_EQ(made.err,
            "vantorix-release make-manifest: validate the new manifest: Electron tree releases require updater "
            "self-update metadata: give --updater-version V and --updater with the signed updater executable of "
            "version V\n");
  EXPECT_FALSE(std::filesystem::exists(manifest_path));

  // Without --electron-executable the same package needs no updater entry. A sequence number alone
  // still gives schema version 2.
  const auto sequenced = run_release_tool(scratch.path(), {"make-manifest", "--release", "r", "--sequence", "1", "--out",
                                                           manifest_path.string(), "--package", package.string()});
  ASSERT_EQ(sequenced.status, 0) << sequenced.err;
  const ReleaseManifest manifest = parse_release_manifest(platform::read_file(manifest_path).value()).value();
  EXPECT_EQ(manifest.schema_version, 2u);
  // Without --url-base the URL is the bare file name, to be resolved relative to the manifest.
  EXPECT_EQ(manifest.artifacts.at(0).url, "game-windows-x64.zip");
}

// Its tree digest comes from the updater's own extraction, so a name that is one file here
// and another on Windows never reaches a manifest.
TEST_F(MakeManifestCommand, RefusesAnElectronPackageWithANameWindowsReadsOtherwise) {
  // On Windows "game.exe::$DATA" names the main data stream of game.exe, so the second entry would
  // overwrite the first with "replaced". Elsewhere they are two separate files, and the digest
  // would cover a tree that Windows cannot hold.
  const std::filesystem::path stream_package = scratch.path() / "streams.zip";
  testing::ZipBuilder()
      .file("Vantorix/bin/game.exe", "#!/bin/sh\n")
      .file("Vantorix/bin/game.exe::$DATA", "replaced")
      .write(stream_package);
  const auto made = run_release_tool(
      scratch.path(), {"make-manifest", "--release", "2026.12", "--sequence", "9", "--updater-version", "0.6.0",
                       "--out", manifest_path.string(), "--package", stream_package.string(), "--electron-executable",
                       "bin/game.exe", "--updater", updater.string()});
  EXPECT_EQ(made.status, 1);
  EXPECT_EQ(made.err, "vantorix-release make-manifest: describe package " + stream_package.string() +
                          ": ZIP entry name is not valid on Windows: Vantorix/bin/game.exe::$DATA\n");
  EXPECT_FALSE(std::filesystem::exists(manifest_path));
}

TEST_F(MakeManifestCommand, WritesAnExpiryDaysFromNowThatValidateManifestReports) {
  // The command reads the clock itself, so its expiry can only be bracketed: it must lie 30 days
  // after some moment between these two readings.
  const UtcTime before = platform::current_utc_time();
  const auto made = run_release_tool(scratch.path(), {"make-manifest", "--release", "r", "--sequence", "1", "--expires-in",
                                                      "30", "--out", manifest_path.string(), "--package",
                                                      package.string()});
  const UtcTime after = platform::current_utc_time();
  ASSERT_EQ(made.status, 0) << made.err;
  const ReleaseManifest manifest = parse_release_manifest(platform::read_file(manifest_path).value()).value();
  ASSERT_TRUE(manifest.expires.has_value());
  EXPECT_GE(*manifest.expires, before + std::chrono::days{30});
  EXPECT_LE(*manifest.expires, after + std::chrono::days{30});

  const auto validated = run_release_tool(scratch.path(), {"validate-manifest", manifest_path.string()});
  EXPECT_EQ(validated.status, 0) << validated.err;
  // The expiry is the last line of the report, and the leading line feed makes sure that it is a
  // line of its own.
  EXPECT_TRUE(validated.out.ends_with("\nexpires: " + format_utc_time(*manifest.expires) + "\n")) << validated.out;

  // The range is tested just outside both ends, at 0 and 3651; the rest are negative, fractional,
  // a word and empty. Each gets the same message, which names the range.
  for (const char* days : {"0", "3651", "-1", "1.5", "thirty", ""}) {
    const auto refused = run_release_tool(scratch.path(), {"make-manifest", "--release", "r", "--expires-in", days,
                                                           "--out", manifest_path.string(), "--package",
                                                           package.string()});
    EXPECT_EQ(refused.status, 1) << days;
    EXPECT_EQ(refused.err,
              "vantorix-release make-manifest: --expires-in needs a whole number of days from 1 to 3650\n")
        << days;
  }
}

// A chunk index of the same tree as the package, in a store beside it.
class MakeChunkedManifest : public MakeManifestCommand {
 protected:
  void SetUp() override {
    // The base comes first, because it creates the tree that is chunked here and the updater that
    // the older one is made from.
    MakeManifestCommand::SetUp();
    const auto chunked = run_release_tool(scratch.path(), {"chunk", game.string(), "--store", (scratch.path() / "chunks").string(),
                                                           "--out", index.string(), "--executable", "bin/game.exe"});
    ASSERT_EQ(chunked.status, 0) << chunked.err;
#ifndef _WIN32
    // Not run on Windows, so the older updater does not exist there and the test that needs it is
    // skipped.
    make_older_updater();
#endif
  }

  // Runs make-manifest with the options common to all chunked cases, with game_artifact supplying
  // those that describe the game. Without --url-base, file names become relative URLs.
  testing::ToolOutcome make(std::vector<std::string> game_artifact, const std::string& updater_version) {
    std::vector<std::string> arguments = {"make-manifest", "--release", "2027.01", "--sequence", "10",
                                          "--updater-version", updater_version, "--out", manifest_path.string()};
    arguments.insert(arguments.end(), game_artifact.begin(), game_artifact.end());
    // The file has to fit the version given beside it. "0.5.0" selects the rewritten updater; any
    // other value gets the one from this build, which is right only for "0.6.0".
    const std::filesystem::path& updater_file = updater_version == "0.5.0" ? older_updater : updater;
    arguments.insert(arguments.end(), {"--updater", updater_file.string()});
    return run_release_tool(scratch.path(), arguments);
  }

  // The signed updater of this build, the first chunk-aware one (0.6.0), as an updater 0.5.0
  // from before chunked releases would be: its version record rewritten (same length), then
  // signed again by the test publisher.
  void make_older_updater() {
    std::string bytes = platform::read_file(updater).value();
    const std::string record = "vantorix-updater-version=0.6.0\n";
    const std::size_t at = bytes.find(record);
    // Stops here if the record is not found, since replace() would throw on a position past the
    // end.
    ASSERT_NE(at, std::string::npos);
    // Only one digit differs, so nothing after the record moves and offsets inside the executable
    // stay valid.
    bytes.replace(at, record.size(), "vantorix-updater-version=0.5.0\n");
    ASSERT_TRUE(platform::write_file(older_updater, bytes).has_value());
    // The rewritten bytes no longer match the signature copied along with them, so the file is
    // signed again in place before any test uses it.
    const auto signed_again = run_release_tool(
        scratch.path(), {"sign-executable", "--key", testing::test_publisher_private_key_path().string(),
                         older_updater.string()});
    ASSERT_EQ(signed_again.status, 0) << signed_again.err;
  }

  std::filesystem::path index = scratch.path() / "game-windows-x64.vtxindex";
  std::filesystem::path older_updater = scratch.path() / "VantorixUpdater-0.5.0.exe";
};

// Both forms of one release share an artifact: the ZIP stays the main file, and the index is added
// as a second way to get the same tree.
TEST_F(MakeChunkedManifest, NamesTheIndexBesideTheZipPackage) {
  const auto made = make({"--package", package.string(), "--chunk-index", index.string(), "--chunk-store", "chunks/"},
                         "0.6.0");
  ASSERT_EQ(made.status, 0) << made.err;
  const ReleaseManifest manifest = parse_release_manifest(platform::read_file(manifest_path).value()).value();
  EXPECT_TRUE(validate_release_manifest(manifest).has_value());
  const ReleaseArtifact& artifact = manifest.artifacts.at(0);
  // Old updaters install the ZIP package as before.
  EXPECT_EQ(artifact.filename, "game-windows-x64.zip");
  EXPECT_EQ(artifact.sha256, hash_file(package).value());
  // The artifact still has a ZIP to install from, so it does not count as index-only.
  EXPECT_FALSE(is_chunk_index_only(artifact));
  EXPECT_EQ(artifact.payload, (ElectronTree{"bin/game.exe", hash_tree(game).value()}));
  // The index URL is the bare file name because no base is given, while the store URL is taken
  // over exactly as it was passed.
  EXPECT_EQ(artifact.chunks, (ChunkedDelivery{.index_url = "game-windows-x64.vtxindex",
                                              .index_size = std::filesystem::file_size(index),
                                              .index_sha256 = hash_file(index).value(),
                                              .store_url = "chunks/"}));
}

// The options for a release without a ZIP. The store URL is absolute here, while the index URL
// stays relative to the manifest.
std::vector<std::string> index_only_release(const std::filesystem::path& index) {
  return {"--chunked", index.string(), "--chunk-store", "https://localhost/downloads/chunks/"};
}

TEST_F(MakeChunkedManifest, AnIndexOnlyReleaseNeedsAChunkAwareUpdater) {
#ifdef _WIN32
  GTEST_SKIP() << "a Windows updater of another version needs a build of its own, signed by Authenticode";
#endif
  // Signature and version record of the older updater agree, so what remains to refuse is that
  // 0.5.0 cannot install a release that has no ZIP.
  const auto refused = make(index_only_release(index), "0.5.0");
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err,
            "vantorix-release make-manifest: validate the new manifest: index-only releases require updater 0.6.0 or "
            "newer: give the --updater-version and --updater of a chunk-aware updater, or a --package ZIP beside the "
            "index\n");
  EXPECT_FALSE(std::filesystem::exists(manifest_path));
}

TEST_F(MakeChunkedManifest, AnIndexOnlyReleaseIsTheIndex) {
  const auto made = make(index_only_release(index), "0.6.0");
  ASSERT_EQ(made.status, 0) << made.err;
  const ReleaseManifest manifest = parse_release_manifest(platform::read_file(manifest_path).value()).value();
  const ReleaseArtifact& artifact = manifest.artifacts.at(0);
  EXPECT_TRUE(is_chunk_index_only(artifact));
  // With no package, the main fields that otherwise describe the ZIP describe the index file
  // itself.
  EXPECT_EQ(artifact.filename, "game-windows-x64.vtxindex");
  EXPECT_EQ(artifact.size, std::filesystem::file_size(index));
  EXPECT_EQ(artifact.sha256, hash_file(index).value());
  // No --electron-executable was passed. The path and the tree digest come from the index, which
  // recorded both when the tree was chunked.
  EXPECT_EQ(artifact.payload, (ElectronTree{"bin/game.exe", hash_tree(game).value()}));
  EXPECT_EQ(artifact.chunks->store_url, "https://localhost/downloads/chunks/");
}

TEST_F(MakeChunkedManifest, RefusesChunksThatDoNotDescribeTheRelease) {
  // The package and the index were made in SetUp, so they still hold the old executable. Only the
  // package built next contains this one.
  ASSERT_TRUE(platform::write_file(game / "bin" / "game.exe", "another build").has_value());
  const std::filesystem::path other_package = scratch.path() / "other.zip";
  ASSERT_EQ(run_release_tool(scratch.path(), {"package", game.string(), "--out", other_package.string()}).status, 0);
  const std::filesystem::path damaged = scratch.path() / "damaged.vtxindex";
  const std::string index_bytes = platform::read_file(index).value();
  // Losing one byte cuts the last field short. In an index of 200 bytes that field starts at 196
  // and only three of its four bytes are left, so the message names byte 196.
  ASSERT_TRUE(platform::write_file(damaged, index_bytes.substr(0, index_bytes.size() - 1)).has_value());

  struct Case {
    std::vector<std::string> game_artifact;
    std::string message;
  };
  const std::string prefix = "vantorix-release make-manifest: ";
  // Both cases with a store on a foreign host end with this advice, whichever check refuses them.
  const std::string url_advice =
      "give --url-base https://localhost/downloads/ or leave --url-base out, and a --chunk-store on https://localhost/ "
      "or relative to the manifest";
  // Each case is wrong in one respect only, so the message shows which check caught it. The first
  // two set the index against the package, the third is the damaged index, the next three have a
  // bad store URL and the last two have a missing or an unexpected option.
  const Case cases[] = {
      {{"--package", other_package.string(), "--chunk-index", index.string(), "--chunk-store", "chunks/"},
       prefix + "describe package " + other_package.string() + ": package and chunk index hold different trees"},
      {{"--package", package.string(), "--electron-executable", "bin/other.exe", "--chunk-index", index.string(),
        "--chunk-store", "chunks/"},
       prefix + "describe package " + package.string() +
           ": --electron-executable differs from the chunk index's executable bin/game.exe"},
      {{"--chunked", damaged.string(), "--chunk-store", "chunks/"},
       prefix + "describe package " + damaged.string() + ": read chunk index " + damaged.string() +
           ": chunk index ends inside the field at byte " + std::to_string(index_bytes.size() - 4)},
      {{"--chunked", index.string(), "--chunk-store", "chunks"},
       prefix + "validate the new manifest: chunk store URL must end with \"/\": give --chunk-store the store's URL "
                "ending in \"/\""},
      {{"--package", package.string(), "--chunk-index", index.string(), "--chunk-store", "https://cdn.example.com/c/"},
       prefix + "validate the new manifest: chunks of game-windows-x64.zip: untrusted release metadata host: "
                "cdn.example.com: " + url_advice},
      {{"--chunked", index.string(), "--chunk-store", "https://www.localhost/downloads/chunks/"},
       prefix + "validate the new manifest: chunks of game-windows-x64.vtxindex: chunk store URL changed release host: " +
           url_advice},
      {{"--chunked", index.string()}, prefix + "--chunk-store is required for every chunk index"},
      {{"--chunked", index.string(), "--electron-executable", "bin/game.exe"},
       prefix + "unexpected argument: --electron-executable"},
  };
  for (const Case& c : cases) {
    // The current updater is used throughout, so the version rule for index-only releases cannot
    // refuse a case first.
    const auto made = make(c.game_artifact, "0.6.0");
    EXPECT_EQ(made.status, 1);
    // The whole error output is compared, so a second message or a missing line feed would fail as
    // well.
    EXPECT_EQ(made.err, c.message + "\n");
    EXPECT_FALSE(std::filesystem::exists(manifest_path));
  }
}

}  // namespace
}  // namespace vantorix
