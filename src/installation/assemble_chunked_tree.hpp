#pragma once

#include <filesystem>
#include <string>

#include "support/error.hpp"
#include "system_support/operation_progress.hpp"
#include "update_check/update_check.hpp"

namespace vantorix::installation {

struct AssembledTree {
  std::filesystem::path directory;
  // The tree digest of the staged tree, taken while its files were written.
  std::string tree_sha256;
};

// Builds the tree of the check's chunked release below `staging_dir`/"assembled", several
// files at a time. What an earlier run left there for the same index is judged first (see
// staged_file_resume.hpp): each chunk its files still hold where the index places them is
// kept and counted as the cache's, and only the others are written.
// A chunk the installed files hold (by the kept index) is read from them and hashed as it
// is read; one that does not hash to its digest there is fetched instead, and the kept index
// is removed, since it no longer describes the installed files. An installed file that has
// all of a staged file's chunks in order, at its path, is given the staged name as well
// where the system allows, after all of its chunks were read so; others are copied. Every
// other chunk is fetched once and verified before a byte of it is written; later uses copy
// it from the staged file. Nothing outside the staging directory is written or changed.
// `progress`, if given, follows the compressed bytes fetched (from the host, or kept staged) of
// those the check planned to fetch, and the bytes copied from the installed files of those
// it planned to reuse.
Result<AssembledTree> assemble_chunked_tree(const update_check::UpdateCheck& check,
                                            const std::filesystem::path& staging_dir,
                                            ProgressSink* progress = nullptr);

}  // namespace vantorix::installation
