#include "support/background_sha256.hpp"

#include <system_error>

namespace vantorix {

BackgroundSha256::BackgroundSha256(Sha256 sha) : sha_(std::move(sha)) {
  try {
    worker_ = std::thread([this] { hash_pieces(); });
  } catch (const std::system_error&) {
    // No thread to spare: update hashes on the caller's thread.
  }
}

BackgroundSha256::~BackgroundSha256() { stop_worker(); }

void BackgroundSha256::update(std::span<const std::byte> bytes) {
  if (!worker_.joinable()) {
    sha_.update(bytes);
    return;
  }
  {
    std::unique_lock lock(mutex_);
    piece_done_.wait(lock, [this] { return !piece_.has_value(); });
    piece_ = bytes;
  }
  piece_given_.notify_one();
}

Result<std::string> BackgroundSha256::finish() {
  stop_worker();
  return sha_.finish();
}

void BackgroundSha256::hash_pieces() {
  std::unique_lock lock(mutex_);
  for (;;) {
    piece_given_.wait(lock, [this] { return piece_.has_value() || closing_; });
    if (!piece_.has_value()) return;
    const std::span<const std::byte> bytes = *piece_;
    lock.unlock();
    sha_.update(bytes);
    lock.lock();
    piece_.reset();
    piece_done_.notify_one();
  }
}

// Lets the worker hash what it was given, then ends it.
void BackgroundSha256::stop_worker() {
  if (!worker_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  piece_given_.notify_one();
  worker_.join();
}

}  // namespace vantorix
