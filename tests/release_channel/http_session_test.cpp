// Requests of many threads at once through one session: each gets its own response, its own
// failure, and its own early end, whatever the others do.

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <thread>
#include <vector>

#include "harness/release_host.hpp"
#include "release_channel/http_session.hpp"

namespace vantorix::release_channel {
namespace {

using vantorix::testing::HostResponse;
using vantorix::testing::ReleaseHost;

// Keeps the body, up to `keep` bytes, then asks to stop.
class Collector final : public ResponseReader {
 public:
  explicit Collector(std::size_t keep = std::string::npos) : keep_(keep) {}
  Status on_head(const ResponseHead& head) override {
    status = head.status;
    return {};
  }
  Result<bool> on_body(std::string_view bytes) override {
    body.append(bytes.substr(0, keep_ - std::min(keep_, body.size())));
    return body.size() < keep_;
  }
  long status = 0;
  std::string body;

 private:
  std::size_t keep_;
};

std::string file_bytes(int number) {
  std::string bytes;
  while (bytes.size() < 150000) bytes += "file " + std::to_string(number) + " line " + std::to_string(bytes.size()) + "\n";
  return bytes;
}

// What one request gave: "body:BYTES", "status:N" or "failure(STAGE): MESSAGE".
std::string outcome(HttpSession& session, const std::string& url, std::size_t keep = std::string::npos) {
  Collector collector(keep);
  const auto done = session.get({}, Url::parse(url).value(), collector);
  if (!done.has_value()) {
    const char* stage = done.error().stage == GetFailure::Stage::body      ? "body"
                        : done.error().stage == GetFailure::Stage::request ? "request"
                                                                           : "reader";
    return "failure(" + std::string(stage) + "): " + done.error().error.to_string();
  }
  if (collector.status != 200) return "status:" + std::to_string(collector.status);
  return "body:" + collector.body;
}

TEST(HttpSession, ConcurrentRequestsEachGetTheirOwnResponse) {
  ReleaseHost host;
  constexpr int files = 12;
  for (int number = 0; number < files; ++number) host.write_file("/f/" + std::to_string(number), file_bytes(number));
  host.set_response("/missing", HostResponse{.status = 404, .body = "gone"});
  host.write_file("/cut", file_bytes(99));
  host.set_response("/cut", HostResponse{.reset_after_bytes = 1000});
  const std::shared_ptr<HttpSession> session = HttpSession::start(4).value();

  std::vector<std::string> got(files + 3);
  {
    std::vector<std::jthread> threads;
    for (int number = 0; number < files; ++number) {
      threads.emplace_back([&, number] { got[number] = outcome(*session, host.url("/f/" + std::to_string(number))); });
    }
    threads.emplace_back([&] { got[files] = outcome(*session, host.url("/missing")); });
    threads.emplace_back([&] { got[files + 1] = outcome(*session, host.url("/cut")); });
    threads.emplace_back([&] { got[files + 2] = outcome(*session, host.url("/f/0"), 10); });
  }
  for (int number = 0; number < files; ++number) EXPECT_EQ(got[number], "body:" + file_bytes(number)) << number;
  EXPECT_EQ(got[files], "status:404");
  EXPECT_TRUE(got[files + 1].starts_with("failure(body): ")) << got[files + 1];
  EXPECT_EQ(got[files + 2], "body:" + file_bytes(0).substr(0, 10)) << "a reader may end its request early";
  EXPECT_EQ(host.requests().size(), static_cast<std::size_t>(files + 3)) << "each request is sent once";

  // The session goes on serving after all that.
  EXPECT_EQ(outcome(*session, host.url("/f/3")), "body:" + file_bytes(3));
}

TEST(HttpSession, RefusedRequestFailsBeforeAnyResponse) {
  const std::shared_ptr<HttpSession> session = HttpSession::start(1).value();
  // A scheme the release channel never speaks is refused by the client library itself.
  const std::string refused = outcome(*session, "ftp://localhost/x");
  EXPECT_TRUE(refused.starts_with("failure(request): ")) << refused;
}

}  // namespace
}  // namespace vantorix::release_channel
