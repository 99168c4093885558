#include "records/tree_digest.hpp"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>
#include <utility>
#include <thread>
#include <vector>

#include "platform/directory.hpp"
#include "platform/file.hpp"
#include "platform/file_system.hpp"
#include "platform/paths.hpp"
#include "platform/processes.hpp"
#include "records/tree_read_ahead.hpp"
#include "support/little_endian.hpp"
#include "support/sha256.hpp"
#include "support/text.hpp"
#include "system_support/display_path.hpp"

namespace vantorix {
namespace {

// Small enough that the destination of each read stays in the core's cache while it is
// hashed (larger buffers measured markedly slower, the copy out of the page cache then
// spilling to memory), large enough that the calls cost nothing beside the hashing.
constexpr std::size_t read_buffer_size = std::size_t{64} << 10;

using ReadBuffer = std::span<std::byte>;

// Entries are handed to the read-ahead in runs: enough that the hand-over costs nothing
// beside reading many small files, few enough that the readers share the work evenly.
constexpr std::size_t entries_per_unit = 32;

// The walk takes at most as many threads as the reading that follows it.
constexpr std::size_t max_walkers = 4;

std::unique_ptr<std::byte[]> allocate_read_buffer() {
  return std::make_unique_for_overwrite<std::byte[]>(read_buffer_size);
}

// The regular files and links of a tree by relative path. The paths live packed in blocks
// that never move, so a tree of many small files costs no allocation per entry, 24 bytes of
// bookkeeping each and no copy of the text while it grows.
class EntryList {
 public:
  // `native` is the relative path as the file system spells it, components joined by "/".
  // `ready_after` is the caller's mark for the entry, kept through the sort.
  void add(std::string_view native, std::uint64_t ready_after = 0) {
    if (is_valid_utf8(native)) {
      const Place place = store(native, {});
      entries_.push_back({ready_after, place.block, place.begin, static_cast<std::uint32_t>(native.size()),
                          static_cast<std::uint32_t>(native.size()), false});
      return;
    }
    // Lossy conversion of the joined path equals joining the converted components: "/" is
    // a complete character and never part of an ill-formed sequence. The text follows the
    // native bytes.
    const std::string text = lossy_utf8(native);
    const Place place = store(native, text);
    entries_.push_back({ready_after, place.block, place.begin, static_cast<std::uint32_t>(native.size()),
                        static_cast<std::uint32_t>(text.size()), true});
  }

  // Byte order of the UTF-8 paths, unsigned, a prefix before its extensions. Two distinct
  // names can share one lossy text; their native bytes then decide, so that the order never
  // depends on the listing.
  void sort() { std::sort(entries_.begin(), entries_.end(), in_order()); }

  // After sort(): keeps one entry of each path, with the greatest mark of its copies.
  void merge_repeated_paths() {
    std::size_t kept = 0;
    for (std::size_t index = 0; index < entries_.size(); ++index) {
      if (kept != 0 && native(entries_[kept - 1]) == native(entries_[index])) {
        entries_[kept - 1].ready_after = std::max(entries_[kept - 1].ready_after, entries_[index].ready_after);
      } else {
        entries_[kept++] = entries_[index];
      }
    }
    entries_.resize(kept);
  }

  // Both lists sorted: takes over the other list's entries, keeping the order.
  void merge(EntryList&& other) {
    const auto first_block = static_cast<std::uint32_t>(blocks_.size());
    for (std::string& block : other.blocks_) blocks_.push_back(std::move(block));
    const std::size_t middle = entries_.size();
    entries_.reserve(middle + other.entries_.size());
    for (Entry entry : other.entries_) {
      entry.block += first_block;
      entries_.push_back(entry);
    }
    const auto begin = entries_.begin();
    std::inplace_merge(begin, begin + static_cast<std::ptrdiff_t>(middle), entries_.end(), in_order());
  }

  void reserve(std::size_t count) { entries_.reserve(count); }
  std::size_t size() const { return entries_.size(); }
  std::string_view native(std::size_t index) const { return native(entries_[index]); }
  std::string_view text(std::size_t index) const { return text(entries_[index]); }
  std::uint64_t ready_after(std::size_t index) const { return entries_[index].ready_after; }

  bool same_paths(const EntryList& other) const {
    return std::ranges::equal(entries_, other.entries_,
                              [&](const Entry& left, const Entry& right) { return native(left) == other.native(right); });
  }

 private:
  // Most trees' paths fill few blocks; a longer path takes a block of its own size.
  static constexpr std::size_t block_size = std::size_t{1} << 20;

