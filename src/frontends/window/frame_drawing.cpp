/*
 * Lays out and paints one launcher frame with ImGui and reports what was clicked. The theme has to
 * be applied before drawing, because the message area's text width depends on the scaled scroll
 * bar size. One Column runs down the panel for header, card and footer; the card is measured
 * first, so that its background can be painted beneath a second Column that draws its widgets. A
 * DrawPass shared by the drawing columns numbers the buttons and notes whether another frame is
 * needed. Widget and theme sizes are logical and get multiplied by the fonts' scale, while
 * positions are screen pixels.
 */
#include "frontends/window/frame_drawing.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <string_view>
#include <vector>

#include "frontends/window/text_layout.hpp"

namespace vantorix::frontends {
namespace {

ImU32 colour(Rgb rgb) { return IM_COL32(rgb.r, rgb.g, rgb.b, 255); }
ImVec4 colour_vector(Rgb rgb) { return ImGui::ColorConvertU32ToFloat4(colour(rgb)); }

bool is_text(WidgetKind kind) {
  return kind == WidgetKind::text || kind == WidgetKind::heading || kind == WidgetKind::label ||
         kind == WidgetKind::small_label || kind == WidgetKind::status_line;
}
// A button's text as drawn: cut to `width` when the widget limits its lines.
std::string button_label(const Widget& widget, const ImFont& font, float width) {
  // A limit of 0 means the text is drawn uncut. With any other limit only the first fitted line is
  // used, since a button shows a single line.
  if (widget.max_lines == 0) return widget.text;
  const std::vector<std::string> lines = fitted_lines(font, widget.text, width, widget.max_lines);
  return lines.empty() ? std::string() : lines.front();
}

bool is_button(WidgetKind kind) {
  return kind == WidgetKind::primary_button || kind == WidgetKind::secondary_button ||
         kind == WidgetKind::small_button;
}

// `screen` pixels rounded by `to_whole` in logical pixels, then to whole screen pixels: at a
// scale of 2 every position is exactly twice the one at 1, not off by the rounding of each.
enum class Rounding { nearest, down };
// At a scale of 2, 25 screen pixels are 12.5 logical ones: nearest gives 13 and so 26, down gives
// 12 and so 24. The outer round matters at fractional scales, where 7 logical pixels at 1.5 are
// 10.5 and become 11.
float whole_logical_pixels(float screen, float scale, Rounding rounding) {
  const float logical = screen / scale;
  return std::round((rounding == Rounding::down ? std::floor(logical) : std::round(logical)) * scale);
}

// In pixels of the screen, at the window's scale.
ImVec2 button_size(const Widget& widget, const ImFont& font, float scale) {
  switch (widget.kind) {
    case WidgetKind::primary_button:
      return {theme::primary_button_width * scale, theme::primary_button_height * scale};
    case WidgetKind::secondary_button:
      return {theme::secondary_button_width * scale, theme::secondary_button_height * scale};
    default: {
      // Small: the text and its horizontal padding, no vertical padding or minimum height.
      const ImVec2 text = font.CalcTextSizeA(widget.size * scale, FLT_MAX, 0, widget.text.c_str());
      // Rounding the text width up leaves draw_button enough room for the whole label once it
      // takes the padding off again: a text 41.3 wide at scale 1 gives 42 + 8 = 50, and 50 - 8 =
      // 42 still holds it.
      return {std::ceil(text.x) + 2 * theme::button_padding_x * scale, widget.size * scale};
    }
  }
}

// What the columns of one frame share: the count of buttons drawn, card first, so that the
// one with the keyboard focus shows its ring, and whether a widget needs another frame.
struct DrawPass {
  std::optional<std::size_t> focused;
  std::size_t next_button = 0;
  bool settling = false;
  // Has to be called exactly once for each button drawn, as the call itself advances the count.
  // With focused at 1 the first button compares 0 and the second 1, which gets the ring; an empty
  // focused matches no button.
  bool take_focus() { return focused == next_button++; }
};

// A column of centred widgets, filled top to bottom. Positions and widths are in pixels of
// the screen; the widgets' sizes are logical and grow with the window's scale.
class Column {
 public:
  // Without a pass the column neither counts buttons nor asks for another frame, which suits one
  // that only measures. The fonts are held by reference and must outlive the column.
  Column(const LauncherFonts& fonts, float left, float top, float width, DrawPass* pass = nullptr)
      : fonts_(fonts), scale_(fonts.scale), left_(left), y_(top), width_(width), pass_(pass) {}

