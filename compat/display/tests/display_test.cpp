#include "display/display.h"

#include <gtest/gtest.h>
#include <stdlib.h>

namespace {

TEST(Display, HeadlessRunsSizeTheScreenAndSayWhy) {
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  auto display = torva_display::OpenDisplay({false, 800, 600});
  EXPECT_EQ(display->Describe(), "headless (no display)");
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 800);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 600);
  ::setenv("DISPLAY", ":0", 1);
  EXPECT_TRUE(torva_display::HostDisplayPresent());
  EXPECT_EQ(torva_display::OpenDisplay({true, 1024, 768})->Describe(), "headless (disabled)");
  ::unsetenv("DISPLAY");
}

}  // namespace
