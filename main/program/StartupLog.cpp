#include "program/StartupLog.h"

#include "hw/analog/common/AnaDbgOut.h"
#include "program/SplashWnd.h"

namespace BrellStartup {

void LogStartupStep(const std::string& text) {
  AnaDbgOut::IAnaDbgOut& log = GetDbgOut("init_log.txt");
  log.Write(text + "\n");
  log.Flush();
}

void LogAndShowStartupStep(SplashWnd* splash, const std::string& text) {
  LogStartupStep(text);
  if (splash) splash->Status() << text << '\n';
}

}  // namespace BrellStartup