  float height_of(const Widget& widget) const {
    // For these two kinds size is the height itself, not a text size, so no font is looked up.
    if (widget.kind == WidgetKind::spinner || widget.kind == WidgetKind::progress_bar) return px(widget.size);
    const ImFont& font = *fonts_.for_size(widget.size);
    if (is_button(widget.kind)) return button_size(widget, font, scale_).y;
    const float lines = static_cast<float>(fitted_lines(font, widget.text, text_width(widget), widget.max_lines).size());
    // Four lines of size 12.5 at scale 1 take 50 pixels, plus padding of 4 above and below: 58.
    if (widget.kind == WidgetKind::message_area) return lines * px(widget.size) + 2 * px(theme::message_padding);
    return lines * px(widget.size);
  }

  // The height the widgets take in a column of this width.
  float measure(const std::vector<Widget>& widgets) const {
    // The probe starts at 0, so its final y_ is the height. It goes through the same advance as
    // draw, which keeps measured and drawn layouts in step. A gap after the last widget is still
    // pending at the end and adds nothing.
    Column probe(fonts_, 0, 0, width_);
    for (const Widget& widget : widgets) probe.advance(widget);
    return probe.y_;
  }

  // Draws the widgets and returns the action of the one that was clicked; the rest of
  // the column is not drawn after a click.
  UserAction draw(const std::vector<Widget>& widgets, const char* id) {
    // The column's name and the widget's index both go into the ImGui ID, so two buttons with the
    // same text stay distinct.
    ImGui::PushID(id);
    UserAction clicked = user_action::None{};
    for (std::size_t index = 0; index < widgets.size(); ++index) {
      const Widget& widget = widgets[index];
      // Runs for gaps too, before they are skipped, because this is where their height is
      // collected.
      const float top = advance(widget);
      if (widget.kind == WidgetKind::gap) continue;
      ImGui::PushID(static_cast<int>(index));
      if (is_text(widget.kind)) draw_text(widget, top);
      if (widget.kind == WidgetKind::message_area) draw_message_area(widget, top);
      if (widget.kind == WidgetKind::spinner) draw_spinner(widget, top);
      if (widget.kind == WidgetKind::progress_bar) draw_progress_bar(widget, top);
      const bool pressed = is_button(widget.kind) && draw_button(widget, top);
      ImGui::PopID();
      // Leaves the loop only after the widget's PopID, so that the ID stack stays balanced.
      // Buttons further down the column are then not counted in this frame.
      if (pressed) {
        clicked = widget.action;
        break;
      }
    }
    ImGui::PopID();
    return clicked;
  }

  // Makes room for a block of `height`, spaced like a widget, and returns its top.
  float place(float height) {
    // Successive gaps add up and are spent on the next block, on top of the normal spacing: from y
    // 20 at scale 1, gaps of 4 and 6 put the next block at 20 + 3 + 10 = 33. The first block gets
    // no spacing, but a gap before it counts.
    y_ += (first_ ? 0 : px(theme::item_spacing_y)) + pending_gap_;
    first_ = false;
    pending_gap_ = 0;
    // Whole pixels, so that edges and text stay sharp after half-pixel text sizes.
    const float top = whole_logical_pixels(y_, scale_, Rounding::nearest);
    // Continues from the rounded top, so rounding does not build up: a block of 12.5 at 0 ends at
    // 12.5, and the next starts at 15.5 rounded to 16.
    y_ = top + height;
    return top;
  }

 private:
  float advance(const Widget& widget) {
    if (widget.kind == WidgetKind::gap) {
      pending_gap_ += px(widget.size);
      return y_;
    }
    return place(height_of(widget));
  }

  float centred_left(float width) const {
    // A block 301 wide in a column of 600 at scale 1 would start at 149.5 and is moved to 149.
    return whole_logical_pixels(left_ + (width_ - width) / 2, scale_, Rounding::down);
  }

