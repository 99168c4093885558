/*
 * Downloads a package from a local release host into a scratch file and checks the returned
 * message, the bytes on disk and the line printed. The expected messages follow the order of the
 * checks: status and announced length come before the file is created, the count of received bytes
 * after that, and the digest last. The message, together with whether the file exists, thus tells
 * how far a download got. Tests build the manifest entry from the bytes they want and then let the
 * host serve the same bytes or something else. A failed download may leave its file behind, and
 * several tests measure it.
 */
#include "release_channel/package_download.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "harness/release_host.hpp"
#include "harness/scratch_dir.hpp"
#include "harness/system_features.hpp"
#include "harness/test_system.hpp"
#include "platform/file.hpp"
#include "platform/whole_files.hpp"
#include "support/sha256.hpp"

namespace vantorix::release_channel {
namespace {

using ::testing::StartsWith;
using vantorix::testing::HostResponse;
using vantorix::testing::ReleaseHost;

// Computes the digest that goes into the manifest entry directly from the test's bytes, apart from
// the download being tested.
std::string sha256_of(std::string_view bytes) {
  auto sha = Sha256::create();
  if (!sha.has_value()) throw std::runtime_error("no SHA-256");
  sha->update(bytes);
  return sha->finish().value();
}

// Bytes that differ from position to position, so a shifted or truncated copy shows.
std::string package_bytes(std::size_t size) {
  std::string bytes(size, '\0');
  // 131 is odd, so the product alone would repeat every 256 bytes; the second term grows by one
  // every 251 bytes and shifts each repeat. Position 0 gives 0, position 1 gives 131, and position
  // 256 gives 1 where the product alone would give 0 again.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 251) & 0xff);
  return bytes;
}

// Size and digest come from the same bytes, so the entry is consistent until a test changes one of
// them. The url field does not steer these tests: the fixture fetches a fixed path. The filename
// is what appears in the progress line.
ReleaseArtifact artifact_for(std::string_view bytes) {
  return ReleaseArtifact{.platform = "windows-x64",
                         .filename = "game-windows-x64.zip",
                         .url = "game-windows-x64.zip",
                         .size = bytes.size(),
                         .sha256 = sha256_of(bytes),
                         .payload = std::nullopt,
                         .chunks = std::nullopt};
}

class DownloadPackage : public ::testing::Test {
 protected:
  // The outcome of one download of /downloads/game.zip into the scratch directory.
  std::string download(const ReleaseArtifact& artifact, const ReleaseClient& client) {
    // The early return for a bad URL has to come before the capture starts, because GoogleTest
    // allows only one capture of standard output at a time and this one would stay open.
    auto url = Url::parse(host.url("/downloads/game.zip"));
    if (!url.has_value()) return "parse: " + url.error().to_string();
    ::testing::internal::CaptureStdout();
    Status done = download_package(client, *url, artifact, destination);
    // Each download replaces the text, so a test that downloads in a loop sees only the last line
    // printed.
    output = ::testing::internal::GetCapturedStdout();
    return done.has_value() ? "ok" : done.error().to_string();
  }
  std::string download(const ReleaseArtifact& artifact) { return download(artifact, client); }

  // A file that cannot be read becomes a marker text, so a comparison fails with a plain mismatch
  // instead of an exception.
  std::string on_disk() const { return platform::read_file(destination).value_or("<missing>"); }

