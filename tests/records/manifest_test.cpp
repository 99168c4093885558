/*
 * Pins down the release manifest in two separate stages: parsing JSON text into a ReleaseManifest,
 * and validating the parsed value against the release rules. Parsing tests compare whole structs
 * or exact error texts with their positions. Validation tests start from a manifest or artifact
 * that passes, apply one change function to a fresh copy and compare the resulting text, so they
 * also fix which rule reports first when several are broken. The remaining tests cover the choice
 * of a package for a platform, the path of the game executable, and delivery in chunks, which adds
 * its own parsing and validation rules.
 */
#include "records/manifest.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace vantorix {
namespace {

// Three digests in the accepted form, 64 lowercase hexadecimal characters. They differ from one
// another so that a digest read into the wrong field shows up when structs are compared.
const std::string digest_a(64, 'a');
const std::string digest_b(64, 'b');
const std::string digest_c(64, 'c');

// A package that passes validation, with neither a payload nor chunks. The size of 1024 lies well
// inside the accepted range of 1 to 2^31, so a test has to change only the field it is about.
ReleaseArtifact artifact(std::string platform, std::string filename) {
  return {std::move(platform), std::move(filename), "https://localhost/" + filename, 1024, digest_a, std::nullopt, std::nullopt};
}

// The executable path is relative and normalized and the digest canonical, so this descriptor
// passes on its own; on an updater package its mere presence is an error.
ElectronTree electron_tree() { return {"bin/game.exe", digest_b}; }

// Passes every rule and visits every branch: sequenced, an Electron-tree game package, and
// updater packages for two platforms.
ReleaseManifest valid_manifest() {
  // The tests below rely on these positions: index 0 is the Windows package and carries the
  // Electron tree, index 1 is the macOS package without a payload. Sequence 7 makes the updater
  // version mandatory, since the rule starts at 6, and 0.5.0 is exactly the oldest updater allowed
  // for Electron trees, so the slightest step down, even to 0.5.0-rc.1, breaks the manifest.
  ReleaseManifest manifest;
  manifest.schema_version = 2;
  manifest.sequence = 7;
  manifest.release = "0.6.0";
  manifest.artifacts = {artifact("windows-x64", "game.zip"), artifact("macos-arm64", "game-mac.zip")};
  manifest.artifacts[0].payload = electron_tree();
  manifest.updater_version = "0.5.0";
  manifest.updaters = {artifact("windows-x64", "updater.exe"), artifact("macos-arm64", "updater-mac")};
  return manifest;
}

// Turns success and failure into one comparable string, so a table needs a single result column.
// An error's text includes its cause after a colon, which is why some expected results have two
// parts.
std::string outcome(const Status& status) { return status.has_value() ? "ok" : status.error().to_string(); }

// ---------------------------------------------------------------------------------------
// Reading

TEST(ParseReleaseManifest, ReadsEveryField) {
  const std::string text = R"({
  "schema_version": 2,
  "sequence": 18446744073709551615,
  "release": "0.6.0 \u00e9",
  "artifacts": [
    {"platform": "windows-x64", "filename": "game.zip", "url": "packages/game.zip", "size": 2147483648,
     "sha256": ")" + digest_a + R"(", "payload": {"kind": "electron-tree", "executable": "bin/game.exe",
     "tree_sha256": ")" + digest_b + R"("}},
    {"platform": "macos-arm64", "filename": "m.zip", "url": "https://localhost/m.zip", "size": 1,
     "sha256": ")" + digest_c + R"(", "payload": null}
  ],
  "updater_version": "0.5.0+1",
  "updaters": [
    {"platform": "windows-x64", "filename": "u.exe", "url": "u.exe", "size": 3, "sha256": ")" + digest_a + R"("}
  ],
  "expires": "2027-03-01T12:00:00Z"
})";
  const Result<ReleaseManifest> manifest = parse_release_manifest(text);
  ASSERT_TRUE(manifest.has_value()) << manifest.error().to_string();

  // Comparing the whole struct catches a field that was read into the wrong place as well as one
  // that was dropped. The relative URLs must come back exactly as written, because parsing does
  // not resolve them, and the null payload must become nullopt.
  ReleaseManifest expected;
  expected.schema_version = 2;
  expected.sequence = 18446744073709551615u;
  // In this ordinary literal the C++ compiler decodes the escape, so the comparison is between the
  // character itself and what the parser made of its JSON escape.
  expected.release = "0.6.0 \u00e9";
  expected.artifacts = {
      {"windows-x64", "game.zip", "packages/game.zip", 2147483648u, digest_a, ElectronTree{"bin/game.exe", digest_b},
       std::nullopt},
      {"macos-arm64", "m.zip", "https://localhost/m.zip", 1, digest_c, std::nullopt, std::nullopt}};
  expected.updater_version = "0.5.0+1";
  expected.updaters = {{"windows-x64", "u.exe", "u.exe", 3, digest_a, std::nullopt, std::nullopt}};
  expected.expires = parse_utc_time("2027-03-01T12:00:00Z");
  EXPECT_EQ(*manifest, expected);
}

