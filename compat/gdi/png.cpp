// PNG files of images: written through libpng's own interface (one encoder
// for every caller, so the chunks are known), read through its simplified
// interface.
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <new>
#include <vector>

#include "gdi/image.h"

namespace torva_gdi {
namespace {

// What the library's callbacks reach; plain data, since a library error
// leaves the encoding through longjmp.
struct PngSink {
  std::string* out;
  // Empty until StopOnPngError fills it, which is how EncodePng tells a library message from a
  // failure to start. A message over 159 characters is cut.
  char error[160];
};

// No exception may cross libpng: a failed append becomes the library's
// error.
void AppendPngData(png_structp png, png_bytep data, size_t size) {
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  bool appended = true;
  try {
    sink->out->append(reinterpret_cast<const char*>(data), size);
  } catch (const std::bad_alloc&) {
    appended = false;
  }
  // Raised outside the catch block, because the jump in png_error must not leave an exception
  // handler that is still active.
  if (!appended) png_error(png, "out of memory");
}

// A string needs no flushing, but the function must exist: given a null one, libpng falls back to
// its stdio flush and would take the sink for a FILE.
void FlushPngData(png_structp) {}

// libpng requires that an error handler never returns. The jump lands at the setjmp in
// RunPngEncoder, which frees the library's structures.
[[noreturn]] void StopOnPngError(png_structp png, png_const_charp message) {
  auto* sink = static_cast<PngSink*>(png_get_error_ptr(png));
  std::snprintf(sink->error, sizeof sink->error, "%s", message ? message : "libpng error");
  png_longjmp(png, 1);
}

void IgnorePngWarning(png_structp, png_const_charp) {}

// The encoding proper. Holds nothing that needs destroying across the
// library's longjmp: the callers own rows and palette.
bool RunPngEncoder(const PngRows& rows, png_bytepp rowPointers, png_colorp palette, int paletteSize, int level,
                   PngSink& sink) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, StopOnPngError, IgnorePngWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  // A library error comes back to this line with setjmp returning nonzero. Both pointers were set
  // before the setjmp and are not changed after it until they are destroyed, so their values still
  // hold here.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return false;
  }
  png_set_write_fn(png, &sink, AppendPngData, FlushPngData);
  // A negative level leaves the library's default compression in place.
  if (level >= 0) png_set_compression_level(png, level);
  const bool indexed = rows.kind == PngRows::Kind::Palette;
  png_set_IHDR(png, info, static_cast<png_uint_32>(rows.width), static_cast<png_uint_32>(rows.height), 8,
               indexed ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (indexed) png_set_PLTE(png, info, palette, paletteSize);
  png_write_info(png, info);
  // The file holds RGB either way; libpng swaps the channels of the rows as it writes them.
  if (rows.kind == PngRows::Kind::Bgr) png_set_bgr(png);
  png_write_image(png, rowPointers);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

// Checks the description, gathers the row pointers and palette libpng wants, and encodes into a
// local string. The caller's png is replaced only on success; after a failure it keeps its old
// content and error says why.
bool EncodePng(const PngRows& rows, std::string& png, std::string& error, int level) {
  if (rows.width <= 0 || rows.height <= 0 || !rows.top) {
    error = "empty image";
    return false;
  }
  const bool indexed = rows.kind == PngRows::Kind::Palette;
  // Three bytes make an entry and a remainder is dropped: 8 bytes give 2 entries.
  const size_t entries = rows.palette.size() / 3;
  // The image is written with 8 bits per pixel, so an index cannot reach past 256 entries.
  if (indexed && (entries == 0 || entries > 256)) {
    error = "a palette needs 1 to 256 entries";
    return false;
  }
  std::vector<png_color> palette(entries);
  for (size_t i = 0; i < entries; ++i)
    palette[i] = png_color{rows.palette[i * 3], rows.palette[i * 3 + 1], rows.palette[i * 3 + 2]};
  // Row y starts stride * y bytes from top, so padding between rows never reaches the encoder. The
  // const_cast is there for libpng's parameter type; writing does not change the rows.
  std::vector<png_bytep> rowPointers(static_cast<size_t>(rows.height));
  for (int y = 0; y < rows.height; ++y)
    rowPointers[static_cast<size_t>(y)] = const_cast<png_bytep>(rows.top + rows.stride * y);
  std::string out;
  PngSink sink{&out, {}};
  if (!RunPngEncoder(rows, rowPointers.data(), palette.data(), static_cast<int>(entries), level, sink)) {
    error = sink.error[0] ? sink.error : "libpng could not start";
    return false;
  }
  png = std::move(out);
  return true;
}

bool WritePng(const Image& image, const std::filesystem::path& path, std::string& error) {
  if (image.width <= 0 || image.height <= 0) {
    error = "empty image";
    return false;
  }
  std::vector<uint8_t> rgb(static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 3);
  // Pixels are 0xRRGGBB and the encoder wants bytes in the order red, green, blue: 0x123456
  // becomes 0x12, 0x34, 0x56.
  for (size_t i = 0; i < image.pixels.size(); ++i) {
    const uint32_t p = image.pixels[i];
    rgb[i * 3] = static_cast<uint8_t>(p >> 16);
    rgb[i * 3 + 1] = static_cast<uint8_t>(p >> 8);
    rgb[i * 3 + 2] = static_cast<uint8_t>(p);
  }
  std::string png;
  const PngRows rows{image.width, image.height, PngRows::Kind::Rgb, rgb.data(),
                     static_cast<std::ptrdiff_t>(image.width) * 3, {}};
  if (!EncodePng(rows, png, error)) return false;
  // Opened only once the encoding has succeeded, because trunc empties a file that is already
  // there.
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(png.data(), static_cast<std::streamsize>(png.size()));
  // Closing flushes the buffer, so the test below catches a failed open, write or flush alike.
  file.close();
  if (!file) {
    error = "cannot write " + path.string();
    return false;
  }
  return true;
}

namespace {

// Finishes a read begun from a file or from memory.
bool FinishPngRead(png_image& png, Image& image, std::string& error) {
  // Must be set before the buffer is sized, since PNG_IMAGE_SIZE works from the format: a 3 by 2
  // image in RGB takes 18 bytes.
  png.format = PNG_FORMAT_RGB;
  std::vector<png_byte> rgb(PNG_IMAGE_SIZE(png));
  // A row stride of 0 means tightly packed rows, which the index i * 3 below relies on.
  if (!png_image_finish_read(&png, nullptr, rgb.data(), 0, nullptr)) {
    error = png.message;
    png_image_free(&png);
    return false;
  }
  // The caller's image is first touched here, so a failed read leaves it as it was.
  image.width = static_cast<int>(png.width);
  image.height = static_cast<int>(png.height);
  image.pixels.resize(static_cast<size_t>(image.width) * static_cast<size_t>(image.height));
  for (size_t i = 0; i < image.pixels.size(); ++i)
    image.pixels[i] = (uint32_t{rgb[i * 3]} << 16) | (uint32_t{rgb[i * 3 + 1]} << 8) | rgb[i * 3 + 2];
  return true;
}

}  // namespace

bool ReadPng(const std::filesystem::path& path, Image& image, std::string& error) {
  png_image png;
  // libpng expects the structure zeroed and its version set before a read begins.
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) {
    error = png.message;
    return false;
  }
  return FinishPngRead(png, image, error);
}

// Same steps as ReadPng, but from memory. libpng keeps a pointer to the bytes rather than a copy,
// so they must stay alive until FinishPngRead returns.
bool DecodePng(std::string_view bytes, Image& image, std::string& error) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) {
    error = png.message;
    return false;
  }
  return FinishPngRead(png, image, error);
}

}  // namespace torva_gdi
