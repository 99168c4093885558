#include "release_channel/fetch_bounded.hpp"

#include <algorithm>
#include <limits>

#include "release_channel/http_get.hpp"
#include "release_channel/web_page_sniff.hpp"

namespace vantorix::release_channel {
namespace {

constexpr std::size_t first_buffer_capacity = 64 * 1024;

Error web_page_error(std::string_view why) {
  return Error::message("response is a web page (" + std::string(why) + ") instead of a release record")
      .with_kind(FailureKind::captive_portal);
}

// Collects a body of at most cap bytes; the first byte beyond the cap ends the transfer.
class BoundedBody final : public ResponseReader {
 public:
  BoundedBody(std::size_t cap, ExpectedBody expected, ProgressSink* received)
      : cap_(cap),
        limit_(cap == std::numeric_limits<std::size_t>::max() ? cap : cap + 1),
        sniff_(expected == ExpectedBody::record),
        received_(received) {
    body_.reserve(std::min(cap, first_buffer_capacity));
  }

  Status on_head(const ResponseHead& head) override {
    if (is_rejected_status(head.status)) return fail(status_error(head.status).context("server rejected request"));
    if (sniff_ && is_web_page_media_type(head.media_type)) return fail(web_page_error(head.media_type));
    if (head.content_length.has_value() && *head.content_length > cap_) return fail("response exceeds size limit");
    return {};
  }

  Result<bool> on_body(std::string_view bytes) override {
    if (received_ != nullptr) received_->advance(bytes.size());
    body_.append(bytes.substr(0, limit_ - body_.size()));
    // Before the size is judged, which would speak for a sign-in page as for any other body.
    if (sniff_ && page_sniff_.judge(body_) == WebPageSniff::Verdict::web_page) {
      return fail(web_page_error("its body opens like HTML"));
    }
    return !over_cap();  // with one byte too many the verdict is known
  }

  bool over_cap() const { return body_.size() > cap_; }
  std::string take() && { return std::move(body_); }

 private:
  std::size_t cap_;
  // One byte past the cap is kept, so that an over-long body is seen as such.
  std::size_t limit_;
  bool sniff_;
  ProgressSink* received_;
  WebPageSniff page_sniff_;
  std::string body_;
};

// Keeps a sink in the downloading phase for as long as it lives.
class ReceivingPhase {
 public:
  explicit ReceivingPhase(ProgressSink* sink) : sink_(sink) {
    if (sink_ != nullptr) sink_->begin(ProgressPhase::downloading, 0);
  }
  ReceivingPhase(const ReceivingPhase&) = delete;
  ReceivingPhase& operator=(const ReceivingPhase&) = delete;
  ~ReceivingPhase() {
    if (sink_ != nullptr) sink_->begin(ProgressPhase::waiting, 0);
  }

 private:
  ProgressSink* sink_;
};

}  // namespace

Result<std::string> fetch_bounded(const ReleaseClient& client, const Url& url, std::size_t cap,
                                  ExpectedBody expected, ProgressSink* received) {
  const ReceivingPhase receiving(received);
  BoundedBody body(cap, expected, received);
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
