// Fonts through FreeType: the face files behind the font names, sizes and
// metrics as the system computes them, and monochrome glyph bitmaps.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <mutex>
#include <string>
#include <tuple>

#include "gdi_internal.h"
#include "stx/assert.h"

namespace torva_gdi {
namespace {

constexpr const char* kWineFonts = "/usr/share/wine/fonts/";
constexpr const char* kDejaVuFonts = "/usr/share/fonts/truetype/dejavu/";

struct FaceFiles {
  const char* name;  // lower case
  const char* dir;
  const char* regular;
  const char* bold;
};
// The first row also serves every face name that is not listed.
constexpr FaceFiles kFaceFiles[] = {
    {"tahoma", kWineFonts, "tahoma.ttf", "tahomabd.ttf"},
    {"marlett", kWineFonts, "marlett.ttf", "marlett.ttf"},
    {"small fonts", kWineFonts, "small_fonts.ttf", "small_fonts.ttf"},
    {"lucida console", kDejaVuFonts, "DejaVuSansMono.ttf", "DejaVuSansMono-Bold.ttf"},
};
constexpr int kBoldWeight = 600;
constexpr int kDefaultCellHeight = 16;

std::string FacePath(const LOGFONT& lf) {
  std::string name(lf.lfFaceName);
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  const FaceFiles* files = &kFaceFiles[0];
  for (const FaceFiles& f : kFaceFiles)
    if (name == f.name) files = &f;
  return std::string(files->dir) + (lf.lfWeight >= kBoldWeight ? files->bold : files->regular);
}

// The font engine of the process: the FreeType library, opened on first
// use and never closed, and the realised fonts by face file and height,
// shared while some font object holds them. freetypeMutex serialises
// FT_New_Face and FT_Done_Face, which share the library; cacheMutex guards
// cache and may be held while freetypeMutex is taken, never the other way.
// Thread: any thread.
struct FontState {
  std::mutex freetypeMutex;
  std::once_flag libraryOpened;
  FT_Library library = nullptr;
  std::mutex cacheMutex;
  std::map<std::tuple<std::string, LONG>, std::weak_ptr<RealFont>> cache;
};

// Made on first use and never destroyed: a font may be released by a
// static destructor after the other statics are gone.
FontState& Fonts() {
  static auto* state = new FontState;
  return *state;
}

FT_Library Library() {
  FontState& fonts = Fonts();
  std::call_once(fonts.libraryOpened,
                 [&fonts] { STX_VERIFY_MSG(FT_Init_FreeType(&fonts.library) == 0, "FT_Init_FreeType"); });
  return fonts.library;
}

int RoundDiv(long long num, long long den) {
  return static_cast<int>(num >= 0 ? (num + den / 2) / den : -((-num + den / 2) / den));
}

class FreeTypeFont final : public RealFont {
 public:
  FreeTypeFont(const std::string& path, LONG lfHeight) {
    std::scoped_lock lock(Fonts().freetypeMutex);
    if (!STX_VERIFY_MSG(FT_New_Face(Library(), path.c_str(), 0, &face_) == 0, "font file readable")) {
      face_ = nullptr;
      metrics_.height = metrics_.ascent = lfHeight < 0 ? -lfHeight : (lfHeight ? lfHeight : kDefaultCellHeight);
      return;
    }
    symbol_ = FT_Select_Charmap(face_, FT_ENCODING_MS_SYMBOL) == 0;
    if (!symbol_) FT_Select_Charmap(face_, FT_ENCODING_UNICODE);
    if (FT_IS_SCALABLE(face_))
      SizeScalable(lfHeight);
    else
      SizeFixed(lfHeight);
  }
  ~FreeTypeFont() override {
    std::scoped_lock lock(Fonts().freetypeMutex);
    if (face_) FT_Done_Face(face_);
  }
  FreeTypeFont(const FreeTypeFont&) = delete;
  FreeTypeFont& operator=(const FreeTypeFont&) = delete;

