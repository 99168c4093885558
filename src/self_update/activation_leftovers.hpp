#pragma once

// What a killed activation leaves beside its target, and how a later start clears it.

#include <filesystem>

namespace vantorix::self_update {

// Clears what activations of processes that no longer run left beside `target`: when no file
// is at `target`, the newest of their rollback copies is moved back to it; their other
// rollback copies and their activation staging directories are removed. The running
// process counts as gone too, so call this only while it has no activation of its own.
// Best effort: what cannot be read or removed is left for the next start.
void recover_activation_leftovers(const std::filesystem::path& target);

}  // namespace vantorix::self_update
