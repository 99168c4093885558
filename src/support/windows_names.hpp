#pragma once

#include <string_view>

namespace vantorix {

// True when Windows takes the path component for a device: CON, PRN, AUX, NUL, COM0-COM9,
// COM¹-COM³, LPT0-LPT9, LPT¹-LPT³, CONIN$ or CONOUT$, in any letter case, alone or before an
// extension, with or without spaces before the extension.
bool is_windows_device_name(std::string_view component);

// True when the component names, on a Windows volume, the file it says and no other: not
// empty, not a device name, no character Windows refuses in names (< > " | ? * and the
// control characters), no colon (which names an alternate data stream), no dot or space at
// the end, and not of the form of a generated 8.3 short name (at most six characters, "~",
// one or more digits, then optionally a dot and at most three characters), which may name
// another file on a volume with short names.
bool is_valid_windows_component(std::string_view component);

}  // namespace vantorix
