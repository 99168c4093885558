#pragma once

#include <cstdint>
#include <optional>

#include "platform/platform.hpp"
#include "support/error.hpp"

namespace vantorix::installation {

// What the central directory stores about entry names that libzip does not tell.
struct StoredNames {
  // The index, in central-directory order, of the first entry whose stored name holds a
  // NUL byte. libzip turns such bytes into spaces before any caller sees the name.
  std::optional<std::uint64_t> first_with_nul;
};

// Reads the stored name bytes from the central directory that the end records name, whose
// comment must reach exactly the end of the file. Meant for an archive that libzip has
// opened: it expects `expected_entries` records and fails with "Zip archive inconsistent"
// on any disagreement or bytes after the end record, and with "File already exists" when
// two entries store the same name.
Result<StoredNames> scan_stored_names(platform::File& archive, std::uint64_t archive_size,
                                      std::uint64_t expected_entries);

}  // namespace vantorix::installation
