// The STRING port: a parser stack over the string driver, with a status
// byte of its own.
#include "portmgr/StringParser.h"

#include <mutex>
#include <utility>
#include <vector>

#include "ScpiMgr/ScpiErrorTable.h"
#include "kpx/memmgr.h"
#include "kpx/parser.h"
#include "kpx/portdriver.h"
#include "kpx/rlock.h"
#include "kpx/semeval.h"
#include "kpx/shr.h"
#include "kpx/shr_catalogue.h"
#include "kpx/strdrv.h"
#include "portmgr/ScpiPort.h"
#include "portmgr/ScpiSessionMgr.h"

namespace stringport_impl {
namespace {

constexpr size_t kScratchSize = 65536;
// The size of the response buffer in char16_t cells; Execute treats a response that reaches the
// last cell but one as too long.
constexpr size_t kResponseCells = 65536;
constexpr char16_t kEndOfMessage = 0x0101;   // newline with END
constexpr char16_t kResponseEnd = 0x010A;    // a line feed with the end-of-message bit
constexpr uint8_t kRequestService = 0x40;
constexpr int kExecutionError = scpi_errors::ScpiErrorCode(-200);

}  // namespace
}  // namespace stringport_impl

using namespace stringport_impl;

// A session without a worker: Execute runs the parser on the caller's thread over two buffers in
// memory. Status changes made during the run come back through Driver to the status functions
// here, which tell the adapter when the request bit rises or falls.
class CStringParser::StringPort final : public ScpiPort {
 public:
  StringPort(ScpiSessionMgr& sessions, CStringParser& adapter);
  ~StringPort() override;

  HRESULT Execute(std::u16string_view text, std::optional<std::u16string>* result);

  // The status functions the reporter reaches through the driver.
  void SetStatusBits(uint8_t mask);
  void ClearStatusBits(uint8_t mask);
  uint8_t ReadStatusByte() const;
  void SetServiceRequestEnable(uint8_t mask);
  uint8_t ReadServiceRequestEnable() const;

 private:
  class Driver;

  CStringParser& adapter_;
  Kpx_Ptr<Kpx_StringDriver> strings_;
  Kpx_Ptr<Driver> driver_;  // over strings_: goes first
  std::mutex lock_;  // the port lock: one Execute at a time
  std::vector<char16_t> input_;
  std::vector<char16_t> response_;
  // Separate from lock_, because the reporter changes the status byte while Execute holds lock_
  // for the run.
  mutable std::mutex statusLock_;
  uint8_t statusByte_ = 0;
  uint8_t enable_ = 0;
};

// The string driver with the port's own status byte in place of its
// status-byte operations. The string port has no device clear, service
// request line or transport errors to tell anybody about: it takes no
// functions.
class CStringParser::StringPort::Driver final : public Kpx_PortDriver {
 public:
  Driver(Kpx_MemMgr& mm, Kpx_StringDriver& strings, StringPort& port)
      : Kpx_PortDriver(mm, {}), strings_(strings), port_(port) {}

  int Version() const override { return strings_.Version(); }

  Kpx_Happening Open() override { return strings_.Open(); }
  Kpx_Happening Close() override { return strings_.Close(); }
  Kpx_Code ReadCode() override { return strings_.ReadCode(); }
  void PushBackCode() override { strings_.PushBackCode(); }
  size_t ReadBlock(uint8_t* buffer, size_t n) override { return strings_.ReadBlock(buffer, n); }
  Kpx_Happening WriteCode(Kpx_Code code) override { return strings_.WriteCode(code); }
  Kpx_Happening WriteBlock(const uint8_t* data, size_t n) override { return strings_.WriteBlock(data, n); }
  int32_t Status(uint32_t item) override { return strings_.Status(item); }
  void SetStatusBits(uint8_t mask) override { port_.SetStatusBits(mask); }
  void ClearStatusBits(uint8_t mask) override { port_.ClearStatusBits(mask); }
  uint8_t ReadStatusByte() override { return port_.ReadStatusByte(); }
  void SetServiceRequestEnable(uint8_t mask) override { port_.SetServiceRequestEnable(mask); }
  uint8_t ReadServiceRequestEnable() override { return port_.ReadServiceRequestEnable(); }
  // The argument is dropped; the string driver gets the item alone.
  Kpx_Happening ControlWith(uint32_t item, intptr_t) override { return strings_.Control(item); }

