#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/file.hpp"
#include "support/error.hpp"

namespace vantorix::package_reading {

// What the central directory stores about entry names that libzip does not tell.
struct StoredNames {
  // The index, in central-directory order, of the first entry whose stored name holds a
  // NUL byte. libzip turns such bytes into spaces before any caller sees the name.
  std::optional<std::uint64_t> first_with_nul;
  // Where each entry's central record begins in the file, in central-directory order.
  std::vector<std::uint64_t> record_offsets;
};

// Reads the stored name bytes from the central directory that the end records name, whose
// comment must reach exactly the end of the file. Meant for an archive that libzip has
// opened: it expects `expected_entries` records and fails with "Zip archive inconsistent"
// on any disagreement or bytes after the end record, and with "File already exists" when
// two entries store the same name.
// Memory: 32 bytes per entry while scanning and 8 kept, whatever the names' lengths.
Result<StoredNames> scan_stored_names(platform::File& archive, std::uint64_t archive_size,
                                      std::uint64_t expected_entries);

// A fixed-size digest of a stored name. Entries with equal digests have their names read
// again, so the digest decides only how often that happens, never the result.
struct NameDigest {
  std::uint64_t first = 0;
  std::uint64_t second = 0;
  friend auto operator<=>(const NameDigest&, const NameDigest&) = default;
};
using NameDigestFunction = std::function<NameDigest(std::string_view name)>;

// A 128-bit keyed digest under a key drawn for this call.
Result<NameDigestFunction> keyed_name_digest();

// As above, with names told apart first by `digest`.
Result<StoredNames> scan_stored_names(platform::File& archive, std::uint64_t archive_size,
                                      std::uint64_t expected_entries, const NameDigestFunction& digest);

}  // namespace vantorix::package_reading
