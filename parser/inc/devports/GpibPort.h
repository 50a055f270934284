#pragma once
// The GPIB port: the session "GPIB" driven by a controller on the
// instrument's GPIB interface (compat/gpib, whose far side is the Unix
// socket <home>/run/gpib). Enabling and disabling as every bus port
// (devports/BusPort.h).
//
// Thread: as every bus port (devports/BusPort.h).
#include "devports/BusPort.h"

class GpibPort final : public devports::BusPort {
 public:
  explicit GpibPort(ScpiSessionMgr& sessions);
  ~GpibPort() override = default;

  // Opens the interface at the port's address unless it is open: true when
  // it is open.
  bool Enable();
  // Takes 0..30 when it differs from the address now; an open interface
  // answers at the new address at once. Other values are ignored.
  void SetAddress(int address);
  int GetAddress() const;

  static constexpr int kDefaultAddress = 17;

 private:
  int address_ = kDefaultAddress;
};
