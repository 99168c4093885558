/*
 * Writes standard stream bytes straight to their file descriptors; the console calls are empty or
 * constant.
 */
#include "platform/console.hpp"

#include <unistd.h>

#include <span>

#include "platform/system_calls_posix.hpp"

namespace vantorix::platform {

void use_binary_standard_streams() {}

void detach_console() {}

ConsoleOwnership console_ownership() { return ConsoleOwnership::none; }

// Bypasses the stdio buffers, so text still held in stdout can come out after these bytes.
Status write_standard_stream(StandardStream stream, std::string_view bytes) {
  const int descriptor = stream == StandardStream::output ? STDOUT_FILENO : STDERR_FILENO;
  return write_every_byte(descriptor, std::as_bytes(std::span(bytes.data(), bytes.size())));
}

// isatty returns 0 on errors too, so a closed descriptor counts as no terminal.
bool standard_error_is_terminal() { return ::isatty(STDERR_FILENO) == 1; }

}  // namespace vantorix::platform
