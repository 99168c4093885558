#pragma once

// What the POSIX implementations of this layer share: errno as the program's error, and
// the descriptor calls that repeat until done.

#include <sys/stat.h>
#include <time.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.hpp"
#include "support/error.hpp"

namespace vantorix::platform {

// The error of the system call that just failed.
std::unexpected<Error> last_error();

// Writes every byte, repeating short and interrupted writes.
Status write_every_byte(int descriptor, std::span<const std::byte> bytes);

// Waits until what was written through the descriptor is on the disk; a file system that
// cannot flush is left as it is.
Status flush_descriptor(int descriptor);

// The metadata of an entry from what stat reports of it.
FileMetadata metadata_from_stat(const struct stat& info);

// The kind a directory listing's d_type gives, nothing where it does not tell.
std::optional<FileKind> kind_from_listing(unsigned char type);

// Whether a path of this many bytes can be looked up at all: a longer one fails with
// ENAMETOOLONG, even where a lookup relative to a directory would reach it.
bool path_length_allowed(std::size_t length);

// The target text of the link `name` in the directory `directory` (AT_FDCWD: the working
// directory), exactly as stored.
Result<std::string> read_link_at(int directory, const char* name);

// A system time in 100-nanosecond units since 1601-01-01 UTC.
std::uint64_t to_file_time(const struct timespec& time);

// The environment a started program inherits: this process's as it was started, so
// without a TZ that settle_local_time_zone set. Ends in a null entry.
std::vector<char*> inherited_environment();

}  // namespace vantorix::platform
