#pragma once

// Breaking the launcher's texts into lines that fit a column, with the toolkit's metrics.

#include <string>
#include <string_view>
#include <vector>

struct ImFont;

namespace vantorix::frontends {

// The text's lines: its own line breaks, then breaks between words so that no line is wider
// than `width` at the font's own size (a word wider than that is cut between characters).
std::vector<std::string_view> wrapped_lines(const ImFont& font, std::string_view text, float width);

// The wrapped lines, at most `max_lines` of them (0: all): when the text needs more, the last
// line kept ends in an ellipsis and still fits `width`.
std::vector<std::string> fitted_lines(const ImFont& font, std::string_view text, float width, int max_lines);

}  // namespace vantorix::frontends