// Manifests and artifacts may also be written as arrays, in which position replaces the key. A
// manifest array holds schema version, sequence, release, artifacts, then optionally updater
// version and updaters; an artifact array holds platform, filename, URL, size, digest and
// optionally a payload. The payload itself remains an object in both forms.
TEST(ParseReleaseManifest, ReadsArrayFormsAndDefaults) {
  const std::string game = R"(["windows-x64", "g.zip", "g.zip", 5, ")" + digest_a + R"("])";
  const std::string game_with_payload = R"(["windows-x64", "g.zip", "g.zip", 5, ")" + digest_a +
                                        R"(", {"kind": "electron-tree", "executable": "g.exe", "tree_sha256": ")" +
                                        digest_b + R"("}])";
  const ReleaseArtifact plain{"windows-x64", "g.zip", "g.zip", 5, digest_a, std::nullopt, std::nullopt};
  ReleaseArtifact with_payload = plain;
  with_payload.payload = ElectronTree{"g.exe", digest_b};

  // The cases show that a left-out optional value and an explicit null give the same result,
  // nullopt, and that left-out updaters give an empty list. Forms can be mixed: the last case puts
  // an artifact array into a manifest object. In the array form a null is needed to skip a place,
  // as in the case that lists updaters without an updater version.
  struct Case {
    std::string text;
    ReleaseManifest expected;
  };
  const Case cases[] = {
      {R"({"schema_version": 1, "release": "r", "artifacts": []})", {1, std::nullopt, "r", {}, std::nullopt, {}, std::nullopt}},
      {R"({"schema_version": 1, "sequence": null, "release": "r", "artifacts": [], "updater_version": null,
           "expires": null})",
       {1, std::nullopt, "r", {}, std::nullopt, {}, std::nullopt}},
      {R"([1, null, "r", []])", {1, std::nullopt, "r", {}, std::nullopt, {}, std::nullopt}},
      {R"([1, 4, "r", [)" + game + "]]", {1, 4, "r", {plain}, std::nullopt, {}, std::nullopt}},
      {R"([2, 4, "r", [)" + game_with_payload + R"(], "0.5.0"])", {2, 4, "r", {with_payload}, "0.5.0", {}, std::nullopt}},
      {R"([2, 4, "r", [], null, [)" + game + "]]", {2, 4, "r", {}, std::nullopt, {plain}, std::nullopt}},
      {R"({"schema_version": 1, "release": "r", "artifacts": [["windows-x64", "g.zip", "g.zip", 5, ")" + digest_a +
           R"(", null]]})",
       {1, std::nullopt, "r", {plain}, std::nullopt, {}, std::nullopt}},
  };
  for (const Case& test : cases) {
    const Result<ReleaseManifest> manifest = parse_release_manifest(test.text);
    ASSERT_TRUE(manifest.has_value()) << test.text << ": " << manifest.error().to_string();
    EXPECT_EQ(*manifest, test.expected) << test.text;
  }
}

// Unknown keys are skipped together with whatever they contain: the nested "url": 5 would be a
// type error in an artifact, but inside "mirror" it is not looked at. This lets a manifest gain
// new keys without breaking readers that do not know them.
TEST(ParseReleaseManifest, IgnoresUnknownKeysAtEveryLevel) {
  const std::string text = R"({"schema_version": 1, "x": [1, {"y": null}], "release": "r", "artifacts": [
    {"platform": "p", "filename": "f", "url": "u", "size": 1, "sha256": "s", "mirror": {"url": 5},
     "payload": {"kind": "electron-tree", "executable": "e", "tree_sha256": "t", "signed_by": ["k"]}}],
    "updaters": [], "notes": "free text"})";
  const Result<ReleaseManifest> manifest = parse_release_manifest(text);
  ASSERT_TRUE(manifest.has_value()) << manifest.error().to_string();
  // Values such as a digest of "s" would fail validation. That they come back here shows that
  // parsing checks structure and types only, and that a caller must validate the result
  // separately.
  EXPECT_EQ(manifest->artifacts.at(0), (ReleaseArtifact{"p", "f", "u", 1, "s", ElectronTree{"e", "t"}, std::nullopt}));
}

