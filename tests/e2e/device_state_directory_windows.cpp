// A state directory named like a device resolves to the device itself ("nul" is "\\.\nul"),
// where no directory can be made.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e/release_fixture.hpp"

namespace vantorix::testing {
namespace {

TEST(DeviceStateDirectory, FailsWithAMessageBeforeTheDownload) {
  for (const char* device : {"nul", "con", "AUX"}) {
    SCOPED_TRACE(device);
    ReleaseFixture release;
    release.publish({"2026.12", 7}, sample_game("one"));
    release.state_dir = device;
    const ReleaseFixture::Outcome run = release.run_updater({"--no-launch"});
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.standard_error, std::string("Vantorix updater failed:\ncreate updater state directory: ") +
                                      "names a device, not a directory: \\\\.\\" + device + "\n");
    EXPECT_EQ(release.package_requests(), 0u);
    EXPECT_FALSE(std::filesystem::exists(release.install_dir));
  }
}

}  // namespace
}  // namespace vantorix::testing
