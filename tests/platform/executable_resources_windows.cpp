// The resources of the built Windows executables, read back from the files themselves.

#include <windows.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/paths.hpp"

namespace vantorix {
namespace {

// The executable loaded as data only: nothing of it runs.
class ExecutableImage {
 public:
  // Loading fails quietly with a null module, so callers check loaded() before they ask for
  // resources.
  explicit ExecutableImage(const char* path)
      : module_(LoadLibraryExW(platform::path_from_utf8(path).c_str(), nullptr,
                               LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)) {}
  ~ExecutableImage() {
    if (module_ != nullptr) FreeLibrary(module_);
  }
  // The object owns the module handle; a copy would free it a second time.
  ExecutableImage(const ExecutableImage&) = delete;
  ExecutableImage& operator=(const ExecutableImage&) = delete;

  bool loaded() const { return module_ != nullptr; }

  // The bytes of resource `id` of `type`, empty when there is none.
  std::string resource(LPCWSTR type, WORD id = 1) const {
    const HRSRC found = FindResourceW(module_, MAKEINTRESOURCEW(id), type);
    if (found == nullptr) return {};
    const HGLOBAL data = LoadResource(module_, found);
    // LockResource points into the loaded module and the data has no terminator, so the bytes are
    // copied with their explicit size. The string stays valid after the image is freed.
    return std::string(static_cast<const char*>(LockResource(data)), SizeofResource(module_, found));
  }

 private:
  HMODULE module_;
};

// One string of the version information's English (United States, Unicode) block.
std::string version_string(const char* path, const wchar_t* name) {
  const std::wstring file = platform::path_from_utf8(path).native();
  DWORD ignored = 0;
  // The size is 0 when the file has no version information or cannot be read, which leaves `block`
  // empty and skips the second call.
  std::string block(GetFileVersionInfoSizeW(file.c_str(), &ignored), '\0');
  if (block.empty() || !GetFileVersionInfoW(file.c_str(), 0, static_cast<DWORD>(block.size()), block.data())) {
    return "(no version information)";
  }
  void* value = nullptr;
  UINT length = 0;
  const std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
  // For a string value, `length` counts characters including the terminating null. Ruling out 0
  // here keeps `length - 1` below from wrapping around; "0.6.0" comes back with length 6 and
  // yields 5 characters. `value` points into `block`, so it is copied out before the function
  // returns.
  if (!VerQueryValueW(block.data(), query.c_str(), &value, &length) || length == 0) return "(missing)";
  return platform::path_to_utf8(std::wstring(static_cast<const wchar_t*>(value), length - 1));
}

// The manifest is searched as raw text, so these checks depend on its exact spelling, attribute
// order included. The shorter patterns start at ">" to leave out the namespace attribute of the
// element.
TEST(ExecutableResources, TheUpdaterAsksForNoElevationTakesLongPathsAndSpeaksUtf8) {
  for (const char* executable : {VANTORIX_UPDATER_EXECUTABLE, VANTORIX_RELEASE_EXECUTABLE}) {
    const ExecutableImage image(executable);
    ASSERT_TRUE(image.loaded()) << executable;
    const std::string manifest = image.resource(RT_MANIFEST);
    EXPECT_NE(manifest.find(R"(<requestedExecutionLevel level="asInvoker" uiAccess="false"/>)"), std::string::npos)
        << executable << "\n" << manifest;
    EXPECT_NE(manifest.find(">true</longPathAware>"), std::string::npos) << executable;
    EXPECT_NE(manifest.find(">UTF-8</activeCodePage>"), std::string::npos) << executable;
    EXPECT_NE(manifest.find(">true/pm</dpiAware>"), std::string::npos) << executable;
    EXPECT_NE(manifest.find(">PerMonitorV2, PerMonitor</dpiAwareness>"), std::string::npos) << executable;
  }
}

TEST(ExecutableResources, TheUpdaterNamesProductVersionAndPublisherAndCarriesTheLauncherIcon) {
  EXPECT_EQ(version_string(VANTORIX_UPDATER_EXECUTABLE, L"ProductName"), "Vantorix Updater");
  EXPECT_EQ(version_string(VANTORIX_UPDATER_EXECUTABLE, L"ProductVersion"), "0.6.0");
  EXPECT_EQ(version_string(VANTORIX_UPDATER_EXECUTABLE, L"CompanyName"), "Vantorix");
  // The second build differs in its version, which shows that the number is set per build and not
  // fixed in the resource script.
  EXPECT_EQ(version_string(VANTORIX_NEXT_UPDATER_EXECUTABLE, L"ProductVersion"), "0.6.1");

  const ExecutableImage image(VANTORIX_UPDATER_EXECUTABLE);
  ASSERT_TRUE(image.loaded());
  // The icon group lists its images (a 6-byte header, then 14 bytes each: width, height,
  // ..., the image's resource id last), 256 pixels stored as 0; each image is there.
  const std::string group = image.resource(RT_GROUP_ICON);
  // The header must be complete before its bytes 4 and 5 are read.
  ASSERT_GE(group.size(), 6u);
  // The count is stored low byte first: 06 00 gives 6. The casts to unsigned char keep bytes of
  // 0x80 and above from turning negative.
  const std::size_t count = static_cast<unsigned char>(group[4]) | static_cast<unsigned char>(group[5]) << 8;
  // Guarantees that the loop below reads whole entries only; six images take 6 + 14 * 6 = 90
  // bytes.
  ASSERT_EQ(group.size(), 6 + 14 * count);
  std::set<unsigned> sizes;
  for (std::size_t entry = 6; entry < group.size(); entry += 14) {
    const unsigned width = static_cast<unsigned char>(group[entry]);
    EXPECT_EQ(group[entry + 1], group[entry]) << "a square image";
    sizes.insert(width == 0 ? 256 : width);
    // The id is the last two bytes of the 14, again low byte first. It names a separate RT_ICON
    // resource that holds the pixels.
    const WORD id = static_cast<WORD>(static_cast<unsigned char>(group[entry + 12]) |
                                      static_cast<unsigned char>(group[entry + 13]) << 8);
    EXPECT_FALSE(image.resource(RT_ICON, id).empty()) << "image " << id;
  }
  // The set ignores order and merges repeated widths; what counts is that each of these sizes is
  // present and no other is.
  EXPECT_EQ(sizes, (std::set<unsigned>{16, 24, 32, 48, 64, 256}));
}

}  // namespace
}  // namespace vantorix
