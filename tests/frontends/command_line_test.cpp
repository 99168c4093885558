/*
 * Checks parse_command_line with tables of argument lists, each paired with the request it should
 * give or the exact failure message. Expected console requests are built by applying a lambda to
 * default options, and expect_cases() parses and compares every row. The describe() overloads turn
 * a result into text for failed checks only; they do not decide whether a row passes. The lists
 * leave out the program name, so an empty one stands for a start without arguments.
 */
#include "frontends/command_line.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "platform/paths.hpp"

namespace vantorix::frontends {
namespace {

// The quotes keep an option given as an empty string, shown as "", apart from one not given, shown
// as none.
std::string describe(const std::optional<std::string>& value) { return value ? "\"" + *value + "\"" : "none"; }
std::string describe(const std::optional<std::filesystem::path>& value) {
  return value ? "\"" + value->string() + "\"" : "none";
}

// Error and simpler alternatives are ruled out one by one, so the final std::get can assume
// Console. A mode added to ProgramMode needs its own branch before that line, or std::get throws
// while a failure is being described.
std::string describe(const Result<CommandLineRequest>& result) {
  if (!result.has_value()) return "failure: " + result.error().to_string();
  if (std::holds_alternative<HelpRequested>(*result)) return "help";
  if (std::holds_alternative<VersionRequested>(*result)) return "version";
  const ProgramMode& mode = std::get<ProgramMode>(*result);
  if (std::holds_alternative<Window>(mode)) return "window";
  if (std::holds_alternative<ResumedWindow>(mode)) return "resumed window";
  if (const auto* helper = std::get_if<ApplySelfUpdate>(&mode))
    return "self-update " + helper->transaction_path.string();
  const UpdateOptions& o = std::get<Console>(mode).options;
  // The flags print as six digits in the order written here: --force alone gives flags=001000,
  // --update-updater alone gives flags=000001.
  return "console manifest_url=" + describe(o.manifest_url) + " signature_url=" + describe(o.signature_url) +
         " install_dir=" + describe(o.install_dir) + " state_dir=" + describe(o.state_dir) +
         " flags=" + std::to_string(o.check_only) + std::to_string(o.no_launch) + std::to_string(o.force) +
         std::to_string(o.allow_downgrade) + std::to_string(o.allow_unsigned_manifest) +
         std::to_string(o.update_updater);
}

// The console request whose options are the defaults changed by `set`.
template <class Setter>
CommandLineRequest console(Setter set) {
  // Because the options start from their defaults, each row also checks that parsing left the
  // fields its lambda does not set unchanged.
  UpdateOptions options;
  set(options);
  return ProgramMode{Console{std::move(options)}};
}

// The type written in a row picks the alternative: a string literal becomes the failure message,
// while a ProgramMode, HelpRequested or VersionRequested becomes the request.
struct Case {
  std::vector<std::string> arguments;
  std::variant<CommandLineRequest, std::string> expected;  // the request, or the exact failure message
};

// A row with the wrong kind of result ends the whole table, since ASSERT returns from this
// function; a wrong message or wrong fields are reported and the next row still runs.
void expect_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    std::string trace = "arguments:";
    // The brackets make empty arguments visible: {"--install-dir", ""} is traced as
    // [--install-dir] [].
    for (const std::string& argument : c.arguments) trace += " [" + argument + "]";
    SCOPED_TRACE(trace);
    const Result<CommandLineRequest> result = parse_command_line(c.arguments);
    if (const auto* message = std::get_if<std::string>(&c.expected)) {
      // Has to be an ASSERT: the next line reads the error, which exists only when parsing failed.
      // The ASSERT in the other branch guards the dereference of the result in the same way.
      ASSERT_FALSE(result.has_value()) << describe(result);
      EXPECT_EQ(result.error().to_string(), *message);
    } else {
      ASSERT_TRUE(result.has_value()) << describe(result);
      EXPECT_TRUE(*result == std::get<CommandLineRequest>(c.expected)) << describe(result);
    }
  }
}

// The helper words fix the argument count: nothing may follow --resume-updater-bootstrap, and
// exactly one argument follows --apply-updater-self-update. Even --help gets no special meaning
// there: it is an error after the first and the transaction path after the second.
TEST(ParseCommandLine, DispatchesTheFourModes) {
  expect_cases({
      {{}, ProgramMode{Window{}}},
      {{"--resume-updater-bootstrap"}, ProgramMode{ResumedWindow{}}},
      {{"--resume-updater-bootstrap", "--check-only"}, "invalid updater bootstrap arguments"},
      {{"--resume-updater-bootstrap", ""}, "invalid updater bootstrap arguments"},
      {{"--resume-updater-bootstrap", "--help"}, "invalid updater bootstrap arguments"},
      {{"--apply-updater-self-update", "/stage/self-update-transaction.json"},
       ProgramMode{ApplySelfUpdate{"/stage/self-update-transaction.json"}}},
      // The transaction path is taken whatever it looks like.
      {{"--apply-updater-self-update", "--force"}, ProgramMode{ApplySelfUpdate{"--force"}}},
      {{"--apply-updater-self-update", "--help"}, ProgramMode{ApplySelfUpdate{"--help"}}},
      {{"--apply-updater-self-update"}, "invalid updater self-update arguments"},
      {{"--apply-updater-self-update", "a.json", "b.json"}, "invalid updater self-update arguments"},
      {{"--check-only"}, console([](UpdateOptions& o) { o.check_only = true; })},
  });
}