  struct Entry {
    std::uint64_t ready_after;
    std::uint32_t block;
    std::uint32_t begin;
    std::uint32_t native_size;
    std::uint32_t text_size : 31;
    std::uint32_t text_follows : 1;  // else the text is the native bytes
  };
  struct Place {
    std::uint32_t block;
    std::uint32_t begin;
  };
  struct InOrder {
    const EntryList& list;
    bool operator()(const Entry& left, const Entry& right) const {
      const int order = list.text(left).compare(list.text(right));
      return order != 0 ? order < 0 : list.native(left) < list.native(right);
    }
  };
  InOrder in_order() const { return {*this}; }

  Place store(std::string_view native, std::string_view text) {
    const std::size_t size = native.size() + text.size();
    if (blocks_.empty() || blocks_.back().capacity() - blocks_.back().size() < size) {
      blocks_.emplace_back().reserve(std::max(block_size, size));
    }
    std::string& block = blocks_.back();
    const Place place{static_cast<std::uint32_t>(blocks_.size() - 1), static_cast<std::uint32_t>(block.size())};
    block += native;
    block += text;
    return place;
  }

  std::string_view native(const Entry& entry) const {
    return std::string_view(blocks_[entry.block]).substr(entry.begin, entry.native_size);
  }
  std::string_view text(const Entry& entry) const {
    return std::string_view(blocks_[entry.block])
        .substr(entry.begin + (entry.text_follows ? entry.native_size : 0), entry.text_size);
  }

  std::vector<std::string> blocks_;
  std::vector<Entry> entries_;
};

std::unexpected<Error> unsupported_file_type(const platform::Path& path) {
  return fail("unsupported file type at path " + quoted_literal(display_path(path)));
}

// One directory's listing, held until its entries are taken: a listing that fails part way
// fails before any of its entries is looked at. Reused from directory to directory.
class DirectoryListing {
 public:
  Status read(const platform::Directory& directory) {
    names_.clear();
    entries_.clear();
    return directory.list([this](std::string_view name, std::optional<platform::FileKind> kind) {
      entries_.push_back({names_.size(), name.size(), kind});
      names_ += name;
    });
  }
  std::size_t size() const { return entries_.size(); }
  std::string_view name(std::size_t index) const {
    return std::string_view(names_).substr(entries_[index].begin, entries_[index].size);
  }
  std::optional<platform::FileKind> kind(std::size_t index) const { return entries_[index].kind; }

 private:
  struct Listed {
    std::size_t begin;
    std::size_t size;
    std::optional<platform::FileKind> kind;
  };
  std::string names_;
  std::vector<Listed> entries_;
};

// Lists one directory of the walk, at `directory` below the root: its regular files and links
// go to `entries`, the paths of its subdirectories to `found`. The first entry's kind comes
// from its metadata, so a directory that cannot be searched fails there as it always has;
// the others take the kind the listing gives where it gives one (the record reads every
// entry's metadata afresh in any case).
Status walk_directory(const platform::Directory& top, const std::string& directory, DirectoryListing& listing,
                      EntryList& entries, std::vector<std::string>& found) {
  std::optional<platform::Directory> below;
  if (!directory.empty()) {
    VTX_ASSIGN_OR_RETURN(platform::Directory opened, top.open_below(directory));
    below.emplace(std::move(opened));
  }
  const platform::Directory& listed = below.has_value() ? *below : top;
  VTX_TRY(listing.read(listed));
  std::string relative;
  for (std::size_t index = 0; index < listing.size(); ++index) {
    const std::string_view name = listing.name(index);
    platform::FileKind kind{};
    if (index != 0 && listing.kind(index).has_value()) {
      kind = *listing.kind(index);
    } else {
      VTX_ASSIGN_OR_RETURN(const platform::FileMetadata metadata, listed.metadata_no_follow(name));
      kind = metadata.kind;
    }
    if (kind == platform::FileKind::other) return unsupported_file_type(platform::path_below(listed.path(), name));
    relative = directory;
    if (!relative.empty()) relative += '/';
    relative += name;
    if (kind == platform::FileKind::directory) {
      found.push_back(relative);
    } else {
      entries.add(relative);
    }
  }
  return {};
}

// Lists every regular file and link below the root, depth first on this thread, and sorts
// them. Directories are walked, links never followed. Besides the entries only the paths of
// directories still to be listed are held.
Result<EntryList> list_entries_in_order(const platform::Directory& top) {
  EntryList entries;
  DirectoryListing listing;
  std::vector<std::string> pending{std::string()};
  while (!pending.empty()) {
    const std::string directory = std::move(pending.back());
    pending.pop_back();
    VTX_TRY(walk_directory(top, directory, listing, entries, pending));
  }
  entries.sort();
  return entries;
}

// The walk shared out by directory between threads; the entries come out in no particular
// order, which the sort makes irrelevant.
class SharedWalk {
 public:
  explicit SharedWalk(const platform::Directory& top) : top_(top) {}

