/*
 * Tests two decisions made from an install receipt and a published release: whether the release
 * may follow the installed one, and whether the installed files can be kept. Both are driven by
 * tables of in-memory records, with no disk or network. The helpers' defaults agree with each
 * other, so receipt_with(10), manifest_with(10) and artifact_with(digest_a) describe one and the
 * same release. A case then departs from that match in the respect its name gives.
 */
#include <gtest/gtest.h>

#include "update_check/update_check.hpp"

namespace vantorix::update_check {
namespace {

// The default package digest in both artifacts and receipts. The other digest is the installed
// tree's in every receipt, and also serves as "other bytes" when an artifact carries it.
const std::string digest_a(64, 'a');
const std::string digest_b(64, 'b');

ReleaseArtifact artifact_with(const std::string& sha256, std::optional<ElectronTree> payload = std::nullopt) {
  return ReleaseArtifact{"windows-x64", "game.zip", "game.zip", 10, sha256, std::move(payload), std::nullopt};
}

ReleaseManifest manifest_with(std::optional<std::uint64_t> sequence, const std::string& release = "r10") {
  ReleaseManifest manifest;
  // The schema version follows the sequence: 2 for a manifest that has one, 1 for a legacy
  // manifest without.
  manifest.schema_version = sequence ? 2 : 1;
  manifest.sequence = sequence;
  manifest.release = release;
  return manifest;
}

// Sequence, release name, package digest and payload can vary; platform and tree digest are fixed,
// so cases that need another platform edit the result.
InstallReceipt receipt_with(std::optional<std::uint64_t> sequence, const std::string& release = "r10",
                            const std::string& sha256 = digest_a, std::optional<ElectronTree> payload = std::nullopt) {
  return InstallReceipt{3, "windows-x64", release, sequence, sha256, digest_b, std::move(payload)};
}

struct OrderCase {
  const char* name;
  std::optional<InstallReceipt> receipt;
  ReleaseManifest manifest;
  ReleaseArtifact artifact;
  std::string expected_failure;  // empty: passes
};

TEST(CheckReleaseOrder, AppliesTheAntiRollbackRule) {
  const ElectronTree tree{"bin/game.exe", digest_b};
  // Ends the messages for a lower or missing sequence only. The messages for a reused sequence do
  // not offer the downgrade option.
  const std::string hint = "; use --allow-downgrade only for deliberate recovery";
  // A higher sequence passes whatever else changed, as 11 after 10 does with another name and
  // other bytes. At an equal sequence the release name, package digest and payload descriptor all
  // have to match, and each mismatch has its own message. A receipt without a sequence gives
  // nothing to compare, so it accepts anything. The largest value needs an unsigned 64-bit
  // comparison: read as signed it would be -1, and 0 would look newer.
  const std::vector<OrderCase> cases = {
      {"no receipt", std::nullopt, manifest_with(std::nullopt), artifact_with(digest_a), ""},
      {"unsequenced receipt accepts anything", receipt_with(std::nullopt), manifest_with(std::nullopt),
       artifact_with(digest_b), ""},
      {"unsequenced receipt accepts a lower sequence", receipt_with(std::nullopt), manifest_with(1),
       artifact_with(digest_b), ""},
      {"legacy metadata after a sequenced release", receipt_with(10), manifest_with(std::nullopt),
       artifact_with(digest_a), "refusing legacy release metadata after installing sequenced release 10" + hint},
      {"rollback", receipt_with(10), manifest_with(9), artifact_with(digest_a),
       "refusing release rollback from sequence 10 to 9" + hint},
      {"newer sequence", receipt_with(10), manifest_with(11, "r11"), artifact_with(digest_b), ""},
      {"same release again", receipt_with(10), manifest_with(10), artifact_with(digest_a), ""},
      {"sequence reused for another release", receipt_with(10), manifest_with(10, "other"), artifact_with(digest_a),
       "release sequence 10 was reused for a different release"},
      {"sequence reused for other bytes", receipt_with(10), manifest_with(10), artifact_with(digest_b),
       "release sequence 10 was reused for different package bytes"},
      {"sequence reused with a descriptor added", receipt_with(10), manifest_with(10), artifact_with(digest_a, tree),
       "release sequence 10 was reused for a different payload descriptor"},
      {"sequence reused with another executable", receipt_with(10, "r10", digest_a, tree), manifest_with(10),
       artifact_with(digest_a, ElectronTree{"game.exe", digest_b}),
       "release sequence 10 was reused for a different payload descriptor"},
      {"same descriptor", receipt_with(10, "r10", digest_a, tree), manifest_with(10), artifact_with(digest_a, tree), ""},
      {"largest sequence", receipt_with(UINT64_MAX), manifest_with(0), artifact_with(digest_a),
       "refusing release rollback from sequence 18446744073709551615 to 0" + hint},
  };
  for (const OrderCase& c : cases) {
    const Status result = check_release_order(c.receipt, c.manifest, c.artifact);
    if (c.expected_failure.empty()) {
      // The streamed text is evaluated only when the expectation fails, so error() is not called
      // on a successful result.
      EXPECT_TRUE(result.has_value()) << c.name << ": " << result.error().to_string();
    } else {
      // Has to be fatal, because the next line reads an error that a successful result does not
      // hold.
      ASSERT_FALSE(result.has_value()) << c.name;
      EXPECT_EQ(result.error().to_string(), c.expected_failure) << c.name;
    }
  }
}

// The inputs come first and the last two fields are the expected answers. package_current is about
// the files on disk, up_to_date also about the release recorded for them.
struct AssessCase {
  const char* name;
  std::optional<InstallReceipt> receipt;
  std::optional<std::string> digest;
  bool executable_present;
  ReleaseManifest manifest;
  ReleaseArtifact artifact;
  bool force;
  bool package_current;
  bool up_to_date;
};

TEST(AssessInstallation, DecidesWhatTheInstalledFilesAreWorth) {
  const ElectronTree tree{"bin/game.exe", digest_b};
  InstallReceipt other_platform = receipt_with(10);
  other_platform.platform = "macos-arm64";
  // An older receipt schema alone does not devalue the installation: its case expects both answers
  // to be true.
  InstallReceipt legacy_schema = receipt_with(10);
  legacy_schema.schema_version = 1;
  // The package is current only if the receipt exists, platform, package digest, tree digest and
  // descriptor match, the executable is present and nothing is forced. Being up to date also needs
  // the same sequence and release name. So sequence 11 with the bytes of sequence 10 gives true,
  // then false: the files still fit, but the receipt names an earlier release.
  const std::vector<AssessCase> cases = {
      {"current", receipt_with(10), digest_b, true, manifest_with(10), artifact_with(digest_a), false, true, true},
      {"forced", receipt_with(10), digest_b, true, manifest_with(10), artifact_with(digest_a), true, false, false},
      {"no receipt", std::nullopt, digest_b, true, manifest_with(10), artifact_with(digest_a), false, false, false},
      {"schema 1 receipt", legacy_schema, digest_b, true, manifest_with(10), artifact_with(digest_a), false, true, true},
      {"other platform", other_platform, digest_b, true, manifest_with(10), artifact_with(digest_a), false, false,
       false},
      {"other package", receipt_with(10), digest_b, true, manifest_with(10), artifact_with(digest_b), false, false,
       false},
      {"tree changed", receipt_with(10), digest_a, true, manifest_with(10), artifact_with(digest_a), false, false,
       false},
      {"tree not hashed", receipt_with(10), std::nullopt, true, manifest_with(10), artifact_with(digest_a), false,
       false, false},
      {"executable missing", receipt_with(10), digest_b, false, manifest_with(10), artifact_with(digest_a), false,
       false, false},
      {"newer sequence, same bytes", receipt_with(10), digest_b, true, manifest_with(11, "r11"),
       artifact_with(digest_a), false, true, false},
      {"same sequence, other name", receipt_with(10), digest_b, true, manifest_with(10, "renamed"),
       artifact_with(digest_a), false, true, false},
      {"sequenced receipt, unsequenced manifest", receipt_with(10), digest_b, true, manifest_with(std::nullopt),
       artifact_with(digest_a), false, true, false},
      {"both unsequenced", receipt_with(std::nullopt), digest_b, true, manifest_with(std::nullopt),
       artifact_with(digest_a), false, true, true},
      {"descriptor only in the manifest", receipt_with(10), digest_b, true, manifest_with(10),
       artifact_with(digest_a, tree), false, false, false},
      {"electron tree current", receipt_with(10, "r10", digest_a, tree), digest_b, true, manifest_with(10),
       artifact_with(digest_a, tree), false, true, true},
  };
  for (const AssessCase& c : cases) {
    const InstallationState state =
        assess_installation({c.receipt, c.digest, c.executable_present}, c.manifest, c.artifact, c.force);
    EXPECT_EQ(state.package_current, c.package_current) << c.name;
    EXPECT_EQ(state.up_to_date, c.up_to_date) << c.name;
  }
}

}  // namespace
}  // namespace vantorix::update_check
