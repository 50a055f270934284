/*
 * Carries DSP commands as 32-bit words: pushes fill a buffer, Execute writes it out and runs the
 * command, and pops read the results back through the same buffer. The base class keeps the
 * buffer, counters and mutex, while the two transports supply the word order and the transfers,
 * over the board access or the host execution. Both transports share one part of the program
 * context with the published pointers. Lock has to come before the first push because it resets
 * the counters, and results have to be popped before Unlock.
 */
#include "hw/analog/common/DspCmdIf.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "anapci/IanaAccess.h"
#include "base/ProgramContext.h"
#include "hw/analog/common/AnaConfig.h"
#include "hw/analog/common/IAnlgEvent.h"
#include "hw/analog/common/IDspHost.h"
#include "hw/analog/common/IgnoreResult.h"
#include "hw/analog/common/ana_status.h"
#include "stx/assert.h"

using AnaHw::IgnoreResult;
using AnaHw::Unchecked;

namespace {

// The transports of a program context, the published board access and
// the published host execution.
struct Transports {
  CA21DspCmdIf board;
  CDmyDspCmdIf host;
  std::atomic<IanaAccess*> access{nullptr};
  std::atomic<AnaHw::IDspHost*> dspHost{nullptr};
};

Transports& TheTransports() { return BrellContext::Current().Part<Transports>(); }

// Values move as whole words: a value of fewer bytes than its words (a
// bool, a 16-bit value) is pushed from and popped into a whole word.
uint32_t Words(uint32_t bytes) { return (bytes + 3) / 4; }

}  // namespace

// ---- the encodings ----------------------------------------------------------

bool IDspCmdIf::PushBool(bool value) {
  // Widened first because Push copies four bytes even for a one-byte value.
  const uint32_t word = value ? 1 : 0;
  return Push(1, &word);
}

bool IDspCmdIf::PushShort(uint16_t value) {
  const uint32_t word = value;
  return Push(2, &word);
}

bool IDspCmdIf::PushIntArray(std::span<const int32_t> values) {
  // Stops at the first push that fails; the values before it stay in the buffer.
  return std::all_of(values.begin(), values.end(), [this](int32_t v) { return PushInt(v); });
}

bool IDspCmdIf::PushDoubleArray(std::span<const double> values) {
  return std::all_of(values.begin(), values.end(), [this](double v) { return PushDouble(v); });
}

bool IDspCmdIf::PopBool(bool& value) {
  uint32_t word = 0;
  const bool ok = Pop(1, &word);
  // A failed pop leaves word at 0, so value becomes false rather than keeping its old content.
  value = word != 0;
  return ok;
}

// The fetch's own result is not needed: each pop fetches what is missing.
bool IDspCmdIf::PopIntArray(std::span<int32_t> values) {
  // Asks for the whole array in one transfer; without it the pops would fetch in blocks of 16
  // values.
  Fetch(4, static_cast<uint32_t>(values.size()));
  return std::all_of(values.begin(), values.end(), [this](int32_t& v) { return PopInt(v); });
}

bool IDspCmdIf::PopDoubleArray(std::span<double> values) {
  Fetch(8, static_cast<uint32_t>(values.size()));
  return std::all_of(values.begin(), values.end(), [this](double& v) { return PopDouble(v); });
}

// ---- the common transport -----------------------------------------------------

bool CDspCmdIfBase::Lock() {
  mutex_.lock();
  // Reset only once the mutex is held, as the counters belong to its holder.
  pushCoun_ = popCoun_ = readedCoun_ = 0;
  return true;
}

bool CDspCmdIfBase::Unlock() {
  mutex_.unlock();
  return true;
}

bool CDspCmdIfBase::Push(uint32_t bytes, const void* src) {
  const uint32_t k = Words(bytes);
  // Checked before copying, so a value that does not fit is refused whole and the counter stays
  // put.
  if (!STX_VERIFY_MSG(pushCoun_ + k <= kParamSize, "DSP parameters beyond the parameter buffer")) return false;
  for (uint32_t i = 0; i < k; ++i) {
    int32_t word = 0;
    // A double has k = 2: the board's WordIndex gives 1, then 0, so on a little-endian host 1.0 is
    // stored as 0x3FF00000, 0; the host transport keeps 0, 1. Single words have index 0 in both.
    std::memcpy(&word, static_cast<const char*>(src) + 4 * WordIndex(i, k), 4);
    buffer_[pushCoun_++] = word;
  }
  return true;
}

