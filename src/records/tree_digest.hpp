#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file.hpp"
#include "support/error.hpp"
#include "system_support/operation_progress.hpp"

namespace vantorix {

// The identities of the regular files that a digest read, one for each of its entries in
// their order, which is that of their paths: none for a link, and none for a file whose
// identity changed while it was read or could not be taken.
using TreeFileIdentities = std::vector<std::optional<platform::FileIdentity>>;

// The canonical SHA-256 of a directory tree: every regular file's relative path, size and
// bytes and every link's relative path and target, in byte order of the paths. Fails with
// the operating-system error of the first entry that cannot be read. A fifo, socket or
// device in the tree is never opened: it fails the digest with
// "unsupported file type at path \"PATH\"". A stop request ends it before the next entry
// with "tree digest cancelled". Files are read ahead on other threads while this one hashes;
// digest and failures are those of reading the entries one after the other.
// `progress`, if given, enters the verifying phase with the regular files' total size (from
// one more look at each file's metadata, taken only then) and counts their bytes as they are
// read. `identities`, if given, receives the identity of each file read, taken before and
// after reading it: a file that still has it holds the bytes that entered the digest.
Result<std::string> hash_tree(const std::filesystem::path& root, std::stop_token stop = {},
                              ProgressSink* progress = nullptr, TreeFileIdentities* identities = nullptr);

// The digest of a tree taken while the tree is being written, so that the reading overlaps
// the writing. The writer announces the regular files the tree will hold once written, each
// with the step of the writing after which it no longer changes, and reports the steps as
// they complete, in order; each file is read once its step is done. The result is always
// what hash_tree gives for the finished tree: a fresh walk must find exactly the announced
// files, else (and on any failure while following) hash_tree runs on the finished tree.
class FollowingTreeDigest {
 public:
  // `root` is where the tree is being written; `files_at_most` sizes the list of announced
  // files once.
  explicit FollowingTreeDigest(const std::filesystem::path& root, std::size_t files_at_most = 0);
  FollowingTreeDigest(const FollowingTreeDigest&) = delete;
  FollowingTreeDigest& operator=(const FollowingTreeDigest&) = delete;
  // Stops following; nothing waits for the writing.
  ~FollowingTreeDigest();

  // Before start(): a regular file at `relative` (components joined by "/") is written by
  // `step`. A path announced again is final after the last of its steps.
  void expect_file(std::string_view relative, std::uint64_t step);
  // Begins reading the files on other threads, as their steps complete.
  void start();
  // Every step up to and including `step` is done.
  void completed(std::uint64_t step);

  // After the writing: hash_tree(`root`), from the files read while they were written when
  // `root` is the announced root and the walk agrees with the announcement.
  Result<std::string> finish(const std::filesystem::path& root);
  // Whether finish() gave the digest taken while the tree was written.
  bool taken_while_written() const { return taken_while_written_; }

 private:
  struct State;
  std::unique_ptr<State> state_;
  bool taken_while_written_ = false;
};

// The SHA-256 of a file's bytes as 64 lower-case hexadecimal characters.
Result<std::string> hash_file(const std::filesystem::path& path);

}  // namespace vantorix
