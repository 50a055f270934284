#include "testing/program_screen.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "testing/gif_decode.h"

namespace torva::test {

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