  // Lists directories until none is left or one fails, then sorts what it found; false when
  // one failed.
  bool walk(EntryList& entries) {
    if (!walk_directories(entries)) return false;
    entries.sort();
    return true;
  }

 private:
  bool walk_directories(EntryList& entries) {
    DirectoryListing listing;
    std::vector<std::string> found;
    for (;;) {
      std::string directory;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return failed_ || !pending_.empty() || busy_ == 0; });
        if (failed_ || pending_.empty()) return !failed_;
        directory = std::move(pending_.back());
        pending_.pop_back();
        ++busy_;
      }
      found.clear();
      const bool listed = walk_directory(top_, directory, listing, entries, found).has_value();
      {
        std::lock_guard lock(mutex_);
        --busy_;
        failed_ = failed_ || !listed;
        for (std::string& subdirectory : found) pending_.push_back(std::move(subdirectory));
      }
      changed_.notify_all();
    }
  }

  const platform::Directory& top_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> pending_{std::string()};
  std::size_t busy_ = 0;
  bool failed_ = false;
};

// The sorted entries of list_entries_in_order, walked and sorted on as many threads as the
// processors allow: the other processors are idle until the entries are read. Each thread
// sorts what it found, and the sorted runs are merged. A failure anywhere makes the walk
// start over in order on this thread, so that the failure reported is always the first of
// the walk in order.
Result<EntryList> list_entries(const platform::Path& root) {
  // The root is listed by the path supplied, so a root that is a link is listed through it.
  VTX_ASSIGN_OR_RETURN(const platform::Directory top, platform::Directory::open(root));
  const std::size_t walker_count = std::min<std::size_t>(platform::usable_processor_count(), max_walkers);
  if (walker_count < 2) return list_entries_in_order(top);
  SharedWalk walk(top);
  std::vector<EntryList> found(walker_count);
  // A helper the system refused a thread for finds nothing and fails nothing.
  std::vector<char> succeeded(walker_count, 1);
  {
    std::vector<std::jthread> helpers;
    try {
      for (std::size_t index = 1; index < walker_count; ++index) {
        helpers.emplace_back([&, index] { succeeded[index] = walk.walk(found[index]); });
      }
    } catch (const std::system_error&) {
      // The walk is shared between those that started.
    }
    succeeded[0] = walk.walk(found[0]);
  }
  if (!std::ranges::all_of(succeeded, [](char walked) { return walked != 0; })) return list_entries_in_order(top);
  for (std::size_t index = 1; index < found.size(); ++index) found[0].merge(std::move(found[index]));
  return std::move(found[0]);
}

// The directory of the entries being read, opened once for a run of entries in it: each
// entry is then looked up by its name alone.
class EntryDirectories {
 public:
  // The root is opened at the first lookup: a digest that follows the writing may start
  // before the root exists.
  explicit EntryDirectories(const platform::Path& root) : root_path_(root) {}

  // The directory holding the entry at `relative` and the entry's name in it.
  Result<std::pair<const platform::Directory*, std::string_view>> locate(std::string_view relative) {
    if (!root_.has_value()) {
      VTX_ASSIGN_OR_RETURN(platform::Directory opened, platform::Directory::open(root_path_));
      root_.emplace(std::move(opened));
    }
    const std::size_t slash = relative.rfind('/');
    if (slash == std::string_view::npos) return std::pair(&*root_, relative);
    const std::string_view parent = relative.substr(0, slash);
    if (!current_.has_value() || parent != current_relative_) {
      current_.reset();
      VTX_ASSIGN_OR_RETURN(platform::Directory opened, root_->open_below(parent, platform::Directory::Use::lookups));
      current_.emplace(std::move(opened));
      current_relative_.assign(parent);
    }
    return std::pair(&*current_, relative.substr(slash + 1));
  }

 private:
  const platform::Path& root_path_;
  std::optional<platform::Directory> root_;
  std::optional<platform::Directory> current_;
  std::string current_relative_;
};

