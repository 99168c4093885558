#pragma once

#include <cstdint>
#include <span>

namespace vantorix {

// Every `stride`-th code point from `first` to `last` has the simple upper-case mapping
// `code point + delta`.
struct UpperCaseRange {
  char32_t first;
  char32_t last;
  std::int32_t delta;
  std::uint8_t stride;
};

// The simple upper-case mappings of the Basic Multilingual Plane, sorted by `first`.
extern const std::span<const UpperCaseRange> upper_case_ranges;

}  // namespace vantorix