bool CDspCmdIfBase::Fetch(uint32_t elementBytes, uint32_t count) {
  const uint64_t w = uint64_t{Words(elementBytes)} * count;
  if (popCoun_ + w <= readedCoun_) return true;
  // Only the shortfall is read. With 2 words popped, 5 fetched and 16 doubles wanted, w is 32 and
  // missing is 2 - 5 + 32 = 29; the unsigned wrap in between cancels out.
  const uint64_t missing = popCoun_ - uint64_t{readedCoun_} + w;
  const auto n = static_cast<uint32_t>(std::min<uint64_t>(missing, kParamSize - readedCoun_));
  // A full buffer still counts as success here; Pop's own check then rejects a value that is not
  // there.
  if (n == 0) return true;
  if (!ReadWords(readedCoun_, n, buffer_ + readedCoun_)) return false;
  // Advanced only after a successful read, so a failed one leaves the earlier words valid.
  readedCoun_ += n;
  return true;
}

bool CDspCmdIfBase::Pop(uint32_t bytes, void* dst) {
  const uint32_t k = Words(bytes);
  // Fetches 16 values of this size ahead: the first PopInt reads 16 words and the next 15 need no
  // transfer.
  if (popCoun_ + k > readedCoun_ && !Fetch(bytes, 16)) return false;
  if (!STX_VERIFY_MSG(popCoun_ + k <= readedCoun_, "DSP results read beyond those fetched")) return false;
  for (uint32_t i = 0; i < k; ++i) {
    std::memcpy(static_cast<char*>(dst) + 4 * WordIndex(i, k), &buffer_[popCoun_++], 4);
  }
  return true;
}

// The command and the poll of the events it raised run under the analog
// lock, so the event thread never collects in the middle of a command.
AnaHw::Status CDspCmdIfBase::Execute(uint32_t id, bool wait, uint32_t resultWords, uint32_t reserved) {
  // Makes the pops fetch this command's results. The push and pop counters are left alone until
  // the next Lock, hence one command per Lock.
  readedCoun_ = 0;
  if (pushCoun_ > 0 && !WriteParams(pushCoun_, buffer_)) return ANA_E_FAIL;
  AnaHw::Status result = ANA_S_OK;
  {
    std::scoped_lock lock(AnaHw::AnalogLock());
    result = ExecCmd(id, pushCoun_, reserved, wait);
    IAnlgEvent* events = nullptr;
    IgnoreResult(GetAnlgEvent(&events), Unchecked::kAlwaysOk);
    events->Poll();
  }
  // Runs after the analog lock is released, and even when the command returned an error status; a
  // failed fetch replaces that status with ANA_E_FAIL. Without wait nothing is fetched here.
  const bool ok = resultWords > 0 && wait ? Fetch(4, resultWords) : true;
  return ok ? result : ANA_E_FAIL;
}

AnaHw::Status CDspCmdIfBase::ExecuteEx(uint32_t id, uint32_t paramCount, const int32_t* params, uint32_t resultCount,
                                 int32_t* results, bool wait) {
  return ExecCmdEx(id, paramCount, params, resultCount, results, wait);
}

// ---- the board transport ------------------------------------------------------

bool CA21DspCmdIf::SetAnaAccess(IanaAccess* access) {
  ana_ = access;
  return true;
}

bool CA21DspCmdIf::ReadWords(uint32_t firstWord, uint32_t count, int32_t* dst) {
  // Loaded once, so the null check and the call use the same pointer even if another is published
  // meanwhile. The copy does not keep the access alive.
  IanaAccess* ana = ana_;
  // The board access counts in bytes: word 3 is offset 12.
  return STX_VERIFY_MSG(ana, "DSP words read without board access") && ana->ReadDspWords(firstWord * 4, count, dst);
}

bool CA21DspCmdIf::WriteParams(uint32_t count, const int32_t* src) {
  IanaAccess* ana = ana_;
  return STX_VERIFY_MSG(ana, "DSP parameters written without board access") && ana->WriteDspWords(count, src);
}

