#pragma once

#include <filesystem>

#include "installation/extract_package.hpp"
#include "support/error.hpp"
#include "update_check/update_check.hpp"

namespace vantorix::installation {

// Builds the tree of the check's chunked release below `staging_dir`/"assembled", file by
// file in index order, and returns it with its tree digest taken while it was written.
// A chunk the installed files hold (by the kept index) is copied from them and hashed as it
// is read; one that does not hash to its digest there is fetched instead, and the kept index
// is removed, since it no longer describes the installed files. Every other chunk is fetched
// once and verified before a byte of it is written; later uses copy it from the staged file.
// Nothing outside the staging directory is written.
Result<StagedPayload> assemble_chunked_tree(const update_check::UpdateCheck& check,
                                            const std::filesystem::path& staging_dir);

}  // namespace vantorix::installation
