/*
 * Fetches small bodies from a local release host and compares the outcome with the body or the
 * error chain expected. Apart from the progress test, the tests go through one helper that folds
 * both outcomes into a string. The prefix shows the stage reached: "send HTTPS request: " before a
 * response head, "read response: " while the body arrives, and neither when the head itself is
 * refused. Where a test must show that reading stopped early, a stalling host meets a client with
 * short limits, so waiting on would give a different message. The fixture builds a new host and
 * client for each test; the TLS and transport tests bring their own hosts.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <curl/curl.h>

#include <optional>
#include <set>
#include <string_view>
#include <string>
#include <thread>
#include <vector>

#include "harness/connect_proxy.hpp"
#include "harness/environment.hpp"
#include "harness/release_host.hpp"
#include "harness/system_features.hpp"
#include "harness/test_system.hpp"
#include "release_channel/fetch_bounded.hpp"

namespace vantorix::release_channel {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using vantorix::testing::HostCertificate;
using vantorix::testing::HostResponse;
using vantorix::testing::ReleaseHost;

// A failed build throws, because a helper that returns a value cannot use the ASSERT macros;
// GoogleTest reports the exception as a failure of the running test.
ReleaseClient make_client(ClientLimits limits = {}) {
  auto client = build_release_client(limits);
  if (!client.has_value()) throw std::runtime_error(client.error().to_string());
  return std::move(client).value();
}

// The body or the failure chain of one bounded fetch.
std::string fetch(const ReleaseClient& client, const std::string& text, std::size_t cap) {
  // A URL that does not parse gets its own prefix, so a mistake in a test's URL cannot pass for a
  // failure of the fetch.
  auto url = Url::parse(text);
  if (!url.has_value()) return "parse: " + url.error().to_string();
  auto body = fetch_bounded(client, *url, cap);
  return body.has_value() ? "body: " + *body : body.error().to_string();
}

class FetchBounded : public ::testing::Test {
 protected:
  // Members are destroyed in reverse order, so the client goes first, while the host is still
  // there.
  ReleaseHost host;
  ReleaseClient client = make_client();
};

// Through a proxy tunnel the proxy's own reply comes first; the release host's status and
// length are still the ones judged.
TEST_F(FetchBounded, ThroughAProxyTheReleaseHostsHeadIsJudged) {
  vantorix::testing::ConnectProxy proxy;
  vantorix::testing::EnvironmentOverride environment;
  // Both spellings of the exemption list are cleared, since libcurl reads either one and an
  // inherited entry for the host would send the requests past the proxy. The fixture built the
  // client before this line, so the test also relies on the proxy being looked up at the time of
  // the request.
  environment.set("https_proxy", proxy.url()).set("no_proxy", std::nullopt).set("NO_PROXY", std::nullopt);
  host.set_response("/missing", HostResponse{.status = 404, .body = "gone"});
  host.set_response("/long", HostResponse{.body = std::string(100, 'm')});
  EXPECT_EQ(fetch(client, host.url("/missing"), 1000), "server rejected request: HTTP status 404");
  EXPECT_EQ(fetch(client, host.url("/long"), 10), "response exceeds size limit");
  // One tunnel for each of the two fetches shows that neither of them went round the proxy.
  EXPECT_EQ(proxy.tunnels(), 2);
}

// The cap is inclusive: 1000 bytes pass under a cap of 1000 as well as 1001. Without a length the
// end of the body is marked by the connection closing, which is what the skip is about.
TEST_F(FetchBounded, BodyOfAtMostTheCapIsReturnedWholeWithOrWithoutLength) {
  if (testing::running_wine_version()) GTEST_SKIP() << testing::no_close_delimited_https;
  const std::string body(1000, 'm');
  host.write_file("/downloads/latest.json", body);
  for (const bool announced : {true, false}) {
    // No body is named here, so the host goes on serving the bytes written above; only the length
    // header differs between the rounds.
    host.set_response("/downloads/latest.json", HostResponse{.omit_content_length = !announced});
    EXPECT_EQ(fetch(client, host.url("/downloads/latest.json"), 1000), "body: " + body) << announced;
    EXPECT_EQ(fetch(client, host.url("/downloads/latest.json"), 1001), "body: " + body) << announced;
  }
}

// With no length in the head there is nothing to judge beforehand, so the limit is found while
// reading and the message carries the "read response: " prefix. 1001 bytes is the smallest body
// over a cap of 1000.
TEST_F(FetchBounded, BodyOverTheCapFailsWhileReadingWithoutLength) {
  host.set_response("/big", HostResponse{.body = std::string(1001, 'm'), .omit_content_length = true});
  EXPECT_EQ(fetch(client, host.url("/big"), 1000), "read response: response exceeds size limit");
  // Reading stops one byte past the cap, however much the server would send.
  host.set_response("/huge", HostResponse{.body = std::string(8 << 20, 'm'), .omit_content_length = true});
  EXPECT_EQ(fetch(client, host.url("/huge"), 16), "read response: response exceeds size limit");
}

TEST_F(FetchBounded, ReadingStopsOneBytePastTheCap) {
  // The server pauses right after cap + 1 bytes, far longer than the client waits: reading
  // on would end in a time-out instead of the size failure.
  const ReleaseClient impatient = make_client({.connect = std::chrono::seconds(15), .response = std::chrono::seconds(2)});
  // The pause starts after byte 1001, the first one over the cap of 1000. The fetch has to decide
  // on that byte, because the next comes 30 seconds later and the client gives up after about 2.
  host.set_response("/endless", HostResponse{.body = std::string(4000, 'm'),
                                             .omit_content_length = true,
                                             .stall = std::chrono::seconds(30),
                                             .stall_after_bytes = 1001});
  EXPECT_EQ(fetch(impatient, host.url("/endless"), 1000), "read response: response exceeds size limit");
}

TEST_F(FetchBounded, AnnouncedLengthOverTheCapFailsBeforeTheBodyIsRead) {
  // The body would only come after a stall that outlasts the client's limit: a failure
  // other than the size message would mean the body was waited for.
  const ReleaseClient impatient = make_client({.connect = std::chrono::seconds(15), .response = std::chrono::seconds(2)});
  host.set_response("/big", HostResponse{.body = std::string(1001, 'm'), .stall = std::chrono::seconds(6)});
  // No "read response: " prefix here: the announced 1001 is compared with the cap as soon as the
  // head is in.
  EXPECT_EQ(fetch(impatient, host.url("/big"), 1000), "response exceeds size limit");
}

// While the host holds the rest of the body, the sink is downloading and has counted what
// came; once the fetch returns it waits again.
TEST_F(FetchBounded, ReceivedBytesAreCountedWhileTheHostHoldsTheRest) {
  const std::string body(300, 'm');
  host.set_response("/held", HostResponse{.body = body, .stall = std::chrono::seconds(3), .stall_after_bytes = 120});
  auto url = Url::parse(host.url("/held"));
  ASSERT_TRUE(url.has_value());
  ProgressSink received;
  // The placeholder is overwritten by the thread; its text would show up below if the assignment
  // never happened.
  Result<std::string> fetched = fail("not fetched");
  // The thread holds references to locals of this test, and destroying a joinable std::thread ends
  // the process. No ASSERT may therefore stand between this line and the join, since it could
  // return early.
  std::thread fetching([&] { fetched = fetch_bounded(client, *url, 1000, ExpectedBody::any, &received); });
  std::optional<ProgressSnapshot> held;
  // 400 looks of 25 ms give at least 10 seconds, well beyond the 3 seconds for which the host
  // holds the body at 120 bytes. The loop ends at the first look that sees the count.
  for (int look = 0; look < 400 && !held; ++look) {
    const ProgressSnapshot now = received.snapshot();
    if (now.phase == ProgressPhase::downloading && now.done == 120) held = now;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  // The result is read only after the join, so it needs no lock; the sink, in contrast, is read
  // while the fetch is running.
  fetching.join();
  EXPECT_TRUE(held.has_value()) << "the first 120 bytes were never seen counted";
  ASSERT_TRUE(fetched.has_value()) << fetched.error().to_string();
  EXPECT_EQ(*fetched, body);
  EXPECT_EQ(received.snapshot().phase, ProgressPhase::waiting);
}

// A success with no bytes is the bare "body: ", which differs from every failure text because
// those do not start that way.
TEST_F(FetchBounded, EmptyBodyIsReturnedAsNoBytes) {
  host.write_file("/empty", "");
  EXPECT_EQ(fetch(client, host.url("/empty"), 1000), "body: ");
}

// A 302 is not an error status for the fetch: its body comes back like that of a 200. The empty
// request list for the target shows that the Location header was not acted on.
TEST_F(FetchBounded, RedirectIsReturnedNotFollowed) {
  host.set_response("/downloads/latest.json",
                    HostResponse{.status = 302, .body = "moved", .headers = {{"Location", "/elsewhere.json"}}});
  host.write_file("/elsewhere.json", "{}");
  EXPECT_EQ(fetch(client, host.url("/downloads/latest.json"), 1000), "body: moved");
  EXPECT_TRUE(host.requests_for("/elsewhere.json").empty());
}

// The first path was never set up, so the 404 is the host's own answer. The others cover a server
// error and an unusual client error with no body.
TEST_F(FetchBounded, ErrorStatusesAreRejected) {
  EXPECT_EQ(fetch(client, host.url("/missing.json"), 1000), "server rejected request: HTTP status 404");
  host.set_response("/broken.json", HostResponse{.status = 500, .body = "oops"});
  EXPECT_EQ(fetch(client, host.url("/broken.json"), 1000), "server rejected request: HTTP status 500");
  host.set_response("/teapot.json", HostResponse{.status = 418});
  EXPECT_EQ(fetch(client, host.url("/teapot.json"), 1000), "server rejected request: HTTP status 418");
}

// Five bytes arrive where six were announced. Both numbers are far below the cap, so only the
// missing byte can cause the failure.
TEST_F(FetchBounded, BodyEndingBeforeItsAnnouncedLengthIsAReadFailure) {
  host.set_response("/short", HostResponse{.body = "12345", .content_length = 6});
  EXPECT_THAT(fetch(client, host.url("/short"), 1000), StartsWith("read response: read bounded response: "));
}

// The delay holds back the head and the stall holds back the body, each for 6 seconds against a
// limit of 2. libcurl gives the same "Operation too slow" for both, so the prefix alone tells the
// stages apart.
TEST_F(FetchBounded, SilenceLongerThanTheResponseLimitEndsTheRequest) {
  const ReleaseClient impatient = make_client({.connect = std::chrono::seconds(15), .response = std::chrono::seconds(2)});
  host.set_response("/slow-head", HostResponse{.body = "late", .delay = std::chrono::seconds(6)});
  EXPECT_THAT(fetch(impatient, host.url("/slow-head"), 1000), StartsWith("send HTTPS request: Operation too slow"));
  host.set_response("/slow-body", HostResponse{.body = "late", .stall = std::chrono::seconds(6)});
  EXPECT_THAT(fetch(impatient, host.url("/slow-body"), 1000),
              StartsWith("read response: read bounded response: Operation too slow"));
}

// The full list of header names is compared, so a header added to the client, or a changed agent
// string, needs a change here too. The target check shows that the query string is sent along.
TEST_F(FetchBounded, SendsOnlyTheFixedUserAgentAndTheClientDefaults) {
  host.write_file("/downloads/latest.json", "{}");
  ASSERT_EQ(fetch(client, host.url("/downloads/latest.json?x=1"), 1000), "body: {}");
  const auto requests = host.requests();
  // This has to be an ASSERT, because the lines below index the first request.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/downloads/latest.json?x=1");
  EXPECT_EQ(requests[0].header("User-Agent"), "VantorixUpdater/0.6.0");
  std::set<std::string> names;
  for (const auto& [name, value] : requests[0].headers) names.insert(name);
  // No Accept-Encoding: the body is never decoded, so the bytes are exactly those sent.
  EXPECT_EQ(names, (std::set<std::string>{"Host", "User-Agent", "Accept"}));
}

TEST_F(FetchBounded, OneClientServesSeveralThreadsAtOnce) {
  // Length and letter both depend on the number: file 3 is 50003 bytes of 'd'. A response handed
  // to the wrong thread would therefore show.
  for (int i = 0; i < 8; ++i) host.write_file("/file" + std::to_string(i), std::string(50000 + i, 'a' + i));
  // The vector has its full size before any thread starts. Each thread writes only its own element
  // and nothing reallocates, so no lock is needed.
  std::vector<std::string> results(8);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    // The index is captured by value, since the loop variable moves on while the thread runs.
    threads.emplace_back([&, i] { results[i] = fetch(client, host.url("/file" + std::to_string(i)), 100000); });
  }
  for (std::thread& thread : threads) thread.join();
  for (int i = 0; i < 8; ++i) EXPECT_EQ(results[i], "body: " + std::string(50000 + i, 'a' + i)) << i;
}

// What the TLS library that libcurl was built with says about a certificate it refuses:
// OpenSSL on POSIX, Schannel (Windows' own TLS) on Windows.
struct CertificateRefusals {
  ::testing::Matcher<std::string> wrong_name;
  ::testing::Matcher<std::string> untrusted;
};

CertificateRefusals certificate_refusals() {
  // The string starts with the name of the TLS library and belongs to libcurl's static data, so a
  // view of it stays valid.
  const std::string_view tls = curl_version_info(CURLVERSION_NOW)->ssl_version;
  if (tls.starts_with("Schannel")) {
    // The trust error names the chain's first fault, which depends on what the system holds.
    return {AllOf(StartsWith("send HTTPS request: schannel: "), HasSubstr("hostname (localhost)")),
            StartsWith("send HTTPS request: schannel: CertGetCertificateChain trust error CERT_TRUST_")};
  }
  return {AllOf(StartsWith("send HTTPS request: "), HasSubstr("target host name 'localhost'")),
          ::testing::Eq("send HTTPS request: SSL certificate problem: unable to get local issuer certificate")};
}

// Each block starts a host with a different certificate, served to the same client. The empty
// request list shows that the connection ended in the handshake, before any request was sent.
TEST(FetchBoundedTls, CertificateMustBeTrustedAndNameTheHost) {
  const ReleaseClient client = make_client();
  const CertificateRefusals refusals = certificate_refusals();
  {
    ReleaseHost host({.certificate = HostCertificate::other_name});
    host.write_file("/latest.json", "{}");
    EXPECT_THAT(fetch(client, host.url("/latest.json"), 1000), refusals.wrong_name);
    EXPECT_TRUE(host.requests().empty());
  }
  {
    ReleaseHost host({.certificate = HostCertificate::untrusted_localhost});
    host.write_file("/latest.json", "{}");
    EXPECT_THAT(fetch(client, host.url("/latest.json"), 1000), refusals.untrusted);
    EXPECT_TRUE(host.requests().empty());
  }
}

// The host here speaks plain HTTP, which the client accepts for an http URL. The same port under
// https fails in the handshake. The ftp URL gets through parsing, as its failure carries the send
// prefix and not "parse: ".
TEST(FetchBoundedTransport, OnlyTheUrlsOwnHttpOrHttpsSchemeIsSpoken) {
  const ReleaseClient client = make_client();
  ReleaseHost plain({.plain_http = true});
  plain.write_file("/latest.json", "{}");
  EXPECT_EQ(fetch(client, plain.url("/latest.json"), 1000), "body: {}");
  // An https URL is never answered in the clear.
  EXPECT_THAT(fetch(client, "https://localhost:" + std::to_string(plain.port()) + "/latest.json", 1000),
              StartsWith("send HTTPS request: "));
  EXPECT_THAT(fetch(client, "ftp://localhost:" + std::to_string(plain.port()) + "/latest.json", 1000),
              StartsWith("send HTTPS request: Protocol \"ftp\" not supported"));
}

TEST(FetchBoundedTransport, RefusedConnectionFailsTheRequest) {
  const ReleaseClient client = make_client();
  std::string url;
  {
    // The host lives only as long as this block. Its URL outlasts it and names a port where the
    // host no longer listens.
    ReleaseHost gone;
    url = gone.url("/latest.json");
  }
  EXPECT_THAT(fetch(client, url, 1000), StartsWith("send HTTPS request: Failed to connect to localhost"));
}

}  // namespace
}  // namespace vantorix::release_channel
