#include "installation/extract_package.hpp"

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "package_reading/portable_entry_names.hpp"
#include "package_reading/safe_relative_path.hpp"
#include "package_reading/zip_archive.hpp"
#include "package_reading/zip_stored_names.hpp"
#include "platform/file.hpp"
#include "platform/file_system.hpp"
#include "platform/directory.hpp"
#include "platform/paths.hpp"
#include "platform/processes.hpp"
#include "platform/writeback_queue.hpp"
#include "support/indexed_work.hpp"
#include "system_support/progress_line.hpp"

namespace vantorix::installation {
namespace {

namespace fs = std::filesystem;

// Large enough that the write calls cost nothing beside the decompression (8 KiB writes
// took half as long again for a gigabyte), small enough to stay in the core's cache between
// the inflate that fills it and the write that empties it; larger buffers measured no faster.
constexpr std::size_t write_buffer_size = std::size_t{64} << 10;

constexpr std::string_view mac_metadata_directory = "__MACOSX";

// Inflating is what takes the time, so entries are written on several threads when they
// are independent of one another, and the payload is hashed as it is written. With many
// small files the kernel's creation of each one takes over from the inflating: 256 MiB as
// 10,000 files were extracted in 0.21 s on 8 writers against 0.36 s on 4.
constexpr std::size_t max_writer_threads = 8;

using AdvanceProgress = std::function<void(std::uint64_t bytes)>;

bool names_directory(std::string_view name) { return !name.empty() && (name.back() == '/' || name.back() == '\\'); }

std::string_view parent_of(std::string_view relative_path) {
  const std::size_t slash = relative_path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : relative_path.substr(0, slash);
}

fs::path join(const fs::path& root, std::string_view relative_path) {
  return relative_path.empty() ? root : root / platform::path_from_utf8(relative_path);
}

// The path below the root an entry is written to; nothing for a name that leaves the root.
std::optional<std::string> destination_of(const package_reading::ZipEntryInfo& info) {
  if (info.stored_name_has_nul) return std::nullopt;
  return package_reading::safe_relative_path(info.name);
}

// Streams an entry's data into a new or truncated file through the write buffer, then has
// the disk start on it: the staged tree is flushed before the swap, and the disk is then
// well into it.
Status write_file_entry(package_reading::ZipEntryReader& reader, platform::File file, std::span<std::byte> buffer,
                        const AdvanceProgress& advance, platform::WritebackQueue& writeback) {
  std::size_t filled = 0;
  for (;;) {
    VTX_ASSIGN_OR_RETURN(const std::size_t got, reader.read(std::span(buffer).subspan(filled)));
    if (got == 0) break;
    advance(got);
    filled += got;
    if (filled == buffer.size()) {
      VTX_TRY(file.write_all(buffer));
      filled = 0;
    }
  }
  VTX_TRY(file.write_all(std::span(buffer).first(filled)));
  writeback.offer(file);
  return file.close();
}

// The directories below the root that files were last made in, held open, so that a file is
// created by its last component alone: opening each by its full path made every writer look
// up, and lock, every directory above it. Nothing below the root is ever removed or turned
// into a file, so a directory once open stays the one its path names.
class OpenDirectories {
 public:
  explicit OpenDirectories(const platform::Directory& root) : root_(root) {}

  // The directory at `relative` below the root, made with its ancestors when missing.
  Result<const platform::Directory*> get(std::string_view relative) {
    if (relative.empty()) return &root_;
    for (const Held& held : held_) {
      if (held.relative == relative) return &held.directory;
    }
    // Made before it is opened, as each entry's directory was made before its file.
    VTX_TRY(root_.create_directories_below(relative));
    VTX_ASSIGN_OR_RETURN(platform::Directory opened, root_.open_below(relative, platform::Directory::Use::lookups));
    Held held{std::string(relative), std::move(opened)};
    if (held_.size() < held_limit) return &held_.emplace_back(std::move(held)).directory;
    Held& replaced = held_[next_replaced_++ % held_limit];
    replaced = std::move(held);
    return &replaced.directory;
  }

 private:
  // Entries come grouped by directory, and each writer takes the entries of one directory
  // at a time, so it needs few directories at once.
  static constexpr std::size_t held_limit = 8;

  struct Held {
    std::string relative;
    platform::Directory directory;
  };

  const platform::Directory& root_;
  std::vector<Held> held_;
  std::size_t next_replaced_ = 0;
};

// Writes entries below `root` through one write buffer.
class EntryWriter {
 public:
  EntryWriter(const fs::path& root, const platform::Directory& open_root, const AdvanceProgress& advance,
              platform::WritebackQueue& writeback)
      : root_(root), directories_(open_root), advance_(advance), writeback_(writeback) {}

