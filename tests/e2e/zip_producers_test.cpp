// Packages made by the ZIP tools release engineers use, installed by the real updater.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e/release_fixture.hpp"
#include "harness/linux_tools.hpp"
#include "harness/recording_game.hpp"
#include "harness/scratch_dir.hpp"
#include "harness/system_features.hpp"
#include "harness/tree_listing.hpp"
#include "platform/file.hpp"
#include "platform/paths.hpp"
#include "platform/whole_files.hpp"
#include "records/tree_digest.hpp"

namespace vantorix::testing {
namespace {

namespace fs = std::filesystem;

struct Producer {
  const char* name;
  const char* tool;  // skipped when this is not on PATH
  // Run by sh in the directory that holds "Vantorix"; "$1" is the package path.
  const char* command;
  // Bytes the package must hold, to show that it uses the feature the case is about.
  std::string marker = {};
  // Whether it marks UTF-8 names with the language-encoding flag. Info-ZIP stores them
  // unflagged, and unflagged names read as code page 437.
  bool flags_utf8_names = true;
};

void PrintTo(const Producer& producer, std::ostream* out) { *out << producer.name; }

const std::string data_descriptor = "PK\x07\x08";
const std::string zip64_end_record = "PK\x06\x06";

const Producer producers[] = {
    {"InfoZip", "zip", "zip -qr \"$1\" Vantorix", {}, false},
    {"InfoZipToAPipe", "zip", "zip -qr - Vantorix | cat > \"$1\"", data_descriptor, false},
    {"InfoZipZip64", "zip", "zip -qr -fz \"$1\" Vantorix", zip64_end_record, false},
    {"InfoZipStored", "zip", "zip -qr0 \"$1\" Vantorix", {}, false},
    {"SevenZip", "7z", "7z a -tzip -bd -bso0 \"$1\" Vantorix"},
    {"Bsdtar", "bsdtar", "bsdtar -a -cf \"$1\" Vantorix", data_descriptor},
    {"PythonZipfile", "python3", "python3 \"$2\" Vantorix \"$1\""},
    {"PythonZipfileToAPipe", "python3", "python3 \"$2\" Vantorix - | cat > \"$1\"", data_descriptor},
};

void write_file(const fs::path& path, const std::string& content, bool executable = false) {
  auto file = platform::File::create_truncate(path, executable);
  ASSERT_TRUE(file.has_value()) << file.error().to_string();
  ASSERT_TRUE(file->write_all(std::as_bytes(std::span(content))).has_value());
  ASSERT_TRUE(file->close().has_value());
}

// A game tree with what the producers treat differently: an executable, nested and empty
// directories, an empty file, incompressible and compressible data, and a non-ASCII name
// where the producer declares it.
void make_game_tree(const fs::path& game, bool non_ascii_name) {
  fs::create_directories(game / "data" / "levels");
  fs::create_directories(game / "empty");
  write_file(game / "vantorix.exe", recording_game_bytes(), true);
  write_file(game / "data" / "empty.txt", "");
  if (non_ascii_name) write_file(game / "data" / "\xc3\xbc-\xe5\x90\x8d\xe5\x89\x8d.txt", "named in UTF-8");
  std::string noise(300000, '\0');
  std::uint32_t state = 7;
  for (char& c : noise) c = static_cast<char>((state = state * 1103515245 + 12345) >> 24);
  write_file(game / "data" / "levels" / "noise.pak", noise);
  std::string numbers;
  for (int i = 0; i < 20000; ++i) numbers += std::to_string(i) + "\n";
  write_file(game / "data" / "levels" / "numbers.txt", numbers);
}

bool on_path(const std::string& tool) {
  return run_linux_tool("/bin/sh", {"-c", "command -v \"$1\"", "sh", tool}).exit_status == 0;
}

class ZipProducers : public ::testing::TestWithParam<Producer> {};

TEST_P(ZipProducers, PackageInstallsAndHashesToTheSourceTree) {
  const Producer& producer = GetParam();
  if (!on_path(producer.tool)) GTEST_SKIP() << producer.tool << " is not installed";

  ReleaseFixture release;
  const fs::path source = release.scratch.path() / "source";
  ASSERT_NO_FATAL_FAILURE(make_game_tree(source / "Vantorix", producer.flags_utf8_names));
  const std::string source_digest = hash_tree(source / "Vantorix").value();

  const fs::path package = release.host.file_path(package_target);
  // The producers are this machine's tools, started through its shell.
  const std::string script = std::string("cd \"$3\" && LC_ALL=C.UTF-8 ") + producer.command;
  const ChildOutcome zipped = run_linux_tool(
      "/bin/sh", {"-c", script, "sh", linux_path(package),
                  linux_path(platform::path_from_utf8(VANTORIX_SOURCE_DIR "/tests/harness/python_zip.py")), linux_path(source)});
  ASSERT_EQ(zipped.exit_status, 0) << zipped.standard_error;
  if (!producer.marker.empty()) {
    ASSERT_NE(platform::read_file(package).value().find(producer.marker), std::string::npos)
        << "the package lacks the feature this case is about";
  }

  // The manifest publishes the source tree's digest, so the updater itself checks the staged tree.
  release.publish_manifest({"r1", 1, ElectronTree{"vantorix.exe", source_digest}});
  const auto run = release.run_updater({"--no-launch"});
  EXPECT_EQ(run.standard_error, "");
  ASSERT_EQ(run.exit_status, 0);
  EXPECT_EQ(hash_tree(release.install_dir).value(), source_digest);
  EXPECT_EQ(release.receipt()->installed_tree_sha256, source_digest);
  if (files_carry_permission_bits()) {
    EXPECT_TRUE(list_tree(release.install_dir).at("vantorix.exe").starts_with("0755 "));
  }
}

INSTANTIATE_TEST_SUITE_P(, ZipProducers, ::testing::ValuesIn(producers),
                         [](const ::testing::TestParamInfo<Producer>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vantorix::testing
