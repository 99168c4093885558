/*
 * Pins down what the launcher shows and what a click does by turning widgets into lines of text
 * and comparing them with expected lists. A test builds a LauncherState, launcher_frame turns it
 * into header, card and footer, and describe writes one line per widget in order, so a change of
 * wording, colour, size, line limit or action shows up as a differing line. Verdict tests start
 * from a sample update check, change a few fields and wrap it with verdict. The progress, click
 * priority and size functions are called directly with tables of cases.
 */
#include "frontends/launcher_screen.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <sstream>

#include "frontends/sample_update_check.hpp"

namespace vantorix::frontends {
namespace {

using testing::sample_update_check;

// The switch has no default, so a compiler that checks switches over enums can warn when a new
// kind lacks a name. A value that matches no case comes out as "?" and fails the comparison.
std::string kind_name(WidgetKind kind) {
  switch (kind) {
    case WidgetKind::gap: return "gap";
    case WidgetKind::text: return "text";
    case WidgetKind::heading: return "heading";
    case WidgetKind::label: return "label";
    case WidgetKind::small_label: return "small label";
    case WidgetKind::status_line: return "status line";
    case WidgetKind::spinner: return "spinner";
    case WidgetKind::message_area: return "message area";
    case WidgetKind::progress_bar: return "progress bar";
    case WidgetKind::primary_button: return "primary button";
    case WidgetKind::secondary_button: return "secondary button";
    case WidgetKind::small_button: return "small button";
  }
  return "?";
}

// Play and CopyText carry data and are handled first, so the table serves only the other
// alternatives. It is indexed by an alternative's position in UserAction: reordering or adding
// alternatives there means changing the table too, and an index past its end would read out of
// bounds. An empty name makes describe leave out the arrow.
std::string action_name(const UserAction& action) {
  if (const auto* play = std::get_if<user_action::Play>(&action)) {
    return "Play " + play->target.install_dir.string() +
           (play->target.electron_tree ? " " + play->target.electron_tree->executable : "");
  }
  if (const auto* copy = std::get_if<user_action::CopyText>(&action)) return "Copy \"" + copy->text + "\"";
  static const char* names[] = {"", "Retry", "InstallUpdate", "UpdateUpdater", "", "Exit"};
  return names[action.index()];
}

// One line per widget: kind, text, colour, size and the action a click produces.
std::vector<std::string> describe(const std::vector<Widget>& widgets) {
  // Sizes and fractions go through default stream formatting, so 18 prints as "18", 12.5 as "12.5"
  // and a full bar as "1". The expected strings rely on that.
  std::vector<std::string> lines;
  for (const Widget& widget : widgets) {
    std::ostringstream line;
    line << kind_name(widget.kind) << " " << widget.size;
    if (!widget.text.empty()) line << " \"" << widget.text << "\"";
    if (widget.kind != WidgetKind::gap) {
      // The casts print the channels as numbers; an 8-bit channel streamed as it is would come out
      // as a character.
      line << " rgb(" << int(widget.colour.r) << "," << int(widget.colour.g) << "," << int(widget.colour.b) << ")";
    }
    // Zero stands for no line limit, so the limit is printed only for widgets that set one.
    if (widget.max_lines != 0) line << " at most " << widget.max_lines << " lines";
    if (widget.kind == WidgetKind::progress_bar) line << " filled " << widget.fraction;
    if (const std::string action = action_name(widget.action); !action.empty()) line << " -> " << action;
    lines.push_back(line.str());
  }
  return lines;
}

// Covers the card alone; header and footer have their own test. The frame is a temporary, which is
// fine because describe returns strings of its own.
std::vector<std::string> card_of(const LauncherState& state) { return describe(launcher_frame(state).card); }

// Takes the check by value, so a test can adjust a sample and move it in; the check is not to be
// used after that.
LauncherState verdict(update_check::UpdateCheck check) {
  return Verdict{std::make_unique<update_check::UpdateCheck>(std::move(check))};
}

// These fragments begin with a space so that they can be appended straight after the quoted text,
// in the order describe writes: text, colour, line limit.
const std::string text_colour = " rgb(229,235,244)";
const std::string white = " rgb(255,255,255)";
// Names and paths are cut after two lines.
const std::string fitted = " at most 2 lines";

// One state stands in for the others here, as the card tests leave header and footer out. The
// footer's Exit button is the only widget of the two lists with an action.
TEST(LauncherScreen, HeaderAndFooterFrameEveryCard) {
  const LauncherFrame frame = launcher_frame(Checking{});
  EXPECT_EQ(describe(frame.header), (std::vector<std::string>{"gap 22", "text 42 \"VX\" rgb(255,177,48)",
                                                              "text 18 \"VANTORIX\"" + white, "gap 24"}));
  EXPECT_EQ(describe(frame.footer),
            (std::vector<std::string>{
                "gap 18",
                "text 10 \"SIGNED RELEASES  \u2022  VERIFIED FILES  \u2022  ATOMIC INSTALLS\" rgb(135,135,135)",
                "gap 8", "small button 12.5 \"Exit\"" + text_colour + " -> Exit"}));
}

TEST(LauncherScreen, TaskScreensShowASpinnerAndOfferNoAction) {
  const std::string spinner = "spinner 18" + white;
  EXPECT_EQ(card_of(Checking{}),
            (std::vector<std::string>{
                spinner, "gap 8", "heading 18 \"Checking for updates\u2026\"" + text_colour,
                "label 12.5 \"Verifying the signed release manifest and your installed game.\"" + text_colour}));
  // No progress is passed in, so the card reads "Preparing…", the same line an empty
  // ProgressSnapshot gives in the progress test. The release name and the path vary in length and
  // carry the two-line limit; the fixed sentences do not.
  EXPECT_EQ(card_of(Installing{"2026.12", "/games/Vantorix"}),
            (std::vector<std::string>{spinner, "gap 8", "heading 18 \"Installing release 2026.12\u2026\"" + text_colour + fitted,
                                      "label 12.5 \"Downloading, verifying, and replacing the game safely.\"" +
                                          text_colour,
                                      "small label 9 \"Preparing\u2026\"" + text_colour,
                                      "small label 9 \"Install location: /games/Vantorix\"" + text_colour + fitted}));
  EXPECT_EQ(card_of(UpdatingUpdater{"0.6.0", "/games/Vantorix"}),
            (std::vector<std::string>{
                spinner, "gap 8", "heading 18 \"Installing updater 0.6.0\u2026\"" + text_colour + fitted,
                "label 12.5 \"Downloading, verifying, and staging the signed launcher replacement.\"" + text_colour,
                "small label 9 \"Preparing\u2026\"" + text_colour,
                "small label 9 \"Game location: /games/Vantorix\"" + text_colour + fitted}));
  EXPECT_EQ(card_of(Restarting{}), (std::vector<std::string>{
                                       spinner, "gap 8", "heading 18 \"Restarting the verified updater\u2026\"" +
                                                             text_colour}));
  // A spinner needs a frame that counts as animated, and a running task must not trigger an action
  // by itself, hence None for the card.
  for (const LauncherState& state : {LauncherState{Checking{}}, LauncherState{Installing{}}}) {
    EXPECT_TRUE(launcher_frame(state).animated());
    EXPECT_EQ(launcher_frame(state).card_action, UserAction{user_action::None{}});
  }
  // The hand-over screen closes the window in the frame that shows it.
  EXPECT_EQ(launcher_frame(Restarting{}).card_action, UserAction{user_action::Exit{}});
}

// The line under the spinner is derived from byte counts and times. Rate is bytes received divided
// by time elapsed, and time left is the missing bytes divided by that rate: 10 of 40 MiB after 4 s
// gives 2.5 MiB/s and 30 / 2.5 = 12 s. A minute or more is split, with seconds padded to two
// digits: 99 MiB at 0.5 MiB/s is 198 s, shown as "3 min 18 s".
TEST(LauncherScreen, ProgressShowsPhaseBytesRateTimeLeftAndAStalledHost) {
  using namespace std::chrono_literals;
  constexpr std::uint64_t mib = 1'048'576;
  const std::string attention = " rgb(255,190,73)";
  const std::string success = " rgb(113,219,154)";
  const std::string bar = "progress bar 6 rgb(86,156,214) filled ";
  struct Case {
    const char* name;
    // Filled by position: phase, bytes done, bytes expected, bytes reused, time elapsed, time
    // since the host last sent something, the total that the reused bytes are measured against,
    // and bytes taken from the cache. Trailing values left out keep their defaults, so a new field
    // in the middle would shift the cases below.
    ProgressSnapshot progress;
    std::vector<std::string> widgets;
  };
  // The bar adds fetched and reused bytes: (2 + 30) / (4 + 60) = 0.5. Cached bytes count as done
  // but not towards the rate: with 30 MiB done, 20 of them cached, 10 s give 1.0 MiB/s, and the 10
  // MiB still missing take 10 s. If the cache supplied everything so far, rate and time left are
  // dropped, as they are at 500 ms. The waiting notice needs a downloading phase: 12.4 s of
  // silence shows as 12 s, while 15 s during extraction shows nothing. With no totals at all there
  // is no bar.
  const std::vector<Case> cases = {
      {"nothing yet", {}, {"small label 9 \"Preparing\u2026\"" + text_colour}},
      {"too early for a rate",
       {ProgressPhase::downloading, 10 * mib, 40 * mib, 0, 500ms, 0s},
       {"small label 9 \"Downloading: 10.0 of 40.0 MiB\"" + text_colour, bar + "0.25"}},
      {"rate and time left",
       {ProgressPhase::downloading, 10 * mib, 40 * mib, 0, 4s, 0s},
       {"small label 9 \"Downloading: 10.0 of 40.0 MiB, 2.5 MiB/s, 12 s left\"" + text_colour, bar + "0.25"}},
      {"minutes left",
       {ProgressPhase::downloading, 1 * mib, 100 * mib, 0, 2s, 1s},
       {"small label 9 \"Downloading: 1.0 of 100.0 MiB, 0.5 MiB/s, 3 min 18 s left\"" + text_colour, bar + "0.01"}},
      {"chunks fetched beside chunks reused: the bar follows both",
       {ProgressPhase::downloading, 2 * mib, 4 * mib, 30 * mib, 2s, 0s, 60 * mib},
       {"small label 9 \"Downloading: 2.0 of 4.0 MiB, 1.0 MiB/s, 2 s left\"" + text_colour,
        "small label 9 \"Reused from the installed game: 30.0 of 60.0 MiB\"" + success, bar + "0.5"}},
      {"chunks from the cache count as done but not in the host's rate",
       {ProgressPhase::downloading, 30 * mib, 40 * mib, 0, 10s, 0s, 0, 20 * mib},
       {"small label 9 \"Downloading: 30.0 of 40.0 MiB (20.0 MiB from the cache), 1.0 MiB/s, 10 s left\"" +
            text_colour,
        bar + "0.75"}},
      {"only the cache so far: no rate",
       {ProgressPhase::downloading, 20 * mib, 40 * mib, 0, 5s, 0s, 0, 20 * mib},
       {"small label 9 \"Downloading: 20.0 of 40.0 MiB (20.0 MiB from the cache)\"" + text_colour, bar + "0.5"}},
      {"nothing to fetch",
       {ProgressPhase::assembling, 0, 0, 12 * mib, 3s, 0s, 48 * mib},
       {"small label 9 \"Assembling the game\u2026\"" + text_colour,
        "small label 9 \"Reused from the installed game: 12.0 of 48.0 MiB\"" + success, bar + "0.25"}},
      {"a host silent for 12 s",
       {ProgressPhase::downloading, 10 * mib, 40 * mib, 0, 20s, 12s + 400ms},
       {"small label 9 \"Downloading: 10.0 of 40.0 MiB, 0.5 MiB/s, 1 min 00 s left\"" + text_colour, bar + "0.25",
        "status line 12.5 \"Still waiting for the release host: nothing received for 12 s.\"" + attention}},
      {"silence under 10 s says nothing",
       {ProgressPhase::downloading, 10 * mib, 40 * mib, 0, 20s, 9s},
       {"small label 9 \"Downloading: 10.0 of 40.0 MiB, 0.5 MiB/s, 1 min 00 s left\"" + text_colour, bar + "0.25"}},
      {"extraction is no wait for the host",
       {ProgressPhase::extracting, 40 * mib, 40 * mib, 0, 20s, 15s},
       {"small label 9 \"Extracting: 40.0 of 40.0 MiB, 2.0 MiB/s, 0 s left\"" + text_colour, bar + "1"}},
      {"staged checks",
       {ProgressPhase::checking, 0, 0, 0, 3s, 3s},
       {"small label 9 \"Checking the download\u2026\"" + text_colour}},
      {"verification of unknown length",
       {ProgressPhase::verifying, 0, 0, 0, 3s, 3s},
       {"small label 9 \"Verifying the game\u2026\"" + text_colour}},
  };
  // The case name is printed on failure, and EXPECT lets the remaining cases run.
  for (const Case& c : cases) EXPECT_EQ(describe(progress_widgets(c.progress)), c.widgets) << c.name;
}

// The check hashes the installed tree while it waits for the host: the hash shows once it has
// taken a second and until it is done, the notice once the host has been silent for 10 s.
TEST(LauncherScreen, CheckingShowsALongHashAndASilentHost) {
  using namespace std::chrono_literals;
  constexpr std::uint64_t mib = 1'048'576;
  const ProgressSnapshot idle{};
  // Four seconds of silence stay under the notice's limit, so this snapshot adds no widget and
  // lets the hash cases stand alone.
  const ProgressSnapshot fetching{ProgressPhase::downloading, 0, 0, 0, 4s, 4s};
  // 200 s of silence is 3 min 20 s in the notice. The expected size is 0, and the bytes received
  // put no download line on the card.
  const ProgressSnapshot silent{ProgressPhase::downloading, 300, 0, 0, 200s, 200s};
  // Half a second is too early to show, although an eighth of the tree is already hashed.
  const ProgressSnapshot hash_begun{ProgressPhase::verifying, 100 * mib, 800 * mib, 0, 500ms, 0s};
  // 200 MiB in 2 s is 100 MiB/s, so the remaining 600 MiB take 6 s and the bar stands at 200 / 800
  // = 0.25.
  const ProgressSnapshot hash_long{ProgressPhase::verifying, 200 * mib, 800 * mib, 0, 2s, 0s};
  // Bytes done equal the total, which hides the hash even though it ran for 8 s.
  const ProgressSnapshot hash_done{ProgressPhase::verifying, 800 * mib, 800 * mib, 0, 8s, 0s};
  const std::string hashing_line =
      "small label 9 \"Verifying the game: 200.0 of 800.0 MiB, 100.0 MiB/s, 6 s left\"" + text_colour;
  const std::string hashing_bar = "progress bar 6 rgb(86,156,214) filled 0.25";
  const std::string notice =
      "status line 12.5 \"Still waiting for the release host: nothing received for 3 min 20 s.\" rgb(255,190,73)";
  struct Case {
    const char* name;
    ProgressSnapshot received;
    ProgressSnapshot installed_tree;
    std::vector<std::string> widgets;
  };
  const std::vector<Case> cases = {
      {"nothing begun", idle, idle, {}},
      {"a fetch under way and a short hash", fetching, hash_begun, {}},
      {"a hash of over a second", fetching, hash_long, {hashing_line, hashing_bar}},
      {"a hash that is done", fetching, hash_done, {}},
      {"a silent host", silent, hash_done, {notice}},
      {"both", silent, hash_long, {hashing_line, hashing_bar, notice}},
      // Between requests nothing is awaited from the host, however long ago its last byte came.
      {"between requests", {ProgressPhase::waiting, 0, 0, 0, 30s, 30s}, idle, {}},
  };
  for (const Case& c : cases) {
    // The two snapshots are independent and the order of arguments matters: host first, installed
    // tree second. When both have something to show, the hash lines come before the notice.
    EXPECT_EQ(describe(checking_progress_widgets(c.received, c.installed_tree)), c.widgets) << c.name;
  }
}

// The installed line depends on two fields: a known release is shown by name, without one an
// executable makes it an "unverified installation", and with neither the game is "not installed".
// The size is in MiB: 123,456,789 / 1,048,576 = 117.74, shown as 117.7.
TEST(LauncherScreen, UpdateRequiredShowsWhatIsInstalledAndTheDownload) {
  struct Case {
    std::optional<std::string> installed_release;
    bool executable_present;
    std::uint64_t size;
    std::string installed_line;
    std::string download_line;
  };
  for (const Case& c : {Case{std::nullopt, false, 123'456'789, "Installed: not installed", "Download: 117.7 MiB"},
                        Case{std::nullopt, true, 0, "Installed: unverified installation", "Download: 0.0 MiB"},
                        Case{"2026.11", true, 1'048'576, "Installed: 2026.11", "Download: 1.0 MiB"}}) {
    // A fresh sample for each case, because the check is moved into the verdict below.
    update_check::UpdateCheck check = sample_update_check();
    check.installed_release = c.installed_release;
    check.executable_present = c.executable_present;
    check.artifact.size = c.size;
    EXPECT_EQ(card_of(verdict(std::move(check))),
              (std::vector<std::string>{"status line 12.5 \"UPDATE REQUIRED\" rgb(255,190,73)", "gap 8",
                                        "heading 18 \"Release 2026.12 is ready\"" + text_colour + fitted,
                                        "label 12.5 \"" + c.installed_line + "\"" + text_colour + fitted,
                                        "label 12.5 \"" + c.download_line + "\"" + text_colour, "gap 22",
                                        "primary button 12.5 \"INSTALL UPDATE\"" + white + " -> InstallUpdate"}));
  }
}

// A chunked release downloads only the chunks the installed files lack, whatever the
// artifact's own size.
TEST(LauncherScreen, ChunkedUpdateShowsTheBytesToFetchAndThoseReused) {
  struct Case {
    // By position: a count that does not appear in the line, the bytes to fetch and the bytes
    // reused. 3,565,158 bytes are 3.4 MiB and 125,829,120 are 120 MiB. The reuse clause depends on
    // the byte count and not on its rounded text: one reused byte still shows it as "0.0 MiB",
    // while zero drops it.
    update_check::ChunkTransfer transfer;
    std::string download_line;
  };
  for (const Case& c : {Case{{3, 3'565'158, 125'829'120}, "Download: 3.4 MiB (120.0 MiB reused from the installed game)"},
                        Case{{40, 52'428'800, 0}, "Download: 50.0 MiB"},
                        Case{{0, 0, 1}, "Download: 0.0 MiB (0.0 MiB reused from the installed game)"}}) {
    update_check::UpdateCheck check = sample_update_check();
    // The index is left empty, so the expected figures can only come from `transfer`.
    check.chunked = update_check::ChunkedUpdate{
        .index = {},
        .index_bytes = {},
        .index_sha256 = {},
        .store_url = release_channel::Url::parse("https://localhost/downloads/chunks/").value(),
        .installed = std::nullopt,
        .transfer = c.transfer,
    };
    const std::vector<std::string> card = card_of(verdict(std::move(check)));
    // Guards the access to card[4]. The seven widgets are those of the plain update card, where
    // the download line is the fifth.
    ASSERT_EQ(card.size(), 7u);
    EXPECT_EQ(card[4], "label 12.5 \"" + c.download_line + "\"" + text_colour);
  }
}

// Matching files alone do not make the game up to date: the card still asks for an update and its
// button still gives InstallUpdate. Only the download line changes, replaced by two sentences,
// which makes this card one widget longer.
TEST(LauncherScreen, MatchingPackageBytesNeedNoDownload) {
  update_check::UpdateCheck check = sample_update_check();
  check.installed_release = "2026.11";
  check.package_current = true;
  EXPECT_EQ(card_of(verdict(std::move(check))),
            (std::vector<std::string>{"status line 12.5 \"UPDATE REQUIRED\" rgb(255,190,73)", "gap 8",
                                      "heading 18 \"Release 2026.12 is ready\"" + text_colour + fitted,
                                      "label 12.5 \"Installed: 2026.11\"" + text_colour + fitted,
                                      "label 12.5 \"Installed game files already match this signed release.\"" +
                                          text_colour,
                                      "label 12.5 \"No game download is required.\"" + text_colour, "gap 22",
                                      "primary button 12.5 \"INSTALL UPDATE\"" + white + " -> InstallUpdate"}));
}

TEST(LauncherScreen, UpToDateGameOffersPlayForItsLaunchTarget) {
  update_check::UpdateCheck check = sample_update_check();
  check.package_current = check.up_to_date = true;
  // The Play action takes its executable from this payload; the install directory comes from the
  // sample check.
  check.artifact.payload = ElectronTree{"bin/game.exe", std::string(64, 'c')};
  // The state is a temporary that is gone after this statement, so the frame must own its texts
  // and actions rather than refer to the state.
  const LauncherFrame frame = launcher_frame(verdict(std::move(check)));
  EXPECT_EQ(describe(frame.card),
            (std::vector<std::string>{"status line 12.5 \"\u2713 GAME IS UP TO DATE\" rgb(113,219,154)", "gap 8",
                                      "heading 18 \"Release 2026.12\"" + text_colour + fitted,
                                      "label 12.5 \"The installed files match the signed release.\"" + text_colour,
                                      "gap 22",
                                      "primary button 12.5 \"PLAY VANTORIX\"" + white +
                                          " -> Play /games/Vantorix bin/game.exe"}));
  EXPECT_FALSE(frame.animated());
}

// Both flags that would lead to the Play card are set, yet the updater card wins, so the order in
// which launcher_frame tests these conditions matters. 5,000,000 bytes are 4.77 MiB, shown as 4.8.
TEST(LauncherScreen, UpdaterUpdateComesFirstEvenWhenTheGameIsCurrent) {
  update_check::UpdateCheck check = sample_update_check();
  check.package_current = check.up_to_date = true;
  check.updater_update = testing::sample_updater_update(5'000'000);
  EXPECT_EQ(card_of(verdict(std::move(check))),
            (std::vector<std::string>{
                "status line 12.5 \"UPDATER UPDATE REQUIRED\" rgb(255,190,73)", "gap 8",
                "heading 18 \"Updater 0.6.0-rc.1 is ready\"" + text_colour + fitted,
                "label 12.5 \"Running updater 0.6.0. The signed replacement will be staged and activated with "
                "rollback protection.\"" +
                    text_colour,
                "label 12.5 \"Download: 4.8 MiB\"" + text_colour, "gap 22",
                "primary button 12.5 \"UPDATE THE UPDATER\"" + white + " -> UpdateUpdater"}));
}

// Complete brings its own payload, release and directory, so the Play target is built without an
// update check. The resulting action equals that of the up-to-date card.
TEST(LauncherScreen, CompleteInstallationOffersPlay) {
  EXPECT_EQ(card_of(Complete{ElectronTree{"bin/game.exe", std::string(64, 'c')}, "2026.12", "/games/Vantorix"}),
            (std::vector<std::string>{"status line 12.5 \"\u2713 UPDATE COMPLETE\" rgb(113,219,154)", "gap 8",
                                      "heading 18 \"Release 2026.12 is installed\"" + text_colour + fitted,
                                      "label 12.5 \"Every installed file passed verification.\"" + text_colour,
                                      "gap 22",
                                      "primary button 12.5 \"PLAY VANTORIX\"" + white +
                                          " -> Play /games/Vantorix bin/game.exe"}));
}

// Failed holds an optional launch target, the message and a failure kind. RETRY is there with or
// without a target, and the copy button's action carries the same message that the card shows.
TEST(LauncherScreen, FailureOffersRetryAndTheVerifiedCopyOnlyWhenThereIsOne) {
  const std::vector<std::string> retry_only = {
      "status line 12.5 \"UPDATE CHECK FAILED\" rgb(255,113,113)", "gap 8",
      "message area 12.5 \"download release manifest: timed out\"" + text_colour + " at most 4 lines",
      "small button 12.5 \"Copy message\"" + text_colour + " -> Copy \"download release manifest: timed out\"",
      "gap 18", "primary button 12.5 \"RETRY\"" + white + " -> Retry"};
  EXPECT_EQ(card_of(Failed{std::nullopt, "download release manifest: timed out", FailureKind::unknown}), retry_only);

  // Extending the first list shows that an installed copy only adds widgets: RETRY stays the
  // primary button and Play follows as a secondary one. This target has no Electron tree, so the
  // action names only the directory, and no release, so the label ends after "COPY".
  std::vector<std::string> with_copy = retry_only;
  with_copy.push_back("gap 8");
  with_copy.push_back("secondary button 12.5 \"PLAY VERIFIED INSTALLED COPY\"" + text_colour +
                      " at most 1 lines -> Play /games/Vantorix");
  EXPECT_EQ(card_of(Failed{LaunchTarget{"/games/Vantorix", std::nullopt}, "download release manifest: timed out",
                           FailureKind::unknown}),
            with_copy);

  // The copy's button names the release its receipt records, cut to the button.
  with_copy.back() = "secondary button 12.5 \"PLAY VERIFIED INSTALLED COPY \u00b7 2026.11 \u00abN\u00e9bula\u00bb\"" +
                     text_colour + " at most 1 lines -> Play /games/Vantorix";
  // Filling the target's third field appends the release to the label after a dot. The action is
  // unchanged, as action_name prints only directory and executable.
  EXPECT_EQ(card_of(Failed{LaunchTarget{"/games/Vantorix", std::nullopt, "2026.11 \u00abN\u00e9bula\u00bb"},
                           "download release manifest: timed out", FailureKind::unknown}),
            with_copy);
}

// The hint is chosen by the failure kind, not by the message: the text here speaks of a full
// device in each case, yet `unknown` gives no hint and the other kinds give their own.
TEST(LauncherScreen, FailuresAPlayerCanActOnSayWhatToDo) {
  struct Case {
    FailureKind kind;
    std::optional<std::string> hint;
  };
  const std::vector<Case> cases = {
      {FailureKind::unknown, std::nullopt},
      {FailureKind::no_connection, "No connection to the release host. Check your internet connection."},
      {FailureKind::timed_out, "The release host did not answer in time. Check your connection and retry."},
      {FailureKind::certificate_refused,
       "The release host's certificate was refused. Check the date and time, or try another network."},
      {FailureKind::captive_portal, "The network asks you to sign in. Sign in in your browser, then retry."},
      {FailureKind::disk_full, "The disk is full. Free some space, then retry."},
      {FailureKind::no_permission, "Access was denied. Check the permissions of the game folder."},
      {FailureKind::file_in_use, "Game files are in use. Close the game, then retry."},
  };
  for (const Case& c : cases) {
    // A hint is inserted between the message and the copy button, so the fourth widget tells the
    // two layouts apart: it is the hint if there is one, the button otherwise.
    const std::vector<std::string> card = card_of(Failed{std::nullopt, "install release: No space left on device", c.kind});
    // The message stays as it is, the hint follows it.
    ASSERT_GE(card.size(), 4u);
    EXPECT_EQ(card[2], "message area 12.5 \"install release: No space left on device\"" + text_colour +
                           " at most 4 lines");
    if (c.hint.has_value()) {
      EXPECT_EQ(card[3], "status line 12.5 \"" + *c.hint + "\" rgb(255,190,73)" + fitted);
    } else {
      // Only the start is compared, since the rest repeats the message in the button's action. The
      // widget is printed on failure.
      EXPECT_TRUE(card[3].starts_with("small button 12.5 \"Copy message\"")) << card[3];
    }
  }
}

// frame_action takes the frame, the action clicked in the card and the one clicked in the footer.
// The footer wins if it is not None, then the card's click, then the frame's own card_action. That
// last step makes the restart screen exit with no click, while the checking screen stays at None.
TEST(LauncherScreen, ExitOverridesTheCardAndTheCardOverridesItsOwnAction) {
  const LauncherFrame checking = launcher_frame(Checking{});
  const LauncherFrame restarting = launcher_frame(Restarting{});
  const UserAction none = user_action::None{};
  const UserAction exit = user_action::Exit{};
  const UserAction retry = user_action::Retry{};
  EXPECT_EQ(frame_action(checking, none, none), none);
  EXPECT_EQ(frame_action(checking, retry, none), retry);
  EXPECT_EQ(frame_action(checking, retry, exit), exit);
  EXPECT_EQ(frame_action(restarting, none, none), exit);
}

TEST(LauncherScreen, SizesHaveOneDecimalRoundedToNearest) {
  struct Case {
    std::uint64_t bytes;
    std::string text;
  };
  // The pairs sit on either side of a rounding step. 0.05 MiB is 52,428.8 bytes, so 52,428 gives
  // 0.0 and 52,429 gives 0.1; 9.95 MiB is 10,433,331.2 bytes, where rounding up also carries into
  // the whole part. The largest value is one byte short of 2^44 MiB and must round up to it;
  // multiplying it by ten first in 64 bits would wrap around.
  for (const Case& c : {Case{0, "0.0"}, Case{52'428, "0.0"}, Case{52'429, "0.1"}, Case{1'048'575, "1.0"},
                        Case{123'456'789, "117.7"}, Case{10'433'331, "9.9"}, Case{10'433'332, "10.0"},
                        Case{std::numeric_limits<std::uint64_t>::max(), "17592186044416.0"}}) {
    EXPECT_EQ(mebibytes_text(c.bytes), c.text) << c.bytes;
  }
}

}  // namespace
}  // namespace vantorix::frontends
