// Screen images of a 1024 x 768 screen as HCOPy:SDUMp:DATA? makes them: the
// capture of the main window's framebuffer, then the BMP file, the PNG file,
// or the GIF made from the BMP (ms per image). The window shows the
// instrument's whole-screen reference picture. GifPalette times the GIF of
// screens of growing size with few colours (the exact palette) and with
// many (the quantiser): its time per pixel stays flat.
#include <benchmark/benchmark.h>

#include <string>

#include "gdi/gdi.h"
#include "gdi/image.h"
#include "hardcopy/dibutil.h"
#include "hardcopy/hcopy.h"

namespace {

LRESULT BenchScreenProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) { return DefWindowProc(hwnd, msg, w, l); }

// A top-level window of the image's size showing the image.
HWND ShowImage(const torva_gdi::Image& image) {
  WNDCLASS wc{};
  wc.lpfnWndProc = BenchScreenProc;
  wc.lpszClassName = "HcopyBenchScreen";
  RegisterClass(&wc);
  HWND window = CreateWindowEx(0, "HcopyBenchScreen", "", WS_POPUP | WS_VISIBLE, 0, 0, image.width, image.height,
                               nullptr, nullptr, nullptr, nullptr);
  BITMAPINFO info{};
  info.bmiHeader = BITMAPINFOHEADER{40, image.width, -image.height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  std::copy(image.pixels.begin(), image.pixels.end(), static_cast<uint32_t*>(bits));
  HDC memory = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(memory, bitmap);
  HDC dc = GetDC(window);
  BitBlt(dc, 0, 0, image.width, image.height, memory, 0, 0, SRCCOPY);
  ReleaseDC(window, dc);
  SelectObject(memory, old);
  DeleteDC(memory);
  DeleteObject(bitmap);
  return window;
}

torva_gdi::Image ReferenceScreen() {
  torva_gdi::Image image;
  std::string error;
  if (!torva_gdi::ReadPng(HCOPY_SCREEN_PNG, image, error)) image = torva_gdi::Image{};
  return image;
}

enum Format { kGif = 0, kBmp = 1, kPng = 2 };

// One answer of the query's body; false when it failed.
bool ScreenImage(HCopy& hcopy, Format format, std::string& bytes) {
  hcopy.DiscardCapture();
  if (!hcopy.EncodeImage(format == kPng ? HCopy::kPng : HCopy::kBmp, bytes)) return false;
  if (format != kGif) return true;
  BrellHcopy::Dib dib;
  std::string gif, error;
  if (!BrellHcopy::DibFromBmpFile(bytes, dib) || !BrellHcopy::EncodeGif(dib, gif, error)) return false;
  bytes.swap(gif);
  return true;
}

void BM_ScreenImage(benchmark::State& state) {
  static const torva_gdi::Image screen = ReferenceScreen();
  if (screen.width != 1024 || screen.height != 768) return state.SkipWithError("no 1024 x 768 reference screen");
  static HWND window = ShowImage(screen);
  HCopy hcopy;
  hcopy.SetWindow(window);
  const auto format = static_cast<Format>(state.range(0));
  std::string bytes;
  for (auto _ : state) {
    if (!ScreenImage(hcopy, format, bytes)) return state.SkipWithError("the image failed");
    benchmark::DoNotOptimize(bytes.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes.size());
  state.SetLabel(format == kGif ? "GIF" : format == kBmp ? "BMP" : "PNG");
}
BENCHMARK(BM_ScreenImage)->Arg(kBmp)->Arg(kPng)->Arg(kGif)->Unit(benchmark::kMillisecond);

// A screen of width x 3/4 width: few colours (a grid of 12 colours) or
// many (a colour per pixel, past 256).
BrellHcopy::Dib Screen(int width, bool manyColours) {
  torva_gdi::Image image{width, width * 3 / 4, {}};
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x)
      image.pixels.push_back(manyColours ? static_cast<uint32_t>((x * 7 + y * 131) & 0xFFFFFF)
                                         : static_cast<uint32_t>(((x / 16 + y / 16) % 12) * 0x151515));
  return BrellHcopy::DibFromImage(image);
}

void BM_GifPalette(benchmark::State& state) {
  const BrellHcopy::Dib dib = Screen(static_cast<int>(state.range(0)), state.range(1) != 0);
  const int64_t pixels = static_cast<int64_t>(dib.header.biWidth) * dib.header.biHeight;
  std::string gif, error;
  for (auto _ : state) {
    if (!BrellHcopy::EncodeGif(dib, gif, error)) return state.SkipWithError(error.c_str());
    benchmark::DoNotOptimize(gif.data());
  }
  state.SetComplexityN(pixels);
  state.counters["ns_per_pixel"] =
      benchmark::Counter(static_cast<double>(pixels), benchmark::Counter::kIsIterationInvariantRate |
                                                          benchmark::Counter::kInvert);
  state.SetLabel(state.range(1) ? "quantised" : "exact");
}
BENCHMARK(BM_GifPalette)
    ->ArgsProduct({{256, 512, 1024, 2048}, {0}})
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GifPalette)
    ->ArgsProduct({{256, 512, 1024, 2048}, {1}})
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

}  // namespace