Status put_text(StreamSink& sink, std::string_view text) {
  return put(sink, std::as_bytes(std::span(text.data(), text.size())));
}

Status put_length(StreamSink& sink, std::uint64_t length) {
  std::array<std::byte, 8> bytes{};
  write_little_endian(bytes.data(), length, bytes.size());
  return put(sink, bytes);
}

// Puts the file from its current position to its end; an interrupted read fails. A short
// read that brings the bytes to `size`, the size its metadata gave, is taken for the end
// without asking for one more read: a regular file reads short only at its end, so another
// read would find nothing unless the file grew in between, and then the bytes would be
// those of a file that grew just after that read.
Status put_contents(platform::File& file, std::uint64_t size, StreamSink& sink, ProgressSink* progress) {
  std::uint64_t total = 0;
  for (;;) {
    VTX_ASSIGN_OR_RETURN(const std::span<std::byte> room, sink.room());
    VTX_ASSIGN_OR_RETURN(const std::size_t got, file.read(room));
    if (got == 0) return {};
    sink.fill(got);
    if (progress != nullptr) progress->advance(got);
    total += got;
    if (got < room.size() && total == size) return {};
  }
}

// The record of one entry: its path, then the link's target or the file's size and bytes,
// from metadata read afresh. `identity`, if given, receives a regular file's identity when
// reading it left that unchanged.
Status put_record(const platform::Directory& directory, std::string_view name, std::string_view text,
                  StreamSink& sink, ProgressSink* progress, std::optional<platform::FileIdentity>* identity) {
  VTX_TRY(put_length(sink, text.size()));
  VTX_TRY(put_text(sink, text));
  VTX_ASSIGN_OR_RETURN(const platform::FileMetadata metadata, directory.metadata_no_follow(name));
  switch (metadata.kind) {
    case platform::FileKind::link: {
      VTX_ASSIGN_OR_RETURN(const std::string stored, directory.read_link(name));
      const std::string target = lossy_utf8(stored);
      VTX_TRY(put_text(sink, "L"));
      VTX_TRY(put_length(sink, target.size()));
      return put_text(sink, target);
    }
    case platform::FileKind::other:
      return unsupported_file_type(platform::path_below(directory.path(), name));
    case platform::FileKind::regular:
    case platform::FileKind::directory:  // replaced since the walk: reading it fails
      break;
  }
  VTX_TRY(put_text(sink, "F"));
  VTX_TRY(put_length(sink, metadata.size));
  VTX_ASSIGN_OR_RETURN(platform::File file, directory.open_file_no_follow(name));
  // Small files take one read; the advice only pays for longer ones.
  if (metadata.size > read_buffer_size) file.advise_sequential();
  if (identity == nullptr) return put_contents(file, metadata.size, sink, progress);
  const Result<platform::FileIdentity> before = file.identity();
  VTX_TRY(put_contents(file, metadata.size, sink, progress));
  const Result<platform::FileIdentity> after = file.identity();
  if (before.has_value() && after.has_value() && *before == *after) *identity = *after;
  return {};
}

// Feeds the file from its current position to its end; an interrupted read fails.
Status feed_contents(platform::File& file, ReadBuffer buffer, Sha256& sha) {
  for (;;) {
    VTX_ASSIGN_OR_RETURN(const std::size_t got, file.read(buffer));
    if (got == 0) return {};
    sha.update(buffer.first(got));
  }
}

// The sizes of the regular files among the entries, as their metadata gives them now. An
// entry that cannot be looked at adds nothing: the digest reports what is wrong with it.
std::uint64_t regular_file_bytes(const platform::Path& root, const EntryList& entries) {
  std::uint64_t total = 0;
  EntryDirectories directories(root);
  for (std::size_t index = 0; index < entries.size(); ++index) {
    const auto place = directories.locate(entries.native(index));
    if (!place.has_value()) continue;
    const Result<platform::FileMetadata> metadata = place->first->metadata_no_follow(place->second);
    if (metadata.has_value() && metadata->kind == platform::FileKind::regular) total += metadata->size;
  }
  return total;
}

// Called on a reader thread before the record of the entry with this mark is read.
using AwaitEntry = std::function<Status(std::uint64_t ready_after)>;

