/*
 * Runs the download command against a local release host: one good download, one with a digest
 * that does not match and one with a malformed size.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "harness/release_host.hpp"
#include "harness/release_tool.hpp"
#include "harness/scratch_dir.hpp"
#include "platform/whole_files.hpp"
#include "support/sha256.hpp"

namespace vantorix {
namespace {

using testing::run_release_tool;

TEST(DownloadCommand, FetchesAndChecksAPackageAsTheUpdaterDoes) {
  TempDir scratch = testing::make_scratch_dir();
  testing::ReleaseHost host;
  const std::string package(5000, 'p');
  host.write_file("/downloads/game.zip", package);
  auto sha = Sha256::create().value();
  sha.update(package);
  const std::string digest = sha.finish().value();
  const std::string url = host.url("/downloads/game.zip");
  const std::string destination = (scratch.path() / "game.zip").string();

  const auto ok = run_release_tool(scratch.path(), {"download", "--size", "5000", "--sha256", digest, url, destination});
  EXPECT_EQ(ok.status, 0) << ok.err;
  // 5000 bytes are about 0.005 MiB, which rounds to 0.0.
  EXPECT_EQ(ok.out, "Downloading game.zip (0.0 MiB)...\n");
  // Compared inside EXPECT_TRUE, so a mismatch does not print both 5000-byte strings.
  EXPECT_TRUE(platform::read_file(destination).value() == package);

  // The digest has the right length and the size is correct, so the refusal comes from comparing
  // the content.
  const auto wrong = run_release_tool(scratch.path(), {"download", "--size", "5000", "--sha256", std::string(64, '0'),
                                                       url, destination});
  EXPECT_EQ(wrong.status, 1);
  EXPECT_EQ(wrong.err, "download \"" + url + "\": downloaded package SHA-256 does not match manifest\n");

  // "5k" is not a whole number, so the command ends with its usage text and status 2 instead of
  // the 1 of a failed download.
  const auto usage = run_release_tool(scratch.path(), {"download", "--size", "5k", "--sha256", digest, url, destination});
  EXPECT_EQ(usage.status, 2);
  EXPECT_EQ(usage.err, "usage: vantorix-release download --size BYTES --sha256 HEX URL FILE\n");
}

}  // namespace
}  // namespace vantorix
