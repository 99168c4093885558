#include <gtest/gtest.h>

#include "platform/console.hpp"

namespace vantorix::platform {
namespace {

// Only a console made for this process alone may be hidden: one that a shell shares is the
// shell's window.
TEST(ConsoleOwnership, OnlyAConsoleWithThisProcessAloneIsItsOwn) {
  struct Case {
    std::size_t attached;
    ConsoleOwnership expected;
  };
  for (const Case& c : {Case{0, ConsoleOwnership::none}, Case{1, ConsoleOwnership::this_process_alone},
                        Case{2, ConsoleOwnership::shared}, Case{7, ConsoleOwnership::shared}}) {
    EXPECT_EQ(console_ownership_from(c.attached), c.expected) << c.attached << " attached";
  }
}

}  // namespace
}  // namespace vantorix::platform
