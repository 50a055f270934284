#include "testing/program_screen.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "testing/gif_decode.h"
#include "testing/torva_program.h"

namespace torva::test {

namespace {

// A little-endian field of a bitmap file.
uint32_t Field(const std::string& bytes, size_t at, size_t size) {
  uint32_t value = 0;
  for (size_t i = 0; i < size; ++i) value |= uint32_t(uint8_t(bytes[at + i])) << (8 * i);
  return value;
}

// A 24-bit bottom-up bitmap as SDL writes a frame; nullopt while the file
// is incomplete or of another kind.
std::optional<torva_gdi::Image> ReadFrame(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < 54 || bytes.compare(0, 2, "BM") != 0 || Field(bytes, 28, 2) != 24) return std::nullopt;
  const size_t offset = Field(bytes, 10, 4);
  const int width = static_cast<int>(Field(bytes, 18, 4));
  const int height = static_cast<int>(Field(bytes, 22, 4));
  const size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
  if (width <= 0 || height <= 0 || bytes.size() < offset + stride * static_cast<size_t>(height)) return std::nullopt;
  torva_gdi::Image image{width, height, std::vector<uint32_t>(static_cast<size_t>(width) * static_cast<size_t>(height))};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const size_t at = offset + static_cast<size_t>(height - 1 - y) * stride + static_cast<size_t>(x) * 3;
      image.pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] =
          Field(bytes, at, 3);
    }
  return image;
}

}  // namespace

OffscreenDesktop::OffscreenDesktop(bool saveFrames) {
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
  if (!saveFrames) return;
  ::setenv("SDL_VIDEO_OFFSCREEN_SAVE_FRAMES", "1", 1);
  // The driver's own framebuffer, which is what saves the frames.
  ::setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
}

OffscreenDesktop::~OffscreenDesktop() {
  ::unsetenv("SDL_VIDEODRIVER");
  ::unsetenv("SDL_VIDEO_OFFSCREEN_SAVE_FRAMES");
  ::unsetenv("SDL_FRAMEBUFFER_ACCELERATION");
}

std::optional<torva_gdi::Image> NewestShownFrame(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> frames;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().extension() == ".bmp") frames.push_back(entry.path());
  std::sort(frames.rbegin(), frames.rend());
  for (const std::filesystem::path& frame : frames)
    if (std::optional<torva_gdi::Image> image = ReadFrame(frame)) return image;
  return std::nullopt;
}

torva_gdi::Image ProgramScreen(ScpiClient& client, const std::string& format) {
  const std::optional<std::string> bytes = client.AskBlock("HCOP:SDUM:DATA? " + format);
  torva_gdi::Image image;
  std::string error;
  if (!bytes) {
    ADD_FAILURE() << "no block for the " << format << " screen";
  } else if (format == "PNG") {
    EXPECT_TRUE(torva_gdi::DecodePng(*bytes, image, error)) << error;
  } else if (format == "GIF") {
    EXPECT_TRUE(DecodeGif(*bytes, image));
  } else if (format == "BMP") {
    image = DecodeBmp24(*bytes);
  }
  return image;
}

// The paints run on the program's UI thread after the command's answer: a
// short pause between two captures lets them happen.
torva_gdi::Image SettledProgramScreen(ScpiClient& client) {
  torva_gdi::Image last = ProgramScreen(client);
  for (int i = 0; i < 50; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    torva_gdi::Image now = ProgramScreen(client);
    if (now == last) return now;
    last = std::move(now);
  }
  ADD_FAILURE() << "the screen did not settle";
  return last;
}

void ResetForReferenceScreen(ScpiClient& client) {
  EXPECT_EQ(client.Ask(":DIAG:DUMM:NOIS:STAT OFF;:TRIG:MODE PN1;:TRIG:SOPC ON;:INIT:PN:CONT OFF;:ABOR;"
                       ":INIT:PN:IMM;*OPC?"),
            "+1");
  EXPECT_EQ(client.Ask("*RST;:DISP:CLOC OFF;*OPC?"), "+1");
}

torva_gdi::Image FreshReferenceScreen(const std::vector<std::string>& settings) {
  SimulatedInstrument torva(settings);
  if (torva.Port() <= 0) return (ADD_FAILURE() << torva.Problem(), torva_gdi::Image{});
  ScpiClient client(torva.Port());
  ResetForReferenceScreen(client);
  torva_gdi::Image screen = SettledProgramScreen(client);
  EXPECT_EQ(client.NextError(), "+0,\"No error\"");
  EXPECT_EQ(torva.Stop(), 0) << torva.Process().Errors();
  return screen;
}

torva_gdi::Image DecodeBmp24(const std::string& bmp) {
  auto le = [&](size_t at) {
    return uint32_t(uint8_t(bmp[at])) | uint32_t(uint8_t(bmp[at + 1])) << 8 | uint32_t(uint8_t(bmp[at + 2])) << 16 |
           uint32_t(uint8_t(bmp[at + 3])) << 24;
  };
  torva_gdi::Image image;
  if (bmp.size() < 54 || bmp.substr(0, 2) != "BM") return image;
  EXPECT_EQ(le(10), 54u);
  EXPECT_EQ(le(2), bmp.size());
  EXPECT_EQ(uint8_t(bmp[28]), 24);
  image.width = static_cast<int>(le(18));
  image.height = static_cast<int>(le(22));
  const size_t stride = (static_cast<size_t>(image.width) * 3 + 3) / 4 * 4;
  EXPECT_EQ(bmp.size(), 54 + stride * static_cast<size_t>(image.height));
  if (bmp.size() < 54 + stride * static_cast<size_t>(image.height)) return torva_gdi::Image{};
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const size_t at = 54 + stride * static_cast<size_t>(image.height - 1 - y) + static_cast<size_t>(x) * 3;
      image.pixels.push_back(uint32_t(uint8_t(bmp[at + 2])) << 16 | uint32_t(uint8_t(bmp[at + 1])) << 8 |
                             uint8_t(bmp[at]));
    }
  return image;
}

}  // namespace torva::test
