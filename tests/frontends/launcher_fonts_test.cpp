#include "frontends/window/launcher_fonts.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <memory>
#include <string>
#include <vector>

#include "frontends/window/embedded_assets.hpp"

#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#include <imstb_truetype.h>

namespace vantorix::frontends {
namespace {

// A toolkit context of its own for each test; no window or renderer is needed to build an
// atlas.
class LauncherFontAtlasTest : public ::testing::Test {
 protected:
  LauncherFontAtlasTest() : context_(ImGui::CreateContext()) {}
  ~LauncherFontAtlasTest() override { ImGui::DestroyContext(context_); }

  // The frame of a screen that names `release`.
  static LauncherFrame naming(const std::string& release) { return launcher_frame(Complete{std::nullopt, release, "/games"}); }

  static std::string utf8(unsigned int character) {
    if (character < 0x80) return std::string(1, static_cast<char>(character));
    if (character < 0x800) {
      return {static_cast<char>(0xC0 | (character >> 6)), static_cast<char>(0x80 | (character & 0x3F))};
    }
    return {static_cast<char>(0xE0 | (character >> 12)), static_cast<char>(0x80 | ((character >> 6) & 0x3F)),
            static_cast<char>(0x80 | (character & 0x3F))};
  }

  static std::vector<ImFont*> text_fonts(const LauncherFonts& fonts) {
    return {fonts.heading, fonts.body, fonts.tagline, fonts.small};
  }

