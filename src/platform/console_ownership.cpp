/*
 * Maps a process count to console ownership without a system call: 0 is none, 1 this process
 * alone, 2 or more shared.
 */
#include "platform/console.hpp"

namespace vantorix::platform {

ConsoleOwnership console_ownership_from(std::size_t attached_processes) {
  if (attached_processes == 0) return ConsoleOwnership::none;
  return attached_processes == 1 ? ConsoleOwnership::this_process_alone : ConsoleOwnership::shared;
}

}  // namespace vantorix::platform
