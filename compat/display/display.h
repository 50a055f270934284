#pragma once
// Where the instrument's screen goes. With a display that is available and
// not disabled, the main window's framebuffer is to be shown in a window of
// the host and the host's mouse and keys fed back; without one the program
// runs headless: every window still draws into its framebuffer (compat/gdi),
// which screen images and tests read, and nothing is shown. Only the
// headless display exists so far, so every run is headless.
//
// Thread: the UI thread opens and closes the display.
#include <memory>
#include <string>

#include "win/win.h"

namespace torva_display {

struct DisplayOptions {
  bool disabled = false;  // run headless even when a display is there
  int width = 1024;       // the screen the windows are laid out on
  int height = 768;
};

class IDisplay {
 public:
  virtual ~IDisplay() = default;
  // "headless", and why this display was chosen.
  virtual std::string Describe() const = 0;
  // The top-level window whose framebuffer the display shows.
  virtual void Show(HWND mainWindow) = 0;
  virtual HWND Shown() const = 0;
};

// True when the environment names a display server ($DISPLAY or
// $WAYLAND_DISPLAY).
bool HostDisplayPresent();

// Sets the screen size of compat/win and returns the display to use.
std::unique_ptr<IDisplay> OpenDisplay(const DisplayOptions& options);

}  // namespace torva_display