 private:
  ImGuiContext* context_;
};

// The first and last character of each block that the fonts have (see below), and one inside
// it: what the atlas must then hold at every text size.
TEST_F(LauncherFontAtlasTest, EveryScriptOfTheBlocksGetsItsOwnGlyphWhenShown) {
  struct Block {
    const char* name;
    ImWchar first;
    ImWchar inside;
    ImWchar last;
  };
  const std::vector<Block> blocks = {
      {"Basic Latin", 0x0020, 0x0041, 0x007E},         {"Latin-1 Supplement", 0x00A0, 0x00E9, 0x00FF},
      {"Latin Extended-A", 0x0100, 0x0151, 0x017F},    {"Latin Extended-B", 0x0180, 0x01F5, 0x024F},
      {"Greek", 0x0386, 0x03A9, 0x03CE},               {"Cyrillic", 0x0400, 0x0416, 0x04FF},
      {"General Punctuation", 0x2010, 0x2013, 0x2026}, {"Hiragana", 0x3041, 0x3072, 0x3094},
      {"Katakana", 0x30A1, 0x30AB, 0x30FE},            {"CJK Unified Ideographs", 0x4E00, 0x6625, 0x9FC3},
      {"Hangul Syllables", 0xAC00, 0xD55C, 0xD7A3},
  };
  std::string release = "2027.01 ";
  for (const Block& block : blocks) release += utf8(block.first) + utf8(block.inside) + utf8(block.last) + " ";

  LauncherFontAtlas atlas(1);
  ASSERT_TRUE(atlas.lacks_glyphs_for(naming(release)));
  atlas.rebuild();
  EXPECT_FALSE(atlas.lacks_glyphs_for(naming(release))) << "a second look needs nothing new";
  for (const Block& block : blocks) {
    for (const ImWchar character : {block.first, block.inside, block.last}) {
      for (ImFont* font : text_fonts(atlas.fonts())) {
        EXPECT_NE(font->FindGlyphNoFallback(character), nullptr)
            << block.name << " U+" << std::hex << character << " at size " << font->FontSize;
      }
    }
  }
}

TEST_F(LauncherFontAtlasTest, TheAtlasHoldsWhatTheScreenShowsAndNoMore) {
  LauncherFontAtlas atlas(1);
  EXPECT_FALSE(atlas.lacks_glyphs_for(naming("2026.12 \u00ABN\u00E9bula\u00BB"))) << "Latin-1 is always there";
  const ImWchar spring = 0x6625;  // 春
  const ImWchar summer = 0x590F;  // 夏
  ASSERT_TRUE(atlas.lacks_glyphs_for(naming("2027.01 \u6625")));
  atlas.rebuild();
  EXPECT_NE(atlas.fonts().body->FindGlyphNoFallback(spring), nullptr);
  const int height_with_one = ImGui::GetIO().Fonts->TexHeight;

  // The next screen's name has other ideographs: the earlier one leaves the atlas.
  ASSERT_TRUE(atlas.lacks_glyphs_for(naming("2027.02 \u590F")));
  atlas.rebuild();
  EXPECT_NE(atlas.fonts().body->FindGlyphNoFallback(summer), nullptr);
  EXPECT_EQ(atlas.fonts().body->FindGlyphNoFallback(spring), nullptr);
  EXPECT_EQ(ImGui::GetIO().Fonts->TexHeight, height_with_one);

  // A character that no embedded font has is asked for once, not in every frame.
  const LauncherFrame unknown = naming("2027.03 \uE000");
  ASSERT_TRUE(atlas.lacks_glyphs_for(unknown));
  atlas.rebuild();
  EXPECT_FALSE(atlas.lacks_glyphs_for(unknown));
}

// The atlas reads both fonts where the executable carries them, at every size and after a
// rebuild: a copy of the fallback font for each size would cost megabytes each.
TEST_F(LauncherFontAtlasTest, FontsAreReadInPlaceNotCopied) {
  LauncherFontAtlas atlas(2);
  ASSERT_TRUE(atlas.lacks_glyphs_for(naming("2027.01 \u6625 \uD55C")));
  atlas.rebuild();
  const ImVector<ImFontConfig>& sources = ImGui::GetIO().Fonts->ConfigData;
  ASSERT_EQ(sources.Size, 9) << "the logo font, and four text sizes of two fonts";
  for (const ImFontConfig& source : sources) {
    const void* data = source.FontData;
    EXPECT_TRUE(data == embedded::launcher_font().data() || data == embedded::launcher_fallback_font().data())
        << "a copy for " << source.SizePixels << " px";
    EXPECT_FALSE(source.FontDataOwnedByAtlas) << "the atlas must never free the executable's bytes";
  }
}

// Every assigned character of the blocks is in one of the two fonts, but for a few that
// both lack: invisible direction controls, the rarest kana, and the ideographs added to
// Unicode after the fallback font was made. This list is what the window cannot draw.
TEST(EmbeddedFonts, CoverTheBlocksButForTheKnownGaps) {
  struct Range {
    unsigned int first;
    unsigned int last;
  };
  const std::vector<Range> blocks = {{0x0020, 0x007E}, {0x00A0, 0x00FF}, {0x0100, 0x017F}, {0x0180, 0x024F},
                                     {0x0370, 0x03FF}, {0x0400, 0x04FF}, {0x2000, 0x206F}, {0x3040, 0x309F},
                                     {0x30A0, 0x30FF}, {0x4E00, 0x9FFF}, {0xAC00, 0xD7A3}};
  // Code points no character is assigned to.
  const std::vector<Range> unassigned = {{0x0378, 0x0379}, {0x0380, 0x0383}, {0x038B, 0x038B}, {0x038D, 0x038D},
                                         {0x03A2, 0x03A2}, {0x2065, 0x2065}, {0x3040, 0x3040}, {0x3097, 0x3098}};
  const std::vector<Range> lacking = {{0x2066, 0x2069}, {0x3095, 0x3096}, {0x309F, 0x309F}, {0x30A0, 0x30A0},
                                      {0x30F7, 0x30FA}, {0x30FF, 0x30FF}, {0x9FC4, 0x9FFF}};
  const auto in = [](const std::vector<Range>& ranges, unsigned int character) {
    for (const Range& range : ranges) {
      if (character >= range.first && character <= range.last) return true;
    }
    return false;
  };
  const std::span<const unsigned char> main_bytes = embedded::launcher_font();
  const std::span<const unsigned char> fallback_bytes = embedded::launcher_fallback_font();
  stbtt_fontinfo main_font;
  stbtt_fontinfo fallback_font;
  ASSERT_EQ(stbtt_InitFont(&main_font, main_bytes.data(), 0), 1);
  ASSERT_EQ(stbtt_InitFont(&fallback_font, fallback_bytes.data(),
                           stbtt_GetFontOffsetForIndex(fallback_bytes.data(), 0)),
            1);
  std::vector<unsigned int> missing;
  std::vector<unsigned int> unexpectedly_present;
  for (const Range& block : blocks) {
    for (unsigned int character = block.first; character <= block.last; ++character) {
      if (in(unassigned, character)) continue;
      const bool present = stbtt_FindGlyphIndex(&main_font, static_cast<int>(character)) != 0 ||
                           stbtt_FindGlyphIndex(&fallback_font, static_cast<int>(character)) != 0;
      if (!present && !in(lacking, character)) missing.push_back(character);
      if (present && in(lacking, character)) unexpectedly_present.push_back(character);
    }
  }
  EXPECT_EQ(missing, std::vector<unsigned int>{});
  EXPECT_EQ(unexpectedly_present, std::vector<unsigned int>{}) << "the list of gaps is out of date";
}

TEST(EmbeddedFonts, BothFontsAreCarriedWhole) {
  // A TrueType collection starts with its tag, a font with its version.
  const std::span<const unsigned char> fallback = embedded::launcher_fallback_font();
  ASSERT_GT(fallback.size(), 4'000'000u);
  EXPECT_EQ(std::string(fallback.begin(), fallback.begin() + 4), "ttcf");
  const std::span<const unsigned char> main = embedded::launcher_font();
  ASSERT_GT(main.size(), 4u);
  EXPECT_EQ(std::string(main.begin(), main.begin() + 4), std::string("\0\1\0\0", 4));
}

}  // namespace
}  // namespace vantorix::frontends