// The digest of the sorted entries below the root.
Result<std::string> hash_entries(const platform::Path& root, const EntryList& entries, const AwaitEntry& await,
                                 std::stop_token stop, ProgressSink* progress = nullptr,
                                 TreeFileIdentities* identities = nullptr) {
  VTX_ASSIGN_OR_RETURN(Sha256 sha, Sha256::create());
  // Each reader fills the places of its own entries only.
  if (identities != nullptr) identities->assign(entries.size(), std::nullopt);
  const std::size_t unit_count = (entries.size() + entries_per_unit - 1) / entries_per_unit;
  const ProduceUnit produce = [&](std::size_t unit, StreamSink& sink) -> Status {
    EntryDirectories directories(root);
    const std::size_t end = std::min(entries.size(), (unit + 1) * entries_per_unit);
    for (std::size_t index = unit * entries_per_unit; index < end; ++index) {
      if (await) VTX_TRY(await(entries.ready_after(index)));
      VTX_ASSIGN_OR_RETURN(const auto place, directories.locate(entries.native(index)));
      VTX_TRY(put_record(*place.first, place.second, entries.text(index), sink, progress,
                         identities != nullptr ? &(*identities)[index] : nullptr));
    }
    return {};
  };
  VTX_TRY(read_ahead_in_order(unit_count, produce, [&](std::span<const std::byte> bytes) { sha.update(bytes); }, stop));
  return sha.finish();
}

}  // namespace

Result<std::string> hash_tree(const std::filesystem::path& root, std::stop_token stop, ProgressSink* progress,
                              TreeFileIdentities* identities) {
  VTX_ASSIGN_OR_RETURN(const EntryList entries, list_entries(root));
  if (progress != nullptr) {
    progress->begin(ProgressPhase::verifying, regular_file_bytes(root, entries));
  }
  return hash_entries(root, entries, {}, stop, progress, identities);
}

struct FollowingTreeDigest::State {
  std::filesystem::path root;
  EntryList expected;
  std::mutex mutex;
  std::condition_variable_any progressed;
  std::uint64_t completed = 0;  // steps done
  std::optional<Result<std::string>> digest;
  std::jthread hasher;  // declared last: stopped and joined before the rest goes

  // Waits until the step is done; a stop request ends the wait.
  Status await(std::uint64_t step, std::stop_token stop) {
    std::unique_lock lock(mutex);
    if (!progressed.wait(lock, stop, [&] { return completed > step; })) return fail("tree digest cancelled");
    return {};
  }

  void complete_through(std::uint64_t count) {
    {
      std::lock_guard lock(mutex);
      completed = count;
    }
    progressed.notify_all();
  }
};

FollowingTreeDigest::FollowingTreeDigest(const std::filesystem::path& root, std::size_t files_at_most)
    : state_(std::make_unique<State>()) {
  state_->root = root;
  state_->expected.reserve(files_at_most);
}

FollowingTreeDigest::~FollowingTreeDigest() = default;

void FollowingTreeDigest::expect_file(std::string_view relative, std::uint64_t step) {
  state_->expected.add(relative, step);
}

void FollowingTreeDigest::start() {
  State& state = *state_;
  state.expected.sort();
  state.expected.merge_repeated_paths();
  try {
    state.hasher = std::jthread([&state](std::stop_token stop) {
      state.digest = hash_entries(state.root, state.expected,
                                  [&](std::uint64_t step) { return state.await(step, stop); }, stop);
    });
  } catch (const std::system_error&) {
    // No thread to spare: finish() hashes the finished tree.
  }
}

void FollowingTreeDigest::completed(std::uint64_t step) { state_->complete_through(step + 1); }

Result<std::string> FollowingTreeDigest::finish(const std::filesystem::path& root) {
  State& state = *state_;
  taken_while_written_ = false;
  state.complete_through(std::numeric_limits<std::uint64_t>::max());
  if (state.hasher.joinable()) state.hasher.join();
  if (!state.digest.has_value() || !state.digest->has_value() || root != state.root) return hash_tree(root);
  const Result<EntryList> walked = list_entries(root);
  if (!walked.has_value()) return hash_tree(root);
  if (!walked->same_paths(state.expected)) return hash_tree(root);
  taken_while_written_ = true;
  return *state.digest;
}

Result<std::string> hash_file(const std::filesystem::path& path) {
  VTX_ASSIGN_OR_RETURN(platform::File file, platform::File::open_read(path));
  file.advise_sequential();
  VTX_ASSIGN_OR_RETURN(Sha256 sha, Sha256::create());
  const auto buffer = allocate_read_buffer();
  VTX_TRY(feed_contents(file, ReadBuffer(buffer.get(), read_buffer_size), sha));
  return sha.finish();
}

}  // namespace vantorix
