#pragma once
// The first image of a GIF file's bytes, for tests of GIF writers (link
// GIF::GIF). Transparency and interlacing are not looked at.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "gdi/image.h"

namespace torva::test {

struct GifReadState {
  std::string_view bytes;
  size_t at = 0;
};

inline int ReadGifBytes(GifFileType* gif, GifByteType* into, int size) {
  auto* state = static_cast<GifReadState*>(gif->UserData);
  const size_t n = std::min(static_cast<size_t>(size), state->bytes.size() - state->at);
  std::memcpy(into, state->bytes.data() + state->at, n);
  state->at += n;
  return static_cast<int>(n);
}

// False when giflib cannot read it or it holds no image. colors: the size
// of the colour map used.
inline bool DecodeGif(std::string_view bytes, torva_gdi::Image& image, int* colors = nullptr) {
  GifReadState state{bytes};
  int error = 0;
  GifFileType* gif = DGifOpen(&state, ReadGifBytes, &error);
  if (!gif) return false;
  bool ok = DGifSlurp(gif) == GIF_OK && gif->ImageCount > 0;
  if (ok) {
    const SavedImage& first = gif->SavedImages[0];
    const ColorMapObject* map = first.ImageDesc.ColorMap ? first.ImageDesc.ColorMap : gif->SColorMap;
    ok = map != nullptr;
    if (ok) {
      if (colors) *colors = map->ColorCount;
      image.width = first.ImageDesc.Width;
      image.height = first.ImageDesc.Height;
      image.pixels.resize(static_cast<size_t>(image.width) * static_cast<size_t>(image.height));
      for (size_t i = 0; i < image.pixels.size(); ++i) {
        const GifColorType c = map->Colors[first.RasterBits[i] % map->ColorCount];
        image.pixels[i] = (uint32_t{c.Red} << 16) | (uint32_t{c.Green} << 8) | c.Blue;
      }
    }
  }
  DGifCloseFile(gif, &error);
  return ok;
}

}  // namespace torva::test
