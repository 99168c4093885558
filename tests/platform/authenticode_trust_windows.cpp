// The Authenticode trust decision, put to answers of the trust service that no test system
// gives: a revoked certificate, a revocation state the cache cannot tell, a service that
// cannot run.

#include <windows.h>
#include <softpub.h>
#include <wintrust.h>

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/authenticode_trust_windows.hpp"

namespace vantorix::platform {
namespace {

// The two pinned keys and the foreign one differ in every character, so no prefix or partial
// comparison could confuse them. `pinned` holds views into these strings, so they must be defined
// before it and outlive it; as constants of this file they do both.
const std::string current_key(64, 'c');
const std::string next_key(64, 'd');
const std::string other_key(64, 'e');
const std::vector<std::string_view> pinned = {current_key, next_key};
const char* const untrusted = "Windows updater signature is not trusted";

// Windows declares HRESULT as a long, a type distinct from std::int32_t though equally wide. The
// cast keeps the bits, so failure codes stay negative, and it keeps the braced answers below free
// of a narrowing conversion.
std::int32_t code(HRESULT value) { return static_cast<std::int32_t>(value); }

// One scripted conversation with the trust service: answers[i] is the reply to the i-th question,
// so both lists have the same length when the decision asks just what is expected.
struct Case {
  const char* name;
  std::vector<TrustServiceAnswer> answers;  // one per question, in order
  std::vector<RevocationCheck> questions;   // what the decision must ask, in order
  const char* error;                        // nullptr: trusted
};

TEST(AuthenticodeTrust, PinsTheSignerAndAsksRevocationOnlyFromTheCache) {
  using enum RevocationCheck;
  const std::vector<Case> cases = {
      {"current publisher", {{0, current_key}}, {from_cache}, nullptr},
      {"next publisher of a renewal", {{0, next_key}}, {from_cache}, nullptr},
      {"trusted signature of another publisher", {{0, other_key}}, {from_cache}, untrusted},
      {"trusted signature whose signer cannot be read", {{0, std::nullopt}}, {from_cache}, untrusted},
      {"revoked certificate, never asked again without revocation", {{code(CRYPT_E_REVOKED), current_key}},
       {from_cache}, untrusted},
      {"revocation unknown offline, then trusted", {{code(CERT_E_REVOCATION_FAILURE), {}}, {0, current_key}},
       {from_cache, none}, nullptr},
      {"revocation server unreachable, then trusted", {{code(CRYPT_E_REVOCATION_OFFLINE), {}}, {0, next_key}},
       {from_cache, none}, nullptr},
      {"revocation unknown, then an untrusted root",
       {{code(CERT_E_REVOCATION_FAILURE), {}}, {code(CERT_E_UNTRUSTEDROOT), {}}}, {from_cache, none}, untrusted},
      {"revocation unknown, then another publisher", {{code(CERT_E_REVOCATION_FAILURE), {}}, {0, other_key}},
       {from_cache, none}, untrusted},
      {"unsigned", {{code(TRUST_E_NOSIGNATURE), {}}}, {from_cache}, untrusted},
      {"tampered", {{code(TRUST_E_BAD_DIGEST), {}}}, {from_cache}, untrusted},
      {"expired without a timestamp", {{code(CERT_E_EXPIRED), {}}}, {from_cache}, untrusted},
  };
  for (const Case& c : cases) {
    std::vector<RevocationCheck> asked;
    // Each question is recorded before it is answered, so the first one reads answers[0]. A
    // question beyond the script gets E_FAIL instead of a read past the end, and the comparison of
    // `asked` below then reports it.
    const Status verdict = judge_authenticode(
        [&](RevocationCheck revocation) {
          asked.push_back(revocation);
          return asked.size() <= c.answers.size() ? c.answers[asked.size() - 1] : TrustServiceAnswer{code(E_FAIL), {}};
        },
        pinned);
    EXPECT_EQ(asked, c.questions) << c.name;
    if (c.error == nullptr) {
      // The message calls error() only when the expectation has failed, which is when there is an
      // error to read.
      EXPECT_TRUE(verdict.has_value()) << c.name << ": " << verdict.error().to_string();
    } else {
      // Must be an ASSERT: the next line reads the error, which a trusted verdict does not have.
      // It also ends the test, so later rows are not run.
      ASSERT_FALSE(verdict.has_value()) << c.name;
      EXPECT_EQ(verdict.error().to_string(), c.error) << c.name;
    }
  }
}

// The fake gives the same answer whatever it is asked, so the result does not depend on how many
// questions the decision puts.
TEST(AuthenticodeTrust, ATrustServiceThatCannotRunIsReportedApartFromAnUntrustedFile) {
  const Status verdict =
      judge_authenticode([](RevocationCheck) { return TrustServiceAnswer{code(TRUST_E_PROVIDER_UNKNOWN), {}}; }, pinned);
  ASSERT_FALSE(verdict.has_value());
  EXPECT_TRUE(verdict.error().to_string().starts_with("run Windows updater signature verification: "))
      << verdict.error().to_string();
  // The prefix alone would also fit a message that wraps the untrusted text, so that combination
  // is ruled out separately.
  EXPECT_NE(verdict.error().to_string(), std::string("run Windows updater signature verification: ") + untrusted);
}

}  // namespace
}  // namespace vantorix::platform