TEST(ParseReleaseManifest, RefusesMalformedDocuments) {
  // The size is left out on purpose. A case about the size can then append its own wrong value or
  // none at all, while with_payload adds a valid one so that the payload is the only thing left to
  // fail.
  const std::string artifact_keys = R"("platform": "p", "filename": "f", "url": "u", "sha256": "s")";
  const auto with_artifact = [](const std::string& artifact) {
    return R"({"schema_version": 1, "release": "r", "artifacts": [)" + artifact + "]}";
  };
  // Captures by reference because it uses both artifact_keys and with_artifact; the two locals
  // outlive each call, as the lambda is used only in the table below.
  const auto with_payload = [&](const std::string& payload) {
    return with_artifact("{" + artifact_keys + R"(, "size": 1, "payload": )" + payload + "}");
  };
  // Each message is followed by the position of the first byte of `at` in the one-line text.
  struct Case {
    // The marker must be chosen so that its first occurrence in the text is the place of the
    // error. That is why the payload case with kind 1 uses a longer marker: a bare "1" would
    // already match the schema version. A missing field is reported at the opening brace of its
    // object, a duplicate at the second key, a wrong type or value at the value itself, and a
    // wrong number of elements at the opening bracket.
    std::string text;
    std::string message;
    std::string at;
  };
  // Several values lie just outside a limit: 4294967296 is 2^32, one too many for the schema
  // version, and 2027-02-29 does not exist because 2027 is not a leap year. Null is refused for
  // "updaters", although the sequence, the updater version and the expiry accept it. Text after
  // the closing brace is an error too, even when it is valid JSON by itself.
  const Case cases[] = {
      {R"({"release": "r", "artifacts": []})", "missing field `schema_version`", "{"},
      {R"({"schema_version": 1, "artifacts": []})", "missing field `release`", "{"},
      {R"({"schema_version": 1, "release": "r"})", "missing field `artifacts`", "{"},
      {R"({"schema_version": 1, "release": "r", "artifacts": [], "release": "s"})", "duplicate field `release`",
       R"("release": "s")"},
      {R"({"schema_version": 1, "release": "r", "artifacts": [], "updaters": null})", "expected an array, found null",
       "null"},
      {R"({"schema_version": 4294967296, "release": "r", "artifacts": []})",
       "expected an integer from 0 to 4294967295, found the number 4294967296", "4294967296"},
      {R"({"schema_version": 1, "sequence": -1, "release": "r", "artifacts": []})",
       "expected an integer from 0 to 18446744073709551615, found the number -1", "-1"},
      {R"({"schema_version": 1, "sequence": "6", "release": "r", "artifacts": []})",
       "expected an integer from 0 to 18446744073709551615, found a string", R"("6")"},
      {R"({"schema_version": 1, "release": 5, "artifacts": []})", "expected a string, found the number 5", "5"},
      {R"({"schema_version": 1, "release": "r", "artifacts": {}})", "expected an array, found an object", "{}"},
      {R"({"schema_version": 1, "release": "r", "artifacts": [], "updater_version": 5})",
       "expected a string, found the number 5", "5}"},
      // The place of the sequence must be filled in the array form.
      {R"([1, "r", []])", "expected 4 to 6 elements, found 3", "["},
      {R"([1, null, "r", [], null, [], 0])", "expected 4 to 6 elements, found 7", "["},
      // The expiry is named, never positional: the array form stays as old updaters read it.
      {R"([1, null, "r", [], null, [], "2027-01-01T00:00:00Z"])", "expected 4 to 6 elements, found 7", "["},
      {R"({"schema_version": 1, "release": "r", "artifacts": [], "expires": "2027-02-29T00:00:00Z"})",
       "expected a UTC time YYYY-MM-DDTHH:MM:SSZ, found \"2027-02-29T00:00:00Z\"", R"("2027-02-29)"},
      {R"({"schema_version": 1, "release": "r", "artifacts": [], "expires": "2027-01-01T00:00:00+01:00"})",
       "expected a UTC time YYYY-MM-DDTHH:MM:SSZ, found \"2027-01-01T00:00:00+01:00\"", R"("2027-01-01)"},
      {R"({"schema_version": 1, "release": "r", "artifacts": [], "expires": 1798761600})",
       "expected a string, found the number 1798761600", "1798761600"},
      {R"({"schema_version": 1, "release": "r", "artifacts": [], "expires": "2027-01-01T00:00:00Z", )"
       R"("expires": "2028-01-01T00:00:00Z"})",
       "duplicate field `expires`", R"("expires": "2028)"},
      {R"({"schema_version": 1, "release": "r", "artifacts": []} {})",
       "syntax error while parsing value - unexpected '{'; expected end of input", "{}"},
      // Artifacts.
      {with_artifact("{" + artifact_keys + "}"), "missing field `size`", R"({"platform")"},
      {with_artifact("{" + artifact_keys + R"(, "size": -1})"),
       "expected an integer from 0 to 18446744073709551615, found the number -1", "-1"},
      {with_artifact("{" + artifact_keys + R"(, "size": 1.5})"),
       "expected an integer from 0 to 18446744073709551615, found the number 1.5", "1.5"},
      {with_artifact("{" + artifact_keys + R"(, "size": "1"})"),
       "expected an integer from 0 to 18446744073709551615, found a string", R"("1")"},
      {with_artifact("{" + artifact_keys + R"(, "size": 1, "url": "v"})"), "duplicate field `url`", R"("url": "v")"},
      {with_artifact(R"(["p", "f", "u", 1])"), "expected 5 to 6 elements, found 4", R"(["p")"},
      {with_artifact(R"(["p", "f", "u", 1, "s", null, null])"), "expected 5 to 6 elements, found 7", R"(["p")"},
      {with_artifact("5"), "expected an object or an array, found the number 5", "5"},
      // Payloads.
      {with_payload(R"({"kind": "electron", "executable": "e", "tree_sha256": "t"})"),
       "unknown payload kind \"electron\", expected \"electron-tree\"", R"("electron")"},
      {with_payload(R"({"executable": "e", "tree_sha256": "t"})"), "missing field `kind`", R"({"executable")"},
      {with_payload(R"({"kind": 1, "executable": "e", "tree_sha256": "t"})"), "expected a string, found the number 1",
       "1, \"executable\""},
      {with_payload(R"({"kind": "electron-tree", "tree_sha256": "t"})"), "missing field `executable`", R"({"kind")"},
      {with_payload(R"(["electron-tree", "e", "t"])"), "expected an object, found an array", R"(["electron-tree")"},
      {with_payload(R"("electron-tree")"), "expected an object, found a string", R"("electron-tree")"},
  };
  for (const Case& test : cases) {
    // find counts from 0 and the message counts columns from 1, hence the + 1 below. A marker at
    // the very start, such as the "{" of a missing top-level field, is at offset 0 and is expected
    // as column 1.
    const std::size_t at = test.text.find(test.at);
    // A mistyped marker has to stop the test here: npos + 1 wraps around to 0, and the comparison
    // would then fail with a misleading column.
    ASSERT_NE(at, std::string::npos) << test.text;
    const Result<ReleaseManifest> manifest = parse_release_manifest(test.text);
    ASSERT_FALSE(manifest.has_value()) << test.text;
    EXPECT_EQ(manifest.error().to_string(), test.message + " at line 1 column " + std::to_string(at + 1)) << test.text;
  }
}

// ---------------------------------------------------------------------------------------
// Manifest rules

TEST(ValidateReleaseManifest, AcceptsTheBaseManifest) { EXPECT_EQ(outcome(validate_release_manifest(valid_manifest())), "ok"); }

