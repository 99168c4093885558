#pragma once

// What the archive and its single-entry readers share of their use of libzip.

#include <zip.h>

#include <cstdint>

#include "package_reading/zip_entry.hpp"
#include "package_reading/zip_errors.hpp"
#include "support/error.hpp"

namespace vantorix::package_reading::zip_library {

// Opens an archive read-only from a source served by `callback` with `state`, which the
// source owns from then on (it is told ZIP_SOURCE_FREE); `state` is freed by `discard` when
// no source could be made.
Result<zip_t*> open_source(zip_source_callback callback, void* state, void (*discard)(void* state));

// Name and attributes of the entry `index`.
Result<ZipEntryInfo> entry_info(zip_t* archive, std::uint64_t index, bool stored_name_has_nul);

// The entry's data, refusing encrypted entries and methods other than stored and Deflate.
Result<ZipEntryReader> open_entry(zip_t* archive, std::uint64_t index);

}  // namespace vantorix::package_reading::zip_library
