#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>

#include "support/error.hpp"
#include "support/sha256.hpp"

namespace vantorix {

// A SHA-256 fed on a thread of its own, so that hashing a stream overlaps the caller's work
// on the next piece of it. One piece is in flight at a time. Without a thread to spare it
// hashes on the caller's thread; the digest is the same either way.
class BackgroundSha256 {
 public:
  explicit BackgroundSha256(Sha256 sha);
  BackgroundSha256(const BackgroundSha256&) = delete;
  BackgroundSha256& operator=(const BackgroundSha256&) = delete;
  ~BackgroundSha256();

  // Waits until the previous piece is hashed, then starts on `bytes`, which must stay
  // unchanged until the next update or finish returns.
  void update(std::span<const std::byte> bytes);
  // The digest of every piece, as Sha256::finish gives it.
  Result<std::string> finish();

 private:
  void hash_pieces();
  void stop_worker();

  Sha256 sha_;
  std::mutex mutex_;
  std::condition_variable piece_given_;
  std::condition_variable piece_done_;
  std::optional<std::span<const std::byte>> piece_;
  bool closing_ = false;
  std::thread worker_;  // declared last: started once the state above exists
};

}  // namespace vantorix
