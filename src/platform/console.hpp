#pragma once

// The standard streams and the console or terminal behind them.

#include <cstddef>
#include <string_view>

#include "support/error.hpp"

namespace vantorix::platform {

// Makes the C and C++ standard output and error streams write bytes as they are: no
// newline translation where the C runtime would otherwise do it.
void use_binary_standard_streams();

// Lets go of the console this process was started from, so that a window-only process
// neither holds it open nor shows one. A console made for this process alone (a console
// program started from Explorer gets one) is hidden first, at once, rather than left on
// screen until it goes; a console shared with a shell stays as it is. Nothing to do where
// processes own no console.
void detach_console();

enum class ConsoleOwnership { none, this_process_alone, shared };
// Who holds the console, from the number of processes attached to it (0: there is none).
ConsoleOwnership console_ownership_from(std::size_t attached_processes);
// Who holds this process's console now; `none` where processes own no console.
ConsoleOwnership console_ownership();

enum class StandardStream { output, error };
// Writes the bytes to standard output or standard error exactly as given: no newline
// translation, short and interrupted writes repeated.
Status write_standard_stream(StandardStream stream, std::string_view bytes);
// Standard error is an interactive terminal (a console window on Windows), where a line
// may be redrawn in place; false for a pipe, a file or the null device.
bool standard_error_is_terminal();

}  // namespace vantorix::platform