 private:
  ~Driver() override = default;
  Kpx_StringDriver& strings_;
  StringPort& port_;
};

CStringParser::StringPort::StringPort(ScpiSessionMgr& sessions, CStringParser& adapter)
    : ScpiPort(sessions, kScratchSize, "STRING", false), adapter_(adapter), response_(kResponseCells) {
  // If the stack or the driver could not be made, the port stays without a driver and Execute
  // answers E_FAIL.
  if (!IsBuilt()) return;
  Kpx_MemMgr& mm = sessions.Memory();
  strings_ = Kpx_StringDriver::Create(mm);
  if (strings_) driver_.reset(Kpx_New<Driver>(mm, mm, *strings_, *this));
  if (!driver_) return;
  // Connected before power-on is reported, since the reporter reaches the status byte through this
  // stream.
  Reporter()->Connect("stream", driver_.get());
  WireDriver(driver_.get());
  Reporter()->Report(shr_hapPowerOn);
  // Held until the destructor, so status happenings broadcast between two Execute calls also reach
  // this port's status byte.
  sessions.AcquireTeeSlot(Reporter());
}

CStringParser::StringPort::~StringPort() {
  // Released first, so that no broadcast reaches the status byte while the port is taken apart.
  if (IsBuilt()) Sessions().ReleaseTeeSlot(Reporter());
  // driver_ owns the driver here. Unwiring it leaves the base destructor nothing to close and
  // destroy, which would otherwise destroy it a second time.
  UnwireDriver();
}

// S_OK means that the text was run, not that its commands succeeded: the parser's result is not
// passed on. The optional stays empty when there is no response or it was too long.
HRESULT CStringParser::StringPort::Execute(std::u16string_view text, std::optional<std::u16string>* result) {
  if (result) result->reset();
  if (!IsBuilt() || !driver_) return E_FAIL;
  std::scoped_lock guard(lock_);
  input_.assign(text.begin(), text.end());
  // Each UTF-16 unit becomes one cell, and the end cell completes the message: "*IDN?" gives 6
  // cells.
  input_.push_back(kEndOfMessage);
  strings_->SetInput(input_.data(), input_.size());
  strings_->SetOutput(response_.data(), response_.size());
  int loopResult = 0;
  Parser()->Run(&loopResult);
  // Does nothing if the parser has already signalled the end of the message; otherwise it releases
  // those waiting for it.
  EndMessage();
  const size_t n = strings_->OutputCount();
  // With 65536 cells the limit is 65535. Such a response may be cut short, so it is reported as an
  // error and dropped whole.
  if (n >= kResponseCells - 1) {
    Reporter()->Report(hap_outOfMemory);
    return S_OK;
  }
  if (n == 0 || !result) return S_OK;
  // Takes the end bit off the last cell, 0x010A to 0x000A, so the caller sees a plain newline: a
  // response of "1" comes back as "1\n", n being 2.
  if (response_[n - 1] == kResponseEnd) response_[n - 1] = u'\n';
  result->emplace(response_.data(), n);
  return S_OK;
}

// Sets the request bit once an enabled bit is set, and tells the adapter on the rise alone. With
// enable_ 0x20 and an empty byte, setting 0x20 gives 0x60 and one call; setting 0x04 next gives
// 0x64 and no call.
void CStringParser::StringPort::SetStatusBits(uint8_t mask) {
  bool rose = false;
  {
    std::scoped_lock guard(statusLock_);
    statusByte_ |= mask;
    if (statusByte_ & enable_) {
      rose = !(statusByte_ & kRequestService);
      statusByte_ |= kRequestService;
    }
  }
  // Called with statusLock_ released, so the receiver may read the status byte.
  if (rose) adapter_.OnServiceRequest(true);
}