  const FontMetrics& Metrics() const override { return metrics_; }

  const Glyph& GlyphOf(unsigned char byte) override {
    std::scoped_lock lock(mutex_);
    auto& slot = glyphs_[byte];
    if (!slot) slot = std::make_unique<Glyph>(Load(byte));
    return *slot;
  }

 private:
  // Windows' rules: a negative height is the em size; a positive one the
  // cell height, split into ascent and descent as the face's Windows
  // ascent and descent.
  void SizeScalable(LONG lfHeight) {
    const int upem = face_->units_per_EM;
    int winAscent = face_->ascender;
    int winDescent = -face_->descender;
    int lineGap = 0;
    if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face_, FT_SFNT_OS2)); os2 && os2->usWinAscent) {
      winAscent = os2->usWinAscent;
      winDescent = os2->usWinDescent;
      metrics_.aveCharWidth = os2->xAvgCharWidth;
    }
    if (auto* hhea = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(face_, FT_SFNT_HHEA)))
      lineGap = std::max(0, hhea->Line_Gap - ((winAscent + winDescent) - (hhea->Ascender - hhea->Descender)));
    const int cell = winAscent + winDescent;
    long long em64;  // em size in 1/64 pixel
    if (lfHeight < 0) {
      const int em = -lfHeight;
      em64 = 64LL * em;
      metrics_.ascent = RoundDiv(1LL * winAscent * em, upem);
      metrics_.descent = RoundDiv(1LL * winDescent * em, upem);
      metrics_.height = metrics_.ascent + metrics_.descent;
    } else {
      const int height = lfHeight ? static_cast<int>(lfHeight) : kDefaultCellHeight;
      em64 = RoundDiv(64LL * height * upem, cell);
      metrics_.height = height;
      metrics_.ascent = RoundDiv(1LL * winAscent * height, cell);
      metrics_.descent = height - metrics_.ascent;
    }
    FT_Set_Char_Size(face_, 0, static_cast<FT_F26Dot6>(em64), 72, 72);
    metrics_.internalLeading = metrics_.height - RoundDiv(em64, 64);
    metrics_.externalLeading = RoundDiv(1LL * lineGap * em64, 64LL * upem);
    metrics_.aveCharWidth = RoundDiv(1LL * metrics_.aveCharWidth * em64, 64LL * upem);
    metrics_.maxCharWidth = RoundDiv(1LL * face_->max_advance_width * em64, 64LL * upem);
    if (metrics_.aveCharWidth <= 0) metrics_.aveCharWidth = GlyphOf('x').advance;
  }

  // Bitmap-only faces: the strike nearest to the asked height.
  void SizeFixed(LONG lfHeight) {
    const int want = lfHeight < 0 ? -lfHeight : (lfHeight ? lfHeight : kDefaultCellHeight);
    int best = 0;
    for (int i = 1; i < face_->num_fixed_sizes; ++i)
      if (std::abs(face_->available_sizes[i].height - want) < std::abs(face_->available_sizes[best].height - want))
        best = i;
    if (face_->num_fixed_sizes > 0) FT_Select_Size(face_, best);
    const FT_Size_Metrics& m = face_->size->metrics;
    metrics_.ascent = static_cast<int>(m.ascender >> 6);
    metrics_.descent = static_cast<int>(-m.descender >> 6);
    metrics_.height = metrics_.ascent + metrics_.descent;
    metrics_.maxCharWidth = static_cast<int>(m.max_advance >> 6);
    metrics_.aveCharWidth = GlyphOf('x').advance;
  }

  FT_UInt IndexOf(unsigned char byte) const {
    if (symbol_) {
      const FT_UInt index = FT_Get_Char_Index(face_, 0xF000u | byte);
      return index ? index : FT_Get_Char_Index(face_, byte);
    }
    const char32_t code = Cp1253ToUnicode(byte);
    if (code == 0) return 0;
    FT_UInt index = FT_Get_Char_Index(face_, code);
    // Faces without the Greek letters still show Delta and micro.
    if (!index && code == U'\u0394') index = FT_Get_Char_Index(face_, U'\u2206');
    if (!index && code == U'\u03BC') index = FT_Get_Char_Index(face_, U'\u00B5');
    return index;
  }

  Glyph Load(unsigned char byte) {
    Glyph g;
    if (!face_ || byte < 0x20) return g;  // control bytes take no room
    if (FT_Load_Glyph(face_, IndexOf(byte), FT_LOAD_TARGET_MONO) != 0) return g;
    FT_GlyphSlot slot = face_->glyph;
    if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) != 0) return g;
    g.advance = static_cast<int>((slot->advance.x + 32) >> 6);
    const FT_Bitmap& b = slot->bitmap;
    g.left = slot->bitmap_left;
    g.top = slot->bitmap_top;
    g.width = static_cast<int>(b.width);
    g.height = static_cast<int>(b.rows);
    g.coverage.assign(static_cast<size_t>(g.width) * static_cast<size_t>(g.height), 0);
    for (int y = 0; y < g.height; ++y) {
      const unsigned char* row = b.buffer + static_cast<std::ptrdiff_t>(y) * b.pitch;
      for (int x = 0; x < g.width; ++x) {
        const bool set = b.pixel_mode == FT_PIXEL_MODE_MONO ? ((row[x / 8] >> (7 - x % 8)) & 1) : row[x] >= 128;
        g.coverage[static_cast<size_t>(y) * static_cast<size_t>(g.width) + x] = set ? 255 : 0;
      }
    }
    return g;
  }

  FT_Face face_ = nullptr;
  bool symbol_ = false;
  FontMetrics metrics_;
  std::mutex mutex_;
  std::array<std::unique_ptr<Glyph>, 256> glyphs_;
};

}  // namespace

