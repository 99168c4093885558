/*
 * Decodes the window icon's PNG with libpng's simplified API and returns plain 8-bit RGBA pixels,
 * or an error that load_launcher_icon wraps with its own context. The checks run on the header,
 * before any pixel memory is allocated.
 */
#include "frontends/window/launcher_icon.hpp"

#include <png.h>

#include <memory>
#include <string>

namespace vantorix::frontends {
namespace {

constexpr png_uint_32 rgba16_format = PNG_FORMAT_FLAG_COLOR | PNG_FORMAT_FLAG_ALPHA | PNG_FORMAT_FLAG_LINEAR;

Result<IconImage> decode_icon(std::span<const unsigned char> png) {
  png_image image{};
  // libpng refuses an image whose version field does not match, so it is set before the first
  // call.
  image.version = PNG_IMAGE_VERSION;
  // Frees the decoder's state on every way out.
  const std::unique_ptr<png_image, void (*)(png_image*)> release(&image, png_image_free);
  if (png_image_begin_read_from_memory(&image, png.data(), png.size()) == 0) return fail(image.message);
  if (image.width != launcher_icon_side || image.height != launcher_icon_side) {
    return fail("icon is " + std::to_string(image.width) + " x " + std::to_string(image.height) +
                " pixels instead of 512 x 512");
  }
  // Until it is overwritten below, format describes the file itself, and libpng sets the linear
  // flag there for 16-bit channels.
  if ((image.format & rgba16_format) != rgba16_format || (image.format & PNG_FORMAT_FLAG_COLORMAP) != 0) {
    return fail("icon is not RGBA with 16 bits a channel");
  }
  // Read as 8-bit sRGB with straight alpha, which is what the window shell expects.
  image.format = PNG_FORMAT_RGBA;
  // The size macro reads the format just set: 512 x 512 x 4 = 1,048,576 bytes.
  IconImage icon{launcher_icon_side, launcher_icon_side, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
  if (png_image_finish_read(&image, nullptr, icon.rgba.data(), 0, nullptr) == 0) return fail(image.message);
  return icon;
}

}  // namespace

Result<IconImage> load_launcher_icon(std::span<const unsigned char> png) {
  Result<IconImage> icon = decode_icon(png);
  if (!icon.has_value()) return fail(std::move(icon).error().context("load launcher icon"));
  return icon;
}

}  // namespace vantorix::frontends