// Past the first position the helper words are handled like other arguments, and no option has
// their name, so the message is the ordinary one for unknown options.
TEST(ParseCommandLine, HelperWordsAreRecognisedOnlyFirst) {
  expect_cases({
      {{"--check-only", "--resume-updater-bootstrap"}, "unknown option: --resume-updater-bootstrap"},
      {{"--check-only", "--apply-updater-self-update", "t.json"}, "unknown option: --apply-updater-self-update"},
      // No prefix or case variants of the helper words.
      {{"--resume-updater-bootstrap="}, "unknown option: --resume-updater-bootstrap="},
      {{"--Apply-Updater-Self-Update", "t.json"}, "unknown option: --Apply-Updater-Self-Update"},
  });
}

// The first row sets nine fields at once; the rows with a single option would show a flag or value
// that lands in another option's field. --signature-url has no row of its own because it is
// refused without --manifest-url.
TEST(ParseCommandLine, SetsEveryOptionField) {
  expect_cases({
      {{"--check-only", "--no-launch", "--force", "--allow-downgrade", "--allow-unsigned-manifest", "--manifest-url",
        "https://localhost/m.json", "--signature-url", "https://localhost/m.sig", "--install-dir", "game dir",
        "--state-dir", "state"},
       console([](UpdateOptions& o) {
         o.manifest_url = "https://localhost/m.json";
         o.signature_url = "https://localhost/m.sig";
         o.install_dir = "game dir";
         o.state_dir = "state";
         o.check_only = true;
         o.no_launch = true;
         o.force = true;
         o.allow_downgrade = true;
         o.allow_unsigned_manifest = true;
       })},
      {{"--no-launch"}, console([](UpdateOptions& o) { o.no_launch = true; })},
      {{"--force"}, console([](UpdateOptions& o) { o.force = true; })},
      {{"--allow-downgrade"}, console([](UpdateOptions& o) { o.allow_downgrade = true; })},
      {{"--allow-unsigned-manifest"}, console([](UpdateOptions& o) { o.allow_unsigned_manifest = true; })},
      {{"--update-updater"}, console([](UpdateOptions& o) { o.update_updater = true; })},
      {{"--manifest-url", "https://localhost/m.json"},
       console([](UpdateOptions& o) { o.manifest_url = "https://localhost/m.json"; })},
      {{"--install-dir", "/games/vantorix"}, console([](UpdateOptions& o) { o.install_dir = "/games/vantorix"; })},
      {{"--state-dir", "/state"}, console([](UpdateOptions& o) { o.state_dir = "/state"; })},
  });
}

// A value option takes its successor unexamined, so in the third row --signature-url is the
// manifest URL and no signature URL is set. An empty value counts as given: the field holds an
// empty string or path instead of staying unset.
TEST(ParseCommandLine, ValueOptionTakesTheNextArgumentWhateverItIs) {
  expect_cases({
      {{"--install-dir", "--force"}, console([](UpdateOptions& o) { o.install_dir = "--force"; })},
      {{"--state-dir", "--help"}, console([](UpdateOptions& o) { o.state_dir = "--help"; })},
      {{"--manifest-url", "--signature-url"}, console([](UpdateOptions& o) { o.manifest_url = "--signature-url"; })},
      {{"--install-dir", ""}, console([](UpdateOptions& o) { o.install_dir = ""; })},
      {{"--manifest-url", ""}, console([](UpdateOptions& o) { o.manifest_url = ""; })},
  });
}

// The last value wins for each option separately: a, b, c, d in the second row leaves b as
// install_dir and d as state_dir.
TEST(ParseCommandLine, RepeatedValueReplacesAndRepeatedFlagChangesNothing) {
  expect_cases({
      {{"--manifest-url", "https://localhost/a", "--manifest-url", "https://localhost/b"},
       console([](UpdateOptions& o) { o.manifest_url = "https://localhost/b"; })},
      {{"--install-dir", "a", "--install-dir", "b", "--state-dir", "c", "--state-dir", "d"},
       console([](UpdateOptions& o) {
         o.install_dir = "b";
         o.state_dir = "d";
       })},
      {{"--force", "--force"}, console([](UpdateOptions& o) { o.force = true; })},
  });
}

