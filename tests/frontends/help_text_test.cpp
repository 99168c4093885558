/*
 * Checks the help text as one block of bytes: its size, characters and line ends, the exact table
 * of options, the order of its topics, and an example that must parse as JSON. crlf_lines splits
 * the text into bare lines for the tests that look at lines. The other two search the raw text, so
 * their search strings contain CRLF where a phrase wraps.
 */
#include "frontends/help_text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace vantorix::frontends {
namespace {

// The lines without their CRLF ends; fails the test on any other line end.
std::vector<std::string> crlf_lines(std::string_view text) {
  EXPECT_TRUE(text.ends_with("\r\n\n")) << "the text must end with CRLF and one extra line feed";
  // Leaves whole lines that end in CRLF: "a\r\n\n" becomes "a\r\n", which gives the one line "a".
  text.remove_suffix(1);
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = text.find("\r\n");
    // Must stop here: npos + 2 wraps round to 1, so the loop would go on and drop a single byte
    // each time.
    if (end == std::string_view::npos) {
      ADD_FAILURE() << "last line has no CRLF: " << text;
      break;
    }
    const std::string_view line = text.substr(0, end);
    // The search stops at the first CRLF pair, so a lone LF stays inside the line: "a\nb\r\n"
    // gives "a\nb" and fails here.
    EXPECT_EQ(line.find_first_of("\r\n"), std::string_view::npos) << "stray CR or LF in: " << line;
    lines.emplace_back(line);
    text.remove_prefix(end + 2);
  }
  return lines;
}

TEST(HelpText, IsAboutSixKilobytesOfShortCrlfLinesOfPlainAscii) {
  const std::string_view text = help_text();
  EXPECT_GE(text.size(), 5700u);
  EXPECT_LE(text.size(), 6100u);
  for (const char c : text) {
    // Where char is signed, bytes from 0x80 up are negative and fail the lower bound; where it is
    // unsigned they fail the upper one. Tabs are refused too.
    EXPECT_TRUE(c == '\r' || c == '\n' || (c >= 0x20 && c < 0x7f)) << "byte " << static_cast<int>(c);
  }
  for (const std::string& line : crlf_lines(text)) {
    EXPECT_LE(line.size(), 79u) << line;
    EXPECT_FALSE(line.ends_with(" ")) << "trailing space: " << line;
  }
}

TEST(HelpText, ListsEveryOptionInItsColumnWithItsHelpLine) {
  const std::vector<std::string> expected = {
      "-h, --help                show this help and exit",
      "--version                 show the version and the ids of the trusted keys",
      "--check-only              verify manifest and local state without changing it",
      "--no-launch               update but do not start the game",
      "--force                   reinstall even when hashes match",
      "--allow-downgrade         deliberately permit signed rollback for recovery",
      "--manifest-url URL        use a non-production manifest",
      "--signature-url URL       use its detached signature",
      "--install-dir PATH        use an isolated installation target",
      "--state-dir PATH          use an isolated receipt directory",
      "--allow-unsigned-manifest local test manifests only",
      "--update-updater          install the required updater self-update and wait",
  };
  const std::vector<std::string> lines = crlf_lines(help_text());
  // The option list is the paragraph after the usage line.
  const auto usage =
      std::find_if(lines.begin(), lines.end(), [](const std::string& line) { return line.starts_with("Usage: "); });
  // Also catches a missing usage line, for which find_if returns the end and the distance is 0.
  // Above 2, usage[1] and usage + 2 lie inside the vector.
  ASSERT_GT(std::distance(usage, lines.end()), 2) << "no paragraph follows the usage line";
  ASSERT_EQ(usage[1], "");
  const auto first = usage + 2;
  // Ends at the next empty line, so an option set apart by a blank line would be missing from the
  // comparison.
  const std::vector<std::string> option_lines(first, std::find(first, lines.end(), std::string()));
  EXPECT_EQ(option_lines, expected);
  // The help line starts in column 27 of every option line, after at least one space.
  for (const std::string& line : option_lines) {
    ASSERT_GT(line.size(), 26u) << line;
    EXPECT_EQ(line[25], ' ') << line;
    EXPECT_NE(line[26], ' ') << line;
  }
}

TEST(HelpText, CoversItsPointsInOrder) {
  const std::string text(help_text());
  EXPECT_TRUE(text.starts_with("Release planning notes for Vantorix updater 0.6.0: ")) << text.substr(0, 80);
  const std::vector<std::string> points = {
      "standalone graphical launcher",
      "website edition",
      "Started without arguments",
      "Ed25519",
      "install the update or to play",
      "native package",
      "SHA-256",
      "staging directory beside the game directory",
      "rollback",
      "release sequence",
      "refused even when correctly\r\nsigned",
      "stable per-user copy",
      "platform\r\nsignature",
      "payload descriptor",
      "\"kind\": \"electron-tree\"",
      "launch gate",
      "--launched-by-updater",
      "schema-3 install receipt",
      "hashed again",
      "--check-only              ",
      "--allow-unsigned-manifest local",
      "keeps the updater headless",
      "outside the source tree",
      "public half is built into the updater",
      "--allow-downgrade does not relax\r\nsignature, host, package-hash or tree-hash verification",
      "do\r\nnot follow redirects and cap response bodies while streaming",
  };
  std::size_t position = 0;
  for (const std::string& point : points) {
    const std::size_t found = text.find(point, position);
    // Has to end the test: npos plus the point's length wraps round to a small offset, and the
    // later points would be searched from near the start.
    ASSERT_NE(found, std::string::npos) << "missing after offset " << position << ": " << point;
    position = found + point.size();
  }
}

TEST(HelpText, ExampleArtifactIsValidJsonWithAnElectronTree) {
  const std::string text(help_text());
  const std::size_t begin = text.find("\r\n  {\r\n");
  const std::size_t end = text.find("\r\n  }\r\n", begin);
  ASSERT_NE(begin, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  // The 5 takes in CR, LF, two spaces and the closing brace. Braces of nested objects are indented
  // deeper and do not match the search for the end.
  const std::string example = text.substr(begin, end + 5 - begin);
  // With exceptions turned off, bad JSON gives a discarded value, so the assertion below can print
  // the example.
  const nlohmann::json artifact = nlohmann::json::parse(example, nullptr, false);
  ASSERT_FALSE(artifact.is_discarded()) << example;
  EXPECT_EQ(artifact.at("platform"), "windows-x64");
  EXPECT_EQ(artifact.at("payload").at("kind"), "electron-tree");
  EXPECT_TRUE(artifact.at("payload").at("executable").is_string());
  EXPECT_TRUE(artifact.at("size").is_number_unsigned());
}

}  // namespace
}  // namespace vantorix::frontends
