#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <thread>

#include "gdi/image.h"
#include "hardcopy/PngUtil.h"
#include "hardcopy/dibutil.h"
#include "hardcopy/hcopy.h"
#include "print/print.h"
#include "testing/gif_decode.h"
#include "testing/row_names.h"
#include "testing/temp_home.h"

namespace {

using BrellHcopy::Dib;
using torva_gdi::Image;

uint32_t Le(const std::string& bytes, size_t at, int size) {
  uint32_t v = 0;
  for (int i = size - 1; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(bytes[at + static_cast<size_t>(i)]);
  return v;
}

// At most 200 colours, neighbours differing in every channel.
Image Pattern(int width, int height) {
  Image image{width, height, {}};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint32_t c = static_cast<uint32_t>(x * 7 + y * 13) % 200;
      image.pixels.push_back((c * 37 + 1) % 256 << 16 | (c * 53 + 2) % 256 << 8 | (c * 11 + 3) % 256);
    }
  return image;
}

// The chunk types of a PNG file in order.
std::vector<std::string> Chunks(const std::string& png) {
  std::vector<std::string> types;
  for (size_t at = 8; at + 8 <= png.size();) {
    const uint32_t length = static_cast<uint32_t>(static_cast<uint8_t>(png[at])) << 24 |
                            static_cast<uint8_t>(png[at + 1]) << 16 | static_cast<uint8_t>(png[at + 2]) << 8 |
                            static_cast<uint8_t>(png[at + 3]);
    types.push_back(png.substr(at + 4, 4));
    at += 12 + length;
  }
  return types;
}

class Sizes : public testing::TestWithParam<std::pair<int, int>> {};
INSTANTIATE_TEST_SUITE_P(Widths, Sizes,
                         testing::Values(std::pair{1, 1}, std::pair{3, 2}, std::pair{4, 3}, std::pair{5, 4},
                                         std::pair{1024, 2}), torva::test::RowName());

// 24-bit rows padded to 4 bytes, bottom-up, after a 54-byte header; the
// PNG of the same bitmap is the image top row first, with no extra chunk.
TEST_P(Sizes, BmpAndPngShowTheImage) {
  const auto [width, height] = GetParam();
  const Image image = Pattern(width, height);
  const Dib dib = BrellHcopy::DibFromImage(image);
  const std::string bmp = BrellHcopy::BmpFileOf(dib);
  const size_t stride = (static_cast<size_t>(width) * 3 + 3) / 4 * 4;
  ASSERT_EQ(bmp.substr(0, 2), "BM");
  EXPECT_EQ(Le(bmp, 2, 4), 54 + stride * height);
  EXPECT_EQ(bmp.size(), 54 + stride * height);
  EXPECT_EQ(Le(bmp, 10, 4), 54u);
  EXPECT_EQ(Le(bmp, 14, 4), 40u);
  EXPECT_EQ(Le(bmp, 18, 4), static_cast<uint32_t>(width));
  EXPECT_EQ(Le(bmp, 22, 4), static_cast<uint32_t>(height));
  EXPECT_EQ(Le(bmp, 28, 2), 24u);
  EXPECT_EQ(Le(bmp, 34, 4), stride * height);
  // The first stored row is the bottom one, blue first.
  const uint32_t bottomLeft = image.At(0, height - 1);
  EXPECT_EQ(static_cast<uint8_t>(bmp[54]), bottomLeft & 0xFF);
  EXPECT_EQ(static_cast<uint8_t>(bmp[56]), bottomLeft >> 16);
  Dib read;
  Image shown;
  ASSERT_TRUE(BrellHcopy::DibFromBmpFile(bmp, read));
  ASSERT_TRUE(BrellHcopy::ImageFromDib(read, shown));
  EXPECT_EQ(shown, image);
  EXPECT_FALSE(BrellHcopy::DibFromBmpFile(bmp.substr(0, bmp.size() - 1), read)) << "rows cut short";
  std::string png;
  ASSERT_TRUE(BrellHcopy::EncodeDibPng(dib, png));
  EXPECT_EQ(Chunks(png), (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
  Image back;
  std::string error;
  ASSERT_TRUE(torva_gdi::DecodePng(png, back, error)) << error;
  EXPECT_EQ(back, image);
  std::string gif;
  ASSERT_TRUE(BrellHcopy::EncodeGif(dib, gif, error)) << error;
  ASSERT_TRUE(torva::test::DecodeGif(gif, back));
  EXPECT_EQ(back, image) << "fewer than 256 colours are kept exactly";
}

// An 8-bit bitmap of a 3-colour table: the PNG palette has 256 entries,
// those past the table black; inverting complements the table only.
TEST(PaletteBitmap, PngAndInversionUseTheColourTable) {
  Dib dib;
  dib.header = BITMAPINFOHEADER{40, 3, 2, 1, 8, BI_RGB, 8, 0, 0, 3, 0};
  dib.colors = {RGBQUAD{0, 0, 255, 0}, RGBQUAD{0, 255, 0, 0}, RGBQUAD{255, 0, 0, 0}};
  dib.pixels = {0, 1, 2, 0, 2, 2, 1, 0};  // bottom row 0 1 2, top row 2 2 1
  std::string png, error;
  ASSERT_TRUE(BrellHcopy::EncodeDibPng(dib, png));
  EXPECT_EQ(Chunks(png), (std::vector<std::string>{"IHDR", "PLTE", "IDAT", "IEND"}));
  const size_t plte = png.find("PLTE");
  ASSERT_NE(plte, std::string::npos);
  EXPECT_EQ(static_cast<uint8_t>(png[plte - 2]) << 8 | static_cast<uint8_t>(png[plte - 1]), 768);
  EXPECT_EQ(png.substr(plte + 4 + 9, 3), std::string(3, '\0')) << "entry 3 is past the table";
  Image image;
  ASSERT_TRUE(torva_gdi::DecodePng(png, image, error)) << error;
  EXPECT_EQ(image, (Image{3, 2, {0x0000FF, 0x0000FF, 0x00FF00, 0xFF0000, 0x00FF00, 0x0000FF}}));
  const std::vector<uint8_t> pixels = dib.pixels;
  BrellHcopy::InvertDib(dib);
  EXPECT_EQ(dib.pixels, pixels);
  EXPECT_EQ(dib.colors[0].rgbRed, 0);
  EXPECT_EQ(dib.colors[0].rgbGreen, 255);
  EXPECT_EQ(dib.colors[0].rgbBlue, 255);
  EXPECT_EQ(dib.colors[0].rgbReserved, 0);
}

TEST(TrueColourBitmap, InversionComplementsEveryByteWithThePadding) {
  Dib dib = BrellHcopy::DibFromImage(Pattern(3, 2));
  const std::vector<uint8_t> before = dib.pixels;
  BrellHcopy::InvertDib(dib);
  ASSERT_EQ(dib.pixels.size(), 24u);
  for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(dib.pixels[i], static_cast<uint8_t>(~before[i]));
}

TEST(PngWriter, RefusesWhatItCannotWrite) {
  Dib ok = BrellHcopy::DibFromImage(Pattern(2, 2));
  struct Case {
    const char* what;
    void (*spoil)(Dib&);
  };
  const Case cases[] = {
      {"width 0", [](Dib& d) { d.header.biWidth = 0; }},
      {"height 0", [](Dib& d) { d.header.biHeight = 0; }},
      {"compressed", [](Dib& d) { d.header.biCompression = 1; }},
      {"4 bits", [](Dib& d) { d.header.biBitCount = 4; }},
      {"1 bit", [](Dib& d) { d.header.biBitCount = 1; }},
  };
  torva::test::TempHome home;
  for (const Case& c : cases) {
    Dib dib = ok;
    c.spoil(dib);
    std::string png;
    EXPECT_FALSE(BrellHcopy::EncodeDibPng(dib, png)) << c.what;
    EXPECT_FALSE(WritePngFile(dib, home.Path() / "x.png")) << c.what;
    EXPECT_FALSE(std::filesystem::exists(home.Path() / "x.png")) << c.what;
  }
  ASSERT_TRUE(WritePngFile(ok, home.Path() / "x.png"));
  Image back;
  std::string error;
  ASSERT_TRUE(torva_gdi::ReadPng(home.Path() / "x.png", back, error)) << error;
  EXPECT_EQ(back, Pattern(2, 2));
}

// More than 256 colours go through the quantiser: 256 entries at most, and
// the picture stays close to the original.
TEST(GifWriter, ManyColoursAreQuantised) {
  Image image{256, 256, {}};
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) image.pixels.push_back(uint32_t(x) << 16 | uint32_t(y) << 8 | uint32_t((x + y) / 2));
  std::string gif, error;
  ASSERT_TRUE(BrellHcopy::EncodeGif(BrellHcopy::DibFromImage(image), gif, error)) << error;
  ASSERT_EQ(gif.substr(0, 3), "GIF");
  Image back;
  int colors = 0;
  ASSERT_TRUE(torva::test::DecodeGif(gif, back, &colors));
  EXPECT_LE(colors, 256);
  ASSERT_EQ(back.width, 256);
  ASSERT_EQ(back.height, 256);
  double error2 = 0;
  for (size_t i = 0; i < image.pixels.size(); ++i)
    for (int shift : {0, 8, 16}) {
      const int d = int((image.pixels[i] >> shift) & 0xFF) - int((back.pixels[i] >> shift) & 0xFF);
      error2 += d * d;
    }
  EXPECT_LT(std::sqrt(error2 / (3.0 * image.pixels.size())), 16.0);
}

struct RectCase {
  int pageWidth, pageHeight, lx, ly, imageWidth, imageHeight;
  RECT want;
};
class PrintRects : public testing::TestWithParam<RectCase> {};
INSTANTIATE_TEST_SUITE_P(
    Pages, PrintRects,
    testing::Values(RectCase{4000, 3000, 300, 300, 1024, 768, {320, 300, 3520, 2700}},
                    RectCase{4000, 3000, 300, 300, 640, 480, {320, 300, 3520, 2700}},
                    RectCase{4000, 5000, 300, 600, 1024, 768, {320, 500, 3520, 5300}},
                    RectCase{1240, 1754, 150, 150, 1024, 768, {99, 175, 1091, 919}}), torva::test::RowName());

// 80% of the page wide at 8% from the left, 10% from the top, the aspect
// kept in inches; every step truncates.
TEST_P(PrintRects, PlaceTheImageOnThePage) {
  const RectCase& c = GetParam();
  const RECT rc = HCopy::PrintRect(c.pageWidth, c.pageHeight, c.lx, c.ly, c.imageWidth, c.imageHeight);
  EXPECT_EQ(rc.left, c.want.left);
  EXPECT_EQ(rc.top, c.want.top);
  EXPECT_EQ(rc.right, c.want.right);
  EXPECT_EQ(rc.bottom, c.want.bottom);
}

LRESULT PlainProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) { return DefWindowProc(hwnd, msg, w, l); }

// A hard copy on a small window and a spool folder.
class HardCopy : public testing::Test {
 protected:
  void SetUp() override {
    WNDCLASS wc{};
    wc.lpfnWndProc = PlainProc;
    wc.lpszClassName = "HardCopyTest";
    RegisterClass(&wc);
    window_ = CreateWindowEx(0, "HardCopyTest", "", WS_POPUP | WS_VISIBLE, 0, 0, 8, 6, nullptr, nullptr, nullptr,
                             nullptr);
    spool_ = home_.Path() / "spool";
    std::filesystem::create_directories(spool_);
    std::ofstream(spool_ / "printer.conf") << "width=100\nheight=100\n";
    torva_print::SetDefaultPrinter(spool_);
    hcopy_->SetWindow(window_);
    hcopy_->DiscardCapture();
    hcopy_->SetInvert(0);
  }
  void TearDown() override {
    hcopy_->Abort();
    hcopy_->SetWindow(nullptr);
    torva_print::SetDefaultPrinter({});
    DestroyWindow(window_);
  }
  void Paint(COLORREF color) {
    HDC dc = GetDC(window_);
    HBRUSH brush = CreateSolidBrush(color);
    const RECT all{0, 0, 8, 6};
    FillRect(dc, &all, brush);
    DeleteObject(brush);
    ReleaseDC(window_, dc);
  }
  Image Saved() {
    std::string png, error;
    Image image;
    EXPECT_TRUE(hcopy_->EncodeImage(HCopy::kPng, png));
    EXPECT_TRUE(torva_gdi::DecodePng(png, image, error)) << error;
    return image;
  }
  torva::test::TempHome home_;
  std::filesystem::path spool_;
  HWND window_ = nullptr;
  std::shared_ptr<HCopy> hcopy_ = std::make_shared<HCopy>();
};

// The image is the whole window, also where it reaches past the desktop's
// edges (a window widened by the on-screen key panel).
TEST_F(HardCopy, TheCaptureIsTheWholeWindowWhereverItStands) {
  const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
  const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
  const POINT places[] = {{0, 0}, {screenWidth - 3, 10}, {-5, -4}, {10, screenHeight - 2}};
  for (const POINT& place : places) {
    MoveWindow(window_, place.x, place.y, 8, 6, FALSE);
    Paint(RGB(10, 20, 30));
    const Image image = Saved();
    EXPECT_EQ(image.width, 8) << place.x << "," << place.y;
    EXPECT_EQ(image.height, 6) << place.x << "," << place.y;
    EXPECT_EQ(std::count(image.pixels.begin(), image.pixels.end(), 0x0A141Eu), 48) << place.x << "," << place.y;
  }
}

TEST_F(HardCopy, ASaveWritesTheHeldCaptureAndTheNextCapturesAnew) {
  Paint(RGB(10, 20, 30));
  ASSERT_TRUE(hcopy_->Capture());
  Paint(RGB(200, 100, 50));
  EXPECT_EQ(Saved().At(3, 3), 0x0A141Eu);
  EXPECT_FALSE(hcopy_->HasCapture());
  EXPECT_EQ(Saved().At(3, 3), 0xC86432u);
  hcopy_->SetInvert(1);
  EXPECT_EQ(Saved().At(3, 3), 0x379BCDu);
}

// Fills the window with the colour in its user data.
LRESULT FillingProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  if (msg != WM_PAINT) return DefWindowProc(hwnd, msg, w, l);
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  HBRUSH brush = CreateSolidBrush(static_cast<COLORREF>(GetWindowLongPtr(hwnd, GWLP_USERDATA)));
  RECT all;
  GetClientRect(hwnd, &all);
  FillRect(dc, &all, brush);
  DeleteObject(brush);
  EndPaint(hwnd, &ps);
  return 0;
}