  // The entry `index` through the archive's own reader.
  Status write(package_reading::ZipArchive& archive, std::uint64_t index) {
    VTX_ASSIGN_OR_RETURN_CONTEXT(const package_reading::ZipEntryInfo info, archive.entry(index), "read ZIP entry");
    VTX_ASSIGN_OR_RETURN_CONTEXT(package_reading::ZipEntryReader reader, archive.open_entry(index), "read ZIP entry");
    return write(info, reader);
  }

  // The entry `index` through a reader of that entry alone over `file`, so that writers on
  // other threads can do the same at once.
  Status write(const package_reading::ZipEntryRecords& records, platform::File& file, std::uint64_t index) {
    VTX_ASSIGN_OR_RETURN_CONTEXT(package_reading::ZipSingleEntry entry, records.single_entry(file, index),
                                 "read ZIP entry");
    VTX_ASSIGN_OR_RETURN_CONTEXT(package_reading::ZipEntryReader reader, entry.open(), "read ZIP entry");
    return write(entry.info(), reader);
  }

 private:
  Status write(const package_reading::ZipEntryInfo& info, package_reading::ZipEntryReader& reader) {
    const std::optional<std::string> relative = destination_of(info);
    if (!relative.has_value()) return fail("ZIP entry escapes the staging directory");

    if (names_directory(info.name)) return platform::create_directories(join(root_, *relative));
    const std::string_view parent = parent_of(*relative);
    const std::string_view name = std::string_view(*relative).substr(parent.empty() ? 0 : parent.size() + 1);
    VTX_ASSIGN_OR_RETURN(const platform::Directory* const directory, directories_.get(parent));
    VTX_ASSIGN_OR_RETURN(platform::File file, directory->create_file(name, info.executable));
    return write_file_entry(reader, std::move(file), std::span(buffer_.get(), write_buffer_size), advance_,
                            writeback_);
  }