// Validation stops at the first broken rule, so the order of the rules is part of what callers
// see. Cases that break two rules at once fix that order: schema 3 with an empty release must
// report the schema, and an empty release with sequence 0 must report the release. A reordering
// inside the validator therefore fails here even if each single rule still works.
TEST(ValidateReleaseManifest, AppliesEveryRuleInOrder) {
  struct Case {
    std::string_view name;
    std::function<void(ReleaseManifest&)> change;
    std::string_view result;
  };
  const Case cases[] = {
      // 1: schema, before anything else.
      {"schema 0", [](ReleaseManifest& m) { m.schema_version = 0; }, "unsupported release manifest schema"},
      {"schema 3 with empty release", [](ReleaseManifest& m) { m.schema_version = 3; m.release = ""; },
       "unsupported release manifest schema"},
      {"schema 1", [](ReleaseManifest& m) { m.schema_version = 1; }, "ok"},
      // 2: release identifier, before the sequence.
      {"empty release", [](ReleaseManifest& m) { m.release = ""; m.sequence = 0; }, "release identifier is empty"},
      {"spaces", [](ReleaseManifest& m) { m.release = "   "; }, "release identifier is empty"},
      {"ASCII white space", [](ReleaseManifest& m) { m.release = "\t\n\v\f\r "; }, "release identifier is empty"},
      {"Unicode white space",
       [](ReleaseManifest& m) {
         // Takes the no-break and ideographic spaces, the line and paragraph separators and others
         // beyond ASCII; from the run U+2000 to U+200A it samples both ends and one in the middle.
         // A release made up of such characters alone counts as empty, whereas U+200B does not
         // have the white space property and is accepted by the next case.
         m.release = "\u0085\u00a0\u1680\u2000\u2005\u200a\u2028\u2029\u202f\u205f\u3000";
       },
       "release identifier is empty"},
      {"zero-width space is not white space", [](ReleaseManifest& m) { m.release = "\u200b"; }, "ok"},
      {"one visible character", [](ReleaseManifest& m) { m.release = " \u3000x "; }, "ok"},
      {"ill-formed UTF-8 is not white space", [](ReleaseManifest& m) { m.release = " \xff"; }, "ok"},
      // 3: sequence.
      {"sequence 0", [](ReleaseManifest& m) { m.sequence = 0; }, "release manifest sequence must be positive"},
      {"sequence 0 under schema 1", [](ReleaseManifest& m) { m.schema_version = 1; m.sequence = 0; },
       "release manifest sequence must be positive"},
      {"sequence 6 without updater version",
       [](ReleaseManifest& m) { m.sequence = 6; m.updater_version.reset(); },
       "release sequence 6+ requires updater self-update metadata"},
      {"sequence 5 without updater version",
       [](ReleaseManifest& m) { m.sequence = 5; m.updater_version.reset(); m.artifacts[0].payload.reset(); }, "ok"},
      {"schema 2 without sequence", [](ReleaseManifest& m) { m.sequence.reset(); },
       "release manifest schema 2 requires a sequence"},
      {"schema 1 without sequence", [](ReleaseManifest& m) { m.schema_version = 1; m.sequence.reset(); }, "ok"},
      // 4: no updater version.
      {"Electron tree without updater version",
       [](ReleaseManifest& m) { m.sequence = 5; m.updater_version.reset(); },
       "Electron tree releases require updater self-update metadata"},
      {"updaters are not looked at without updater version",
       [](ReleaseManifest& m) {
         // Sequence 5 is the highest that may go without an updater version, and the payload has
         // to go as well because an Electron tree would demand one.
         m.sequence = 5;
         m.updater_version.reset();
         m.artifacts[0].payload.reset();
         // The updater list is now wrong in two ways, a size of 0 and a repeated platform, and the
         // manifest must still pass, since without an updater version the list is not examined.
         m.updaters[0].size = 0;
         m.updaters.push_back(m.updaters[0]);
       },
       "ok"},
      // 5.1: the updater version parses.
      {"updater version with a leading zero", [](ReleaseManifest& m) { m.updater_version = "0.05.0"; },
       "release updater version is invalid: minor version has a leading zero"},
      {"empty updater version", [](ReleaseManifest& m) { m.updater_version = ""; m.updaters.clear(); },
       "release updater version is invalid: version must have the form MAJOR.MINOR.PATCH"},
      // 5.2: updater packages exist.
      {"no updater packages", [](ReleaseManifest& m) { m.updaters.clear(); },
       "release updater version has no updater packages"},
      // 5.3: each updater package, in list order; its own rules come first.
      {"invalid updater package", [](ReleaseManifest& m) { m.updaters[1].sha256 = digest_a.substr(1); },
       "artifact SHA-256 is invalid or not canonical lowercase"},
      {"updater package rules before its payload",
       [](ReleaseManifest& m) { m.updaters[0].payload = ElectronTree{"", digest_b}; },
       "Electron executable must be a normalized relative path"},
      {"updater package with payload", [](ReleaseManifest& m) { m.updaters[1].payload = electron_tree(); },
       "updater packages cannot carry a game payload descriptor"},
      {"duplicate updater platform",
       [](ReleaseManifest& m) { m.updaters.push_back(artifact("macos-arm64", "other")); },
       "release contains duplicate updater packages for macos-arm64"},
      {"first updater problem in list order",
       [](ReleaseManifest& m) {
         // The list becomes windows, macos, windows, linux. The third entry is a duplicate and the
         // fourth has no filename; the duplicate must be reported, which shows that each package
         // gets both its own checks and the duplicate check before the next one is looked at.
         m.updaters.push_back(m.updaters[0]);
         m.updaters.push_back(artifact("linux", ""));
       },
       "release contains duplicate updater packages for windows-x64"},
      {"updater platforms compared byte for byte",
       [](ReleaseManifest& m) { m.updaters.push_back(artifact("Windows-x64", "u.exe")); }, "ok"},
      // 5.4: minimum updater for Electron trees, after the updater packages.
      {"updater 0.4.9", [](ReleaseManifest& m) { m.updater_version = "0.4.9"; },
       "Electron tree releases require updater 0.5.0 or newer"},
      {"updater 0.5.0-rc.1", [](ReleaseManifest& m) { m.updater_version = "0.5.0-rc.1"; },
       "Electron tree releases require updater 0.5.0 or newer"},
      {"updater 0.5.0+1", [](ReleaseManifest& m) { m.updater_version = "0.5.0+1"; }, "ok"},
      {"updater 1.0.0", [](ReleaseManifest& m) { m.updater_version = "1.0.0"; }, "ok"},
      {"updater 0.4.9 without Electron tree",
       [](ReleaseManifest& m) { m.updater_version = "0.4.9"; m.artifacts[0].payload.reset(); }, "ok"},
      {"updater packages before the minimum version",
       [](ReleaseManifest& m) { m.updater_version = "0.4.9"; m.updaters[0].filename = ""; },
       "artifact filename is empty"},
      // 6: every game package, of every platform, after the updater rules.
      {"invalid game package of another platform", [](ReleaseManifest& m) { m.artifacts[1].size = 0; },
       "artifact size is invalid"},
      {"invalid game payload", [](ReleaseManifest& m) { m.artifacts[0].payload->tree_sha256 = "x"; },
       "Electron tree SHA-256 is invalid"},
      {"updater problems before game problems",
       [](ReleaseManifest& m) { m.artifacts[0].filename = ""; m.updaters[1].size = 0; }, "artifact size is invalid"},
      {"Electron minimum before game problems",
       [](ReleaseManifest& m) { m.artifacts[1].filename = ""; m.updater_version = "0.4.0"; },
       "Electron tree releases require updater 0.5.0 or newer"},
      {"duplicate game platforms are allowed",
       [](ReleaseManifest& m) { m.artifacts.push_back(artifact("windows-x64", "second.zip")); }, "ok"},
      {"no game packages at all", [](ReleaseManifest& m) { m.artifacts.clear(); }, "ok"},
  };
  for (const Case& test : cases) {
    // Built anew for each case, because the change functions modify the manifest in place and
    // would otherwise add up.
    ReleaseManifest manifest = valid_manifest();
    test.change(manifest);
    EXPECT_EQ(outcome(validate_release_manifest(manifest)), test.result) << test.name;
  }
}

