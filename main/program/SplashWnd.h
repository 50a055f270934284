#pragma once
// The splash window of the start-up: the product, revision and build, the
// serial number (once the identification block is read), the notices, the
// simulator line in simulation, and the start-up's status line. Whatever
// is written to its stream becomes the status line at each line end, and
// the window repaints at once.
//
// Thread: the UI thread; the window lives for the start-up sequence only.
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>

#include "win/win.h"

class SplashWnd {
 public:
  // Creates the window (640 x 480, centred on the work area) and paints it.
  explicit SplashWnd(bool simulation);
  ~SplashWnd();
  SplashWnd(const SplashWnd&) = delete;
  SplashWnd& operator=(const SplashWnd&) = delete;

  HWND GetHwnd() const { return hwnd_; }
  void SetSerialText(const std::string& serial);
  const std::string& GetSerialText() const { return serial_; }
  // The splash stream; a line end moves the line into the status line.
  std::ostream& Status() { return stream_; }
  const std::string& GetStatusText() const { return status_; }

 private:
  class LineBuffer : public std::streambuf {
   public:
    explicit LineBuffer(SplashWnd& owner) : owner_(owner) {}

   protected:
    int_type overflow(int_type c) override;

   private:
    SplashWnd& owner_;
  };

  static LRESULT WndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  void OnPaint();
  void EndLine();

  bool simulation_;
  HWND hwnd_ = nullptr;
  void* font_ = nullptr;
  std::string product_;
  std::string serial_;
  std::string copyright_;
  std::string line_;
  std::string status_;
  RECT serialArea_{};
  RECT statusArea_{};
  LineBuffer buffer_{*this};
  std::ostream stream_{&buffer_};
};

// Brings the window to the foreground, unless it is there already or either
// window is missing; with attach the input of the two windows' threads is
// joined for the switch.
void BringWindowToForeground(HWND hwnd, bool attach);
