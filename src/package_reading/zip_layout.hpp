#pragma once

// The fixed parts of a ZIP file's records that this layer reads and rebuilds itself.

#include <cstddef>
#include <cstdint>

namespace vantorix::package_reading::zip_layout {

constexpr std::uint32_t end_record_signature = 0x06054b50;
constexpr std::uint32_t zip64_locator_signature = 0x07064b50;
constexpr std::uint32_t zip64_end_record_signature = 0x06064b50;
constexpr std::uint32_t central_record_signature = 0x02014b50;
constexpr std::size_t end_record_size = 22;
constexpr std::size_t zip64_locator_size = 20;
constexpr std::size_t zip64_end_record_size = 56;
constexpr std::size_t central_record_size = 46;

}  // namespace vantorix::package_reading::zip_layout