  void draw_text(const Widget& widget, float top) const {
    const ImFont& font = *fonts_.for_size(widget.size);
    ImDrawList& draw_list = *ImGui::GetWindowDrawList();
    float y = top;
    // Wraps at the same width and line limit as height_of, so the lines drawn fill exactly the
    // height reserved for them.
    for (const std::string& line : fitted_lines(font, widget.text, width_, widget.max_lines)) {
      const float width = font.CalcTextSizeA(px(widget.size), FLT_MAX, 0, line.data(), line.data() + line.size()).x;
      draw_list.AddText(&font, px(widget.size), {centred_left(width), y}, colour(widget.colour), line.data(),
                        line.data() + line.size());
      y += px(widget.size);
    }
  }

  // The area's text leaves room for its padding and scroll bar.
  float text_width(const Widget& widget) const {
    if (widget.kind != WidgetKind::message_area) return width_;
    // The scroll bar size comes from the style, which is already scaled, so it must not go through
    // px again.
    return width_ - 2 * px(theme::message_padding) - ImGui::GetStyle().ScrollbarSize;
  }

  // A read-only text field over the whole text, which scrolls it; opened at its end, so that
  // the innermost cause is what shows first.
  void draw_message_area(const Widget& widget, float top) const {
    const ImFont& font = *fonts_.for_size(widget.size);
    std::string wrapped;
    // Wraps here because the field does not break long lines itself. The limit of 0 keeps the
    // whole text, while height_of reserves only the widget's max_lines, and the rest is reached by
    // scrolling.
    for (const std::string& line : fitted_lines(font, widget.text, text_width(widget), 0)) {
      wrapped += (wrapped.empty() ? "" : "\n") + line;
    }
    // The field's scroll limit is known from its second frame on: until then it is asked to
    // scroll past the end, which it takes as the end.
    ImGuiStorage& storage = *ImGui::GetStateStorage();
    // The counter is keyed by the text, so a different message starts from 0 and is scrolled to
    // its end again.
    const ImGuiID frames_shown = ImGui::GetID(widget.text.c_str());
    // Forces the scroll in the first three frames a text is shown; from the fourth on the user's
    // own scrolling stands. Each forced frame sets settling, as without further frames the end
    // might not be reached.
    if (const int frames = storage.GetInt(frames_shown); frames < 3) {
      storage.SetInt(frames_shown, frames + 1);
      // Applies to the next window begun, which is the field's own child window, so no other
      // window may be begun in between. The negative x leaves horizontal scrolling alone.
      ImGui::SetNextWindowScroll({-1, 1e9f});
      if (pass_ != nullptr) pass_->settling = true;
    }
    ImGui::SetCursorScreenPos({left_, top});
    ImGui::PushStyleColor(ImGuiCol_FrameBg, colour_vector(theme::message_fill));
    ImGui::PushStyleColor(ImGuiCol_Text, colour_vector(widget.colour));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, {px(theme::message_padding), px(theme::message_padding)});
    ImGui::PushFont(const_cast<ImFont*>(&font));
    // The size includes the terminating null. The buffer is a local rebuilt in every frame, which
    // works because the field is read-only and has no edits to keep.
    ImGui::InputTextMultiline("##message", wrapped.data(), wrapped.size() + 1, {width_, height_of(widget)},
                              ImGuiInputTextFlags_ReadOnly | ImGuiInputTextFlags_NoHorizontalScroll);
    ImGui::PopFont();
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(2);
  }

  void draw_progress_bar(const Widget& widget, float top) const {
    ImDrawList& draw_list = *ImGui::GetWindowDrawList();
    const float bottom = top + px(widget.size);
    draw_list.AddRectFilled({left_, top}, {left_ + width_, bottom}, colour(theme::progress_track));
    // Clamping keeps the fill inside the track for fractions outside 0 to 1. A width of 480 at
    // 0.505 gives 242.4, drawn as 242.
    const float filled = std::round(width_ * std::clamp(widget.fraction, 0.0f, 1.0f));
    if (filled > 0) draw_list.AddRectFilled({left_, top}, {left_ + filled, bottom}, colour(widget.colour));
  }