// The time of the check is passed in for the table, so the results do not depend on when the tests
// run. A manifest is valid only while the check is strictly earlier than the expiry: at the very
// same second it is already expired, and one second before it is not.
TEST(ValidateReleaseManifest, RefusesAnExpiredManifestAsTheLastRule) {
  const UtcTime now = *parse_utc_time("2027-01-01T00:00:00Z");
  struct Case {
    std::string_view name;
    std::function<void(ReleaseManifest&)> change;
    std::string_view result;
  };
  const Case cases[] = {
      {"no expiry", [](ReleaseManifest&) {}, "ok"},
      {"expires one second after the check",
       [&](ReleaseManifest& m) { m.expires = now + std::chrono::seconds{1}; }, "ok"},
      {"expires at the check", [&](ReleaseManifest& m) { m.expires = now; },
       "release manifest expired at 2027-01-01T00:00:00Z"},
      {"expired long ago", [](ReleaseManifest& m) { m.expires = parse_utc_time("2001-09-09T01:46:40Z"); },
       "release manifest expired at 2001-09-09T01:46:40Z"},
      {"every other rule comes first",
       [&](ReleaseManifest& m) {
         // Both problems are present, and the size must win. A manifest that is expired and also
         // malformed is reported as malformed, because the expiry is looked at last.
         m.expires = now;
         m.artifacts[1].size = 0;
       },
       "artifact size is invalid"},
  };
  for (const Case& test : cases) {
    ReleaseManifest manifest = valid_manifest();
    test.change(manifest);
    EXPECT_EQ(outcome(validate_release_manifest(manifest, now)), test.result) << test.name;
  }

  // Without a given time the system clock decides.
  ReleaseManifest manifest = valid_manifest();
  // These two dates are far enough to either side that the result does not depend on the exact
  // reading of a sensibly set clock: one lies in 2001, the other at the last second of the year
  // 9999.
  manifest.expires = *parse_utc_time("2001-09-09T01:46:40Z");
  EXPECT_EQ(outcome(validate_release_manifest(manifest)), "release manifest expired at 2001-09-09T01:46:40Z");
  manifest.expires = *parse_utc_time("9999-12-31T23:59:59Z");
  EXPECT_EQ(outcome(validate_release_manifest(manifest)), "ok");
}

// The tables compare the joined text, which cannot tell a wrapped error from one long message.
// Here the chain is compared link by link: the manifest rule comes first and the version parser's
// message follows as its cause.
TEST(ValidateReleaseManifest, InvalidUpdaterVersionKeepsTheParserMessageAsItsCause) {
  ReleaseManifest manifest = valid_manifest();
  manifest.updater_version = "v1";
  const Status status = validate_release_manifest(manifest);
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().chain(),
            (std::vector<std::string>{"release updater version is invalid", "version must have the form MAJOR.MINOR.PATCH"}));
}

// ---------------------------------------------------------------------------------------
// Artifact and payload rules

