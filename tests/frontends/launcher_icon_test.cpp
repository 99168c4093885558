/*
 * Checks load_launcher_icon from both sides: the embedded icon and a freshly encoded image of the
 * required kind must load, while damaged or unfit images must fail with an exact message. Damaged
 * inputs are altered copies of the embedded icon; unfit ones come from encode_png, which writes a
 * plain image of a chosen side and format.
 */
#include "frontends/window/launcher_icon.hpp"

#include <gtest/gtest.h>
#include <png.h>

#include <vector>

#include "frontends/window/embedded_assets.hpp"

namespace vantorix::frontends {
namespace {

// A PNG of a plain image in `format` (8 or 16 bits a channel, with or without alpha).
std::vector<unsigned char> encode_png(int side, png_uint_32 format) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = image.height = static_cast<png_uint_32>(side);
  image.format = format;
  const std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image), 0x80);
  png_alloc_size_t size = 0;
  // With a null buffer libpng only stores the needed byte count in `size`; the second call then
  // writes into a buffer of that length.
  EXPECT_NE(png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr), 0);
  std::vector<unsigned char> png(size);
  EXPECT_NE(png_image_write_to_memory(&image, png.data(), &size, 0, pixels.data(), 0, nullptr), 0);
  png.resize(size);
  return png;
}

TEST(LauncherIcon, TheBuiltInIconDecodesToFiveHundredTwelveSquarePixels) {
  const Result<IconImage> icon = load_launcher_icon(embedded::launcher_icon());
  ASSERT_TRUE(icon.has_value()) << icon.error().to_string();
  EXPECT_EQ(icon->width, 512);
  EXPECT_EQ(icon->height, 512);
  EXPECT_EQ(icon->rgba.size(), 512u * 512u * 4u);
  // Neither blank nor opaque everywhere: the corners are transparent, the middle is not.
  EXPECT_EQ(icon->rgba[3], 0);
  EXPECT_EQ(icon->rgba[(256 * 512 + 256) * 4 + 3], 255);
}

TEST(LauncherIcon, DamagedOrUnfitImagesFailUnderTheLoadContext) {
  const std::span<const unsigned char> good = embedded::launcher_icon();
  std::vector<unsigned char> bad_signature(good.begin(), good.end());
  bad_signature[1] ^= 0xff;
  std::vector<unsigned char> truncated(good.begin(), good.begin() + good.size() / 2);
  // Offset 29 is 8 signature bytes, 4 of length, 4 of type and 13 of header data: the first byte
  // of the stored CRC, so the header fields themselves stay intact.
  std::vector<unsigned char> bad_crc(good.begin(), good.end());
  bad_crc[29] ^= 0x01;  // inside the image header chunk, so its CRC no longer matches

  struct Case {
    std::vector<unsigned char> png;
    std::string message;
  };
  // The last three break one condition apiece: 8 bits a channel, no alpha, wrong side.
  for (const Case& c : {Case{bad_signature, "load launcher icon: Not a PNG file"},
                        Case{{}, "load launcher icon: png_image_begin_read_from_memory: invalid argument"},
                        Case{truncated, "load launcher icon: read beyond end of data"}, Case{bad_crc, "load launcher icon: IHDR: CRC error"},
                        Case{encode_png(512, PNG_FORMAT_RGBA),
                             "load launcher icon: icon is not RGBA with 16 bits a channel"},
                        Case{encode_png(512, PNG_FORMAT_LINEAR_RGB),
                             "load launcher icon: icon is not RGBA with 16 bits a channel"},
                        Case{encode_png(256, PNG_FORMAT_LINEAR_RGB_ALPHA),
                             "load launcher icon: icon is 256 x 256 pixels instead of 512 x 512"}}) {
    const Result<IconImage> icon = load_launcher_icon(c.png);
    ASSERT_FALSE(icon.has_value());
    EXPECT_EQ(icon.error().to_string(), c.message);
  }
  // The same encoder loads at the required size and format, so the refusals above stem from those
  // two.
  EXPECT_TRUE(load_launcher_icon(encode_png(512, PNG_FORMAT_LINEAR_RGB_ALPHA)).has_value());
}

}  // namespace
}  // namespace vantorix::frontends
