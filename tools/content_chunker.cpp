#include "content_chunker.hpp"

#include <array>
#include <bit>
#include <cstring>
#include <string>

namespace vantorix::tools {
namespace {

// One pseudo-random 64-bit value per byte value, fixed forever: the cut points, and so the
// chunks a store already holds, depend on it.
constexpr std::array<std::uint64_t, 256> make_gear_table() {
  std::array<std::uint64_t, 256> table{};
  std::uint64_t state = 0x5641'4E54'4F52'4958;  // splitmix64 from a fixed seed
  for (std::uint64_t& value : table) {
    state += 0x9e37'79b9'7f4a'7c15;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xbf58'476d'1ce4'e5b9;
    z = (z ^ (z >> 27)) * 0x94d0'49bb'1331'11eb;
    value = z ^ (z >> 31);
  }
  return table;
}
constexpr std::array<std::uint64_t, 256> gear = make_gear_table();

// `bits` one bits at the top of the hash, the bits that the last 64 bytes all reach.
constexpr std::uint64_t top_bits(int bits) { return bits == 0 ? 0 : ~std::uint64_t{0} << (64 - bits); }

}  // namespace

Status check_chunk_sizes(const ChunkSizes& sizes, std::uint32_t largest_allowed) {
  if (sizes.min < 64 || sizes.min >= sizes.average || sizes.average >= sizes.max || sizes.max > largest_allowed ||
      !std::has_single_bit(sizes.average)) {
    return fail("chunk sizes must satisfy 64 <= min < average < max <= " + std::to_string(largest_allowed) +
                ", with a power-of-two average");
  }
  return {};
}

std::size_t find_chunk_end(std::span<const std::byte> data, const ChunkSizes& sizes) {
  const std::size_t size = data.size();
  if (size <= sizes.min) return size;
  const int average_bits = std::countr_zero(sizes.average);
  // Harder than the average before it, easier after it.
  const std::uint64_t strict_mask = top_bits(average_bits + 1);
  const std::uint64_t loose_mask = top_bits(average_bits - 1);
  const std::size_t normal_end = std::min<std::size_t>(size, sizes.average);
  const std::size_t last = std::min<std::size_t>(size, sizes.max);
  std::uint64_t hash = 0;
  // The bytes before the minimum are skipped but for the last 64 of them: a 64-bit gear hash
  // depends on its last 64 bytes only, so from the first place a cut may fall it is a
  // function of the content there, not of where the chunk began.
  std::size_t i = sizes.min > 64 ? sizes.min - 64 : 0;
  for (; i < sizes.min; ++i) hash = (hash << 1) + gear[std::to_integer<std::uint8_t>(data[i])];
  for (; i < normal_end; ++i) {
    hash = (hash << 1) + gear[std::to_integer<std::uint8_t>(data[i])];
    if ((hash & strict_mask) == 0) return i + 1;
  }
  for (; i < last; ++i) {
    hash = (hash << 1) + gear[std::to_integer<std::uint8_t>(data[i])];
    if ((hash & loose_mask) == 0) return i + 1;
  }
  return last;
}

ContentChunker::ContentChunker(const ChunkSizes& sizes, Read read)
    : sizes_(sizes), read_(std::move(read)), buffer_(2 * std::size_t{sizes.max}) {}

Result<std::span<const std::byte>> ContentChunker::next() {
  if (end_ - begin_ < sizes_.max && !at_end_) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
    while (end_ < buffer_.size()) {
      VTX_ASSIGN_OR_RETURN(const std::size_t got, read_(std::span(buffer_).subspan(end_)));
      if (got == 0) {
        at_end_ = true;
        break;
      }
      end_ += got;
    }
  }
  const std::span<const std::byte> rest(buffer_.data() + begin_, end_ - begin_);
  const std::size_t size = find_chunk_end(rest, sizes_);
  begin_ += size;
  return rest.first(size);
}

}  // namespace vantorix::tools
