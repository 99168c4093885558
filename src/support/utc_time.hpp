#pragma once

// Points in time as the release metadata writes them: whole seconds in UTC, as text of the
// form YYYY-MM-DDTHH:MM:SSZ (the profile of RFC 3339 with a four-digit year, no fraction
// and no offset other than Z).

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace vantorix {

using UtcTime = std::chrono::sys_seconds;

// The time the text names; none unless the text is exactly YYYY-MM-DDTHH:MM:SSZ and names
// a real calendar date with hours 00-23, minutes and seconds 00-59.
std::optional<UtcTime> parse_utc_time(std::string_view text);

// YYYY-MM-DDTHH:MM:SSZ. Years outside 0000-9999 cannot be written in that form and are
// clamped to its ends, so the text always parses again.
std::string format_utc_time(UtcTime time);

}  // namespace vantorix
