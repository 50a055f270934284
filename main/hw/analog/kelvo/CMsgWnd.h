#pragma once
// A small top-level window showing one line of text, centred: shown by the
// downconverter controller while it programs the accessory's logic and
// when its EEPROM data cannot be read. It paints itself at once when
// created and when its text changes, without a message loop of its own;
// it goes when destroyed.
//
// Thread: the thread that runs the controller operation (it owns the
// window).
#include <string>

#include "hw/analog/kelvo/KelvoEnv.h"

struct HWND__;
struct HFONT__;

namespace Kelvo {

class CMsgWnd final : public IMsgWnd {
 public:
  CMsgWnd(const std::string& message, const std::string& title);
  ~CMsgWnd() override;
  CMsgWnd(const CMsgWnd&) = delete;
  CMsgWnd& operator=(const CMsgWnd&) = delete;

  void SetMessage(const std::string& text) override;
  const std::string& Message() const { return message_; }
  HWND__* Handle() const { return hwnd_; }
  // WM_PAINT: the message in the font, black on the inactive-border grey,
  // one line centred in the client area.
  void Paint();

 private:
  void Redraw();

  HWND__* hwnd_ = nullptr;
  HFONT__* font_ = nullptr;
  std::string message_;
};

}  // namespace Kelvo
