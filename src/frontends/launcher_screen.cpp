#include "frontends/launcher_screen.hpp"

#include <algorithm>

#include "support/semver.hpp"
#include "support/text.hpp"
#include "support/updater_version.hpp"
#include "system_support/display_path.hpp"

namespace vantorix::frontends {
namespace {

constexpr std::uint64_t mebibyte = 1'048'576;

Widget gap(float height) { return {WidgetKind::gap, "", {}, height}; }
Widget spinner() { return {WidgetKind::spinner, "", theme::strong_text, theme::interactive_height}; }
Widget heading(std::string text) { return {WidgetKind::heading, std::move(text), theme::text, theme::heading_size}; }
Widget label(std::string text) { return {WidgetKind::label, std::move(text), theme::text, theme::body_size}; }
Widget small_label(std::string text) {
  return {WidgetKind::small_label, std::move(text), theme::text, theme::small_size};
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
std::vector<Widget> busy_card(std::string title, std::vector<Widget> details) {
  std::vector<Widget> card = {spinner(), gap(8), heading(std::move(title))};
  card.insert(card.end(), details.begin(), details.end());
  return card;
}

// A verdict: status line, heading, explanation and the one button that fits.
std::vector<Widget> verdict_card(Widget status, std::string title, std::vector<std::string> lines, Widget button) {
  std::vector<Widget> card = {std::move(status), gap(8), heading(std::move(title))};
  for (std::string& line : lines) card.push_back(label(std::move(line)));
  card.push_back(gap(22));
  card.push_back(std::move(button));
  return card;
}

std::string installed_text(const update_check::UpdateCheck& check) {
  if (check.installed_release.has_value()) return *check.installed_release;
  return check.executable_present ? "unverified installation" : "not installed";
}

std::vector<Widget> verdict_card(const update_check::UpdateCheck& check) {
  const std::string& release = check.manifest.release;
  if (check.updater_update.has_value()) {
    return verdict_card(status_line("UPDATER UPDATE REQUIRED", theme::attention),
                        "Updater " + to_string(check.updater_update->version) + " is ready",
                        {"Running updater " + std::string(updater_version) +
                             ". The signed replacement will be staged and activated with rollback protection.",
                         "Download: " + mebibytes_text(check.updater_update->artifact.size) + " MiB"},
                        primary_button("UPDATE THE UPDATER", user_action::UpdateUpdater{}));
  }
  if (check.up_to_date) {
    return verdict_card(status_line("\u2713 GAME IS UP TO DATE", theme::success), "Release " + release,
                        {"The installed files match the signed release."},
                        primary_button("PLAY VANTORIX",
                                       user_action::Play{{check.locations.install_dir, check.artifact.payload}}));
  }
  std::vector<std::string> lines = {"Installed: " + installed_text(check)};
  if (check.package_current) {
    lines.push_back("Installed game files already match this signed release.");
    lines.push_back("No game download is required.");
  } else {
    lines.push_back("Download: " + download_size_text(check));
  }
  return verdict_card(status_line("UPDATE REQUIRED", theme::attention), "Release " + release + " is ready",
                      std::move(lines), primary_button("INSTALL UPDATE", user_action::InstallUpdate{}));
}

std::vector<Widget> failed_card(const Failed& failed) {
  std::vector<Widget> card = {status_line("UPDATE CHECK FAILED", theme::failure), gap(8), label(failed.message),
                              gap(18), primary_button("RETRY", user_action::Retry{})};
  if (failed.fallback.has_value()) {
    card.push_back(gap(8));
    card.push_back(secondary_button("PLAY VERIFIED INSTALLED COPY", user_action::Play{*failed.fallback}));
  }
  return card;
}

struct CardContent {
  std::vector<Widget> widgets;
  UserAction action = user_action::None{};
};

CardContent card_for(const LauncherState& state) {
  struct Visitor {
    CardContent operator()(const Checking&) const {
      return {busy_card("Checking for updates\u2026",
                        {label("Verifying the signed release manifest and your installed game.")})};
    }
    CardContent operator()(const Verdict& verdict) const { return {verdict_card(*verdict.check)}; }
    CardContent operator()(const Installing& installing) const {
      return {busy_card("Installing release " + installing.release + "\u2026",
                        {label("Downloading, verifying, and replacing the game safely."),
                         small_label("Install location: " + display_path(installing.install_dir))})};
    }
    CardContent operator()(const UpdatingUpdater& updating) const {
      return {busy_card("Installing updater " + updating.version + "\u2026",
                        {label("Downloading, verifying, and staging the signed launcher replacement."),
                         small_label("Game location: " + display_path(updating.install_dir))})};
    }
    CardContent operator()(const Restarting&) const {
      return {busy_card("Restarting the verified updater\u2026", {}), user_action::Exit{}};
    }
    CardContent operator()(const Complete& complete) const {
      return {verdict_card(status_line("\u2713 UPDATE COMPLETE", theme::success),
                           "Release " + complete.release + " is installed",
                           {"Every installed file passed verification."},
                           primary_button("PLAY VANTORIX",
                                          user_action::Play{{complete.install_dir, complete.electron_tree}}))};
    }
    CardContent operator()(const Failed& failed) const { return {failed_card(failed)}; }
  };
  return std::visit(Visitor{}, state);
}

}  // namespace

bool LauncherFrame::animated() const {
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
                 {WidgetKind::small_button, "Exit", theme::text, theme::button_text_size, user_action::Exit{}}},
      .card_action = std::move(card.action),
  };
}

UserAction frame_action(const LauncherFrame& frame, const UserAction& card_click, const UserAction& footer_click) {
  if (std::holds_alternative<user_action::Exit>(footer_click)) return footer_click;
  if (!std::holds_alternative<user_action::None>(card_click)) return card_click;
  return frame.card_action;
}

std::string mebibytes_text(std::uint64_t bytes) {
  // Whole and remainder apart, so that no product can overflow.
  std::uint64_t whole = bytes / mebibyte;
  std::uint64_t tenths = ((bytes % mebibyte) * 10 + mebibyte / 2) / mebibyte;
  if (tenths == 10) {
    ++whole;
    tenths = 0;
  }
  return std::to_string(whole) + "." + std::to_string(tenths);
}

std::string download_size_text(const update_check::UpdateCheck& check) {
  if (!check.chunked.has_value()) return mebibytes_text(check.artifact.size) + " MiB";
  const update_check::ChunkTransfer& transfer = check.chunked->transfer;
  std::string text = mebibytes_text(transfer.bytes_to_fetch) + " MiB";
  if (transfer.bytes_reused > 0) text += " (" + mebibytes_text(transfer.bytes_reused) + " MiB reused from the installed game)";
  return text;
}

}  // namespace vantorix::frontends
