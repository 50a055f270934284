#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "testing/gdi_canvas.h"
#include "testing/row_names.h"

namespace {

using torva_gdi_test::Canvas;

constexpr COLORREF kTextInk = RGB(255, 255, 255);

using Font = torva_gdi_test::SelectedFont;

SIZE Extent(HDC dc, const std::string& s) {
  SIZE size{};
  GetTextExtentPoint32(dc, s.c_str(), static_cast<int>(s.size()), &size);
  return size;
}

struct FaceCase {
  const char* face;
  int height;
  int weight;
};

class Metrics : public testing::TestWithParam<FaceCase> {};

// The faces and sizes the program's windows use: labels and keys in Tahoma,
// tables and echo text in Lucida Console, symbols in Marlett.
INSTANTIATE_TEST_SUITE_P(
    Faces, Metrics,
    testing::Values(FaceCase{"Tahoma", 13, FW_NORMAL}, FaceCase{"Tahoma", 25, FW_NORMAL},
                    FaceCase{"Tahoma", 17, FW_BOLD}, FaceCase{"Tahoma", -11, FW_NORMAL},
                    FaceCase{"Lucida Console", 13, FW_NORMAL}, FaceCase{"Lucida Console", -12, FW_NORMAL},
                    FaceCase{"Small Fonts", 11, FW_NORMAL}, FaceCase{"Marlett", 16, FW_NORMAL}),
    torva::test::RowName());

TEST_P(Metrics, AgreeWithEachOtherAndWithTheRequestedHeight) {
  const FaceCase& c = GetParam();
  Canvas canvas(4, 4);
  Font font(canvas.dc(), c.face, c.height, c.weight);
  TEXTMETRIC tm{};
  ASSERT_TRUE(GetTextMetrics(canvas.dc(), &tm));
  EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
  if (c.height > 0) {
    EXPECT_EQ(tm.tmHeight, c.height);  // a positive height is the cell
  } else {
    EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, -c.height);  // a negative one the em
  }
  EXPECT_GE(tm.tmInternalLeading, 0);
  EXPECT_GT(tm.tmAveCharWidth, 0);
  EXPECT_GE(tm.tmMaxCharWidth, tm.tmAveCharWidth);
  // No kerning: a text is as wide as its characters together.
  const std::string text = "AV Wa 7.1 k";
  int sum = 0;
  for (char ch : text) sum += Extent(canvas.dc(), std::string(1, ch)).cx;
  EXPECT_EQ(Extent(canvas.dc(), text).cx, sum);
  EXPECT_EQ(Extent(canvas.dc(), text).cy, tm.tmHeight);
  EXPECT_EQ(Extent(canvas.dc(), "").cx, 0);
}

TEST(Fonts, FacesDifferAsTheirNamesSay) {
  Canvas canvas(4, 4);
  int regular, bold, mono1, mono2, fallback;
  {
    Font f(canvas.dc(), "Tahoma", 13);
    regular = Extent(canvas.dc(), "Marker 1").cx;
  }
  {
    Font f(canvas.dc(), "Tahoma", 13, FW_BOLD);
    bold = Extent(canvas.dc(), "Marker 1").cx;
  }
  {
    Font f(canvas.dc(), "Lucida Console", 13);
    mono1 = Extent(canvas.dc(), "iiii").cx;
    mono2 = Extent(canvas.dc(), "WWWW").cx;
  }
  {
    Font f(canvas.dc(), "No Such Face", 13);
    fallback = Extent(canvas.dc(), "Marker 1").cx;
  }
  EXPECT_GT(bold, regular);
  EXPECT_EQ(mono1, mono2);
  EXPECT_EQ(fallback, regular);  // unknown faces are Tahoma
}

TEST(Fonts, GreekDeltaAndMicroRenderAsTheirOwnGlyphs) {
  // 0xC4 and 0xEC of code page 1253; 0xD2 is unassigned and shows the
  // face's empty-glyph box.
  const char* texts[] = {"\xC4", "\xEC", "\xD2", "D", "u"};
  std::vector<torva_gdi::Image> images;
  for (const char* t : texts) {
    Canvas canvas(20, 20);
    Font f(canvas.dc(), "Tahoma", 17);
    SetTextColor(canvas.dc(), kTextInk);
    SetBkMode(canvas.dc(), TRANSPARENT);
    TextOut(canvas.dc(), 2, 1, t, 1);
    EXPECT_GT(canvas.Inked(), 4) << static_cast<int>(static_cast<unsigned char>(t[0]));
    images.push_back(canvas.Image());
  }
  for (size_t i = 0; i < images.size(); ++i)
    for (size_t j = i + 1; j < images.size(); ++j) EXPECT_NE(images[i], images[j]) << i << " vs " << j;
}

