#include "display/display.h"

#include <cstdlib>

namespace torva_display {
namespace {

class HeadlessDisplay final : public IDisplay {
 public:
  explicit HeadlessDisplay(std::string reason) : reason_(std::move(reason)) {}
  std::string Describe() const override { return "headless (" + reason_ + ")"; }
  void Show(HWND mainWindow) override { shown_ = mainWindow; }
  HWND Shown() const override { return shown_; }

 private:
  std::string reason_;
  HWND shown_ = nullptr;
};

bool Named(const char* variable) {
  const char* value = std::getenv(variable);
  return value && *value;
}

}  // namespace

bool HostDisplayPresent() { return Named("DISPLAY") || Named("WAYLAND_DISPLAY"); }

std::unique_ptr<IDisplay> OpenDisplay(const DisplayOptions& options) {
  compat_win::SetScreenSize(options.width, options.height);
  const char* reason = options.disabled ? "disabled" : !HostDisplayPresent() ? "no display" : "no window backend built";
  return std::make_unique<HeadlessDisplay>(reason);
}

}  // namespace torva_display
