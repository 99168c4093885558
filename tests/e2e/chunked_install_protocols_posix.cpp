// Chunked releases installed by the real updater through nginx serving the release host's
// files: over HTTP/2 when it offers it, every chunk request a stream of one connection; over
// HTTP/1.1 alone, a few connections kept open from one chunk to the next.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "e2e/chunked_release_fixture.hpp"
#include "harness/nginx_host.hpp"
#include "harness/tree_listing.hpp"

namespace vantorix::testing {
namespace {

// Enough distinct chunks that requests overlap, on top of the sample game's.
GameTree game_of_many_chunks() {
  GameTree tree = sample_chunked_game("many");
  std::string bulk;
  for (int block = 0; block < 48; ++block) bulk += std::string(4096, static_cast<char>('A' + block % 26)) + std::to_string(block);
  tree["data/bulk.bin"] = {bulk};
  return tree;
}

struct ProtocolCase {
  const char* name;
  NginxHost::Protocols protocols;
  const char* protocol;  // as nginx logs it
  std::size_t most_connections;
};

TEST(ChunkedInstallProtocols, EveryChunkIsFetchedOnceOverTheProtocolTheHostOffers) {
  const std::size_t connections = VANTORIX_TEST_CHUNK_FETCH_CONNECTIONS;
  for (const ProtocolCase& with : {ProtocolCase{"HTTP/2", NginxHost::Protocols::http2_and_http1, "HTTP/2.0", 1},
                                   ProtocolCase{"HTTP/1.1", NginxHost::Protocols::http1_only, "HTTP/1.1", connections}}) {
    SCOPED_TRACE(with.name);
    ReleaseFixture release;
    const GameTree tree = game_of_many_chunks();
    const ChunkedTree chunked = cut_into_chunks(tree);
    publish_chunked(release, {"r1", 1}, chunked, tree);
    const NginxHost front(release.host.file_path(manifest_target).parent_path().parent_path(), with.protocols);

    const auto outcome = release.run_updater_from(front.url(manifest_target), {"--no-launch"});
    ASSERT_EQ(outcome.exit_status, 0) << outcome.standard_error;
    EXPECT_EQ(list_tree(release.install_dir), listing_of(tree));
    EXPECT_TRUE(release.host.requests().empty()) << "every request goes to nginx";

    std::multiset<std::string> chunks;
    std::set<std::string> used;
    for (const ServedRequest& request : front.served()) {
      if (!request.target.starts_with(chunk_store_target)) continue;
      chunks.insert(request.target);
      used.insert(request.connection);
      EXPECT_EQ(request.protocol, with.protocol) << request.target;
      EXPECT_EQ(request.status, 200) << request.target;
    }
    const std::set<std::string> wanted = chunk_set(chunked.index);
    EXPECT_EQ(chunks, std::multiset<std::string>(wanted.begin(), wanted.end()));
    EXPECT_LE(used.size(), with.most_connections) << "connections are kept open between chunks";
  }
}

}  // namespace
}  // namespace vantorix::testing
