/*
 * Checks the SHA-256 wrapper against published vectors, with input in pieces and after it is
 * spent, and also the lower-case hex writer. sha256_of runs create, update and finish in one go,
 * and the streaming test takes its result as the reference for input fed in parts.
 */
#include "support/sha256.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/hex.hpp"

namespace vantorix {
namespace {

std::string sha256_of(std::string_view bytes) {
  auto sha = Sha256::create();
  EXPECT_TRUE(sha.has_value());
  sha->update(bytes);
  auto digest = sha->finish();
  EXPECT_TRUE(digest.has_value());
  return digest.value_or("");
}

TEST(Sha256, MatchesPublishedTestVectors) {
  struct Case {
    std::string input;
    std::string_view digest;
  };
  // The 56-byte input leaves 8 bytes in its 64-byte block, too few for the padding bit and the
  // 8-byte length, so the padding spills into a second block.
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) EXPECT_EQ(sha256_of(c.input), c.digest) << c.input.size() << " bytes";
}

TEST(Sha256, StreamedPiecesGiveTheDigestOfTheWhole) {
  std::string input;
  // The cast keeps the low byte, so the steps of 7 run through all 256 byte values, zero included.
  for (int i = 0; i < 1000; ++i) input += static_cast<char>(i * 7);
  const std::string whole = sha256_of(input);
  // Sizes around the 64-byte block put piece edges before, on and after block edges; 999 leaves a
  // last piece of one byte.
  for (const std::size_t piece : {1U, 63U, 64U, 65U, 999U}) {
    auto sha = Sha256::create();
    ASSERT_TRUE(sha.has_value());
    for (std::size_t at = 0; at < input.size(); at += piece) sha->update(std::string_view(input).substr(at, piece));
    EXPECT_EQ(sha->finish().value_or(""), whole) << "pieces of " << piece;
  }
}

TEST(Sha256, SpentStateRefusesToFinishAgain) {
  auto sha = Sha256::create();
  ASSERT_TRUE(sha.has_value());
  ASSERT_TRUE(sha->finish().has_value());
  // Data added after finish() must not revive the state.
  sha->update("more");
  const auto again = sha->finish();
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().to_string(), "SHA-256 computation failed");
}

TEST(HexLower, WritesHighNibbleFirstInLowerCase) {
  const std::byte bytes[] = {std::byte{0x00}, std::byte{0x0F}, std::byte{0xA0}, std::byte{0x5C}, std::byte{0xFF}};
  EXPECT_EQ(hex_lower(bytes), "000fa05cff");
  EXPECT_EQ(hex_lower({}), "");
}

}  // namespace
}  // namespace vantorix