TEST(ValidateReleaseArtifact, AppliesEveryRuleInOrder) {
  // The order is empty filename, size, digest, path characters, device name, then payload. As in
  // the manifest table, cases with two faults settle it: an empty filename with size 0 reports the
  // filename, and "dir/CON" reports the path rather than the device name.
  struct Case {
    std::string_view name;
    std::function<void(ReleaseArtifact&)> change;
    std::string_view result;
  };
  // The size is accepted from 1 to 2^31 inclusive, so 2147483648 passes and 2147483649 fails. A
  // device name counts without regard to case and with its extension cut off, so "nul.zip" is
  // refused, but "console.zip" only begins like one and "game.con" has it as the extension. The
  // name with a NUL is built with an explicit length of 9, since a plain literal would end at the
  // NUL and test just "game".
  const Case cases[] = {
      {"valid", [](ReleaseArtifact&) {}, "ok"},
      {"empty filename before size", [](ReleaseArtifact& a) { a.filename = ""; a.size = 0; }, "artifact filename is empty"},
      {"size 0", [](ReleaseArtifact& a) { a.size = 0; }, "artifact size is invalid"},
      {"size 1", [](ReleaseArtifact& a) { a.size = 1; }, "ok"},
      {"size 2^31", [](ReleaseArtifact& a) { a.size = 2147483648u; }, "ok"},
      {"size 2^31 + 1", [](ReleaseArtifact& a) { a.size = 2147483649u; }, "artifact size is invalid"},
      {"size 2^64 - 1", [](ReleaseArtifact& a) { a.size = 18446744073709551615u; }, "artifact size is invalid"},
      {"size before digest", [](ReleaseArtifact& a) { a.size = 0; a.sha256 = ""; }, "artifact size is invalid"},
      {"upper-case digest", [](ReleaseArtifact& a) { a.sha256 = std::string(64, 'A'); },
       "artifact SHA-256 is invalid or not canonical lowercase"},
      {"digest before path", [](ReleaseArtifact& a) { a.sha256 = ""; a.filename = "dir/game.zip"; },
       "artifact SHA-256 is invalid or not canonical lowercase"},
      {"slash", [](ReleaseArtifact& a) { a.filename = "dir/game.zip"; }, "artifact filename contains a path"},
      {"backslash", [](ReleaseArtifact& a) { a.filename = "dir\\game.zip"; }, "artifact filename contains a path"},
      {"drive", [](ReleaseArtifact& a) { a.filename = "C:game.zip"; }, "artifact filename contains a path"},
      {"alternate data stream", [](ReleaseArtifact& a) { a.filename = "game.zip:x"; }, "artifact filename contains a path"},
      {"UNC", [](ReleaseArtifact& a) { a.filename = "\\\\server\\share"; }, "artifact filename contains a path"},
      {"device", [](ReleaseArtifact& a) { a.filename = "\\\\.\\game.zip"; }, "artifact filename contains a path"},
      {"absolute", [](ReleaseArtifact& a) { a.filename = "/game.zip"; }, "artifact filename contains a path"},
      {"dot", [](ReleaseArtifact& a) { a.filename = "."; }, "artifact filename contains a path"},
      {"dot dot", [](ReleaseArtifact& a) { a.filename = ".."; }, "artifact filename contains a path"},
      {"NUL", [](ReleaseArtifact& a) { a.filename = std::string("game\0.zip", 9); }, "artifact filename contains a path"},
      {"device name", [](ReleaseArtifact& a) { a.filename = "CON"; }, "artifact filename is a Windows device name"},
      {"device name with an extension", [](ReleaseArtifact& a) { a.filename = "nul.zip"; },
       "artifact filename is a Windows device name"},
      {"numbered port", [](ReleaseArtifact& a) { a.filename = "Lpt9.zip"; }, "artifact filename is a Windows device name"},
      {"port numbered by a superscript", [](ReleaseArtifact& a) { a.filename = "com\u00b9.zip"; },
       "artifact filename is a Windows device name"},
      {"console with spaces before the extension", [](ReleaseArtifact& a) { a.filename = "CONOUT$  .zip"; },
       "artifact filename is a Windows device name"},
      {"path before device name", [](ReleaseArtifact& a) { a.filename = "dir/CON"; }, "artifact filename contains a path"},
      {"device name as a prefix", [](ReleaseArtifact& a) { a.filename = "console.zip"; }, "ok"},
      {"device name as the extension", [](ReleaseArtifact& a) { a.filename = "game.con"; }, "ok"},
      {"three dots", [](ReleaseArtifact& a) { a.filename = "..."; }, "ok"},
      {"non-ASCII", [](ReleaseArtifact& a) { a.filename = "spiel-\u00fc.zip"; }, "ok"},
      {"path before payload", [](ReleaseArtifact& a) { a.filename = ".."; a.payload = ElectronTree{"", ""}; },
       "artifact filename contains a path"},
      {"payload checked", [](ReleaseArtifact& a) { a.payload = ElectronTree{"bin/", digest_b}; },
       "Electron executable must be a normalized relative path"},
      {"valid payload", [](ReleaseArtifact& a) { a.payload = electron_tree(); }, "ok"},
      {"platform and url are not checked", [](ReleaseArtifact& a) { a.platform = ""; a.url = ""; }, "ok"},
  };
  for (const Case& test : cases) {
    // A fresh valid artifact for each case, so whatever is reported comes from the change alone.
    ReleaseArtifact value = artifact("windows-x64", "game.zip");
    test.change(value);
    EXPECT_EQ(outcome(validate_release_artifact(value)), test.result) << test.name;
  }
}

