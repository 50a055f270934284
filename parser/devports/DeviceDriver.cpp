// The stream driver over a message exchange.
#include "devports/DeviceDriver.h"

#include "kpx/memmgr.h"
#include "kpx/reporter.h"
#include "msgdev/endpoint.h"

namespace devports {
namespace {

// Carries a port driver's calls over to the message exchange of one endpoint, so the parser can
// read and write it like another port. Input cells become parser codes here: the listed marker
// cells are mapped by name and the rest pass through by value, so cell 0x41 comes out as code
// 0x41. Output goes the other way as bytes or an end mark, and both write paths then report
// responses the exchange has dropped. Create takes the endpoint over, and Close ends the exchange
// once.
Kpx_Code CodeOf(uint16_t cell) {
  switch (cell) {
    case msgdev::kCellEnd: return kpx_codeEnd;
    case msgdev::kCellNewlineEnd: return kpx_codeNewlineEnd;
    case msgdev::kCellTrigger: return kpx_codeGet;
    case msgdev::kCellClear: return kpx_codeDeviceClear;
    case msgdev::kCellUnterminated: return kpx_codeUnterminated;
    case msgdev::kCellInterrupted: return kpx_codeInterrupted;
    case msgdev::kCellEndOfInput: return kpx_codeEndOfFile;
    default: return static_cast<Kpx_Code>(cell);
  }
}

}  // namespace

// A null endpoint, as from an open that failed, gives a null driver, so callers have one result to
// test.
DeviceDriver* DeviceDriver::Create(Kpx_MemMgr& mm, std::unique_ptr<msgdev::Endpoint> endpoint) {
  // Without memory the endpoint stays here and goes (closing) on return.
  return endpoint ? Kpx_New<DeviceDriver>(mm, mm, std::move(endpoint)) : nullptr;
}

// "DCASNotify" and "InputWaitNotify" are called; the other names a port
// may register are kept.
DeviceDriver::DeviceDriver(Kpx_MemMgr& mm, std::unique_ptr<msgdev::Endpoint> endpoint)
    : Kpx_PortDriver(mm, {"DCASNotify", "InputWaitNotify", "SRQCNotify", "ErrorNotify", "RLCNotify", "GETNotify",
                          "UntermNotify", "InterrNotify", "DeadlockNotify", "SuspendResumeNotify", "ActivityNotify"}),
      endpoint_(std::move(endpoint)),
      device_(endpoint_->Device()) {
  // A device clear from the far side runs the instrument's clear through
  // the port, on the far side's thread; the parser's wait for input is
  // told on the parser's.
  device_.SetClearHandler([this] { Notify("DCASNotify", 0, nullptr); });
  device_.SetInputWaitHandler([this] { Notify("InputWaitNotify", 0, nullptr); });
}

// Close may have run already; the second call then returns early and its result is ignored here.
DeviceDriver::~DeviceDriver() { Close(); }

Kpx_Happening DeviceDriver::Close() {
  if (closed_) return hap_notSupported;
  closed_ = true;
  // The endpoint closes while the handlers are still set. They capture this, so they must be gone
  // before the driver is.
  endpoint_->Close();
  device_.SetClearHandler(nullptr);
  device_.SetInputWaitHandler(nullptr);
  return 0;
}

// ---- Items -----------------------------------------------------------------------------------

int32_t DeviceDriver::Status(uint32_t item) {
  // An item not listed reads as 0, which a caller cannot tell from a real 0 such as an empty input
  // or bus address 0.
  if (item == kpx_statusInputCount) return static_cast<int32_t>(device_.InputCount());
  if (item == kpx_statusBusAddress) return endpoint_->Address();
  if (item == kpx_statusNewlineIsEnd) return device_.GetRules().newlineIsEnd ? 1 : 0;
  return 0;
}

Kpx_Happening DeviceDriver::ControlWith(uint32_t item, intptr_t argument) {
  switch (item) {
    case kpx_controlInputReset: device_.ReleaseClear(); return 0;
    // These are accepted without effect, whereas an unlisted item gets hap_notSupported.
    case kpx_controlMessageDone:
    case kpx_controlFirstResponse:
    case 9: return 0;
    case kpx_controlBusAddress: endpoint_->SetAddress(static_cast<int>(argument)); return 0;
    case kpx_controlTerminateInput: device_.Close(); return 0;
    case kpx_controlDeviceClear: device_.Clear(); return 0;
    default: return hap_notSupported;
  }
}

// ---- Input and output ---------------------------------------------------------------------------

Kpx_Code DeviceDriver::ReadCode() { return CodeOf(device_.ReadCell()); }
void DeviceDriver::PushBackCode() { device_.PushBackCell(); }
size_t DeviceDriver::ReadBlock(uint8_t* buffer, size_t n) { return device_.ReadBytes(buffer, n); }

Kpx_Happening DeviceDriver::WriteCode(Kpx_Code code) {
  // Codes up to 0xFF are data: 0x0A goes out as one byte, while 0x100 or above writes no byte and
  // ends the message.
  if (code > 0xFF) {
    device_.WriteEnd();
  } else {
    const auto byte = static_cast<uint8_t>(code);
    device_.WriteBytes(&byte, 1);
  }
  ReportDroppedResponses();
  return 0;
}

Kpx_Happening DeviceDriver::WriteBlock(const uint8_t* data, size_t n) {
  device_.WriteBytes(data, n);
  ReportDroppedResponses();
  return 0;
}

void DeviceDriver::ReportDroppedResponses() {
  // Both counts are taken before the sink is looked up, so without a sink they are discarded. With
  // one, 1 deadlock and 2 interrupts make three reports, the deadlock first.
  const int deadlocks = device_.TakeDeadlocks();
  const int interrupts = device_.TakeInterrupts();
  if (deadlocks == 0 && interrupts == 0) return;
  Kpx_HappeningSink* sink = Reporter();
  if (!sink) return;
  for (int i = 0; i < deadlocks; ++i) sink->Report(hap_queryDeadlocked);
  for (int i = 0; i < interrupts; ++i) sink->Report(hap_queryInterrupted);
}

// ---- Status byte -----------------------------------------------------------------------------------

void DeviceDriver::SetStatusBits(uint8_t mask) { device_.SetStatusBits(mask); }
void DeviceDriver::ClearStatusBits(uint8_t mask) { device_.ClearStatusBits(mask); }
uint8_t DeviceDriver::ReadStatusByte() { return device_.StatusByte(); }
void DeviceDriver::SetServiceRequestEnable(uint8_t mask) { device_.SetServiceRequestEnable(mask); }
uint8_t DeviceDriver::ReadServiceRequestEnable() { return device_.ServiceRequestEnable(); }

}  // namespace devports
