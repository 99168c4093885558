/*
 * Pins the JSON text that serialise_self_update_transaction writes and what
 * parse_self_update_transaction accepts. Transactions are written out and parsed back, and the
 * result must equal the value that went in. Hand-written texts then probe the parser alone, with
 * failures compared as whole messages including line and column. Those columns follow from the
 * exact length of the text, so changing a path, a key or the digest shifts them.
 */
#include "records/self_update_transaction.hpp"

#include <gtest/gtest.h>

#include <string>

#include "harness/system_features.hpp"

namespace vantorix {
namespace {

// 64 characters, the length of a SHA-256 in hex; the columns expected below count on that length.
const std::string digest(64, 'a');

TEST(SelfUpdateTransaction, IsWrittenInFieldOrderWithTwoSpaceIndentation) {
  // The quotes in the file name make the writer escape them and the parser undo the escapes.
  const SelfUpdateTransaction transaction{1, "/local/VantorixUpdater/VantorixUpdater.exe",
                                          "/local/VantorixUpdater/self-updates/updater-Ab12Cd/Vantorix \"Updater\".exe",
                                          digest};
  const std::string text = serialise_self_update_transaction(transaction).value();
  EXPECT_EQ(text, "{\n"
                  "  \"schema_version\": 1,\n"
                  "  \"target_root\": \"/local/VantorixUpdater/VantorixUpdater.exe\",\n"
                  "  \"candidate_root\": \"/local/VantorixUpdater/self-updates/updater-Ab12Cd/Vantorix \\\"Updater\\\".exe\",\n"
                  "  \"candidate_sha256\": \"" + digest + "\"\n"
                  "}");
  EXPECT_EQ(parse_self_update_transaction(text).value(), transaction);
}

TEST(SelfUpdateTransaction, RefusesToWriteAPathThatIsNoUtf8) {
  if (!testing::names_hold_any_bytes()) GTEST_SKIP() << testing::no_byte_names;
  // The byte 0xFF occurs in no valid UTF-8, so the writer has to return an error instead of text.
  const Result<std::string> invalid = serialise_self_update_transaction({1, "/local/\xff.exe", "/c", digest});
  ASSERT_FALSE(invalid.has_value());
  EXPECT_EQ(invalid.error().to_string(), "path contains invalid UTF-8 characters");
}

TEST(SelfUpdateTransaction, IsReadStrictly) {
  const std::string values = R"("/t/VantorixUpdater.exe", "/c/VantorixUpdater.exe", ")" + digest + "\"";
  const SelfUpdateTransaction expected{1, "/t/VantorixUpdater.exe", "/c/VantorixUpdater.exe", digest};
  struct Case {
    std::string text;
    std::string error;  // empty: reads as `expected` (or with schema 2 where noted)
  };
  // Left without its closing brace so that cases can append members. It is 193 characters long, so
  // after two more, ", " or "} ", the next one stands in column 196.
  const std::string object = R"({"schema_version": 1, "target_root": "/t/VantorixUpdater.exe", )"
                             R"("candidate_root": "/c/VantorixUpdater.exe", "candidate_sha256": ")" + digest + "\"";
  // An unknown key in an object is ignored, but a fifth array element is refused. A missing field
  // or a wrong count is reported at column 1, where the value opens; the -1 follows 19 characters
  // and so stands in column 20.
  const std::vector<Case> cases = {
      {object + "}", ""},
      {object + R"(, "note": {"any": [1, 2]}})", ""},
      {"[1, " + values + "]", ""},
      {" \n" + object + "} \n", ""},
      {object + R"(, "target_root": "/x"})", "duplicate field `target_root` at line 1 column 196"},
      {R"({"schema_version": 1, "target_root": "/t", "candidate_root": "/c"})",
       "missing field `candidate_sha256` at line 1 column 1"},
      {object + "} x", "syntax error while parsing value - invalid literal; last read: '\"" + digest +
           "\"} x'; expected end of input at line 1 column 196"},
      {"[1, " + values + ", 5]", "expected 4 elements, found 5 at line 1 column 1"},
      {R"({"schema_version": -1, "target_root": "/t", "candidate_root": "/c", "candidate_sha256": "x"})",
       "expected an integer from 0 to 4294967295, found the number -1 at line 1 column 20"},
  };
  for (const Case& c : cases) {
    const Result<SelfUpdateTransaction> parsed = parse_self_update_transaction(c.text);
    if (c.error.empty()) {
      ASSERT_TRUE(parsed.has_value()) << c.text << ": " << parsed.error().to_string();
      EXPECT_EQ(*parsed, expected) << c.text;
    } else {
      ASSERT_FALSE(parsed.has_value()) << c.text;
      EXPECT_EQ(parsed.error().to_string(), c.error) << c.text;
    }
  }
  // The parser returns the version it reads and does not insist on 1.
  EXPECT_EQ(parse_self_update_transaction("[2, " + values + "]").value().schema_version, 2u);
}

// A headless self-update tells its helper to start no window, in a key that helpers
// before it ignore: a transaction that restarts the window is written as before.
TEST(SelfUpdateTransaction, SaysWhenTheHelperStartsNoWindow) {
  SelfUpdateTransaction headless{1, "/t/VantorixUpdater.exe", "/c/VantorixUpdater.exe", digest, false};
  const std::string text = serialise_self_update_transaction(headless).value();
  // The key comes last, straight after the closing quote of the digest.
  EXPECT_TRUE(text.ends_with("\",\n  \"restart_window\": false\n}")) << text;
  EXPECT_EQ(parse_self_update_transaction(text).value(), headless);
  headless.restart_window = true;
  EXPECT_EQ(serialise_self_update_transaction(headless).value().find("restart_window"), std::string::npos);

  const std::string object = R"({"schema_version": 1, "target_root": "/t", "candidate_root": "/c", )"
                             R"("candidate_sha256": ")" + digest + "\"";
  // An explicit true is accepted although the writer leaves it out.
  EXPECT_TRUE(parse_self_update_transaction(object + R"(, "restart_window": true})").value().restart_window);
  EXPECT_FALSE(parse_self_update_transaction(object + R"(, "restart_window": false})").value().restart_window);
  // Text is not converted to a boolean. The object takes 153 characters and the key with its
  // separators 20 more, which puts the value in column 174.
  const Result<SelfUpdateTransaction> text_value = parse_self_update_transaction(object + R"(, "restart_window": "no"})");
  ASSERT_FALSE(text_value.has_value());
  EXPECT_EQ(text_value.error().to_string(), "expected a boolean, found a string at line 1 column 174");
}

}  // namespace
}  // namespace vantorix
