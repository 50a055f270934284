#pragma once
// What the GPIB and the device-side USB port share: a session, made over
// the port manager the port is given (which outlives it), whose driver is
// a bus interface (a msgdev::Endpoint behind a DeviceDriver). Each run
// posts power on (30006), the registers keeping what they had, and holds a
// tee slot while the parser runs, so the port receives the broadcast status
// happenings only while it runs.
// Enabling and disabling never wait for the session's worker: a command of
// this session may be waiting for the UI thread, or may be the one that
// switches the port (Disable hands the session no driver, which ends the
// run and closes the interface on the worker).
//
// Thread: made and destroyed on the owner's thread (the destruction waits
// for the session's worker); the rest any, the UI thread in the program
// (SYSTem:COMMunicate).
#include <functional>
#include <memory>
#include <mutex>

#include "portmgr/ScpiPort.h"

namespace msgdev {
class Endpoint;
}

namespace devports {

class BusPort : public ScpiPort {
 public:
  void Disable();
  bool IsEnabled() const;

 protected:
  BusPort(ScpiSessionMgr& sessions, const char* name);
  ~BusPort() override;
  // With the port lock held: opens the interface `open` makes unless one is
  // open and hands its driver to the session. True when one is open.
  bool EnableLocked(const std::function<std::unique_ptr<msgdev::Endpoint>()>& open);

  mutable std::mutex lock_;  // the port lock: the opened driver and the settings
  Kpx_PortDriver* opened_ = nullptr;  // handed to the session, which closes it
};

// An address change as the GPIB and VXI-11 ports take it: 0..30 and not
// the present one, told first to the open driver. False when ignored.
bool ChangeAddress(int* address, int requested, Kpx_PortDriver* open);

}  // namespace devports
