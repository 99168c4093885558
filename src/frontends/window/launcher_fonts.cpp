#include "frontends/window/launcher_fonts.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <span>

#include "frontends/window/embedded_assets.hpp"

namespace vantorix::frontends {
namespace {

// What every screen shows: printable ASCII, the bullet, the ellipsis, the tick, and the
// replacement character that stands in for undisplayable bytes of a path.
constexpr std::string_view always_shown = "\u2022\u2026\u2713\uFFFD";
// The logo size shows the logo text alone.
constexpr ImWchar logo_glyphs[] = {0x0020, 0x007E, 0};

ImFontConfig embedded_font_config() {
  ImFontConfig config;
  // Text is placed on whole pixels, so glyphs need no sub-pixel copies: a smaller atlas
  // that is built faster.
  config.OversampleH = 1;
  config.PixelSnapH = true;
  return config;
}

// The atlas reads the font where the executable carries it. Handed bytes it does not own, the
// toolkit copies them, once for every size: some 24 MiB of copies of the fallback font. So
// it is handed them as its own, and then told it does not own them, so that it never frees
// them.
ImFont* add_font(std::span<const unsigned char> bytes, float size, const ImWchar* glyphs, bool merge) {
  ImFontConfig config = embedded_font_config();
  config.MergeMode = merge;
  config.FontDataOwnedByAtlas = true;
  ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
  ImFont* font = atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(bytes.data()), static_cast<int>(bytes.size()),
                                            size, &config, glyphs);
  atlas.ConfigData.back().FontDataOwnedByAtlas = false;
  return font;
}

// DejaVu Sans for what it covers, the fallback font for the rest.
ImFont* add_text_font(float size, const ImWchar* glyphs) {
  ImFont* font = add_font(embedded::launcher_font(), size, glyphs, false);
  add_font(embedded::launcher_fallback_font(), size, glyphs, true);
  return font;
}

// Calls `use` for each character of the UTF-8 text that the toolkit can show.
template <class Use>
void for_each_character(std::string_view text, Use use) {
  const char* next = text.data();
  const char* const end = text.data() + text.size();
  while (next < end) {
    unsigned int character = 0;
    next += ImTextCharFromUtf8(&character, next, end);
    if (character > 0 && character < 0x10000) use(character);
  }
}

std::vector<std::string_view> texts_of(const LauncherFrame& frame) {
  std::vector<std::string_view> texts;
  for (const std::vector<Widget>* column : {&frame.header, &frame.card, &frame.footer}) {
    for (const Widget& widget : *column) texts.push_back(widget.text);
  }
  return texts;
}

}  // namespace

ImFont* LauncherFonts::for_size(float size) const {
  if (size >= theme::logo_size) return logo;
  if (size >= theme::heading_size) return heading;
  if (size >= theme::body_size) return body;
  if (size >= theme::tagline_size) return tagline;
  return small;
}

LauncherFontAtlas::LauncherFontAtlas(float scale) : scale_(scale) { build({}); }

bool LauncherFontAtlas::lacks_glyphs_for(const LauncherFrame& frame) {
  const std::vector<std::string_view> texts = texts_of(frame);
  bool lacking = false;
  for (const std::string_view text : texts) {
    for_each_character(text, [&](unsigned int character) { lacking = lacking || !requested_.test(character); });
  }
  if (lacking) pending_texts_.assign(texts.begin(), texts.end());
  return lacking;
}

void LauncherFontAtlas::rebuild() {
  ImGui::GetIO().Fonts->Clear();
  const std::vector<std::string> texts = std::move(pending_texts_);
  build({texts.begin(), texts.end()});
}

void LauncherFontAtlas::build(const std::vector<std::string_view>& texts) {
  ImFontGlyphRangesBuilder builder;
  builder.AddRanges(ImGui::GetIO().Fonts->GetGlyphRangesDefault());
  builder.AddText(always_shown.data(), always_shown.data() + always_shown.size());
  for (const std::string_view text : texts) builder.AddText(text.data(), text.data() + text.size());
  ImVector<ImWchar> ranges;
  builder.BuildRanges(&ranges);
  ranges_.assign(ranges.begin(), ranges.end());
  requested_.reset();
  for (std::size_t pair = 0; pair + 1 < ranges_.size(); pair += 2) {
    for (unsigned int character = ranges_[pair]; character <= ranges_[pair + 1]; ++character) {
      requested_.set(character);
    }
  }
  const auto text_font = [&](float size) { return add_text_font(size * scale_, ranges_.data()); };
  fonts_ = {scale_,
            add_font(embedded::launcher_font(), theme::logo_size * scale_, logo_glyphs, false),
            text_font(theme::heading_size),
            text_font(theme::body_size),
            text_font(theme::tagline_size),
            text_font(theme::small_size)};
  ImGui::GetIO().Fonts->Build();
}

}  // namespace vantorix::frontends
