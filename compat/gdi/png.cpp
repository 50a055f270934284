// PNG files of images through libpng's simplified interface.
#include <png.h>

#include <cstring>
#include <vector>

#include "gdi/image.h"

namespace torva_gdi {

bool WritePng(const Image& image, const std::filesystem::path& path, std::string& error) {
  if (image.width <= 0 || image.height <= 0) {
    error = "empty image";
    return false;
  }
  std::vector<png_byte> rgb(static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 3);
  for (size_t i = 0; i < image.pixels.size(); ++i) {
    const uint32_t p = image.pixels[i];
    rgb[i * 3] = static_cast<png_byte>(p >> 16);
    rgb[i * 3 + 1] = static_cast<png_byte>(p >> 8);
    rgb[i * 3 + 2] = static_cast<png_byte>(p);
  }
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = PNG_FORMAT_RGB;
  if (!png_image_write_to_file(&png, path.c_str(), 0, rgb.data(), 0, nullptr)) {
    error = png.message;
    return false;
  }
  return true;
}

bool ReadPng(const std::filesystem::path& path, Image& image, std::string& error) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) {
    error = png.message;
    return false;
  }
  png.format = PNG_FORMAT_RGB;
  std::vector<png_byte> rgb(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, rgb.data(), 0, nullptr)) {
    error = png.message;
    png_image_free(&png);
    return false;
  }
  image.width = static_cast<int>(png.width);
  image.height = static_cast<int>(png.height);
  image.pixels.resize(static_cast<size_t>(image.width) * static_cast<size_t>(image.height));
  for (size_t i = 0; i < image.pixels.size(); ++i)
    image.pixels[i] = (uint32_t{rgb[i * 3]} << 16) | (uint32_t{rgb[i * 3 + 1]} << 8) | rgb[i * 3 + 2];
  return true;
}

}  // namespace torva_gdi