// Option names match only in full and in exact case, a value cannot be joined on with "=", and
// there are no positional arguments. In the last row each of the two stray bytes turns into one
// U+FFFD, which is EF BF BD in UTF-8.
TEST(ParseCommandLine, RefusesUnknownArguments) {
  expect_cases({
      {{""}, "unknown option: "},
      {{"--bogus"}, "unknown option: --bogus"},
      {{"check-only"}, "unknown option: check-only"},
      {{"--check"}, "unknown option: --check"},
      {{"--CHECK-ONLY"}, "unknown option: --CHECK-ONLY"},
      {{"--manifest-url=https://localhost/m.json"}, "unknown option: --manifest-url=https://localhost/m.json"},
      {{"-H"}, "unknown option: -H"},
      {{"--check-only", "extra"}, "unknown option: extra"},
      // The name in the message is the argument made valid UTF-8.
      {{"--bad\xff\xfe"}, "unknown option: --bad\xEF\xBF\xBD\xEF\xBF\xBD"},
  });
}

TEST(ParseCommandLine, ValueOptionAtTheEndRequiresAValue) {
  expect_cases({
      {{"--manifest-url"}, "--manifest-url requires a value"},
      {{"--signature-url"}, "--signature-url requires a value"},
      {{"--install-dir"}, "--install-dir requires a value"},
      {{"--check-only", "--state-dir"}, "--state-dir requires a value"},
  });
}

// The byte FF never occurs in UTF-8, and ED A0 80 would encode the surrogate U+D800, which UTF-8
// excludes; C3 A9 is a valid two-byte character and passes. C0 AF is an overlong form of "/" and
// has to stay as it is in a path. Expected paths go through path_from_utf8, so they take the
// platform's own form.
TEST(ParseCommandLine, UrlValuesMustBeValidUtf8WhilePathsKeepTheirBytes) {
  expect_cases({
      {{"--manifest-url", "https://localhost/\xff"}, "--manifest-url requires UTF-8 text"},
      {{"--manifest-url", "https://localhost/m", "--signature-url", "https://localhost/\xed\xa0\x80"},
       "--signature-url requires UTF-8 text"},
      {{"--manifest-url", "https://localhost/caf\xc3\xa9"},
       console([](UpdateOptions& o) { o.manifest_url = "https://localhost/caf\xc3\xa9"; })},
      // Stray bytes where names hold any; a lone surrogate (WTF-8) where they are UTF-16.
      {{"--install-dir", "game\xff"},
       console([](UpdateOptions& o) { o.install_dir = platform::path_from_utf8("game\xff"); })},
      {{"--state-dir", "\xc0\xaf"}, console([](UpdateOptions& o) { o.state_dir = platform::path_from_utf8("\xc0\xaf"); })},
      {{"--install-dir", "game\xed\xa0\x80"},
       console([](UpdateOptions& o) { o.install_dir = platform::path_from_utf8("game\xed\xa0\x80"); })},
  });
}

// Whether the two URLs go together is decided only after all arguments are read, which is why
// --signature-url may come before --manifest-url. In the last two rows the manifest URL is missing
// too, yet the error met during the walk is the one reported.
TEST(ParseCommandLine, SignatureUrlNeedsManifestUrlAfterTheLastArgument) {
  expect_cases({
      {{"--signature-url", "https://localhost/m.sig"}, "--signature-url requires --manifest-url"},
      {{"--signature-url", "https://localhost/m.sig", "--check-only"}, "--signature-url requires --manifest-url"},
      {{"--signature-url", "https://localhost/m.sig", "--manifest-url", "https://localhost/m"},
       console([](UpdateOptions& o) {
         o.manifest_url = "https://localhost/m";
         o.signature_url = "https://localhost/m.sig";
       })},
      // A failure inside the walk comes first.
      {{"--signature-url", "https://localhost/m.sig", "--bogus"}, "unknown option: --bogus"},
      {{"--signature-url", "\xff"}, "--signature-url requires UTF-8 text"},
  });
}

// Arguments are read from left to right and --version ends the reading: a --bogus after it is
// never seen, one before it has already failed.
TEST(ParseCommandLine, VersionStopsParsingWhereItStands) {
  expect_cases({
      {{"--version"}, VersionRequested{}},
      {{"--check-only", "--version", "--bogus"}, VersionRequested{}},
      {{"--bogus", "--version"}, "unknown option: --bogus"},
      // A value option takes it as its value.
      {{"--state-dir", "--version"}, console([](UpdateOptions& o) { o.state_dir = "--version"; })},
  });
}

// Anything after the help option goes unchecked, even a value option that lacks its value. Errors
// to the left of it still win, as the last two rows show.
TEST(ParseCommandLine, HelpStopsParsingWhereItStands) {
  expect_cases({
      {{"-h"}, HelpRequested{}},
      {{"--help"}, HelpRequested{}},
      {{"--check-only", "--help"}, HelpRequested{}},
      {{"--help", "--bogus"}, HelpRequested{}},
      {{"-h", "--manifest-url"}, HelpRequested{}},
      // The final combination check is never reached.
      {{"--signature-url", "https://localhost/m.sig", "--help"}, HelpRequested{}},
      {{"--bogus", "--help"}, "unknown option: --bogus"},
      {{"--manifest-url", "\xff", "-h"}, "--manifest-url requires UTF-8 text"},
  });
}

}  // namespace
}  // namespace vantorix::frontends
