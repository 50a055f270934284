// GIF files of the screen through giflib. A screen shows few colours, so
// they are normally counted exactly (one pass over the pixels with an open
// hash of 24-bit colours); only an image of more than 256 colours goes
// through giflib's quantiser.
#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <memory>
#include <new>

#include "gdi/image.h"
#include "hardcopy/dibutil.h"

namespace BrellHcopy {
namespace {

// The distinct colours of the pixels, in order of first appearance, and
// the index of each pixel; false as soon as there are more than 256.
class ExactPalette {
 public:
  bool Build(const std::vector<uint32_t>& pixels, std::vector<GifByteType>& indices) {
    indices.resize(pixels.size());
    for (size_t i = 0; i < pixels.size(); ++i) {
      const int index = IndexOf(pixels[i]);
      if (index < 0) return false;
      indices[i] = static_cast<GifByteType>(index);
    }
    return true;
  }
  const std::vector<uint32_t>& Colors() const { return colors_; }

 private:
  // 1024 slots for at most 257 colours: probes stay short.
  static constexpr size_t kSlots = 1024;
  int IndexOf(uint32_t color) {
    size_t slot = (color * 2654435761u) >> 22;
    while (true) {
      Slot& s = slots_[slot];
      if (!s.used) {
        if (colors_.size() == 256) return -1;
        s = Slot{true, color, static_cast<int>(colors_.size())};
        colors_.push_back(color);
        return s.index;
      }
      if (s.color == color) return s.index;
      slot = (slot + 1) % kSlots;
    }
  }
  struct Slot {
    bool used = false;
    uint32_t color = 0;
    int index = 0;
  };
  std::array<Slot, kSlots> slots_{};
  std::vector<uint32_t> colors_;
};

// No exception may cross giflib: a failed append is a short write.
int AppendGifData(GifFileType* gif, const GifByteType* data, int size) {
  try {
    static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(data), static_cast<size_t>(size));
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return size;
}

struct MapDeleter {
  void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};
using ColorMap = std::unique_ptr<ColorMapObject, MapDeleter>;

// The palette and indices of the image: exact, else quantised.
bool Palettize(const torva_gdi::Image& image, ColorMap& map, std::vector<GifByteType>& indices, std::string& error) {
  ExactPalette exact;
  if (exact.Build(image.pixels, indices)) {
    const int count = static_cast<int>(exact.Colors().size());
    map.reset(GifMakeMapObject(1 << GifBitSize(count), nullptr));
    if (!map) return (error = "no memory for the colour map", false);
    for (int i = 0; i < count; ++i) {
      const uint32_t c = exact.Colors()[static_cast<size_t>(i)];
      map->Colors[i] = GifColorType{static_cast<GifByteType>(c >> 16), static_cast<GifByteType>(c >> 8),
                                    static_cast<GifByteType>(c)};
    }
    return true;
  }
  const size_t n = image.pixels.size();
  std::vector<GifByteType> red(n), green(n), blue(n);
  for (size_t i = 0; i < n; ++i) {
    red[i] = static_cast<GifByteType>(image.pixels[i] >> 16);
    green[i] = static_cast<GifByteType>(image.pixels[i] >> 8);
    blue[i] = static_cast<GifByteType>(image.pixels[i]);
  }
  map.reset(GifMakeMapObject(256, nullptr));
  if (!map) return (error = "no memory for the colour map", false);
  int size = 256;
  indices.assign(n, 0);
  if (GifQuantizeBuffer(static_cast<unsigned>(image.width), static_cast<unsigned>(image.height), &size, red.data(),
                        green.data(), blue.data(), indices.data(), map->Colors) == GIF_ERROR)
    return (error = "the quantiser failed", false);
  return true;
}

}  // namespace

bool EncodeGif(const Dib& dib, std::string& gif, std::string& error) {
  torva_gdi::Image image;
  if (!ImageFromDib(dib, image)) return (error = "not a 24-bit or 8-bit bitmap", false);
  ColorMap map;
  std::vector<GifByteType> indices;
  if (!Palettize(image, map, indices, error)) return false;
  std::string out;
  int code = 0;
  GifFileType* file = EGifOpen(&out, AppendGifData, &code);
  if (!file) return (error = GifErrorString(code), false);
  bool written = EGifPutScreenDesc(file, image.width, image.height, map->BitsPerPixel, 0, map.get()) == GIF_OK &&
                 EGifPutImageDesc(file, 0, 0, image.width, image.height, false, nullptr) == GIF_OK;
  for (int y = 0; written && y < image.height; ++y)
    written = EGifPutLine(file, indices.data() + static_cast<size_t>(y) * static_cast<size_t>(image.width),
                          image.width) == GIF_OK;
  if (!written) error = GifErrorString(file->Error);
  if (EGifCloseFile(file, &code) != GIF_OK && written) {
    error = GifErrorString(code);
    written = false;
  }
  if (written) gif = std::move(out);
  return written;
}

}  // namespace BrellHcopy
