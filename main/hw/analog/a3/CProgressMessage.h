#pragma once
// The progress window of a programming step: a captioned top-level window
// of 300 x 100 pixels, centred on the screen and on top, holding one
// progress bar (range 0-100, step 10) inset by 20 pixels. Shown at
// construction, destroyed with its bar with the object. The caller runs
// no message loop while it shows.
//
// Thread: the thread that makes it (the window belongs to it).
#include <string>

#include "win/win.h"

class CProgressMessage {
 public:
  explicit CProgressMessage(const std::string& title);
  ~CProgressMessage();
  CProgressMessage(const CProgressMessage&) = delete;
  CProgressMessage& operator=(const CProgressMessage&) = delete;

  void SetPos(int percent);
  int Pos() const;
  HWND Window() const { return window_; }

 private:
  HWND window_ = nullptr;
  HWND bar_ = nullptr;
};
