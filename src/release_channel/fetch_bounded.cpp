#include "release_channel/fetch_bounded.hpp"

#include <algorithm>
#include <limits>

#include "release_channel/http_get.hpp"

namespace vantorix::release_channel {
namespace {

constexpr std::size_t first_buffer_capacity = 64 * 1024;

// Collects a body of at most cap bytes; the first byte beyond the cap ends the transfer.
class BoundedBody final : public ResponseReader {
 public:
  explicit BoundedBody(std::size_t cap)
      : cap_(cap), limit_(cap == std::numeric_limits<std::size_t>::max() ? cap : cap + 1) {
    body_.reserve(std::min(cap, first_buffer_capacity));
  }

  Status on_head(const ResponseHead& head) override {
    if (is_rejected_status(head.status)) return fail(status_error(head.status).context("server rejected request"));
    if (head.content_length.has_value() && *head.content_length > cap_) return fail("response exceeds size limit");
    return {};
  }

  Result<bool> on_body(std::string_view bytes) override {
    body_.append(bytes.substr(0, limit_ - body_.size()));
    return !over_cap();  // with one byte too many the verdict is known
  }

  bool over_cap() const { return body_.size() > cap_; }
  std::string take() && { return std::move(body_); }

 private:
  std::size_t cap_;
  // One byte past the cap is kept, so that an over-long body is seen as such.
  std::size_t limit_;
  std::string body_;
};

}  // namespace

Result<std::string> fetch_bounded(const ReleaseClient& client, const Url& url, std::size_t cap) {
  BoundedBody body(cap);
  if (auto done = perform_get(client.limits(), url, body); !done.has_value()) {
    GetFailure failure = std::move(done).error();
    switch (failure.stage) {
      case GetFailure::Stage::request:
        return fail(std::move(failure.error).context("send HTTPS request"));
      case GetFailure::Stage::body:
        return fail(std::move(failure.error).context("read bounded response").context("read response"));
      case GetFailure::Stage::reader:
        return fail(std::move(failure.error));
    }
  }
  if (body.over_cap()) return fail(Error::message("response exceeds size limit").context("read response"));
  return std::move(body).take();
}

}  // namespace vantorix::release_channel
