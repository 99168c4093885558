#include <gtest/gtest.h>

#include "harness/release_tool.hpp"
#include "harness/scratch_dir.hpp"
#include "harness/zip_builder.hpp"
#include "platform/clock.hpp"
#include "platform/file_system.hpp"
#include "platform/whole_files.hpp"
#include "records/manifest.hpp"
#include "records/tree_digest.hpp"

namespace vantorix {
namespace {

using testing::run_release_tool;

class MakeManifestCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(platform::create_directories(game / "bin").has_value());
    ASSERT_TRUE(platform::create_directories(game / "resources").has_value());
    ASSERT_TRUE(platform::write_file(game / "bin" / "game.exe", "#!/bin/sh\n").has_value());
    ASSERT_TRUE(platform::write_file(game / "resources" / "app.asar", "assets").has_value());
    // Where the updater looks for the game without a payload descriptor.
    ASSERT_TRUE(platform::write_file(game / "vantorix.exe", "#!/bin/sh\n").has_value());
    // The signed updater of this build, whose version record says 0.5.0.
    ASSERT_TRUE(platform::copy_file(VANTORIX_UPDATER_EXECUTABLE, updater).has_value());
    const auto packaged = run_release_tool(scratch.path(), {"package", game.string(), "--out", package.string()});
    ASSERT_EQ(packaged.status, 0) << packaged.err;
  }

  TempDir scratch = testing::make_scratch_dir();
  std::filesystem::path game = scratch.path() / "Vantorix";
  std::filesystem::path package = scratch.path() / "game-windows-x64.zip";
  std::filesystem::path updater = scratch.path() / "VantorixUpdater.exe";
  std::filesystem::path manifest_path = scratch.path() / "latest.json";
};

TEST_F(MakeManifestCommand, DescribesAnElectronTreeReleaseTheUpdaterAccepts) {
  const auto made = run_release_tool(
      scratch.path(), {"make-manifest", "--release", "2026.12", "--sequence", "9", "--updater-version", "0.5.0",
                       "--url-base", "https://localhost/downloads/", "--out", manifest_path.string(), "--package",
                       package.string(), "--electron-executable", "bin/game.exe", "--updater", updater.string()});
  ASSERT_EQ(made.status, 0) << made.err;

  const Result<ReleaseManifest> manifest = parse_release_manifest(platform::read_file(manifest_path).value());
  ASSERT_TRUE(manifest.has_value()) << manifest.error().to_string();
  EXPECT_TRUE(validate_release_manifest(*manifest).has_value());
  EXPECT_EQ(manifest->schema_version, 2u);
  EXPECT_EQ(manifest->sequence, 9u);
  ASSERT_EQ(manifest->artifacts.size(), 1u);
  const ReleaseArtifact& artifact = manifest->artifacts[0];
  EXPECT_EQ(artifact.platform, "windows-x64");
  EXPECT_EQ(artifact.url, "https://localhost/downloads/game-windows-x64.zip");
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
  const auto made = run_release_tool(scratch.path(), {"make-manifest", "--release", "2026.12", "--sequence", "3",
                                                      "--out", manifest_path.string(), "--package", package.string(),
                                                      "--electron-executable", "bin/game.exe"});
  EXPECT_EQ(made.status, 1);
  EXPECT_EQ(made.err,
            "vantorix-release make-manifest: validate the new manifest: Electron tree releases require updater "
            "self-update metadata: give --updater-version V and --updater with the signed updater executable of "
            "version V\n");
  EXPECT_FALSE(std::filesystem::exists(manifest_path));

  const auto sequenced = run_release_tool(scratch.path(), {"make-manifest", "--release", "r", "--sequence", "1", "--out",
                                                           manifest_path.string(), "--package", package.string()});
  ASSERT_EQ(sequenced.status, 0) << sequenced.err;
  const ReleaseManifest manifest = parse_release_manifest(platform::read_file(manifest_path).value()).value();
  EXPECT_EQ(manifest.schema_version, 2u);
  EXPECT_EQ(manifest.artifacts.at(0).url, "game-windows-x64.zip");
}

// Its tree digest comes from the updater's own extraction, so a name that is one file here
// and another on Windows never reaches a manifest.
TEST_F(MakeManifestCommand, RefusesAnElectronPackageWithANameWindowsReadsOtherwise) {
  const std::filesystem::path stream_package = scratch.path() / "streams.zip";
  testing::ZipBuilder()
      .file("Vantorix/bin/game.exe", "#!/bin/sh\n")
      .file("Vantorix/bin/game.exe::$DATA", "replaced")
      .write(stream_package);
  const auto made = run_release_tool(
      scratch.path(), {"make-manifest", "--release", "2026.12", "--sequence", "9", "--updater-version", "0.5.0",
                       "--out", manifest_path.string(), "--package", stream_package.string(), "--electron-executable",
                       "bin/game.exe", "--updater", updater.string()});
  EXPECT_EQ(made.status, 1);
  EXPECT_EQ(made.err, "vantorix-release make-manifest: describe package " + stream_package.string() +
                          ": ZIP entry name is not valid on Windows: Vantorix/bin/game.exe::$DATA\n");
  EXPECT_FALSE(std::filesystem::exists(manifest_path));
}

TEST_F(MakeManifestCommand, WritesAnExpiryDaysFromNowThatValidateManifestReports) {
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
  EXPECT_TRUE(validated.out.ends_with("\nexpires: " + format_utc_time(*manifest.expires) + "\n")) << validated.out;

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

}  // namespace
}  // namespace vantorix