  const fs::path& root_;
  OpenDirectories directories_;
  const AdvanceProgress& advance_;
  platform::WritebackQueue& writeback_;
  std::unique_ptr<std::byte[]> buffer_ = std::make_unique_for_overwrite<std::byte[]>(write_buffer_size);
};

// Packages are made for Windows, so names it cannot hold as written are refused on every
// platform, before anything is written. Names that leave the root are left to the writer,
// which refuses them in their turn.
Status check_names_for_windows(const package_reading::ZipArchive& archive) {
  package_reading::LetterCaseCollisions collisions;
  collisions.reserve(archive.entry_count());
  for (std::uint64_t index = 0; index < archive.entry_count(); ++index) {
    VTX_ASSIGN_OR_RETURN_CONTEXT(const package_reading::ZipEntryInfo info, archive.entry(index), "read ZIP entry");
    const std::optional<std::string> relative = destination_of(info);
    if (!relative.has_value()) continue;
    VTX_TRY(package_reading::check_windows_components(info.name, *relative));
    collisions.add(index, *relative);
  }
  return std::move(collisions).check([&archive](std::uint64_t index) -> Result<std::string> {
    VTX_ASSIGN_OR_RETURN_CONTEXT(const package_reading::ZipEntryInfo info, archive.entry(index), "read ZIP entry");
    // The same entry gave a path when it was added.
    return *destination_of(info);
  });
}

// The single directory directly below `root`, ignoring "__MACOSX".
Result<fs::path> payload_directory(const fs::path& root) {
  VTX_ASSIGN_OR_RETURN(const std::vector<std::string> names, platform::list_directory(root));
  std::optional<fs::path> payload;
  std::size_t counted = 0;
  for (const std::string& name : names) {
    if (name == mac_metadata_directory) continue;
    const fs::path path = root / platform::path_from_utf8(name);
    auto metadata = platform::metadata_no_follow(path);
    if (!metadata.has_value()) continue;
    ++counted;
    if (metadata->kind == platform::FileKind::directory) payload = path;
  }
  if (counted != 1 || !payload.has_value()) return fail("package must contain one payload directory");
  return *payload;
}

// The hasher of the payload tree, told of every file the entries will write below the one
// payload directory their names agree on, not yet started; nothing when they do not agree
// on one, or would fail anyway, so that the plain digest of the finished tree decides.
std::unique_ptr<FollowingTreeDigest> follow_payload(const package_reading::ZipArchive& archive, const fs::path& root) {
  std::optional<std::string> payload;
  std::unique_ptr<FollowingTreeDigest> digest;
  for (std::uint64_t index = 0; index < archive.entry_count(); ++index) {
    Result<package_reading::ZipEntryInfo> info = archive.entry(index);
    if (!info.has_value() || info->stored_name_has_nul) return nullptr;
    const std::optional<std::string> relative = package_reading::safe_relative_path(info->name);
    if (!relative.has_value()) return nullptr;
    const bool directory = names_directory(info->name);
    if (relative->empty() && directory) continue;
    const std::size_t slash = relative->find('/');
    const std::string_view top = std::string_view(*relative).substr(0, slash);
    if (top == mac_metadata_directory) continue;
    if (!payload.has_value()) {
      payload = top;
      digest = std::make_unique<FollowingTreeDigest>(join(root, top), archive.entry_count());
    }
    if (top != *payload) return nullptr;
    if (directory) continue;
    if (slash == std::string::npos) return nullptr;
    digest->expect_file(std::string_view(*relative).substr(slash + 1), index);
  }
  return digest;
}

// The path below the root of every entry the writer takes, in archive order; false as soon
// as `visit` is, or an entry has no such path or one with a "~" that a Windows short name
// might match.
bool for_each_destination(const package_reading::ZipArchive& archive,
                          const std::function<bool(std::string_view relative, bool directory)>& visit) {
  for (std::uint64_t index = 0; index < archive.entry_count(); ++index) {
    Result<package_reading::ZipEntryInfo> info = archive.entry(index);
    if (!info.has_value()) return false;
    const std::optional<std::string> relative = destination_of(*info);
    if (!relative.has_value() || relative->find('~') != std::string::npos) return false;
    if (!visit(*relative, names_directory(info->name))) return false;
  }
  return true;
}

// Where the writers' runs of entries begin (see WriterPlan), one flag per entry.
using RunStarts = std::vector<bool>;

// A run of entries that one writer takes together ends where the entries' directory changes,
// so that the writers fill different directories: creating a file locks its directory, and
// writers creating files side by side in one directory mostly waited for one another. Runs
// also end once they declare this much data, so that the entries of a directory of large
// files, for which creating them costs little beside their data, still spread over the writers.
constexpr std::uint64_t run_data_limit = std::uint64_t{8} << 20;

// The runs in which the writers take the entries, when the entries can be written in any
// order with the tree and the failures of writing them in order: every name is one the
// writer takes and none of them can alias another (no repeated path, no file where another
// entry needs a directory, no "~"), so no entry's outcome depends on another's. Nothing when
// they cannot. The file paths are kept as sorted keyed digests of 16 bytes: two distinct
// paths of one digest only make the entries count as dependent, which costs the speed of the
// parallel writers and never their outcome.
std::optional<RunStarts> independent_runs(const package_reading::ZipArchive& archive) {
  Result<package_reading::NameDigestFunction> digest = package_reading::keyed_name_digest();
  if (!digest.has_value()) return std::nullopt;
  std::vector<package_reading::NameDigest> files;
  const bool named = for_each_destination(archive, [&](std::string_view relative, bool directory) {
    if (!directory) files.push_back((*digest)(relative));
    return directory || !relative.empty();
  });
  if (!named) return std::nullopt;
  std::ranges::sort(files);
  if (std::ranges::adjacent_find(files) != files.end()) return std::nullopt;
  const auto is_file = [&](std::string_view path) { return std::ranges::binary_search(files, (*digest)(path)); };

  RunStarts starts(archive.entry_count(), false);
  std::uint64_t index = 0;
  std::string run_directory;
  std::uint64_t run_data = 0;
  const bool independent = for_each_destination(archive, [&](std::string_view relative, bool directory) {
    for (std::size_t slash = relative.find('/'); slash != std::string_view::npos; slash = relative.find('/', slash + 1)) {
      if (is_file(relative.substr(0, slash))) return false;
    }
    if (directory && is_file(relative)) return false;
    const std::string_view parent = parent_of(relative);
    if (index == 0 || parent != run_directory || run_data >= run_data_limit) {
      starts[index] = true;
      run_directory = parent;
      run_data = 0;
    }
    run_data += archive.declared_size(index++);
    return true;
  });
  if (!independent) return std::nullopt;
  return starts;
}

// Handles on the package, one for each writer thread; as many as could be opened.
std::vector<platform::File> handles_on(const fs::path& package, std::size_t wanted) {
  std::vector<platform::File> handles;
  for (std::size_t count = 0; count < wanted; ++count) {
    Result<platform::File> file = platform::File::open_read(package);
    if (!file.has_value()) break;
    handles.push_back(std::move(*file));
  }
  return handles;
}

// Writes the independent entries on several threads, each reading the package through
// single-entry readers over a handle of its own, with a writer of its own.
Status write_entries_in_parallel(const package_reading::ZipEntryRecords& records, const RunStarts& run_starts,
                                 std::vector<platform::File>& handles, const fs::path& root,
                                 const platform::Directory& open_root, ProgressLine& progress,
                                 platform::WritebackQueue& writeback, FollowingTreeDigest* digest) {
  std::mutex progress_mutex;
  const AdvanceProgress advance = [&](std::uint64_t bytes) {
    std::lock_guard lock(progress_mutex);
    progress.advance(bytes);
  };
  std::vector<std::unique_ptr<EntryWriter>> writers;
  for (std::size_t lane = 0; lane < handles.size(); ++lane) {
    writers.push_back(std::make_unique<EntryWriter>(root, open_root, advance, writeback));
  }
  return do_indexed_work(
      records.entry_count(), writers.size(),
      [&](std::size_t lane, std::uint64_t index) { return writers[lane]->write(records, handles[lane], index); },
      [&](std::uint64_t index) {
        if (digest != nullptr) digest->completed(index);
      },
      [&](std::uint64_t start) {
        std::uint64_t end = start + 1;
        while (end < run_starts.size() && !run_starts[end]) ++end;
        return end;
      });
}

std::size_t writer_threads() { return std::min(max_writer_threads, platform::usable_processor_count()); }

// Extracts every entry below `root`. Given `digest`, it is set to the payload's hasher, which
// hears of each entry done.
Result<fs::path> extract_entries(const fs::path& package, const fs::path& root,
                                 std::unique_ptr<FollowingTreeDigest>* digest, ProgressSink* sink = nullptr) {
  VTX_TRY(platform::create_directory(root));
  VTX_ASSIGN_OR_RETURN(const platform::Directory open_root, platform::Directory::open(root));

  VTX_ASSIGN_OR_RETURN_CONTEXT(platform::File file, platform::File::open_read(package), "open Windows ZIP");
  VTX_ASSIGN_OR_RETURN_CONTEXT(const std::uint64_t size, file.size(), "open Windows ZIP");
  VTX_ASSIGN_OR_RETURN_CONTEXT(package_reading::ZipArchive archive, package_reading::ZipArchive::open(std::move(file), size), "read Windows ZIP");

  VTX_TRY(check_names_for_windows(archive));
  // Each of these checks holds a list of every path beside the archive's reader, so they run
  // one after the other, and the one whose list stays, the hasher's, runs last.
  const std::size_t threads = writer_threads();
  const std::optional<RunStarts> runs = threads > 1 ? independent_runs(archive) : std::nullopt;
  std::vector<platform::File> handles = handles_on(package, runs.has_value() ? threads : 1);
  if (digest != nullptr) *digest = follow_payload(archive, root);
  FollowingTreeDigest* const follower = digest != nullptr ? digest->get() : nullptr;
  ProgressLine progress =
      ProgressLine::on_standard_error("Extracting", archive.declared_data_size(), sink, ProgressPhase::extracting);
  platform::WritebackQueue writeback;
  if (handles.size() > 1) {
    // The writers need the archive's reader no more: closed, its state for every entry, by
    // far the largest, is not held beside theirs.
    const package_reading::ZipEntryRecords records = std::move(archive).keep_entry_records();
    // Its read-ahead buffers are taken only now, with the reader's memory given back.
    if (follower != nullptr) follower->start();
    VTX_TRY(write_entries_in_parallel(records, *runs, handles, root, open_root, progress, writeback, follower));
  } else {
    const AdvanceProgress advance = [&](std::uint64_t bytes) { progress.advance(bytes); };
    EntryWriter writer(root, open_root, advance, writeback);
    if (follower != nullptr) follower->start();
    for (std::uint64_t index = 0; index < archive.entry_count(); ++index) {
      VTX_TRY(writer.write(archive, index));
      if (follower != nullptr) follower->completed(index);
    }
  }

  return payload_directory(root);
}

}  // namespace

Result<fs::path> extract_package(const fs::path& package, const fs::path& staging_dir) {
  return extract_entries(package, staging_dir / "extracted", nullptr);
}

Result<StagedPayload> extract_package_hashing_payload(const fs::path& package, const fs::path& staging_dir,
                                                      ProgressSink* progress) {
  const fs::path root = staging_dir / "extracted";
  std::unique_ptr<FollowingTreeDigest> digest;
  VTX_ASSIGN_OR_RETURN(fs::path directory, extract_entries(package, root, &digest, progress));
  // Without a hasher that followed, the finished tree is hashed as a whole.
  if (digest == nullptr) digest = std::make_unique<FollowingTreeDigest>(directory);
  return StagedPayload{std::move(directory), std::move(digest)};
}

}  // namespace vantorix::installation