TEST(Fonts, MarlettMapsBytesToItsSymbols) {
  Canvas canvas(40, 20);
  Font f(canvas.dc(), "Marlett", 16);
  SetTextColor(canvas.dc(), kTextInk);
  SetBkMode(canvas.dc(), TRANSPARENT);
  TextOut(canvas.dc(), 0, 0, "r", 1);  // the close cross
  const torva_gdi::Image cross = canvas.Image();
  canvas.Clear();
  TextOut(canvas.dc(), 0, 0, "a", 1);  // the check mark
  EXPECT_GT(canvas.Inked(), 10);
  EXPECT_NE(canvas.Image(), cross);
}

// Where DrawText puts a text: the same pixels as TextOut at the expected
// corner, for every alignment.
struct PlaceCase {
  const char* name;
  UINT format;
  int dx;  // expected left: 0 = rect left, 1 = centred, 2 = right-aligned
  int dy;  // expected top: 0 = rect top, 1 = centred, 2 = bottom
};

class DrawTextPlacement : public testing::TestWithParam<PlaceCase> {};

INSTANTIATE_TEST_SUITE_P(Formats, DrawTextPlacement,
                         testing::Values(PlaceCase{"TopLeft", DT_SINGLELINE, 0, 0},
                                         PlaceCase{"Centre", DT_SINGLELINE | DT_CENTER, 1, 0},
                                         PlaceCase{"Right", DT_SINGLELINE | DT_RIGHT, 2, 0},
                                         PlaceCase{"VCentre", DT_SINGLELINE | DT_VCENTER | DT_CENTER, 1, 1},
                                         PlaceCase{"Bottom", DT_SINGLELINE | DT_BOTTOM | DT_RIGHT, 2, 2},
                                         PlaceCase{"MultiLineIgnoresVCentre", DT_VCENTER, 0, 0}),
                         [](const testing::TestParamInfo<PlaceCase>& p) { return p.param.name; });

TEST_P(DrawTextPlacement, MatchesTextOutAtTheAlignedCorner) {
  const PlaceCase& c = GetParam();
  const char* text = "-20.00dBm";
  RECT rc{10, 5, 110, 45};
  Canvas viaDrawText(120, 50);
  Canvas viaTextOut(120, 50);
  int returned = 0;
  SIZE size{};
  for (Canvas* canvas : {&viaDrawText, &viaTextOut}) {
    Font f(canvas->dc(), "Tahoma", 13);
    SetTextColor(canvas->dc(), kTextInk);
    SetBkMode(canvas->dc(), TRANSPARENT);
    size = Extent(canvas->dc(), text);
    if (canvas == &viaDrawText) {
      returned = DrawText(canvas->dc(), text, -1, &rc, c.format);
    } else {
      const int x = c.dx == 0 ? rc.left : c.dx == 1 ? rc.left + (100 - size.cx) / 2 : rc.right - size.cx;
      const int y = c.dy == 0 ? rc.top : c.dy == 1 ? rc.top + (40 - size.cy) / 2 : rc.bottom - size.cy;
      TextOut(canvas->dc(), x, y, text, static_cast<int>(std::strlen(text)));
    }
  }
  EXPECT_GT(viaTextOut.Inked(), 0);
  EXPECT_EQ(viaDrawText.Image(), viaTextOut.Image());
  const int offset = c.dy == 0 ? 0 : c.dy == 1 ? (40 - size.cy) / 2 : 40 - size.cy;
  EXPECT_EQ(returned, offset + size.cy);
}

TEST(DrawText, CalcRectMeasuresLinesWithoutDrawing) {
  Canvas canvas(100, 60);
  Font f(canvas.dc(), "Tahoma", 13);
  SetTextColor(canvas.dc(), kTextInk);
  RECT rc{5, 7, 6, 8};
  EXPECT_EQ(DrawText(canvas.dc(), "Span\nStart Frequency", -1, &rc, DT_CALCRECT), 26);
  EXPECT_EQ(rc.left, 5);
  EXPECT_EQ(rc.top, 7);
  EXPECT_EQ(rc.right, 5 + Extent(canvas.dc(), "Start Frequency").cx);
  EXPECT_EQ(rc.bottom, 7 + 26);
  EXPECT_EQ(canvas.Inked(), 0);
  RECT one{0, 0, 0, 0};
  EXPECT_EQ(DrawText(canvas.dc(), "a\r\nb", -1, &one, DT_CALCRECT | DT_SINGLELINE), 13);
  EXPECT_EQ(DrawText(canvas.dc(), "", -1, &one, DT_SINGLELINE), 0);
}

