// Paths longer than Windows' plain 260 characters reach the system in the "\\?\" form.

#include <gtest/gtest.h>

#include <string>

#include "harness/scratch_dir.hpp"
#include "harness/zip_builder.hpp"
#include "installation/extract_package.hpp"
#include "platform/file_system.hpp"
#include "platform/paths.hpp"
#include "platform/whole_files.hpp"
#include "records/tree_digest.hpp"

namespace vantorix {
namespace {

TEST(LongPaths, SystemCallsReceiveTheExtendedFormOnlyBeyondThePlainLimit) {
  TempDir scratch = testing::make_scratch_dir();
  const platform::Path short_path = scratch.path() / "a.txt";
  EXPECT_FALSE(platform::system_call_path(short_path).native().starts_with(L"\\\\?\\"));

  platform::Path deep = scratch.path();
  // Each level adds a separator and 40 characters, so eight add 328, past the plain limit wherever
  // the scratch directory lies, while each single name stays short enough for the file system.
  for (int level = 0; level < 8; ++level) deep /= std::string(40, static_cast<char>('a' + level));
  const platform::Path file = deep / "level.pak";
  // Guards the test itself: were the path short, the checks below would prove nothing.
  ASSERT_GT(file.native().size(), 300u);
  const std::wstring extended = platform::system_call_path(file).native();
  EXPECT_TRUE(extended.starts_with(L"\\\\?\\")) << platform::path_to_utf8(extended);
  EXPECT_EQ(extended.find(L'/'), std::wstring::npos) << "the extended form is taken literally: no '/'";

  // Wine accepts long plain paths too, so what shows here is that the calls work at all.
  ASSERT_TRUE(platform::create_directories(deep).has_value());
  ASSERT_TRUE(platform::write_file(file, "deep").has_value());
  EXPECT_EQ(platform::read_file(file).value_or("<unreadable>"), "deep");
  // A failed hash becomes an empty string and so shows up as a mismatch instead of stopping the
  // test.
  EXPECT_EQ(hash_file(file).value_or(""), "74611c1d6455b534323a21f8133a6f43dc3a8188e7b946f96dcc28dde932fcb2");
  // The walk is given the short scratch path and comes to the long ones by itself, so its own
  // calls must cope with them too.
  EXPECT_TRUE(hash_tree(scratch.path()).has_value());
}

TEST(LongPaths, PackagesWithEntriesBeyondThePlainLimitInstall) {
  TempDir scratch = testing::make_scratch_dir();
  std::string deep_name = "Game";
  // Zip entry names use "/" on every system. With "Game" and the file name the entry has 4 + 8 *
  // 41 + 10 = 342 characters, too long even before the scratch path is put in front.
  for (int level = 0; level < 8; ++level) deep_name += "/" + std::string(40, static_cast<char>('a' + level));
  testing::ZipBuilder().file(deep_name + "/level.pak", "deep").write(scratch.path() / "game.zip");
  const auto payload = installation::extract_package(scratch.path() / "game.zip", scratch.path());
  ASSERT_TRUE(payload.has_value()) << payload.error().to_string();
  // The payload path already stands for the package's top directory, so substr(5) drops "Game/"
  // from the entry name before the two are joined.
  const platform::Path installed = *payload / platform::path_from_utf8(deep_name.substr(5) + "/level.pak");
  EXPECT_EQ(platform::read_file(installed).value_or("<unreadable>"), "deep");
}

}  // namespace
}  // namespace vantorix
