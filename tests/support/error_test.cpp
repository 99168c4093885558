#include "support/error.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

namespace vantorix {
namespace {

// The kind is told where the failure is born and must reach the window through every
// context phrase the callers add.
TEST(FailureKind, IsBornWithTheSystemErrorAndKeptByEveryContext) {
  struct Case {
    int error_number;
    FailureKind kind;
  };
  const std::vector<Case> cases = {
      {ENOSPC, FailureKind::disk_full},     {EACCES, FailureKind::no_permission},
      {ENOENT, FailureKind::unknown},       {EEXIST, FailureKind::unknown},
#ifndef _WIN32
      {EROFS, FailureKind::no_permission},  {EDQUOT, FailureKind::disk_full},
      {ETXTBSY, FailureKind::file_in_use},
#endif
  };
  for (const Case& c : cases) {
    Error error = Error::from_errno(c.error_number).context("write package").context("install release");
    EXPECT_EQ(error.kind(), c.kind) << error.to_string();
    EXPECT_EQ(error.chain().size(), 3u);
  }
}

TEST(FailureKind, AMessageHasNoneUntilItsCodeGivesOne) {
  EXPECT_EQ(Error::message("release identifier is empty").kind(), FailureKind::unknown);
  const Error refused = Error::message("Failed to connect").with_kind(FailureKind::no_connection).context("fetch");
  EXPECT_EQ(refused.kind(), FailureKind::no_connection);
  EXPECT_EQ(refused.to_string(), "fetch: Failed to connect") << "the kind changes no text";
}

}  // namespace
}  // namespace vantorix
