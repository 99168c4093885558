#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace vantorix::frontends {

// An unbounded queue with any number of senders and one receiver. Sending never blocks;
// once the receiver is gone a send is refused and the value dropped.
template <class T>
class ChannelShared {
 public:
  bool push(T value) {
    std::lock_guard lock(mutex_);
    if (!receiver_alive_) return false;
    queue_.push_back(std::move(value));
    return true;
  }
  std::optional<T> pop() {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) return std::nullopt;
    T value = std::move(queue_.front());
    queue_.pop_front();
    return value;
  }
  void close() {
    std::lock_guard lock(mutex_);
    receiver_alive_ = false;
    queue_.clear();
  }

 private:
  std::mutex mutex_;
  std::deque<T> queue_;
  bool receiver_alive_ = true;
};

template <class T>
class Sender {
 public:
  explicit Sender(std::shared_ptr<ChannelShared<T>> shared) : shared_(std::move(shared)) {}
  // False when the receiver has gone; the value is dropped then.
  [[nodiscard]] bool send(T value) const { return shared_->push(std::move(value)); }

 private:
  std::shared_ptr<ChannelShared<T>> shared_;
};

template <class T>
class Receiver {
 public:
  explicit Receiver(std::shared_ptr<ChannelShared<T>> shared) : shared_(std::move(shared)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&&) noexcept = default;
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() {
    if (shared_) shared_->close();
  }
  // The oldest queued value, or nothing when the queue is empty; never waits.
  std::optional<T> try_receive() { return shared_->pop(); }

 private:
  std::shared_ptr<ChannelShared<T>> shared_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
  auto shared = std::make_shared<ChannelShared<T>>();
  return {Sender<T>(shared), Receiver<T>(shared)};
}

}  // namespace vantorix::frontends
