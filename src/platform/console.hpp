#pragma once

// The standard streams and the console or terminal behind them.

#include <string_view>

#include "support/error.hpp"

namespace vantorix::platform {

// Makes the C and C++ standard output and error streams write bytes as they are: no
// newline translation where the C runtime would otherwise do it.
void use_binary_standard_streams();

// Lets go of the console this process was started from, so that a window-only process
// neither holds it open nor shows one. Nothing to do where processes own no console.
void detach_console();

enum class StandardStream { output, error };
// Writes the bytes to standard output or standard error exactly as given: no newline
// translation, short and interrupted writes repeated.
Status write_standard_stream(StandardStream stream, std::string_view bytes);
// Standard error is an interactive terminal (a console window on Windows), where a line
// may be redrawn in place; false for a pipe, a file or the null device.
bool standard_error_is_terminal();

}  // namespace vantorix::platform
