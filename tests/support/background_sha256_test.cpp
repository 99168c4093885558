#include "support/background_sha256.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace vantorix {
namespace {

// Pieces are refilled in two alternating buffers the moment update returns, the way the
// package download uses it: a piece hashed late, or a buffer refilled early, changes the
// digest.
TEST(BackgroundSha256, DigestsPiecesInOrderWhileTheOtherBufferRefills) {
  std::string whole;
  std::array<std::vector<std::byte>, 2> buffers{std::vector<std::byte>(70000), std::vector<std::byte>(70000)};
  BackgroundSha256 background(Sha256::create().value());
  for (std::size_t piece = 0; piece < 300; ++piece) {
    std::vector<std::byte>& buffer = buffers[piece % 2];
    const std::size_t length = (piece * 7919) % buffer.size();
    for (std::size_t i = 0; i < length; ++i) buffer[i] = static_cast<std::byte>((i * 31 + piece) & 0xFF);
    whole.append(reinterpret_cast<const char*>(buffer.data()), length);
    background.update(std::span(buffer).first(length));
  }
  Sha256 reference = Sha256::create().value();
  reference.update(whole);
  EXPECT_EQ(background.finish().value_or("failed"), reference.finish().value_or("reference failed"));
}

TEST(BackgroundSha256, NothingFedGivesTheDigestOfNoBytes) {
  BackgroundSha256 background(Sha256::create().value());
  EXPECT_EQ(background.finish().value_or(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

}  // namespace
}  // namespace vantorix
