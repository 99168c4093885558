#pragma once

// Conversions between the UTF-8 text of the program and the UTF-16 of Windows' calls.

#include <string>
#include <string_view>

namespace vantorix::platform {

// Decodes UTF-8, also the generalised form that carries lone surrogates; each ill-formed
// sequence becomes U+FFFD.
std::wstring wide_from_utf8(std::string_view text);
// Encodes UTF-16 as UTF-8; a lone surrogate is kept as its generalised three-byte form so
// that wide_from_utf8 gives back the same code units.
std::string utf8_from_wide(std::wstring_view text);

// Appends one argument to a command line, quoted so that the child's command-line parser
// (CommandLineToArgvW, the C runtime's) gives it back unchanged.
void append_quoted_argument(std::wstring& line, std::wstring_view argument);

}  // namespace vantorix::platform
