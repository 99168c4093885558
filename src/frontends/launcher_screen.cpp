/*
 * Turns a launcher state into a frame of plain widgets and computes nothing but text, colours,
 * sizes and actions. launcher_frame puts a fixed header and footer around the card that card_for
 * picks by the state's type: a busy card with a spinner, a verdict card with one button, or the
 * failure card. Buttons carry their action as data, and frame_action later settles which action
 * counts. Running tasks appear through snapshots of their shared progress, so the same state can
 * give different widgets from one frame to the next. The small text functions below do the
 * rounding for sizes and times.
 */
#include "frontends/launcher_screen.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "support/semver.hpp"
#include "support/text.hpp"
#include "support/updater_version.hpp"
#include "system_support/display_path.hpp"

namespace vantorix::frontends {
namespace {

// The 64-bit type keeps the size arithmetic in 64 bits.
constexpr std::uint64_t mebibyte = 1'048'576;

// The builders fill the leading members of Widget in their declared order, so reordering that
// struct changes what these initialisers mean.
Widget gap(float height) { return {WidgetKind::gap, "", {}, height}; }
Widget spinner() { return {WidgetKind::spinner, "", theme::strong_text, theme::interactive_height}; }
Widget heading(std::string text) { return {WidgetKind::heading, std::move(text), theme::text, theme::heading_size}; }
Widget label(std::string text) { return {WidgetKind::label, std::move(text), theme::text, theme::body_size}; }
Widget small_label(std::string text) {
  return {WidgetKind::small_label, std::move(text), theme::text, theme::small_size};
}
// A text that carries a name or a path of any length, cut to a few lines.
Widget fitted(Widget widget) {
  // Caps the lines of a widget that is already built, so it works on headings, labels and status
  // lines alike.
  widget.max_lines = theme::name_lines;
  return widget;
}
Widget message_area(std::string text) {
  Widget widget{WidgetKind::message_area, std::move(text), theme::text, theme::body_size};
  widget.max_lines = theme::message_lines;
  return widget;
}
Widget small_button(std::string text, UserAction action) {
  return {WidgetKind::small_button, std::move(text), theme::text, theme::button_text_size, std::move(action)};
}
Widget status_line(std::string text, Rgb colour) {
  return {WidgetKind::status_line, std::move(text), colour, theme::body_size};
}
Widget primary_button(std::string text, UserAction action) {
  return {WidgetKind::primary_button, std::move(text), theme::strong_text, theme::button_text_size,
          std::move(action)};
}
Widget secondary_button(std::string text, UserAction action) {
  return {WidgetKind::secondary_button, std::move(text), theme::text, theme::button_text_size, std::move(action)};
}

// A task is running: spinner, heading and what the task does.
std::vector<Widget> busy_card(Widget title, std::vector<Widget> details) {
  std::vector<Widget> card = {spinner(), gap(8), std::move(title)};
  card.insert(card.end(), details.begin(), details.end());
  return card;
}

// A verdict: status line, heading, explanation and the one button that fits.
std::vector<Widget> verdict_card(Widget status, std::string title, std::vector<Widget> lines, Widget button) {
  // The title can contain a release name of any length, hence the cap on its lines.
  std::vector<Widget> card = {std::move(status), gap(8), fitted(heading(std::move(title)))};
  for (Widget& line : lines) card.push_back(std::move(line));
  card.push_back(gap(22));
  card.push_back(std::move(button));
  return card;
}

// Without a known release, the presence of the executable decides between the two texts.
std::string installed_text(const update_check::UpdateCheck& check) {
  if (check.installed_release.has_value()) return *check.installed_release;
  return check.executable_present ? "unverified installation" : "not installed";
}

// The order of the tests is the priority. An updater update hides the game's own verdict, even
// when the game is up to date; only without one does the card offer to play or to install.
std::vector<Widget> verdict_card(const update_check::UpdateCheck& check) {
  const std::string& release = check.manifest.release;
  if (check.updater_update.has_value()) {
    return verdict_card(status_line("UPDATER UPDATE REQUIRED", theme::attention),
                        "Updater " + to_string(check.updater_update->version) + " is ready",
                        {label("Running updater " + std::string(updater_version) +
                               ". The signed replacement will be staged and activated with rollback protection."),
                         label("Download: " + mebibytes_text(check.updater_update->artifact.size) + " MiB")},
                        primary_button("UPDATE THE UPDATER", user_action::UpdateUpdater{}));
  }
  if (check.up_to_date) {
    // The button carries the folder, payload and release by value, so the action stays complete
    // after the check is gone.
    return verdict_card(status_line("\u2713 GAME IS UP TO DATE", theme::success), "Release " + release,
                        {label("The installed files match the signed release.")},
                        primary_button("PLAY VANTORIX",
                                       user_action::Play{{check.locations.install_dir, check.artifact.payload, release}}));
  }
  std::vector<Widget> lines = {fitted(label("Installed: " + installed_text(check)))};
  // The package can be current while the check as a whole is not up to date. The button is still
  // INSTALL UPDATE, but the card shows no download size.
  if (check.package_current) {
    lines.push_back(label("Installed game files already match this signed release."));
    lines.push_back(label("No game download is required."));
  } else {
    lines.push_back(label("Download: " + download_size_text(check)));
  }
  return verdict_card(status_line("UPDATE REQUIRED", theme::attention), "Release " + release + " is ready",
                      std::move(lines), primary_button("INSTALL UPDATE", user_action::InstallUpdate{}));
}

// One plain line on what to do, for the failures a player can do something about.
std::optional<std::string> hint_for(FailureKind kind) {
  // There is no default case, so compilers that warn about unhandled enumerators point here when a
  // kind is added.
  switch (kind) {
    case FailureKind::unknown: return std::nullopt;
    case FailureKind::no_connection: return "No connection to the release host. Check your internet connection.";
    case FailureKind::timed_out: return "The release host did not answer in time. Check your connection and retry.";
    case FailureKind::certificate_refused:
      return "The release host's certificate was refused. Check the date and time, or try another network.";
    case FailureKind::captive_portal: return "The network asks you to sign in. Sign in in your browser, then retry.";
    case FailureKind::disk_full: return "The disk is full. Free some space, then retry.";
    case FailureKind::no_permission: return "Access was denied. Check the permissions of the game folder.";
    case FailureKind::file_in_use: return "Game files are in use. Close the game, then retry.";
  }
  // Reached only for a value outside the enumerators; it gives no hint.
  return std::nullopt;
}

// The button names the release it starts, cut to the button: a line of its own would push
// "Exit" out of a window that already shows a long message and a hint.
Widget play_copy_button(const LaunchTarget& copy) {
  std::string text = "PLAY VERIFIED INSTALLED COPY";
  // An empty release adds no separator, so the text does not end in a dangling dot.
  if (!copy.release.empty()) text += " \u00B7 " + copy.release;
  Widget button = secondary_button(std::move(text), user_action::Play{copy});
  button.max_lines = 1;
  return button;
}

// Hint and fallback are optional, while the message, its copy button and RETRY are there for every
// failure. RETRY starts a new check, whichever operation failed.
std::vector<Widget> failed_card(const Failed& failed) {
  std::vector<Widget> card = {status_line("UPDATE CHECK FAILED", theme::failure), gap(8), message_area(failed.message)};
  if (const std::optional<std::string> hint = hint_for(failed.kind)) {
    card.push_back(fitted(status_line(*hint, theme::attention)));
  }
  // Copies the whole message, also the part scrolled out of the message area.
  card.push_back(small_button("Copy message", user_action::CopyText{failed.message}));
  card.push_back(gap(18));
  card.push_back(primary_button("RETRY", user_action::Retry{}));
  if (failed.fallback.has_value()) {
    card.push_back(gap(8));
    card.push_back(play_copy_button(*failed.fallback));
  }
  return card;
}

// An action other than None is asked for by the card itself, without a click.
struct CardContent {
  std::vector<Widget> widgets;
  UserAction action = user_action::None{};
};

// The visitor has one overload for each alternative of LauncherState; a new alternative without
// one fails to compile at std::visit.
CardContent card_for(const LauncherState& state) {
  struct Visitor {
    CardContent operator()(const Checking& checking) const {
      std::vector<Widget> details = {label("Verifying the signed release manifest and your installed game.")};
      // A state may carry no progress object; the card then shows its fixed lines alone.
      if (checking.progress != nullptr) {
        for (Widget& widget : checking_progress_widgets(checking.progress->received.snapshot(),
                                                        checking.progress->installed_tree.snapshot())) {
          details.push_back(std::move(widget));
        }
      }
      return {busy_card(heading("Checking for updates\u2026"), std::move(details))};
    }
    // The check must not be null. LauncherApp moves it out of the state when an installation or
    // self-update starts, but replaces the state before the next draw.
    CardContent operator()(const Verdict& verdict) const { return {verdict_card(*verdict.check)}; }
    CardContent operator()(const Installing& installing) const {
      std::vector<Widget> details = {label("Downloading, verifying, and replacing the game safely.")};
      if (installing.progress != nullptr) {
        for (Widget& widget : progress_widgets(installing.progress->snapshot())) details.push_back(std::move(widget));
      }
      details.push_back(fitted(small_label("Install location: " + display_path(installing.install_dir))));
      return {busy_card(fitted(heading("Installing release " + installing.release + "\u2026")), std::move(details))};
    }
    CardContent operator()(const UpdatingUpdater& updating) const {
      std::vector<Widget> details = {label("Downloading, verifying, and staging the signed launcher replacement.")};
      if (updating.progress != nullptr) {
        for (Widget& widget : progress_widgets(updating.progress->snapshot())) details.push_back(std::move(widget));
      }
      details.push_back(fitted(small_label("Game location: " + display_path(updating.install_dir))));
      return {busy_card(fitted(heading("Installing updater " + updating.version + "\u2026")), std::move(details))};
    }
    // The one card with an action of its own: it is drawn once with its spinner, and Exit follows
    // from that same frame.
    CardContent operator()(const Restarting&) const {
      return {busy_card(heading("Restarting the verified updater\u2026"), {}), user_action::Exit{}};
    }
    CardContent operator()(const Complete& complete) const {
      return {verdict_card(status_line("\u2713 UPDATE COMPLETE", theme::success),
                           "Release " + complete.release + " is installed",
                           {label("Every installed file passed verification.")},
                           primary_button("PLAY VANTORIX",
                                          user_action::Play{{complete.install_dir, complete.electron_tree, complete.release}}))};
    }
    CardContent operator()(const Failed& failed) const { return {failed_card(failed)}; }
  };
  return std::visit(Visitor{}, state);
}

std::string seconds_text(double seconds) {
  // Rounds to the nearest second before splitting, so the minute carries correctly: 59.4 gives "59
  // s", 59.5 gives "1 min 00 s" and 125 gives "2 min 05 s".
  const auto whole = static_cast<long long>(seconds + 0.5);
  if (whole < 60) return std::to_string(whole) + " s";
  const long long minutes = whole / 60;
  const long long rest = whole % 60;
  return std::to_string(minutes) + " min " + (rest < 10 ? "0" : "") + std::to_string(rest) + " s";
}

double seconds_of(std::chrono::steady_clock::duration duration) {
  return std::chrono::duration<double>(duration).count();
}

std::string phase_name(ProgressPhase phase) {
  switch (phase) {
    case ProgressPhase::waiting: return "Preparing";
    case ProgressPhase::downloading: return "Downloading";
    case ProgressPhase::extracting: return "Extracting";
    case ProgressPhase::assembling: return "Assembling the game";
    case ProgressPhase::checking: return "Checking the download";
    case ProgressPhase::verifying: return "Verifying the game";
  }
  // Reached only for a value outside the enumerators.
  return "";
}

// Host silence worth telling the player about.
constexpr double stall_notice_seconds = 10;
// A hash that ends sooner shows nothing of itself.
constexpr double hashing_shown_after_seconds = 1;

std::optional<Widget> stall_notice(const ProgressSnapshot& progress) {
  const double silent = seconds_of(progress.since_last_byte);
  // Silence counts only while downloading; in the other phases no bytes are expected from the
  // host.
  if (progress.phase != ProgressPhase::downloading || silent < stall_notice_seconds) return std::nullopt;
  // Rounded down, as seconds_text would round up: after 12.7 s the notice says 12 s, never more
  // than has passed.
  return status_line("Still waiting for the release host: nothing received for " + seconds_text(std::floor(silent)) +
                         ".",
                     theme::attention);
}

}  // namespace

std::vector<Widget> progress_widgets(const ProgressSnapshot& progress) {
  std::string line = phase_name(progress.phase);
  // A total of zero means the size is not known yet, so the line shows the phase alone, followed
  // by an ellipsis.
  if (progress.total > 0) {
    line += ": " + mebibytes_text(progress.done) + " of " + mebibytes_text(progress.total) + " MiB";
    if (progress.from_cache > 0) line += " (" + mebibytes_text(progress.from_cache) + " MiB from the cache)";
    // The host's own rate, and the time it needs for the rest at that rate: what the cache
    // gave came at once.
    const double elapsed = seconds_of(progress.in_phase);
    // The min keeps the unsigned subtraction from wrapping round when the cache figure exceeds the
    // bytes done.
    const std::uint64_t transferred = progress.done - std::min(progress.from_cache, progress.done);
    // Waits for a full second and at least one transferred byte, which also keeps both divisions
    // below away from zero. With 60 of 100 MiB done, 20 of them from the cache, after 10 s: 40 MiB
    // transferred give 4.0 MiB/s, and the remaining 40 MiB give "10 s left".
    if (elapsed >= 1 && transferred > 0) {
      const double rate = static_cast<double>(transferred) / elapsed;
      // Bytes done beyond the total count as nothing left, again to avoid unsigned wrap-around.
      const double left = static_cast<double>(progress.total - std::min(progress.done, progress.total)) / rate;
      line += ", " + mebibytes_text(static_cast<std::uint64_t>(rate)) + " MiB/s, " + seconds_text(left) + " left";
    }
  } else {
    line += "\u2026";
  }
  std::vector<Widget> widgets = {small_label(std::move(line))};
  if (progress.reused_total > 0) {
    widgets.push_back({WidgetKind::small_label,
                       "Reused from the installed game: " + mebibytes_text(progress.reused) + " of " +
                           mebibytes_text(progress.reused_total) + " MiB",
                       theme::success, theme::small_size});
  }
  // The bar follows all the bytes the installation must obtain, fetched or reused.
  const std::uint64_t whole = progress.total + progress.reused_total;
  // Reuse alone is enough for a bar, even while the download's total is zero. With 30 of 120 MiB
  // fetched and 50 of 80 MiB reused, the bar stands at 80 / 200 = 0.4.
  if (whole > 0) {
    Widget bar{WidgetKind::progress_bar, "", theme::progress_fill, theme::progress_bar_height};
    // Capped at 1, so figures that overshoot their totals cannot draw past the end of the bar.
    bar.fraction = static_cast<float>(std::min(1.0, static_cast<double>(progress.done + progress.reused) / whole));
    widgets.push_back(std::move(bar));
  }
  if (std::optional<Widget> notice = stall_notice(progress)) widgets.push_back(std::move(*notice));
  return widgets;
}

std::vector<Widget> checking_progress_widgets(const ProgressSnapshot& received, const ProgressSnapshot& installed_tree) {
  std::vector<Widget> widgets;
  // Hashing that has reached its total no longer counts, so its lines disappear while the check
  // goes on.
  const bool hashing = installed_tree.phase == ProgressPhase::verifying && installed_tree.done < installed_tree.total;
  if (hashing && seconds_of(installed_tree.in_phase) >= hashing_shown_after_seconds) {
    widgets = progress_widgets(installed_tree);
  }
  // At most one notice appears: the hashing snapshot is in the verifying phase, for which
  // stall_notice gives none.
  if (std::optional<Widget> notice = stall_notice(received)) widgets.push_back(std::move(*notice));
  return widgets;
}

bool LauncherFrame::animated() const {
  // Spinners occur only in busy cards, so searching the card is enough; verdict, complete and
  // failed cards are still.
  return std::ranges::any_of(card, [](const Widget& widget) { return widget.kind == WidgetKind::spinner; });
}

LauncherFrame launcher_frame(const LauncherState& state) {
  CardContent card = card_for(state);
  return {
      .header = {gap(22), {WidgetKind::text, "VX", theme::logo, theme::logo_size},
                 {WidgetKind::text, "VANTORIX", theme::strong_text, theme::name_size}, gap(24)},
      .card = std::move(card.widgets),
      .footer = {gap(18),
                 {WidgetKind::text, "SIGNED RELEASES  \u2022  VERIFIED FILES  \u2022  ATOMIC INSTALLS", theme::tagline,
                  theme::tagline_size},
                 gap(8),
                 small_button("Exit", user_action::Exit{})},
      .card_action = std::move(card.action),
  };
}

// Only Exit is accepted from the footer; any other footer action is ignored. With no click at all,
// Restarting still yields Exit, while the other cards yield None.
UserAction frame_action(const LauncherFrame& frame, const UserAction& card_click, const UserAction& footer_click) {
  if (std::holds_alternative<user_action::Exit>(footer_click)) return footer_click;
  if (!std::holds_alternative<user_action::None>(card_click)) return card_click;
  return frame.card_action;
}

std::string mebibytes_text(std::uint64_t bytes) {
  // Whole and remainder apart, so that no product can overflow.
  std::uint64_t whole = bytes / mebibyte;
  // Adding half a unit rounds to the nearest tenth. The remainder is below 1048576, so ten times
  // it fits easily.
  std::uint64_t tenths = ((bytes % mebibyte) * 10 + mebibyte / 2) / mebibyte;
  // Rounding can reach a full unit: 1048575 bytes give 10 tenths, which must carry to "1.0"
  // instead of printing "0.10".
  if (tenths == 10) {
    ++whole;
    tenths = 0;
  }
  return std::to_string(whole) + "." + std::to_string(tenths);
}

std::string download_size_text(const update_check::UpdateCheck& check) {
  // Without chunks the whole package is fetched, so its size is the download.
  if (!check.chunked.has_value()) return mebibytes_text(check.artifact.size) + " MiB";
  const update_check::ChunkTransfer& transfer = check.chunked->transfer;
  std::string text = mebibytes_text(transfer.bytes_to_fetch) + " MiB";
  if (transfer.bytes_reused > 0) text += " (" + mebibytes_text(transfer.bytes_reused) + " MiB reused from the installed game)";
  return text;
}

}  // namespace vantorix::frontends