AnaHw::Status CA21DspCmdIf::ExecCmd(uint32_t id, uint32_t paramCount, uint32_t reserved, bool wait) {
  IanaAccess* ana = ana_;
  int32_t result = 0;
  // False from DspExec means the transfer failed and result is ignored; otherwise the DSP's return
  // word becomes the status.
  if (!STX_VERIFY_MSG(ana, "DSP command run without board access") ||
      !ana->DspExec(id, paramCount, reserved, &result, wait))
    return ANA_E_FAIL;
  return result;
}

AnaHw::Status CA21DspCmdIf::ExecCmdEx(uint32_t id, uint32_t paramCount, const int32_t* params, uint32_t resultCount,
                                int32_t* results, bool wait) {
  IanaAccess* ana = ana_;
  int32_t result = 0;
  if (!STX_VERIFY_MSG(ana, "DSP command run without board access") ||
      !ana->DspExecEx(id, paramCount, params, resultCount, results, &result, wait))
    return ANA_E_FAIL;
  return result;
}

// ---- the host transport -------------------------------------------------------

AnaHw::IDspHost* CDmyDspCmdIf::Host() const {
  // Looked up on each call, so a change of the published host takes effect at the next transfer,
  // even within a command.
  return own_ ? own_ : AnaHw::PublishedDspHost(BrellContext::Current());
}

bool CDmyDspCmdIf::ReadWords(uint32_t firstWord, uint32_t count, int32_t* dst) {
  AnaHw::IDspHost* host = Host();
  return STX_VERIFY_MSG(host, "DSP words read without a host execution") && host->ReadWords(firstWord, count, dst);
}

bool CDmyDspCmdIf::WriteParams(uint32_t count, const int32_t* src) {
  AnaHw::IDspHost* host = Host();
  return STX_VERIFY_MSG(host, "DSP parameters written without a host execution") && host->WriteParams(count, src);
}

// The host execution completes before it returns: wait and reserved mean
// nothing here.
AnaHw::Status CDmyDspCmdIf::ExecCmd(uint32_t id, uint32_t paramCount, uint32_t, bool) {
  AnaHw::IDspHost* host = Host();
  if (!STX_VERIFY_MSG(host, "DSP command run without a host execution")) return ANA_E_FAIL;
  return host->Run(id, paramCount);
}

AnaHw::Status CDmyDspCmdIf::ExecCmdEx(uint32_t id, uint32_t paramCount, const int32_t* params, uint32_t resultCount,
                                int32_t* results, bool) {
  AnaHw::IDspHost* host = Host();
  if (!STX_VERIFY_MSG(host, "DSP command run without a host execution")) return ANA_E_FAIL;
  return host->RunEx(id, paramCount, params, resultCount, results);
}

// ---- choice and publication ---------------------------------------------------

AnaHw::Status CreateDspCmdIf(IDspCmdIf** out) {
  Transports& transports = TheTransports();
  // A changed key affects only later calls; a builder holding the earlier pointer keeps using that
  // transport.
  if (GetAnaConfigValue("ANA_DSPCMD_TEST_MODE", 0) != 0)
    *out = &transports.host;
  else
    *out = &transports.board;
  return ANA_S_OK;
}

bool DspCommandRunsOnThisThread() {
  const Transports& transports = TheTransports();
  // Both are asked, whatever the mode, because the key may have changed since the command took its
  // mutex.
  return transports.host.CommandMutex().HeldByThisThread() || transports.board.CommandMutex().HeldByThisThread();
}

void PublishAnaAccess(IanaAccess* access) {
  Transports& transports = TheTransports();
  // The pointer is kept twice: GetAnaAccess answers this one, while the board transport reads its
  // own. Passing null withdraws both.
  transports.access = access;
  transports.board.SetAnaAccess(access);
}

IanaAccess* GetAnaAccess() { return TheTransports().access; }

// ---- the host execution's publication -------------------------------------------

AnaHw::IDspHost* AnaHw::PublishedDspHost(BrellContext::ProgramContext& context) {
  return context.Part<Transports>().dspHost.load();
}

// The exchange publishes the new host and remembers the one it replaces, so scopes can nest. The
// host is borrowed and has to outlive the scope.
AnaHw::DspHostScope::DspHostScope(BrellContext::ProgramContext& context, IDspHost& host)
    : context_(context), previous_(context.Part<Transports>().dspHost.exchange(&host)) {}

// Scopes have to end in reverse order: if an outer one ended first, the inner one would put the
// outer host's pointer back.
AnaHw::DspHostScope::~DspHostScope() { context_.Part<Transports>().dspHost = previous_; }
