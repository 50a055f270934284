#pragma once
// The stream driver of a port whose far side serves an IEEE 488.2 message
// exchange (msgdev::Endpoint: the GPIB interface, the device-side USB port,
// the VXI-11 server). The parser reads the controller's program messages
// from the exchange and writes its responses into it; the session's
// reporter keeps the status byte there; a device clear from the far side
// calls the registered "DCASNotify" on the far side's thread.
//
// Input cells map to the parser's stream codes: END, newline with END,
// GET, DCAS, query unterminated (-420), query interrupted (-410) and the
// end of input. A response dropped because controller and instrument
// deadlocked is reported to the session as -430, one that a new message
// interrupted while it was still to be written as -410.
//
// Functions a port may register: "DCASNotify" and "InputWaitNotify"
// (called: the parser has read all input and waits), and "SRQCNotify",
// "ErrorNotify", "RLCNotify", "GETNotify", "UntermNotify", "InterrNotify",
// "DeadlockNotify", "SuspendResumeNotify", "ActivityNotify" (kept, never
// called). Control items: 6 (after a device
// clear), 7, 8, 9 (nothing to do), 3 with the bus address, 10 (ends the
// exchange: the parser reads the end of input), 15 (a device clear from
// the port's side). Status items: 0 (input cells unread), 3 (the bus
// address), 13 (the exchange's rule that a line feed is END).
//
// Thread: as Kpx_PortDriver (kpx/portdriver.h); Close on a thread that the
// far side's threads do not wait for (the session's worker).
#include <memory>

#include "kpx/portdriver.h"

class Kpx_MemMgr;

namespace msgdev {
class Endpoint;
class MessageDevice;
}  // namespace msgdev

namespace devports {

class DeviceDriver final : public Kpx_PortDriver {
 public:
  // Takes the endpoint; null (the endpoint closed) without memory.
  static DeviceDriver* Create(Kpx_MemMgr& mm, std::unique_ptr<msgdev::Endpoint> endpoint);
  DeviceDriver(Kpx_MemMgr& mm, std::unique_ptr<msgdev::Endpoint> endpoint);

  msgdev::Endpoint& Endpoint() { return *endpoint_; }

  int Version() const override { return 100; }

  // ---- Kpx_Driver ----
  Kpx_Happening Close() override;
  Kpx_Code ReadCode() override;
  void PushBackCode() override;
  size_t ReadBlock(uint8_t* buffer, size_t n) override;
  Kpx_Happening WriteCode(Kpx_Code code) override;
  Kpx_Happening WriteBlock(const uint8_t* data, size_t n) override;
  int32_t Status(uint32_t item) override;
  void SetStatusBits(uint8_t mask) override;
  void ClearStatusBits(uint8_t mask) override;
  uint8_t ReadStatusByte() override;
  void SetServiceRequestEnable(uint8_t mask) override;
  uint8_t ReadServiceRequestEnable() override;

  // ---- Kpx_PortDriver ----
  Kpx_Happening ControlWith(uint32_t item, intptr_t argument) override;

 private:
  ~DeviceDriver() override;
  // -430 for each response a deadlock dropped, -410 for each one a new
  // message interrupted before any of it waited.
  void ReportDroppedResponses();

  std::unique_ptr<msgdev::Endpoint> endpoint_;
  msgdev::MessageDevice& device_;
  bool closed_ = false;
};

}  // namespace devports
