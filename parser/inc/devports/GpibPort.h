#pragma once
// The GPIB port: the session "GPIB" driven by a controller on the
// instrument's GPIB interface (compat/gpib, whose far side is the Unix
// socket <home>/run/gpib). A function-local singleton.
//
// Enable opens the interface at the port's address and hands its driver to
// the session; each run posts power on (30006) and holds a tee slot while
// the parser runs, so the port receives the broadcast status happenings
// only while it runs. Enable and Disable never wait for the session's
// worker: a command of this session may be waiting for the UI thread, or
// may be the one that switches the port (Disable hands the session no
// driver, which ends the run and closes the interface on the worker).
//
// Thread: any; the UI thread in the program (SYSTem:COMMunicate).
#include <mutex>

#include "portmgr/ScpiPort.h"

class GpibPort final : public ScpiPort, private PortRunner {
 public:
  static GpibPort& Get();

  // Opens the interface unless it is open: true when it is open.
  bool Enable();
  void Disable();
  bool IsEnabled() const;
  // Takes 0..30 when it differs from the address now; an open interface
  // answers at the new address at once. Other values are ignored.
  void SetAddress(int address);
  int GetAddress() const;

  static constexpr int kDefaultAddress = 17;

 private:
  GpibPort();
  ~GpibPort() override;
  uint32_t Run(uint32_t argument) override;

  mutable std::mutex lock_;  // the port lock: the opened driver and the address
  Kpx_PortDriver* opened_ = nullptr;  // handed to the session; it closes it
  int address_ = kDefaultAddress;
};