TEST(DrawText, ClipsToTheRectangleUnlessNoClip) {
  Canvas canvas(60, 30);
  Font f(canvas.dc(), "Tahoma", 13);
  SetTextColor(canvas.dc(), kTextInk);
  SetBkMode(canvas.dc(), TRANSPARENT);
  RECT rc{5, 5, 20, 12};
  DrawText(canvas.dc(), "WWWWW", -1, &rc, DT_SINGLELINE);
  const RECT clipped = canvas.InkBox();
  EXPECT_GE(clipped.left, 5);
  EXPECT_LE(clipped.right, 20);
  EXPECT_LE(clipped.bottom, 12);
  canvas.Clear();
  DrawText(canvas.dc(), "WWWWW", -1, &rc, DT_SINGLELINE | DT_NOCLIP);
  EXPECT_GT(canvas.InkBox().right, 20);
  EXPECT_GT(canvas.InkBox().bottom, 12);
}

TEST(DrawText, PrefixUnderlinesAndDoubleAmpersandIsOne) {
  Canvas marked(60, 20), plain(60, 20), amp(60, 20), literal(60, 20);
  RECT rc{0, 0, 60, 20};
  auto draw = [&rc](Canvas& c, const char* s, UINT format) {
    Font f(c.dc(), "Tahoma", 13);
    SetTextColor(c.dc(), kTextInk);
    SetBkMode(c.dc(), TRANSPARENT);
    DrawText(c.dc(), s, -1, &rc, DT_SINGLELINE | format);
  };
  draw(marked, "&File", 0);
  draw(plain, "File", 0);
  draw(amp, "a&&b", 0);
  draw(literal, "a&b", DT_NOPREFIX);
  EXPECT_EQ(amp.Image(), literal.Image());
  // The marked text is the plain one plus an underline below the "F".
  EXPECT_GT(marked.Inked(), plain.Inked());
  EXPECT_EQ(marked.Picture(kTextInk, RECT{0, 0, 60, 12}), plain.Picture(kTextInk, RECT{0, 0, 60, 12}));
  EXPECT_NE(marked.Picture(kTextInk, RECT{0, 12, 8, 13}).find('#'), std::string::npos);
}

TEST(TextOut, OpaqueModeFillsTheCellAndEtoOpaqueTheRectangle) {
  Canvas canvas(80, 30);
  Font f(canvas.dc(), "Tahoma", 13);
  SetTextColor(canvas.dc(), kTextInk);
  SetBkColor(canvas.dc(), RGB(0, 0, 255));
  SetBkMode(canvas.dc(), OPAQUE);
  TextOut(canvas.dc(), 3, 4, "Ref", 3);
  const SIZE size = Extent(canvas.dc(), "Ref");
  const RECT box = canvas.InkBox();
  EXPECT_EQ(box.left, 3);
  EXPECT_EQ(box.top, 4);
  EXPECT_EQ(box.right, 3 + size.cx);
  EXPECT_EQ(box.bottom, 4 + size.cy);
  canvas.Clear();
  // The classic solid fill: an empty text with ETO_OPAQUE.
  const RECT fill{10, 10, 20, 15};
  ExtTextOut(canvas.dc(), 0, 0, ETO_OPAQUE, &fill, "", 0, nullptr);
  EXPECT_EQ(canvas.Inked(), 50);
  EXPECT_EQ(canvas.At(10, 10), RGB(0, 0, 255));
}

