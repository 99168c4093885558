// Readers of outside bytes against many damaged documents: each one is either read or refused
// with a positioned reader message; none may crash (the suite runs under the sanitizers).

#include <gtest/gtest.h>

#include <random>

#include "harness/scratch_dir.hpp"
#include "platform/whole_files.hpp"
#include "records/install_receipt.hpp"
#include "records/manifest.hpp"

namespace vantorix {
namespace {

// Feeds damaged variants of one valid release manifest and one written install receipt to their
// readers. The helper makes one to four edits to a copy of the valid text, and each test draws all
// its rounds from one fixed-seed generator, so a failing round comes back on the next run. A text
// that still reads is accepted; a refusal must carry a message of the expected form.
const std::string sample_manifest = R"({
  "schema_version": 2,
  "sequence": 12,
  "release": "2026.12",
  "artifacts": [
    {"platform": "windows-x64", "filename": "game.zip", "url": "game.zip", "size": 1024,
     "sha256": "6e83cbd1d133d8845080a836b1758177898cdfb41b7cd5fb62b43cce17cee19f",
     "payload": {"kind": "electron-tree", "executable": "bin/game.exe",
                 "tree_sha256": "6ed2de24910d4ae8bd3be14a99a64164a1a1db7ce3ac7cb1c3c55f5a37016893"}}
  ],
  "updater_version": "0.6.0",
  "updaters": [["windows-x64", "u.exe", "u.exe", 10, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"]]
})";

// Deterministic damage: flipped, dropped, duplicated and inserted bytes, and truncation.
std::string damaged(const std::string& text, std::mt19937& random) {
  std::string copy = text;
  const int edits = 1 + static_cast<int>(random() % 4);
  // An edit can empty the text, for instance a truncation at position 0. The loop then ends,
  // because the next position would be taken modulo zero.
  for (int edit = 0; edit < edits && !copy.empty(); ++edit) {
    const std::size_t at = random() % copy.size();
    switch (random() % 5) {
      case 0: copy[at] = static_cast<char>(random()); break;
      case 1: copy.erase(at, 1); break;
      case 2: copy.insert(at, 1, copy[at]); break;
      // The literal holds 12 characters, so the index runs from 0 to 11 and never picks its
      // terminating null. They are characters JSON gives meaning to, which reach deeper into the
      // parser than random bytes do.
      case 3: copy.insert(at, 1, "{}[],:\"0-.e\\"[random() % 12]); break;
      case 4: copy.resize(at); break;
    }
  }
  return copy;
}

TEST(HostileInput, DamagedManifestsAreReadOrRefusedWithAPosition) {
  // The undamaged text must read, or the refusals below would say nothing about the damage.
  ASSERT_TRUE(parse_release_manifest(sample_manifest).has_value());
  std::mt19937 random(20261230);
  for (int round = 0; round < 3000; ++round) {
    const std::string text = damaged(sample_manifest, random);
    const Result<ReleaseManifest> manifest = parse_release_manifest(text);
    if (manifest.has_value()) {
      // Either verdict is right for a damaged manifest that still reads: it must only not crash.
      (void)validate_release_manifest(*manifest);
      continue;
    }
    EXPECT_NE(manifest.error().to_string().find(" at line "), std::string::npos)
        << manifest.error().to_string() << "\nfor: " << text;
  }
}

TEST(HostileInput, DamagedReceiptsAreReadOrRefusedAsParseErrors) {
  TempDir dir = testing::make_scratch_dir();
  const std::filesystem::path path = dir.path() / "install-receipt.json";
  const InstallReceipt receipt{3, "windows-x64", "2026.12", 12, std::string(64, 'a'), std::string(64, 'b'),
                               ElectronTree{"bin/game.exe", std::string(64, 'b')}};
  ASSERT_TRUE(write_install_receipt(path, receipt).has_value());
  // Every round damages these original bytes, so edits do not pile up from one round to the next.
  const std::string written = platform::read_file(path).value();
  std::mt19937 random(4242);
  for (int round = 0; round < 2000; ++round) {
    ASSERT_TRUE(platform::write_file(path, damaged(written, random)).has_value());
    const Result<std::optional<InstallReceipt>> read = read_install_receipt(path);
    if (read.has_value()) {
      // The file exists in every round, so a successful read has to yield a receipt and not an
      // empty optional.
      EXPECT_TRUE(read->has_value());
      continue;
    }
    const std::string message = read.error().to_string();
    const bool reader_failure = message.starts_with("parse install receipt: ") && message.find(" at line ") != std::string::npos;
    // Damage can leave well-formed JSON with an unacceptable value, so this form asks for no line
    // position.
    const bool rule_failure = message.find("receipt") != std::string::npos || message.starts_with("Electron ");
    EXPECT_TRUE(reader_failure || rule_failure) << message;
  }
}

}  // namespace
}  // namespace vantorix
