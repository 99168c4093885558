// The resources of the built Windows executables, read back from the files themselves.

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/paths.hpp"

namespace vantorix {
namespace {

// The executable loaded as data only: nothing of it runs.
class ExecutableImage {
 public:
  explicit ExecutableImage(const char* path)
      : module_(LoadLibraryExW(platform::path_from_utf8(path).c_str(), nullptr,
                               LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)) {}
  ~ExecutableImage() {
    if (module_ != nullptr) FreeLibrary(module_);
  }
  ExecutableImage(const ExecutableImage&) = delete;
  ExecutableImage& operator=(const ExecutableImage&) = delete;

  bool loaded() const { return module_ != nullptr; }

  // The bytes of resource 1 of `type`, empty when there is none.
  std::string resource(LPCWSTR type) const {
    const HRSRC found = FindResourceW(module_, MAKEINTRESOURCEW(1), type);
    if (found == nullptr) return {};
    const HGLOBAL data = LoadResource(module_, found);
    return std::string(static_cast<const char*>(LockResource(data)), SizeofResource(module_, found));
  }

 private:
  HMODULE module_;
};

// One string of the version information's English (United States, Unicode) block.
std::string version_string(const char* path, const wchar_t* name) {
  const std::wstring file = platform::path_from_utf8(path).native();
  DWORD ignored = 0;
  std::string block(GetFileVersionInfoSizeW(file.c_str(), &ignored), '\0');
  if (block.empty() || !GetFileVersionInfoW(file.c_str(), 0, static_cast<DWORD>(block.size()), block.data())) {
    return "(no version information)";
  }
  void* value = nullptr;
  UINT length = 0;
  const std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
  if (!VerQueryValueW(block.data(), query.c_str(), &value, &length) || length == 0) return "(missing)";
  return platform::path_to_utf8(std::wstring(static_cast<const wchar_t*>(value), length - 1));
}

TEST(ExecutableResources, TheUpdaterAsksForNoElevationTakesLongPathsAndSpeaksUtf8) {
  for (const char* executable : {VANTORIX_UPDATER_EXECUTABLE, VANTORIX_RELEASE_EXECUTABLE}) {
    const ExecutableImage image(executable);
    ASSERT_TRUE(image.loaded()) << executable;
    const std::string manifest = image.resource(RT_MANIFEST);
    EXPECT_NE(manifest.find(R"(<requestedExecutionLevel level="asInvoker" uiAccess="false"/>)"), std::string::npos)
        << executable << "\n" << manifest;
    EXPECT_NE(manifest.find(">true</longPathAware>"), std::string::npos) << executable;
    EXPECT_NE(manifest.find(">UTF-8</activeCodePage>"), std::string::npos) << executable;
  }
}

TEST(ExecutableResources, TheUpdaterNamesProductVersionAndPublisherAndCarriesTheLauncherIcon) {
  EXPECT_EQ(version_string(VANTORIX_UPDATER_EXECUTABLE, L"ProductName"), "Vantorix Updater");
  EXPECT_EQ(version_string(VANTORIX_UPDATER_EXECUTABLE, L"ProductVersion"), "0.6.0");
  EXPECT_EQ(version_string(VANTORIX_UPDATER_EXECUTABLE, L"CompanyName"), "Vantorix");
  EXPECT_EQ(version_string(VANTORIX_NEXT_UPDATER_EXECUTABLE, L"ProductVersion"), "0.6.1");

  const ExecutableImage image(VANTORIX_UPDATER_EXECUTABLE);
  ASSERT_TRUE(image.loaded());
  // The icon group lists its images: at least one, the largest 256 pixels wide (stored as 0).
  const std::string group = image.resource(RT_GROUP_ICON);
  ASSERT_GE(group.size(), 6u + 14u);
  EXPECT_GE(static_cast<unsigned char>(group[4]), 1u);
  EXPECT_FALSE(image.resource(RT_ICON).empty());
}

}  // namespace
}  // namespace vantorix