TEST(TextOut, AlignmentMovesTheReferencePoint) {
  struct AlignCase {
    UINT align;
    int shiftX;  // multiples of the width: 0, -1/2, -1
    int shiftY;  // 0 top, 1 baseline, 2 bottom
  };
  const AlignCase cases[] = {
      {TA_RIGHT, 2, 0}, {TA_CENTER, 1, 0}, {TA_BASELINE, 0, 1}, {TA_BOTTOM | TA_CENTER, 1, 2}};
  for (const AlignCase& c : cases) {
    SCOPED_TRACE(c.align);
    Canvas aligned(100, 60), plain(100, 60);
    Font fa(aligned.dc(), "Tahoma", 13);
    Font fp(plain.dc(), "Tahoma", 13);
    TEXTMETRIC tm;
    GetTextMetrics(plain.dc(), &tm);
    const SIZE size = Extent(plain.dc(), "1.5kHz");
    for (HDC dc : {aligned.dc(), plain.dc()}) {
      SetTextColor(dc, kTextInk);
      SetBkMode(dc, TRANSPARENT);
    }
    SetTextAlign(aligned.dc(), c.align);
    TextOut(aligned.dc(), 50, 30, "1.5kHz", 6);
    const int x = 50 - (c.shiftX == 2 ? size.cx : c.shiftX == 1 ? size.cx / 2 : 0);
    const int y = 30 - (c.shiftY == 1 ? tm.tmAscent : c.shiftY == 2 ? tm.tmHeight : 0);
    TextOut(plain.dc(), x, y, "1.5kHz", 6);
    EXPECT_EQ(aligned.Image(), plain.Image());
  }
}

// A glyph's metrics are the ink TextOut draws for it: its black box placed
// from the pen on the baseline (the ascent below the top), its advance the
// text's width; a glyph without ink (a blank) has a 1 x 1 box.
TEST_P(Metrics, GlyphMetricsAreTheInkTextOutDraws) {
  const FaceCase& c = GetParam();
  for (const char ch : {'H', 'g', '7', '\xC4', ' '}) {
    SCOPED_TRACE(std::string(1, ch));
    Canvas canvas(60, 60);
    Font font(canvas.dc(), c.face, c.height, c.weight);
    TEXTMETRIC tm{};
    ASSERT_TRUE(GetTextMetrics(canvas.dc(), &tm));
    GLYPHMETRICS gm{};
    ASSERT_NE(GetGlyphOutline(canvas.dc(), static_cast<unsigned char>(ch), GGO_METRICS, &gm, 0, nullptr, nullptr),
              GDI_ERROR);
    EXPECT_EQ(gm.gmCellIncX, Extent(canvas.dc(), std::string(1, ch)).cx);
    SetTextColor(canvas.dc(), kTextInk);
    SetBkMode(canvas.dc(), TRANSPARENT);
    constexpr int kLeft = 10, kTop = 5;
    TextOut(canvas.dc(), kLeft, kTop, &ch, 1);
    const RECT ink = canvas.InkBox();
    if (ink.left >= ink.right) {
      EXPECT_EQ(gm.gmBlackBoxX, 1u);
      EXPECT_EQ(gm.gmBlackBoxY, 1u);
      continue;
    }
    EXPECT_EQ(ink.left, kLeft + gm.gmptGlyphOrigin.x);
    EXPECT_EQ(ink.top, kTop + tm.tmAscent - gm.gmptGlyphOrigin.y);
    EXPECT_EQ(static_cast<UINT>(ink.right - ink.left), gm.gmBlackBoxX);
    EXPECT_EQ(static_cast<UINT>(ink.bottom - ink.top), gm.gmBlackBoxY);
  }
}

// Only the metrics of an untransformed glyph are given.
TEST(Fonts, GlyphOutlinesOtherThanMetricsAreRefused) {
  Canvas canvas(4, 4);
  Font font(canvas.dc(), "Tahoma", 13);
  GLYPHMETRICS gm{};
  const MAT2 identity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};
  const MAT2 doubled{{0, 2}, {0, 0}, {0, 0}, {0, 2}};
  constexpr UINT kBitmapFormat = 1;
  EXPECT_NE(GetGlyphOutline(canvas.dc(), 'H', GGO_METRICS, &gm, 0, nullptr, &identity), GDI_ERROR);
  EXPECT_EQ(GetGlyphOutline(canvas.dc(), 'H', GGO_METRICS, &gm, 0, nullptr, &doubled), GDI_ERROR);
  EXPECT_EQ(GetGlyphOutline(canvas.dc(), 'H', kBitmapFormat, &gm, 0, nullptr, nullptr), GDI_ERROR);
  EXPECT_EQ(GetGlyphOutline(canvas.dc(), 'H', GGO_METRICS, nullptr, 0, nullptr, nullptr), GDI_ERROR);
}

}  // namespace
