#pragma once

#include "platform/paths.hpp"
#include "support/error.hpp"

namespace vantorix::platform {

// Whether the platform trusts the publisher signature of an executable. Succeeds only for a
// valid signature by the publisher; every other file, whether unsigned, changed, truncated or
// unreadable, fails with "Windows updater signature is not trusted". A check that cannot run
// at all fails with the cause under "run Windows updater signature verification". On POSIX
// the signature is the appended trailer of platform/appended_signature.hpp, made with the
// publisher key fixed at build time.
Status verify_platform_signature(const Path& executable);

}  // namespace vantorix::platform
