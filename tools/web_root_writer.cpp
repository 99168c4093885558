/*
 * Puts release files and the signed manifest below a web root. Both public functions go through
 * replace_through_temporary, which takes the writing step as a callback and moves the finished
 * result onto its target by a rename. They differ in how they treat an existing target:
 * place_served_files compares it with the source by hash and keeps or refuses it, while
 * place_signed_manifest replaces it.
 */
#include "web_root_writer.hpp"

#include <functional>

#include "platform/file_system.hpp"
#include "platform/paths.hpp"
#include "platform/processes.hpp"
#include "platform/whole_files.hpp"
#include "records/tree_digest.hpp"
#include "system_support/display_path.hpp"

namespace vantorix::tools {
namespace {

namespace fs = std::filesystem;

// In the system's own separators, so that messages name it as the system does.
fs::path target_of(const fs::path& web_root, std::string_view relative) {
  return (web_root / platform::path_from_utf8(relative)).make_preferred();
}

// For process 4321, latest.json gives latest.json.4321.tmp. Staying in the target's directory
// keeps the rename within one directory, and the process id keeps two running writers from sharing
// a temporary.
fs::path temporary_beside(const fs::path& target) {
  // Appended a piece at a time: GCC 12 warns about a concatenation of temporaries at -O3.
  std::string suffix = ".";
  suffix += std::to_string(platform::process_id());
  suffix += ".tmp";
  fs::path temporary = target;
  temporary += suffix;
  return temporary;
}

// Whether `target` exists already with the bytes of `source`; a failure when it holds others.
Result<bool> already_served(const ServedFile& file, const fs::path& target) {
  const Result<platform::FileMetadata> existing = platform::metadata_no_follow(target);
  if (!existing.has_value()) {
    // Not found is the one failure that means the name is free. Others stop the run, so a target
    // that cannot be inspected is not taken for an absent one.
    if (existing.error().is_not_found()) return false;
    return fail(Error(existing.error()).context("inspect " + display_path(target)));
  }
  VTX_ASSIGN_OR_RETURN_CONTEXT(const std::string served, hash_file(target), "hash " + display_path(target));
  VTX_ASSIGN_OR_RETURN_CONTEXT(const std::string wanted, hash_file(file.source), "hash " + display_path(file.source));
  if (served != wanted) {
    return fail(display_path(target) + " is published with other bytes, and players may be downloading it: publish "
                                       "these under a new sequence");
  }
  return true;
}

// Leaves the target alone until the rename. When writing or renaming fails, the temporary is
// removed and the result of that removal is dropped, so the caller sees the first error.
Status replace_through_temporary(const fs::path& target, const std::function<Status(const fs::path&)>& write) {
  VTX_TRY_CONTEXT(platform::create_directories(target.parent_path()), "create " + display_path(target.parent_path()));
  const fs::path temporary = temporary_beside(target);
  if (Status written = write(temporary); !written.has_value()) {
    (void)platform::remove_all(temporary);
    return fail(std::move(written).error().context("write " + display_path(temporary)));
  }
  if (Status renamed = platform::rename_replace(temporary, target); !renamed.has_value()) {
    (void)platform::remove_all(temporary);
    return fail(std::move(renamed).error().context("rename " + display_path(temporary) + " to " + display_path(target)));
  }
  return {};
}

Status replace_with_bytes(const fs::path& target, std::string_view bytes) {
  return replace_through_temporary(target, [&](const fs::path& temporary) { return platform::write_file(temporary, bytes); });
}

}  // namespace

Status place_served_files(const fs::path& web_root, const std::vector<ServedFile>& files) {
  // Entry i belongs to files[i]. This loop finishes before the next one writes, so a refusal of
  // the last file still leaves the web root unchanged.
  std::vector<bool> present;
  for (const ServedFile& file : files) {
    VTX_ASSIGN_OR_RETURN(const bool served, already_served(file, target_of(web_root, file.relative)));
    present.push_back(served);
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (present[i]) continue;
    // A failure here leaves the files placed so far. A rerun finds them with equal hashes and
    // skips them.
    VTX_TRY(replace_through_temporary(target_of(web_root, files[i].relative), [&](const fs::path& temporary) {
      return platform::copy_file(files[i].source, temporary);
    }));
  }
  return {};
}

Status place_signed_manifest(const fs::path& web_root, std::string_view manifest, std::string_view signature) {
  // A failure returns at once, so the manifest is not replaced unless its signature has been.
  VTX_TRY(replace_with_bytes(target_of(web_root, "downloads/latest.json.sig"), signature));
  return replace_with_bytes(target_of(web_root, "downloads/latest.json"), manifest);
}

}  // namespace vantorix::tools
