#include "release_channel/release_signature.hpp"

#include <gtest/gtest.h>

#include <span>
#include <string>

#include "harness/test_signing.hpp"
#include "platform/whole_files.hpp"
#include "support/hex.hpp"
#include "support/key_id.hpp"

namespace vantorix::release_channel {
namespace {

const std::string manifest = "{\n  \"schema_version\": 1,\n  \"release\": \"2024.1\"\n}";

std::string test_public_key() {
  auto key = platform::read_file(std::string(VANTORIX_SOURCE_DIR) + "/tests/fixtures/test-updater-public.key");
  if (!key.has_value()) throw std::runtime_error("cannot read the test public key");
  return key->substr(0, key->find('\n'));
}

std::string verdict(std::string_view key, std::string_view message, std::string_view signature) {
  Status verified = verify_release_signature(key, message, signature, "tried keys");
  return verified.has_value() ? "ok" : verified.error().to_string();
}

// The failure of a signature that none of `keys` verifies names their ids.
std::string refused_by(std::string_view keys) {
  return "release manifest signature is invalid: Ed25519 signature verification failed; tried keys " +
         key_id_list(keys);
}

const std::string identity_point = "01" + std::string(62, '0');  // of order 1

TEST(ReleaseSignature, ValidSignatureOverTheExactBytesVerifies) {
  EXPECT_EQ(verdict(test_public_key(), manifest, testing::sign_with_test_key(manifest)), "ok");
  EXPECT_EQ(verdict(test_public_key(), "", testing::sign_with_test_key("")), "ok");
}

TEST(ReleaseSignature, AnyChangeToMessageOrSignatureIsRefused) {
  const std::string key = test_public_key();
  const std::string signature = testing::sign_with_test_key(manifest);
  const std::string invalid = refused_by(key);

  std::string changed_space = manifest;
  changed_space[1] = ' ';
  std::string flipped_bit = manifest;
  flipped_bit.back() ^= 0x01;
  std::string changed_r = signature;
  changed_r[0] ^= 0x01;
  std::string changed_s = signature;
  changed_s[40] ^= 0x01;

  EXPECT_EQ(verdict(key, changed_space, signature), invalid);
  EXPECT_EQ(verdict(key, flipped_bit, signature), invalid);
  EXPECT_EQ(verdict(key, manifest + "\n", signature), invalid);
  EXPECT_EQ(verdict(key, manifest, changed_r), invalid);
  EXPECT_EQ(verdict(key, manifest, changed_s), invalid);
  EXPECT_EQ(verdict(key, manifest, testing::with_small_order_r(signature)), invalid);
  EXPECT_EQ(verdict(key, manifest, testing::with_non_canonical_s(signature)), invalid);
}

TEST(ReleaseSignature, SignatureMustBeExactly64RawBytes) {
  const std::string key = test_public_key();
  const std::string signature = testing::sign_with_test_key(manifest);
  const std::string hex = hex_lower(std::as_bytes(std::span(signature)));
  for (const std::string& wrong : {signature + "\n", hex, signature.substr(0, 63), std::string()}) {
    EXPECT_EQ(verdict(key, manifest, wrong), "manifest signature must be 64 bytes") << wrong.size();
  }
}

TEST(ReleaseSignature, BrokenPublicKeysAreReportedBeforeVerification) {
  const std::string signature = testing::sign_with_test_key(manifest);
  const std::string key = test_public_key();
  struct Case {
    std::string key;
    const char* verdict;
  };
  for (const Case& c : {
           Case{"zz" + key.substr(2), "decode updater public key: invalid hexadecimal text"},
           Case{key.substr(1), "decode updater public key: invalid hexadecimal text"},
           Case{key.substr(2), "updater public key has the wrong length"},
           Case{key + "00", "updater public key has the wrong length"},
           Case{"02" + std::string(62, '0'), "load updater public key: public key is not a valid Ed25519 curve point"},
           // A lenient verifier accepts R = identity, S = 0 over any message for this key.
           Case{identity_point, "load updater public key: public key is not a valid Ed25519 curve point"},
       }) {
    EXPECT_EQ(verdict(c.key, manifest, signature), c.verdict) << c.key;
  }
  EXPECT_EQ(verdict(identity_point, manifest, std::string("\x01", 1) + std::string(63, '\0')),
            "load updater public key: public key is not a valid Ed25519 curve point");
}

TEST(ReleaseSignature, AnyKeyOfTheListVerifies) {
  const std::string first = test_public_key();
  const std::string second = (*generate_release_key_pair()).public_key_hex;
  const ReleaseKeyPair signer = *generate_release_key_pair();
  const std::string signature = *sign_release_bytes(signer.seed_hex, manifest);
  struct Case {
    std::string keys;
    std::string verdict;
  };
  for (const Case& c : {
           Case{signer.public_key_hex + "," + first, "ok"},
           Case{first + "," + signer.public_key_hex, "ok"},
           Case{first + "," + second + "," + signer.public_key_hex, "ok"},
           Case{first + "," + second, refused_by(first + "," + second)},
           Case{first, refused_by(first)},
           // A damaged key is reported even when another key of the list would verify.
           Case{signer.public_key_hex + ",zz" + first.substr(2), "decode updater public key: invalid hexadecimal text"},
           Case{signer.public_key_hex + ",", "updater public key has the wrong length"},
           Case{"," + signer.public_key_hex, "updater public key has the wrong length"},
           Case{signer.public_key_hex + " ," + first, "decode updater public key: invalid hexadecimal text"},
           Case{signer.public_key_hex + "," + identity_point,
                "load updater public key: public key is not a valid Ed25519 curve point"},
       }) {
    EXPECT_EQ(verdict(c.keys, manifest, signature), c.verdict) << c.keys;
  }
}

TEST(ReleaseSignature, GeneratedKeyPairsSignAndVerify) {
  auto first = generate_release_key_pair();
  auto second = generate_release_key_pair();
  ASSERT_TRUE(first.has_value() && second.has_value());
  EXPECT_EQ(first->seed_hex.size(), 64u);
  EXPECT_EQ(first->public_key_hex.size(), 64u);
  EXPECT_NE(first->seed_hex, second->seed_hex);
  auto signature = sign_release_bytes(first->seed_hex, manifest);
  ASSERT_TRUE(signature.has_value()) << signature.error().to_string();
  EXPECT_EQ(verdict(first->public_key_hex, manifest, *signature), "ok");
  EXPECT_EQ(verdict(second->public_key_hex, manifest, *signature), refused_by(second->public_key_hex));
}

TEST(ReleaseSignature, SigningNeedsA32ByteHexSeed) {
  EXPECT_EQ(sign_release_bytes("abc", "x").error().to_string(), "decode private key: invalid hexadecimal text");
  EXPECT_EQ(sign_release_bytes(std::string(62, 'a'), "x").error().to_string(), "private key has the wrong length");
}

}  // namespace
}  // namespace vantorix::release_channel
