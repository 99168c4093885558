#include <gtest/gtest.h>

#include <string>

#include "release_channel/release_host_policy.hpp"

// The test build's release host is "localhost".
namespace vantorix::release_channel {
namespace {

std::string policy_verdict(const std::string& text, bool allow_test) {
  auto url = Url::parse(text);
  if (!url.has_value()) return "parse: " + url.error().to_string();
  Status verdict = check_release_url(*url, allow_test);
  return verdict.has_value() ? "ok" : verdict.error().to_string();
}

TEST(CheckReleaseUrl, AdmitsOnlyHttpsOnTheReleaseHostAndItsWwwForm) {
  struct Case {
    const char* url;
    const char* verdict;
  };
  for (const Case& c : {
           Case{"https://localhost/downloads/latest.json", "ok"},
           Case{"https://LOCALHOST/downloads/latest.json", "ok"},
           Case{"https://localhost:8443/downloads/latest.json", "ok"},
           Case{"https://www.localhost/downloads/latest.json", "ok"},
           Case{"https://WWW.LocalHost/x", "ok"},
           Case{"https://user:secret@localhost/x?query#fragment", "ok"},
           Case{"https://other.test/downloads/latest.json", "untrusted release metadata host: other.test"},
           Case{"https://localhost.other.test/x", "untrusted release metadata host: localhost.other.test"},
           Case{"https://evillocalhost/x", "untrusted release metadata host: evillocalhost"},
           Case{"https://www.www.localhost/x", "untrusted release metadata host: www.www.localhost"},
           Case{"https://localhost./x", "untrusted release metadata host: localhost."},
           Case{"https://127.0.0.1/x", "untrusted release metadata host: 127.0.0.1"},
           Case{"https://bücher.de/x", "untrusted release metadata host: xn--bcher-kva.de"},
           Case{"http://localhost/downloads/latest.json", "release metadata must use HTTPS"},
           Case{"ftp://localhost/downloads/latest.json", "release metadata must use HTTPS"},
           Case{"file:///downloads/latest.json", "release metadata must use HTTPS"},
           Case{"weird://localhost/x", "release metadata must use HTTPS"},
       }) {
    EXPECT_EQ(policy_verdict(c.url, false), c.verdict) << c.url;
  }
}

TEST(CheckReleaseUrl, TestModeAdmitsHttpAndHttpsOnAnyHost) {
  struct Case {
    const char* url;
    const char* verdict;
  };
  for (const Case& c : {
           Case{"http://127.0.0.1:8080/latest.json", "ok"},
           Case{"http://other.test/latest.json", "ok"},
           Case{"https://other.test/latest.json", "ok"},
           Case{"HTTP://localhost/latest.json", "ok"},
           Case{"ftp://localhost/latest.json", "release metadata must use HTTPS"},
           Case{"file:///latest.json", "release metadata must use HTTPS"},
       }) {
    EXPECT_EQ(policy_verdict(c.url, true), c.verdict) << c.url;
  }
}

struct ResolveCase {
  const char* manifest;
  const char* reference;
  bool allow_test;
  const char* result;  // the resolved URL, or the failure
};

TEST(ResolveArtifactUrl, StaysOnTheManifestHostUnlessTesting) {
  for (const ResolveCase& c : {
           ResolveCase{"https://localhost/downloads/latest.json", "game.zip", false,
                       "https://localhost/downloads/game.zip"},
           ResolveCase{"https://localhost/downloads/latest.json", "../packages/game.zip", false,
                       "https://localhost/packages/game.zip"},
           ResolveCase{"https://localhost/downloads/latest.json", "HTTPS://LOCALHOST:8443/game.zip", false,
                       "https://LOCALHOST:8443/game.zip"},
           ResolveCase{"https://localhost/downloads/latest.json", "https://www.localhost/game.zip", false,
                       "artifact URL changed release host"},
           ResolveCase{"https://localhost/downloads/latest.json", "//www.localhost/game.zip", false,
                       "artifact URL changed release host"},
           ResolveCase{"https://www.localhost/downloads/latest.json", "https://localhost/game.zip", false,
                       "artifact URL changed release host"},
           ResolveCase{"https://localhost/downloads/latest.json", "https://www.localhost/game.zip", true,
                       "https://www.localhost/game.zip"},
           ResolveCase{"https://localhost/downloads/latest.json", "https://other.test/game.zip", false,
                       "untrusted release metadata host: other.test"},
           ResolveCase{"https://localhost/downloads/latest.json", "http://localhost/game.zip", false,
                       "release metadata must use HTTPS"},
           ResolveCase{"https://localhost/downloads/latest.json", "ftp://localhost/game.zip", true,
                       "release metadata must use HTTPS"},
           ResolveCase{"http://127.0.0.1:9000/downloads/latest.json", "game.zip", true,
                       "http://127.0.0.1:9000/downloads/game.zip"},
           ResolveCase{"http://127.0.0.1:9000/downloads/latest.json", "https://other.test/game.zip", true,
                       "https://other.test/game.zip"},
           ResolveCase{"https://localhost/downloads/latest.json", "http://[bad/", false,
                       "resolve artifact URL: Bad IPv6 address"},
       }) {
    auto manifest_url = Url::parse(c.manifest);
    ASSERT_TRUE(manifest_url.has_value()) << c.manifest;
    auto resolved = resolve_artifact_url(*manifest_url, c.reference, c.allow_test);
    EXPECT_EQ(resolved.has_value() ? resolved->text() : resolved.error().to_string(), c.result)
        << c.manifest << " + " << c.reference << (c.allow_test ? " (test)" : "");
  }
}

TEST(ResolveChunkUrls, JudgesTheIndexAndTheStoreLikeThePackage) {
  struct Case {
    const char* index;
    const char* store;
    const char* result;  // both resolved URLs, or the failure
  };
  for (const Case& c : {
           Case{"game.vtxindex", "chunks/", "https://localhost/downloads/game.vtxindex https://localhost/downloads/chunks/"},
           Case{"https://localhost/i", "https://localhost/store/", "https://localhost/i https://localhost/store/"},
           Case{"https://www.localhost/i", "chunks/", "chunk index URL changed release host"},
           Case{"i", "https://www.localhost/chunks/", "chunk store URL changed release host"},
           Case{"i", "https://cdn.other.test/chunks/", "untrusted release metadata host: cdn.other.test"},
           Case{"http://localhost/i", "chunks/", "release metadata must use HTTPS"},
           Case{"i", "http://localhost/chunks/", "release metadata must use HTTPS"},
           Case{"http://[bad/", "chunks/", "resolve chunk index URL: Bad IPv6 address"},
           Case{"i", "http://[bad/", "resolve chunk store URL: Bad IPv6 address"},
           Case{"i", "chunks?v=/", "chunk store URL must end with \"/\""},
           Case{"i", "chunks#/", "chunk store URL must end with \"/\""},
       }) {
    const Url manifest_url = Url::parse("https://localhost/downloads/latest.json").value();
    const ChunkedDelivery chunks{.index_url = c.index, .index_size = 1, .index_sha256 = "", .store_url = c.store};
    const Result<ChunkUrls> urls = resolve_chunk_urls(manifest_url, chunks, false);
    EXPECT_EQ(urls.has_value() ? urls->index.text() + " " + urls->store.text() : urls.error().to_string(), c.result)
        << c.index << " " << c.store;
  }
}

TEST(ChunkUrl, NamesTheChunkBelowItsTwoDigitFolder) {
  const Url store = Url::parse("https://localhost/downloads/chunks/").value();
  const std::string digest = "ab" + std::string(62, '0');
  const Result<Url> url = chunk_url(store, digest);
  ASSERT_TRUE(url.has_value()) << url.error().to_string();
  EXPECT_EQ(url->text(), "https://localhost/downloads/chunks/ab/" + digest);
}

}  // namespace
}  // namespace vantorix::release_channel