  void draw_spinner(const Widget& widget, float top) const {
    // The 2 pixels taken off leave room for the stroke: a size of 32 gives a radius of 14, and
    // half of the 2.5 stroke reaches 15.25, within the 16 available.
    const float radius = px(widget.size / 2 - 2);
    const ImVec2 centre{left_ + width_ / 2, top + px(widget.size / 2)};
    const float time = static_cast<float>(ImGui::GetTime());
    const float start = time * 2 * std::numbers::pi_v<float>;
    // The arc starts one full turn further every second, while its length swings between 0.375 pi
    // and 1.5 pi, so it never closes into a circle or vanishes.
    const float sweep = (0.25f + 0.75f * std::abs(std::sin(time))) * 1.5f * std::numbers::pi_v<float>;
    ImDrawList& draw_list = *ImGui::GetWindowDrawList();
    // The fixed 24 segments keep the vertex count constant while the arc's length changes. A
    // varying count would make FrameDamage::compare report the whole window as damaged.
    draw_list.PathArcTo(centre, radius, start, start + sweep, 24);
    draw_list.PathStroke(colour(widget.colour), 0, px(2.5f));
  }

  bool draw_button(const Widget& widget, float top) const {
    const ImFont& font = *fonts_.for_size(widget.size);
    const ImVec2 size = button_size(widget, font, scale_);
    const ImVec2 min{centred_left(size.x), top};
    ImGui::SetCursorScreenPos(min);
    // The clickable area is the size without growth, so the layout and the hit area do not shift
    // under the pointer. The two queries below refer to the last item and must follow it directly.
    const bool pressed = ImGui::InvisibleButton(widget.text.c_str(), size);
    const bool held = ImGui::IsItemActive();
    const bool hovered = ImGui::IsItemHovered();
    const bool primary = widget.kind == WidgetKind::primary_button;

    Rgb fill = held ? theme::button_pressed : hovered ? theme::button_hovered : theme::button_idle;
    // A primary button keeps its fill in every state; growth and border alone show that it is
    // hovered or held.
    if (primary) fill = theme::primary_fill;
    const float growth = held || hovered ? px(theme::button_growth) : 0;
    const float rounding = px(hovered && !held ? theme::button_hovered_rounding : theme::button_rounding);
    const ImVec2 outer_min{min.x - growth, min.y - growth};
    const ImVec2 outer_max{min.x + size.x + growth, min.y + size.y + growth};
    ImDrawList& draw_list = *ImGui::GetWindowDrawList();
    draw_list.AddRectFilled(outer_min, outer_max, colour(fill), rounding);
    if (held || hovered) {
      draw_list.AddRect(outer_min, outer_max,
                        colour(held ? theme::button_pressed_border : theme::button_hovered_border), rounding, 0,
                        px(1));
    }
    if (pass_ != nullptr && pass_->take_focus()) {
      // The outline is stroked along its middle, so half the ring's width is added to the gap: 2 +
      // 1 = 3 pixels from an idle button at scale 1, and 4 from a hovered one.
      const float offset = growth + px(theme::focus_ring_gap + theme::focus_ring_width / 2);
      draw_list.AddRect({min.x - offset, min.y - offset}, {min.x + size.x + offset, min.y + size.y + offset},
                        colour(theme::focus_ring), px(theme::button_rounding), 0, px(theme::focus_ring_width));
    }
    const std::string label = button_label(widget, font, size.x - 2 * px(theme::button_padding_x));
    const ImVec2 text = font.CalcTextSizeA(px(widget.size), FLT_MAX, 0, label.c_str());
    draw_list.AddText(&font, px(widget.size),
                      {std::floor(min.x + (size.x - text.x) / 2), std::floor(min.y + (size.y - text.y) / 2)},
                      colour(widget.colour), label.c_str());
    return pressed;
  }

  float px(float logical) const { return logical * scale_; }

  const LauncherFonts& fonts_;
  float scale_;
  float left_;
  float y_;
  float width_;
  DrawPass* pass_;
  bool first_ = true;
  // Height of the gaps seen since the last block, in screen pixels, waiting for the next block.
  float pending_gap_ = 0;
};

// Paints the card as one block of the panel column, which moves on past it, so that the footer
// follows below.
void draw_card(Column& panel, const LauncherFrame& frame, const LauncherFonts& fonts, DrawPass& pass,
               UserAction& clicked, float panel_left, float panel_width) {
  const float scale = fonts.scale;
  const float margin = theme::card_margin * scale;
  const float column_width = theme::card_column_width * scale;
  const float card_width = column_width + 2 * margin;
  // At scale 1 the card is 480 + 48 = 528 wide; in a panel of 604 starting at 8 it begins at 8 +
  // 38 = 46.
  const float card_left = whole_logical_pixels(panel_left + (panel_width - card_width) / 2, scale, Rounding::down);
  Column content(fonts, card_left + margin, 0, column_width);
  const float card_height = content.measure(frame.card) + 2 * margin;
  const float card_top = panel.place(card_height);

  ImDrawList& draw_list = *ImGui::GetWindowDrawList();
  const ImVec2 min{card_left, card_top};
  const ImVec2 max{card_left + card_width, card_top + card_height};
  draw_list.AddRectFilled(min, max, colour(theme::card_fill), theme::border_rounding * scale);
  draw_list.AddRect(min, max, colour(theme::border), theme::border_rounding * scale, 0, scale);

  // A new column is needed because the card's top was unknown while measuring. It shares the pass,
  // so button numbers run on from the card into the footer.
  Column inside(fonts, card_left + margin, card_top + margin, column_width, &pass);
  clicked = inside.draw(frame.card, "card");
}

}  // namespace