// What was invalidated and not yet painted (the message loop paints only
// once the queue is empty) is in the image: the window and its children
// are painted first.
TEST_F(HardCopy, TheCapturePaintsWhatIsInvalidFirst) {
  WNDCLASS wc{};
  wc.lpfnWndProc = FillingProc;
  wc.lpszClassName = "HardCopyFilling";
  RegisterClass(&wc);
  HWND child = CreateWindowEx(0, "HardCopyFilling", "", WS_CHILD | WS_VISIBLE, 4, 0, 4, 6, window_, nullptr, nullptr,
                              nullptr);
  ASSERT_TRUE(child);
  Paint(RGB(10, 20, 30));
  SetWindowLongPtr(child, GWLP_USERDATA, static_cast<LONG_PTR>(RGB(200, 100, 50)));
  InvalidateRect(child, nullptr, FALSE);
  const Image image = Saved();
  EXPECT_EQ(image.At(1, 1), 0x0A141Eu);
  EXPECT_EQ(image.At(5, 1), 0xC86432u);
  DestroyWindow(child);
}

// A print that does not finish within the wait fails, drops the capture,
// and never prints once the printer is free again.
TEST_F(HardCopy, TheWaitForAPrintIsBounded) {
  Paint(RGB(1, 2, 3));
  {
    std::scoped_lock busy(hcopy_->PrinterLock());
    EXPECT_FALSE(PrintOnWorkerThread(hcopy_, std::chrono::milliseconds(100)));
    EXPECT_FALSE(hcopy_->HasCapture());
  }
  ASSERT_TRUE(PrintOnWorkerThread(hcopy_));  // waits for the late worker's lock too
  torva_print::QueueInfo queue;
  ASSERT_TRUE(torva_print::Printer::Open("spool")->ReadQueue(queue));
  EXPECT_EQ(queue.jobs.size(), 1u);
}

}  // namespace