  ReleaseHost host;
  ReleaseClient client = build_release_client().value();
  TempDir scratch = testing::make_scratch_dir();
  // Initialised from the scratch directory, so it must stay declared after it. Tests may point it
  // elsewhere before they download.
  std::filesystem::path destination = scratch.path() / "package.zip";
  std::string output;
  const std::string package = package_bytes(300'000);
};

// The second round writes over the file of the first, once with a length announced and once
// without.
TEST_F(DownloadPackage, WritesExactlyTheAdvertisedBytes) {
  if (testing::running_wine_version()) GTEST_SKIP() << testing::no_close_delimited_https;
  host.write_file("/downloads/game.zip", package);
  for (const bool announced : {true, false}) {
    host.set_response("/downloads/game.zip", HostResponse{.omit_content_length = !announced});
    EXPECT_EQ(download(artifact_for(package)), "ok") << announced;
    // Compared inside EXPECT_TRUE so that a mismatch does not print 300,000 bytes twice.
    EXPECT_TRUE(on_disk() == package) << announced;
  }
  // 300,000 bytes divided by 1,048,576 is 0.286, shown as 0.3.
  EXPECT_EQ(output, "Downloading game-windows-x64.zip (0.3 MiB)...\n");
}

TEST_F(DownloadPackage, ExistingFileIsTruncatedAndOverwritten) {
  // The old file is twice as long as the package. Without truncation, 300,000 bytes of 'x' would
  // remain after the new content.
  ASSERT_TRUE(platform::write_file(destination, std::string(package.size() * 2, 'x')).has_value());
  host.write_file("/downloads/game.zip", package);
  EXPECT_EQ(download(artifact_for(package)), "ok");
  EXPECT_TRUE(on_disk() == package);
}

// One byte too many and one too few are both refused, 300,001 and 299,999 against 300,000. The
// file must not exist afterwards, so this check has to come before the destination is opened.
TEST_F(DownloadPackage, DeclaredLengthOtherThanTheSizeIsRefusedBeforeTheFileIsCreated) {
  for (const std::uint64_t declared : {package.size() + 1, package.size() - 1}) {
    host.set_response("/downloads/game.zip", HostResponse{.body = package, .content_length = declared});
    EXPECT_EQ(download(artifact_for(package)), "server package size does not match manifest") << declared;
    EXPECT_FALSE(std::filesystem::exists(destination)) << declared;
  }
}

TEST_F(DownloadPackage, LongerBodyWithoutLengthStopsOneBytePastTheSize) {
  // However long the body, the file holds the size plus one byte.
  for (const std::size_t extra : {std::size_t{1}, std::size_t{5'000'000}}) {
    host.set_response("/downloads/game.zip",
                      HostResponse{.body = package + std::string(extra, 'x'), .omit_content_length = true});
    // The one byte past the size is what tells a body that is too long from one that fits exactly.
    // The file therefore ends at 300,001 bytes whether 1 or 5,000,000 extra bytes were on offer.
    EXPECT_EQ(download(artifact_for(package)), "downloaded package size does not match manifest") << extra;
    EXPECT_EQ(std::filesystem::file_size(destination), package.size() + 1) << extra;
  }
}

TEST_F(DownloadPackage, ReadingStopsAtTheBoundEvenWhenTheServerPausesThere) {
  // A server that pauses right after size + 1 bytes: reading on would run into the time limit.
  const ReleaseClient impatient = build_release_client({.connect = std::chrono::seconds(15),
                                                        .response = std::chrono::seconds(2)}).value();
  // Three extra bytes are on offer but the pause starts after the first of them. A download that
  // wanted the second would wait 30 seconds against a limit of 2 and report a time-out.
  host.set_response("/downloads/game.zip", HostResponse{.body = package + "xyz",
                                                        .omit_content_length = true,
                                                        .stall = std::chrono::seconds(30),
                                                        .stall_after_bytes = package.size() + 1});
  EXPECT_EQ(download(artifact_for(package), impatient), "downloaded package size does not match manifest");
}

TEST_F(DownloadPackage, ShortBodyFailsTheSizeCheckOrTheRead) {
  if (testing::running_wine_version()) GTEST_SKIP() << testing::no_close_delimited_https;
  const std::string short_body = package.substr(0, package.size() - 1);
  // With no length announced, an early end looks like a normal one, so only the count of 299,999
  // bytes gives it away.
  host.set_response("/downloads/game.zip", HostResponse{.body = short_body, .omit_content_length = true});
  EXPECT_EQ(download(artifact_for(package)), "downloaded package size does not match manifest");
  EXPECT_EQ(std::filesystem::file_size(destination), package.size() - 1);
  // With the right length announced, the early end is a failed read.
  host.set_response("/downloads/game.zip", HostResponse{.body = short_body, .content_length = package.size()});
  EXPECT_THAT(download(artifact_for(package)), StartsWith("download game package: "));
}

TEST_F(DownloadPackage, OneChangedByteFailsTheDigest) {
  std::string changed = package;
  // Flips one bit of the byte at position 150,000. The length stays right, so the digest is the
  // only check left to fail.
  changed[changed.size() / 2] ^= 0x20;
  host.write_file("/downloads/game.zip", changed);
  EXPECT_EQ(download(artifact_for(package)), "downloaded package SHA-256 does not match manifest");
}

// Nothing is served at first, which gives the 404. The 503 carries the right package as its body,
// so the status alone must be the reason for the refusal.
TEST_F(DownloadPackage, ErrorStatusIsRejectedBeforeTheFileIsCreated) {
  EXPECT_EQ(download(artifact_for(package)), "server rejected game package request: HTTP status 404");
  host.set_response("/downloads/game.zip", HostResponse{.status = 503, .body = package});
  EXPECT_EQ(download(artifact_for(package)), "server rejected game package request: HTTP status 503");
  EXPECT_FALSE(std::filesystem::exists(destination));
}

// A 302 passes the status check, so the later checks have to stop it, and each step here gets past
// one more of them. The five announced bytes of "moved" fail against 300,000. Without the length
// they are written to the file and fail the count.
TEST_F(DownloadPackage, RedirectIsNotFollowedAndItsBodyFailsTheChecks) {
  if (testing::running_wine_version()) GTEST_SKIP() << testing::no_close_delimited_https;
  host.write_file("/elsewhere/game.zip", package);
  const HostResponse redirect{.status = 302, .body = "moved", .headers = {{"Location", "/elsewhere/game.zip"}}};
  host.set_response("/downloads/game.zip", redirect);
  EXPECT_EQ(download(artifact_for(package)), "server package size does not match manifest");
  HostResponse unannounced = redirect;
  unannounced.omit_content_length = true;
  host.set_response("/downloads/game.zip", unannounced);
  EXPECT_EQ(download(artifact_for(package)), "downloaded package size does not match manifest");
  EXPECT_EQ(on_disk(), "moved");
  // A redirect body of the advertised size is caught by the digest.
  HostResponse same_size = unannounced;
  same_size.body = std::string(package.size(), 'm');
  host.set_response("/downloads/game.zip", same_size);
  EXPECT_EQ(download(artifact_for(package)), "downloaded package SHA-256 does not match manifest");
  EXPECT_TRUE(host.requests_for("/elsewhere/game.zip").empty());
}

// The first case holds back the head, so the request step fails and no file is created. The second
// sends 100,000 bytes and then pauses, so the failure belongs to the download step.
TEST_F(DownloadPackage, TransportFailuresAreReportedByStage) {
  const ReleaseClient impatient = build_release_client({.connect = std::chrono::seconds(15),
                                                        .response = std::chrono::seconds(2)}).value();
  host.set_response("/downloads/game.zip", HostResponse{.body = package, .delay = std::chrono::seconds(6)});
  EXPECT_THAT(download(artifact_for(package), impatient), StartsWith("request game package: Operation too slow"));
  EXPECT_FALSE(std::filesystem::exists(destination));
  // libcurl judges the speed over the last few seconds, so a pause after a burst of data
  // needs those seconds on top of the limit before it counts.
  host.set_response("/downloads/game.zip",
                    HostResponse{.body = package, .stall = std::chrono::seconds(30), .stall_after_bytes = 100'000});
  EXPECT_THAT(download(artifact_for(package), impatient), StartsWith("download game package: Operation too slow"));
}

TEST_F(DownloadPackage, DestinationThatCannotBeCreatedFails) {
  host.write_file("/downloads/game.zip", package);
  destination = scratch.path() / "missing" / "package.zip";
  // The expected text comes from making the same failing call here, so the test does not depend on
  // how the system words the error.
  EXPECT_EQ(download(artifact_for(package)),
            "create package download: " + testing::failure_text(platform::File::create_truncate(destination)));
}

// The writes run behind the transfer, yet a write that fails still fails the download under
// the phrase of the step that made it: the body's writes for a body that fills the write
// buffer once or many times, the final flush for what is left after the body.
TEST_F(DownloadPackage, FailedWriteIsReportedByTheStepThatMadeIt) {
  if (testing::running_wine_version() || !std::filesystem::exists("/dev/full")) {
    GTEST_SKIP() << "no device here that refuses every write";
  }
  // On Linux this device can be opened for writing, but each write to it fails as if the disk were
  // full. The creation step therefore passes and the failure comes from a later one.
  destination = "/dev/full";
  const std::string refused = testing::failure_text(
      platform::File::create_truncate(destination).value().write_all(std::as_bytes(std::span("x", 1))));
  struct Case {
    std::size_t size;
    const char* phrase;
  };
  // 1,000 bytes fit in the write buffer and are first written by the final flush. The two larger
  // bodies fill the buffer while data is still arriving, so the error shows up in the download
  // step.
  for (const Case& c : {Case{1'000, "flush package download"}, Case{300'000, "download game package"},
                        Case{3'000'000, "download game package"}}) {
    // Size and digest match what the host serves, which leaves the refused write as the only cause
    // of failure.
    const std::string bytes = package_bytes(c.size);
    host.write_file("/downloads/game.zip", bytes);
    EXPECT_EQ(download(artifact_for(bytes)), std::string(c.phrase) + ": " + refused) << c.size;
  }
}

TEST_F(DownloadPackage, ProgressLineShowsTheManifestSizeWithOneDecimal) {
  struct Case {
    std::uint64_t size;
    const char* line;
  };
  // 123,456,789 bytes are 117.74 MiB, shown as 117.7, and a single byte rounds down to 0.0. The
  // last size, 2 to the power of 31, no longer fits a signed 32-bit number.
  for (const Case& c : {Case{123456789, "Downloading game-windows-x64.zip (117.7 MiB)...\n"},
                        Case{1048576, "Downloading game-windows-x64.zip (1.0 MiB)...\n"},
                        Case{1, "Downloading game-windows-x64.zip (0.0 MiB)...\n"},
                        Case{2147483648, "Downloading game-windows-x64.zip (2048.0 MiB)...\n"}}) {
    ReleaseArtifact artifact = artifact_for(package);
    // Only the advertised size changes. The host still announces 300,000 bytes, which none of the
    // cases equals, so each download ends at the length check without fetching a package of that
    // size.
    artifact.size = c.size;
    // The server's own length differs: the line is printed before any request.
    host.write_file("/downloads/game.zip", package);
    EXPECT_EQ(download(artifact), "server package size does not match manifest");
    EXPECT_EQ(output, c.line);
  }
}

}  // namespace
}  // namespace vantorix::release_channel