void apply_launcher_theme(float scale) {
  ImGuiStyle& style = ImGui::GetStyle();
  // From the toolkit's defaults in every frame, so that the scaling below never compounds.
  style = ImGuiStyle();
  ImGui::StyleColorsDark();
  style.WindowPadding = {theme::panel_margin, theme::panel_margin};
  style.WindowRounding = 0;
  style.WindowBorderSize = 0;
  style.ItemSpacing = {theme::item_spacing_x, theme::item_spacing_y};
  style.FramePadding = {theme::button_padding_x, theme::button_padding_y};
  style.FrameRounding = theme::button_rounding;
  style.FrameBorderSize = 0;
  style.ChildRounding = theme::border_rounding;
  style.ChildBorderSize = 1;
  style.PopupRounding = theme::border_rounding;
  style.PopupBorderSize = 1;
  style.AntiAliasedLines = true;
  style.AntiAliasedFill = true;
  ImVec4* colours = style.Colors;
  colours[ImGuiCol_WindowBg] = colour_vector(theme::panel_background);
  colours[ImGuiCol_ChildBg] = colour_vector(theme::panel_background);
  colours[ImGuiCol_PopupBg] = colour_vector(theme::panel_background);
  colours[ImGuiCol_Text] = colour_vector(theme::text);
  colours[ImGuiCol_Border] = colour_vector(theme::border);
  colours[ImGuiCol_BorderShadow] = {0, 0, 0, 0};
  colours[ImGuiCol_Button] = colour_vector(theme::button_idle);
  colours[ImGuiCol_ButtonHovered] = colour_vector(theme::button_hovered);
  colours[ImGuiCol_ButtonActive] = colour_vector(theme::button_pressed);
  colours[ImGuiCol_FrameBg] = colour_vector(theme::button_idle);
  colours[ImGuiCol_FrameBgHovered] = colour_vector(theme::button_hovered);
  colours[ImGuiCol_FrameBgActive] = colour_vector(theme::button_pressed);
  // Has to come last: it multiplies the sizes set above, which are logical, so a margin of 8
  // becomes 12 at a scale of 1.5.
  style.ScaleAllSizes(scale);
}

DrawnFrame draw_launcher_frame(const LauncherFrame& frame, const LauncherFonts& fonts,
                               std::optional<std::size_t> focused_button) {
  const ImGuiViewport& viewport = *ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(viewport.Pos);
  ImGui::SetNextWindowSize(viewport.Size);
  // NoNav turns off ImGui's own keyboard navigation in this window; the focus shown is the one
  // passed in as focused_button.
  ImGui::Begin("Vantorix", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoNav);
  const float margin = theme::panel_margin * fonts.scale;
  const float panel_left = viewport.Pos.x + margin;
  const float panel_width = viewport.Size.x - 2 * margin;
  DrawPass pass{focused_button};
  Column panel(fonts, panel_left, viewport.Pos.y + margin, panel_width, &pass);
  // The returned action is dropped, so a button in the header would do nothing, yet it would still
  // take a number and shift those of the card.
  panel.draw(frame.header, "header");
  UserAction card_click = user_action::None{};
  draw_card(panel, frame, fonts, pass, card_click, panel_left, panel_width);
  // The footer is drawn even after a click in the card, and frame_action receives both actions to
  // settle on one.
  const UserAction footer_click = panel.draw(frame.footer, "footer");
  ImGui::End();
  return {frame_action(frame, card_click, footer_click), pass.settling};
}

}  // namespace vantorix::frontends