std::shared_ptr<RealFont> RealizeFont(const LOGFONT& lf) {
  FontState& fonts = Fonts();
  const auto key = std::make_tuple(FacePath(lf), lf.lfHeight);
  std::scoped_lock lock(fonts.cacheMutex);
  if (auto found = fonts.cache[key].lock()) return found;
  auto font = std::make_shared<FreeTypeFont>(std::get<0>(key), lf.lfHeight);
  fonts.cache[key] = font;
  return font;
}

RealFont& RealFontOf(FontObj& font) {
  if (!font.real) font.real = RealizeFont(font.lf);
  return *font.real;
}

int TextWidth(RealFont& font, std::string_view text) {
  int width = 0;
  for (unsigned char c : text) width += font.GlyphOf(c).advance;
  return width;
}

void DrawGlyphs(const Target& t, RealFont& font, int x, int y, std::string_view text, uint32_t pixel,
                const RECT* clipDevice) {
  RECT clip = t.clip;
  if (clipDevice) {
    RECT c = *clipDevice;
    OffsetRect(&c, t.ox, t.oy);
    if (!IntersectRect(&clip, &clip, &c)) return;
  }
  const int baseline = y + font.Metrics().ascent + t.oy;
  int pen = x + t.ox;
  for (unsigned char c : text) {
    const Glyph& g = font.GlyphOf(c);
    for (int j = 0; j < g.height; ++j) {
      const int sy = baseline - g.top + j;
      if (sy < clip.top || sy >= clip.bottom) continue;
      for (int i = 0; i < g.width; ++i) {
        const int sx = pen + g.left + i;
        if (sx < clip.left || sx >= clip.right) continue;
        if (g.coverage[static_cast<size_t>(j) * static_cast<size_t>(g.width) + i]) t.Put(sx, sy, pixel);
      }
    }
    pen += g.advance;
  }
}

}  // namespace torva_gdi
