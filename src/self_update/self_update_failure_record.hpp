#pragma once

// What a failed self-update helper leaves for the player. The helper runs detached, with its
// output on the null device, after the window that started it has closed: its failure chain
// is kept in the updater root, and the next start shows it once.

#include <optional>
#include <string>
#include <string_view>

#include "support/error.hpp"

namespace vantorix::self_update {

inline constexpr std::string_view self_update_failure_file_name = "self-update-failure.txt";

// Replaces the record in the updater root with the failure chain (one line, outermost
// first). A record that cannot be written is given up: nothing is left to report it to.
void record_self_update_failure(const Error& failure);

// "Could not update the updater: " and the recorded chain, the record removed as it is taken
// so that it shows once; nothing when there is no record. The text is shown in a window and a
// console, so the record is read only to a few thousand bytes, ill-formed UTF-8 becomes
// U+FFFD and control characters become spaces.
std::optional<std::string> take_self_update_failure();

}  // namespace vantorix::self_update