// The request bit falls when no enabled bit is left. With enable_ 0x20 and the byte at 0x64,
// clearing 0x04 leaves 0x60 and no call; clearing 0x20 then leaves 0 and makes the call.
void CStringParser::StringPort::ClearStatusBits(uint8_t mask) {
  bool fell = false;
  {
    std::scoped_lock guard(statusLock_);
    statusByte_ &= static_cast<uint8_t>(~mask);
    if (!(statusByte_ & enable_)) {
      fell = (statusByte_ & kRequestService) != 0;
      statusByte_ &= static_cast<uint8_t>(~kRequestService);
    }
  }
  if (fell) adapter_.OnServiceRequest(false);
}

// Reading changes nothing: the request bit stays until ClearStatusBits drops it.
uint8_t CStringParser::StringPort::ReadStatusByte() const {
  std::scoped_lock guard(statusLock_);
  return statusByte_;
}

void CStringParser::StringPort::SetServiceRequestEnable(uint8_t mask) {
  std::scoped_lock guard(statusLock_);
  // The request bit cannot enable itself, or it would keep itself set once raised: a mask of 0xFF
  // is kept as 0xBF.
  enable_ = static_cast<uint8_t>(mask & ~kRequestService);
}

uint8_t CStringParser::StringPort::ReadServiceRequestEnable() const {
  std::scoped_lock guard(statusLock_);
  return enable_;
}

// ---- Adapter ------------------------------------------------------------------------------

CStringParser::CStringParser(ScpiSessionMgr& sessions) : port_(std::make_unique<StringPort>(sessions, *this)) {}

CStringParser::~CStringParser() = default;

// Calls made while the port is being built or destroyed end here even for a derived adapter, whose
// own part does not exist at that time.
void CStringParser::OnServiceRequest(bool) {}

Scpi_Handle* CStringParser::GetScpiHandle() const { return port_->Parser(); }

void CStringParser::ReportError(int code) {
  if (Shr_HappeningReporter* reporter = port_->Reporter()) reporter->Report(static_cast<Kpx_Happening>(code));
}

// Does not take the command lock itself; BrellStringParser::Parse takes it around this call.
HRESULT CStringParser::Execute(std::u16string_view text, std::optional<std::u16string>* result) {
  return port_->Execute(text, result);
}

BrellStringParser::BrellStringParser(ScpiSessionMgr& sessions, ServiceRequestFn onServiceRequest)
    : CStringParser(sessions), onServiceRequest_(std::move(onServiceRequest)) {}

BrellStringParser::~BrellStringParser() = default;

// Passes on the rise, not the fall. The function runs on the thread that set the bit, possibly
// inside Execute with the port lock held, so it must not execute text on this port itself.
void BrellStringParser::OnServiceRequest(bool asserted) {
  if (asserted && onServiceRequest_) onServiceRequest_();
}

// Runs the text with the command lock held from start to end. The lock module is found through the
// parser's evaluator, as ScpiPort::Build connected it; a port that was not built has none and
// gives E_FAIL.
HRESULT BrellStringParser::Parse(std::u16string_view text, std::optional<std::u16string>* result) {
  if (result) result->reset();
  Scpi_Parser* parser = GetScpiHandle();
  auto* evaluator = parser ? dynamic_cast<Semeval*>(parser->Get("semeval")) : nullptr;
  auto* locks = evaluator ? dynamic_cast<Rlock_Module*>(evaluator->Get("rlock")) : nullptr;
  if (!locks) return E_FAIL;
  // Does not wait: if the lock is not to be had at once, the text is not run, and the caller gets
  // E_FAIL with an execution error (-200) reported on this port.
  if (locks->TryLock(&rlock_defaultResource) != 0) {
    ReportError(kExecutionError);
    return E_FAIL;
  }
  const HRESULT hr = Execute(text, result);
  locks->Unlock(&rlock_defaultResource);
  return hr;
}