// The path is judged component by component: empty, "." and ".." components are refused, which
// also rules out a leading, doubled or final slash. Dots as part of a longer name are fine, so
// "..game/x." passes. Colons, backslashes and NUL are refused on every system.
TEST(ValidateElectronTree, RequiresANormalizedRelativeExecutableAndACanonicalDigest) {
  const std::string_view bad_path = "Electron executable must be a normalized relative path";
  struct Case {
    std::string executable;
    std::string tree_sha256;
    std::string_view result;
  };
  // The length 13 keeps the NUL and the ".exe" behind it in the string. The case with both fields
  // empty expects the path message, so the path is checked before the digest.
  const Case cases[] = {
      {"bin/game.exe", digest_b, "ok"},
      {"game.exe", digest_b, "ok"},
      {"a/b/c/game", digest_b, "ok"},
      {"..game/x.", digest_b, "ok"},
      {"", digest_b, bad_path},
      {"/game.exe", digest_b, bad_path},
      {"bin//game.exe", digest_b, bad_path},
      {"./game.exe", digest_b, bad_path},
      {"bin/./game.exe", digest_b, bad_path},
      {"bin/../game.exe", digest_b, bad_path},
      {"..", digest_b, bad_path},
      {"bin/", digest_b, bad_path},
      {"C:game.exe", digest_b, bad_path},
      {"bin\\game.exe", digest_b, bad_path},
      {std::string("bin/game\0.exe", 13), digest_b, bad_path},
      {"", "", bad_path},
      {"game.exe", std::string(64, 'B'), "Electron tree SHA-256 is invalid"},
      {"game.exe", "", "Electron tree SHA-256 is invalid"},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(outcome(validate_electron_tree({test.executable, test.tree_sha256})), test.result) << test.executable;
  }
}

// ---------------------------------------------------------------------------------------
// Choice of packages and the game executable

TEST(SelectReleaseArtifact, TakesTheFirstExactPlatformMatch) {
  // Two near misses stand in front, one with a capital letter and one with a trailing space, so a
  // comparison that ignores case or trims would pick the wrong package. Of the two exact matches
  // the earlier one must win, which is how duplicate game platforms, allowed by validation, are
  // settled.
  const std::vector<ReleaseArtifact> artifacts = {artifact("Windows-x64", "upper.zip"), artifact("windows-x64 ", "space.zip"),
                                                  artifact("windows-x64", "first.zip"),
                                                  artifact("windows-x64", "second.zip")};
  const std::optional<ReleaseArtifact> chosen = select_release_artifact(artifacts, release_platform);
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(chosen->filename, "first.zip");
  // No match and an empty list both give nullopt rather than an error, so the caller decides what
  // a missing package means.
  EXPECT_FALSE(select_release_artifact(artifacts, "macos-arm64").has_value());
  EXPECT_FALSE(select_release_artifact({}, release_platform).has_value());
}

// Without a descriptor the executable is vantorix.exe directly in the install folder. With one,
// its slash-separated path is appended to the root, so "a/b/c" must equal three appended
// components on each system, and the letter case of "Game.exe" is kept.
TEST(GameExecutablePath, FollowsTheDescriptorOrTheLegacyName) {
  const std::filesystem::path root = std::filesystem::path("games") / "Vantorix";
  EXPECT_EQ(game_executable_path(root, std::nullopt), root / "vantorix.exe");
  EXPECT_EQ(game_executable_path(root, ElectronTree{"bin/game.exe", digest_b}), root / "bin" / "game.exe");
  EXPECT_EQ(game_executable_path(root, ElectronTree{"Game.exe", digest_b}), root / "Game.exe");
  EXPECT_EQ(game_executable_path(root, ElectronTree{"a/b/c", digest_b}), root / "a" / "b" / "c");
}

// ---------------------------------------------------------------------------------------
// Chunked delivery

ChunkedDelivery chunked_delivery() {
  // These values must stay equal to the index_object and index_array texts in the next test, which
  // expects parsing them to give exactly this struct. A size of 4096 is within the index limit and
  // the store URL ends with the slash that validation demands.
  return {.index_url = "game.vtxindex", .index_size = 4096, .index_sha256 = digest_c, .store_url = "chunks/"};
}

// The chunk object and the index inside it can each be an object or an array, and the cases mix
// the two. Key order does not matter, the unknown "mirrors" is ignored, and null means the
// artifact has no chunks.
TEST(ParseReleaseManifest, ReadsTheChunkObjectInBothForms) {
  const std::string index_object = R"({"url": "game.vtxindex", "size": 4096, "sha256": ")" + digest_c + R"("})";
  const std::string index_array = R"(["game.vtxindex", 4096, ")" + digest_c + R"("])";
  const auto with_chunks = [](const std::string& chunks) {
    return R"({"schema_version": 1, "release": "r", "artifacts": [{"platform": "p", "filename": "f", "url": "u",
      "size": 1, "sha256": "s", "chunks": )" + chunks + "}]}";
  };
  struct Case {
    std::string chunks;
    std::string result;  // "chunks", "none" or the failure
  };
  const Case cases[] = {
      {R"({"index": )" + index_object + R"(, "store_url": "chunks/", "mirrors": []})", "chunks"},
      {R"({"store_url": "chunks/", "index": )" + index_array + "}", "chunks"},
      {"[" + index_object + R"(, "chunks/"])", "chunks"},
      {"null", "none"},
      {R"({"index": )" + index_object + "}", "missing field `store_url` at line 2 column 43"},
      {R"({"index": {"url": "u", "size": -1, "sha256": "s"}, "store_url": "c/"})",
       "expected an integer from 0 to 18446744073709551615, found the number -1"},
      {R"({"index": )" + index_object + R"(, "store_url": "a/", "store_url": "b/"})", "duplicate field `store_url`"},
  };
  for (const Case& c : cases) {
    const Result<ReleaseManifest> manifest = parse_release_manifest(with_chunks(c.chunks));
    if (c.result == "chunks" || c.result == "none") {
      ASSERT_TRUE(manifest.has_value()) << c.chunks << ": " << manifest.error().to_string();
      // Both sides of the conditional need a common type, so the struct is wrapped in
      // std::optional before nullopt can stand opposite it.
      const std::optional<ChunkedDelivery> expected =
          c.result == "chunks" ? std::optional(chunked_delivery()) : std::nullopt;
      EXPECT_EQ(manifest->artifacts.at(0).chunks, expected) << c.chunks;
    } else {
      ASSERT_FALSE(manifest.has_value()) << c.chunks;
      // Searches for a part of the message instead of comparing all of it, because only the
      // missing-field case spells out its position.
      EXPECT_NE(manifest.error().to_string().find(c.result), std::string::npos)
          << c.chunks << ": " << manifest.error().to_string();
    }
  }
}

