#pragma once
// What the downconverter controller takes from its surroundings: the
// device it opens, the one sleeper every wait goes through, and the
// message window it shows while programming the logic or after an EEPROM
// failure. Tests record the waits and the messages instead.
//
// Thread: the controller's callers.
#include <functional>
#include <memory>
#include <string>

namespace Kelvo {

class ISleeper {
 public:
  virtual ~ISleeper() = default;
  virtual void SleepMs(unsigned ms) = 0;
};

// Sleeps on the calling thread.
std::shared_ptr<ISleeper> RealSleeper();

// A shown message window; it goes when destroyed.
class IMsgWnd {
 public:
  virtual ~IMsgWnd() = default;
  virtual void SetMessage(const std::string& text) = 0;
};

using MsgWndFactory =
    std::function<std::unique_ptr<IMsgWnd>(const std::string& message, const std::string& title)>;

struct KelvoEnv {
  std::string deviceName;           // empty: "\\.\Kelvo-0"
  std::shared_ptr<ISleeper> sleeper;  // null: RealSleeper()
  MsgWndFactory messages;           // null: a CMsgWnd
};

}  // namespace Kelvo
