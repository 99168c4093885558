#pragma once

#include <gmock/gmock.h>

#include <string>

#include "harness/test_system.hpp"

namespace vantorix::testing {

// The standard error of an updater that goes on to its own window without a display, after
// the lines `before`: X11's reason on POSIX; under Wine, whose windows need that X display
// too, the reason of GLFW's Win32 layer, worded by Wine.
inline ::testing::Matcher<const std::string&> stops_without_a_display(const std::string& before = "") {
  const std::string failed = before + "Vantorix updater failed:\nopen launcher window: ";
  if (running_wine_version().has_value()) {
    return ::testing::AllOf(::testing::StartsWith(failed + "Win32: "), ::testing::EndsWith("\n"));
  }
  return ::testing::Eq(failed + "X11: The DISPLAY environment variable is missing\n");
}

}  // namespace vantorix::testing
