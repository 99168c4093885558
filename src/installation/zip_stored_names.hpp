#pragma once

#include <cstdint>
#include <optional>

#include "platform/platform.hpp"
#include "support/error.hpp"

namespace vantorix::installation {

// The index, in central-directory order, of the first entry whose stored name holds a NUL
// byte, or nothing. libzip turns such bytes into spaces before any caller sees the name, so
// the stored bytes are read here from the central directory that the end records name.
// Meant for an archive that libzip has opened with its consistency checks: it expects
// `expected_entries` records and fails with "Zip archive inconsistent" on any disagreement.
Result<std::optional<std::uint64_t>> first_stored_name_with_nul(platform::File& archive, std::uint64_t archive_size,
                                                                std::uint64_t expected_entries);

}  // namespace vantorix::installation