// The manifest of a release that ships both a ZIP package and chunks.
ReleaseManifest chunked_manifest() {
  // Chunks go on the artifact that already has a payload descriptor, since they are refused
  // without one. The updater version can stay at 0.5.0 because the ZIP package is still there;
  // only a release without it needs 0.6.0.
  ReleaseManifest manifest = valid_manifest();
  manifest.artifacts[0].chunks = chunked_delivery();
  return manifest;
}

// The same release without its ZIP package: the game artifact is the index itself.
void drop_package(ReleaseManifest& m) {
  // Needs artifacts[0] to have chunks, as in chunked_manifest, because they are dereferenced
  // unchecked. Once the package's URL, size and digest equal those of the index, the validator
  // treats the release as index-only. The updater version is raised to 0.6.0, the lowest it
  // accepts for that, so a test can lower it again to provoke the error.
  ReleaseArtifact& game = m.artifacts[0];
  game.filename = "game.vtxindex";
  game.url = game.chunks->index_url;
  game.size = game.chunks->index_size;
  game.sha256 = game.chunks->index_sha256;
  m.updater_version = "0.6.0";
}

// Covers what chunks add to the manifest rules: a payload descriptor is required, updater packages
// may not have chunks, the index size runs from 1 to max_chunk_index_size inclusive, and the store
// URL ends with a slash. Updater versions are compared with pre-releases below their release, so
// 0.6.0-rc.1 is too old for an index-only release. An index size differing by one, 4097 against
// 4096, is enough to make the artifact an ordinary package.
TEST(ValidateReleaseManifest, AppliesTheChunkRules) {
  struct Case {
    const char* name;
    std::function<void(ReleaseManifest&)> change;
    std::string result;
  };
  const Case cases[] = {
      {"ZIP package and chunks", [](ReleaseManifest&) {}, "ok"},
      {"index-only with updater 0.6.0", drop_package, "ok"},
      {"index-only with a later updater", [](ReleaseManifest& m) { drop_package(m); m.updater_version = "1.2.0"; },
       "ok"},
      {"index-only with updater 0.5.0", [](ReleaseManifest& m) { drop_package(m); m.updater_version = "0.5.0"; },
       "index-only releases require updater 0.6.0 or newer"},
      {"index-only with a pre-release of 0.6.0",
       [](ReleaseManifest& m) { drop_package(m); m.updater_version = "0.6.0-rc.1"; },
       "index-only releases require updater 0.6.0 or newer"},
      {"index-only on another platform",
       [](ReleaseManifest& m) {
         // The payload comes first because chunks without it would report a different error. The
         // Windows package keeps its ZIP and the updater version stays at 0.5.0, so a single
         // index-only artifact on another platform is enough to require 0.6.0. The filename is
         // left as game-mac.zip, which shows that it plays no part in recognizing the index.
         m.artifacts[1].payload = electron_tree();
         m.artifacts[1].chunks = chunked_delivery();
         m.artifacts[1].url = "game.vtxindex";
         m.artifacts[1].size = 4096;
         m.artifacts[1].sha256 = digest_c;
       },
       "index-only releases require updater 0.6.0 or newer"},
      {"an index of another size is a package beside it",
       [](ReleaseManifest& m) { drop_package(m); m.updater_version = "0.5.0"; m.artifacts[0].size = 4097; }, "ok"},
      {"chunks without a payload descriptor", [](ReleaseManifest& m) { m.artifacts[0].payload.reset(); },
       "chunked artifacts require a payload descriptor"},
      {"updater package with chunks", [](ReleaseManifest& m) { m.updaters[1].chunks = chunked_delivery(); },
       "updater packages cannot carry chunks"},
      {"index size zero", [](ReleaseManifest& m) { m.artifacts[0].chunks->index_size = 0; },
       "chunk index size is invalid"},
      {"index size at the cap", [](ReleaseManifest& m) { m.artifacts[0].chunks->index_size = max_chunk_index_size; },
       "ok"},
      {"index size above the cap",
       [](ReleaseManifest& m) { m.artifacts[0].chunks->index_size = max_chunk_index_size + 1; },
       "chunk index size is invalid"},
      {"index SHA-256 in upper case",
       [](ReleaseManifest& m) { m.artifacts[0].chunks->index_sha256 = std::string(64, 'C'); },
       "chunk index SHA-256 is invalid or not canonical lowercase"},
      {"index SHA-256 too short", [](ReleaseManifest& m) { m.artifacts[0].chunks->index_sha256 = digest_c.substr(1); },
       "chunk index SHA-256 is invalid or not canonical lowercase"},
      {"store URL without a final slash", [](ReleaseManifest& m) { m.artifacts[0].chunks->store_url = "chunks"; },
       "chunk store URL must end with \"/\""},
      {"package rules before the chunk rules",
       [](ReleaseManifest& m) {
         // Both sizes are invalid, and the message must name the artifact's own size: the package
         // rules run before the rules for its chunks.
         m.artifacts[0].size = 0;
         m.artifacts[0].chunks->index_size = 0;
       },
       "artifact size is invalid"},
  };
  for (const Case& test : cases) {
    ReleaseManifest manifest = chunked_manifest();
    test.change(manifest);
    EXPECT_EQ(outcome(validate_release_manifest(manifest)), test.result) << test.name;
  }
}

}  // namespace
}  // namespace vantorix
