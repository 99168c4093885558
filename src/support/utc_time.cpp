/*
 * Converts between UTC times and one fixed text form of 20 characters, to the second. The layout
 * string drives both directions: parsing checks the text against it before reading digits at fixed
 * places, and formatting overwrites the digit places of a copy.
 */
#include "support/utc_time.hpp"

#include <algorithm>

namespace vantorix {
namespace {

using namespace std::chrono;

constexpr std::string_view layout = "dddd-dd-ddTdd:dd:ddZ";

// The number of the digits at `text[first, first + count)`; the layout is already checked.
int digits_at(std::string_view text, std::size_t first, std::size_t count) {
  int value = 0;
  for (std::size_t i = first; i < first + count; ++i) value = value * 10 + (text[i] - '0');
  return value;
}

// Writes `value` as `count` decimal digits with leading zeros over `text[first, first + count)`.
void put_digits(std::string& text, std::size_t first, std::size_t count, int value) {
  // Fills from the right, so 7 over two places becomes "07"; digits beyond `count` would be
  // dropped.
  for (std::size_t i = first + count; i > first; --i) {
    text[i - 1] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

bool matches_layout(std::string_view text) {
  if (text.size() != layout.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (layout[i] == 'd' ? !digit : text[i] != layout[i]) return false;
  }
  return true;
}

// The limits of a four-digit year, which format_utc_time clamps to.
constexpr UtcTime earliest = sys_days{year{0} / January / 1};
constexpr UtcTime latest = sys_days{year{9999} / December / 31} + hours{23} + minutes{59} + seconds{59};

}  // namespace

std::optional<UtcTime> parse_utc_time(std::string_view text) {
  if (!matches_layout(text)) return std::nullopt;
  const year_month_day date{year{digits_at(text, 0, 4)}, month{static_cast<unsigned>(digits_at(text, 5, 2))},
                            day{static_cast<unsigned>(digits_at(text, 8, 2))}};
  const int hour = digits_at(text, 11, 2);
  const int minute = digits_at(text, 14, 2);
  const int second = digits_at(text, 17, 2);
  // The layout admits impossible values such as month 13. Without the date check, 2023-02-30 would
  // convert to 2 March. A leap second, written as 60, is refused.
  if (!date.ok() || hour > 23 || minute > 59 || second > 59) return std::nullopt;
  return sys_days{date} + hours{hour} + minutes{minute} + seconds{second};
}

std::string format_utc_time(UtcTime time) {
  time = std::clamp(time, earliest, latest);
  // floor rounds down for times before 1970 too: one second before the epoch belongs to the day
  // before, with 23:59:59 left for the clock.
  const sys_days day_start = floor<days>(time);
  const year_month_day date{day_start};
  const hh_mm_ss clock{time - day_start};
  // The copy supplies the separators, T and Z; the calls below replace every 'd'.
  std::string text(layout);
  put_digits(text, 0, 4, static_cast<int>(date.year()));
  put_digits(text, 5, 2, static_cast<int>(static_cast<unsigned>(date.month())));
  put_digits(text, 8, 2, static_cast<int>(static_cast<unsigned>(date.day())));
  put_digits(text, 11, 2, static_cast<int>(clock.hours().count()));
  put_digits(text, 14, 2, static_cast<int>(clock.minutes().count()));
  put_digits(text, 17, 2, static_cast<int>(clock.seconds().count()));
  return text;
}

}  // namespace vantorix
