/*
 * Carries calls for the analog boards and their DSP by two routes. CanaAccess sends register,
 * command, interrupt and board event calls straight to the two interfaces, while results, event
 * flags, status, abort and mailbox go through the utility that GetAnaAccessUtil selects. One
 * utility forwards to the DSP interface; the other keeps the same state in host memory, where the
 * emulated DSP posts and the access reads. Open stores the interfaces and attaches the utility,
 * Initialize then opens both, and Close ends their use.
 */
#include "hw/analog/common/CanaAccess.h"

#include <algorithm>
#include <string>

#include "base/DebugOut.h"
#include "base/ProgramContext.h"
#include "hw/analog/common/AnaConfig.h"

namespace {

// The two utilities of the program context, made on first use.
struct AccessUtils {
  CAnaAccessDspUtil dsp;
  CAnaAccessCpuUtil cpu;
};

AccessUtils& Utils() { return BrellContext::Current().Part<AccessUtils>(); }

bool Ok(HRESULT hr) { return SUCCEEDED(hr); }

// Whether [first, first + count) lies inside an area of size words.
bool Inside(uint64_t first, uint64_t count, uint64_t size) { return first <= size && count <= size - first; }

// The DSP's query answer and flags travel as words; non-zero is true.
// word is read after the call that filled it (a reference, not a copy).
bool WordToBool(HRESULT hr, const uint32_t& word, bool* out) {
  // On a failed call *out keeps its old value. A null out makes the answer false even if the call
  // itself succeeded.
  if (Ok(hr) && out) *out = word != 0;
  return Ok(hr) && out;
}

}  // namespace

// ---- the utility ------------------------------------------------------------

bool IAnaAccessUtil::Attach(IAnapciObject* anaIf, IAnapciObject* dsp) {
  auto* i = dynamic_cast<IAnapciIF*>(anaIf);
  auto* d = dynamic_cast<IAnapciDsp*>(dsp);
  // Both casts must succeed before either pointer changes, so one call cannot leave a mixed pair;
  // otherwise the earlier pair stays.
  if (i && d) {
    anaIf_ = CAnapciPtr<IAnapciIF>(i);
    dsp_ = CAnapciPtr<IAnapciDsp>(d);
  }
  return true;
}

bool IAnaAccessUtil::Open() {
  opened_ = true;
  return true;
}

bool IAnaAccessUtil::Close() {
  anaIf_.Reset();
  dsp_.Reset();
  opened_ = false;
  return true;
}

bool CAnaAccessDspUtil::AbortDsp() { return IsOpen() && Ok(Dsp()->Abort(1)); }

bool CAnaAccessDspUtil::GetEventFlags(bool* dataReady, bool* event) {
  // The words land in locals first, so the caller's two flags are written only when the DSP call
  // succeeded.
  uint32_t ready = 0, ev = 0;
  if (!Dsp() || !dataReady || !event || !Ok(Dsp()->GetEventFlags(&ready, &ev))) return false;
  *dataReady = ready != 0;
  *event = ev != 0;
  return true;
}

bool CAnaAccessDspUtil::ClearEventFlags(bool dataReady, bool event) {
  return Dsp() && Ok(Dsp()->ClearEventFlags(dataReady ? 1 : 0, event ? 1 : 0));
}

bool CAnaAccessDspUtil::ReadResult(uint32_t firstWord, uint32_t count, int32_t* dst) {
  return IsOpen() && Ok(Dsp()->ReadResultWords(firstWord, count, dst));
}

bool CAnaAccessDspUtil::GetStatus(uint32_t* high, uint32_t* low) { return IsOpen() && Ok(Dsp()->GetStatus(high, low)); }

// Here just the two event flags are cleared; the host utility's ClearAll also lowers its abort
// flag.
bool CAnaAccessDspUtil::ClearAll() { return ClearEventFlags(true, true); }

bool CAnaAccessDspUtil::ReadMailbox(uint32_t count, int32_t* dst, uint32_t* valid) {
  return IsOpen() && Ok(Dsp()->ReadMailbox(count, dst, valid));
}

bool CAnaAccessDspUtil::AckMailbox() { return IsOpen() && Ok(Dsp()->AckMailbox()); }

bool CAnaAccessDspUtil::WriteMailbox(uint32_t count, const int32_t* src) {
  return IsOpen() && Ok(Dsp()->WriteMailbox(count, src));
}

// ---- the emulated DSP -------------------------------------------------------

// A handler sees the flag between its waits and ends its run; the abort
// returns once every run has ended, however late its thread is scheduled.
// A run that outlived its abort would go on measuring once the next
// sweep's start clears the flag (ClearAll) and post its points as that
// sweep's.
bool CAnaAccessCpuUtil::AbortDsp(std::chrono::milliseconds bound) {
  abort_.store(true, std::memory_order_release);
  std::unique_lock<std::mutex> lock(runLock_);
  // With no run registered this returns at once. At the bound the condition is tested one last
  // time, so a run that ends just then still counts as ended.
  if (runEnded_.wait_for(lock, bound, [this] { return running_.empty(); })) return true;
  // The names are gathered under the lock because runs may still end meanwhile; the lock is
  // released before the text goes out, so that EndRun does not wait for the output. After a false
  // answer the abort flag stays set until ClearAll.
  std::string names;
  for (const char* name : running_) names += std::string(names.empty() ? "" : ", ") + "\"" + name + "\"";
  lock.unlock();
  BrellDebug::OutputDebugText("The DSP abort gave up after " + std::to_string(bound.count()) +
                              " ms: the run " + names + " did not end\n");
  return false;
}

void CAnaAccessCpuUtil::BeginRun(const char* name) {
  std::lock_guard<std::mutex> lock(runLock_);
  // The pointer is kept, not a copy of the text, so the name must stay valid until its EndRun.
  running_.push_back(name);
}

void CAnaAccessCpuUtil::EndRun(const char* name) {
  {
    std::lock_guard<std::mutex> lock(runLock_);
    // The search compares pointers, not characters: EndRun must get the very pointer BeginRun got,
    // or the entry stays and an abort waits out its whole bound. One entry goes per call, so two
    // runs under one name need two EndRun calls.
    const auto at = std::find(running_.begin(), running_.end(), name);
    if (at != running_.end()) running_.erase(at);
  }
  // The lock is already released here, so a woken abort can take it at once.
  runEnded_.notify_all();
}

// The acquire loads pair with the release stores of PostResult and SetEvent: whoever sees data
// ready also sees the words and status stored before it. The two flags are read one after the
// other, not as one snapshot.
bool CAnaAccessCpuUtil::GetEventFlags(bool* dataReady, bool* event) {
  if (!dataReady || !event) return false;
  *dataReady = dataReady_.load(std::memory_order_acquire);
  *event = event_.load(std::memory_order_acquire);
  return true;
}

bool CAnaAccessCpuUtil::ClearEventFlags(bool dataReady, bool event) {
  if (dataReady) dataReady_.store(false, std::memory_order_release);
  if (event) event_.store(false, std::memory_order_release);
  return true;
}

bool CAnaAccessCpuUtil::ReadResult(uint32_t firstWord, uint32_t count, int32_t* dst) {
  // The range is checked before a word is copied, so a refused read leaves dst and data ready
  // alone. A null dst is accepted when count is 0.
  if (!Inside(firstWord, count, kResultWords) || (!dst && count)) return false;
  for (uint32_t i = 0; i < count; ++i) dst[i] = results_[firstWord + i].load(std::memory_order_relaxed);
  // Reading takes the result: data ready falls, so a poll does not report the same result again.
  dataReady_.store(false, std::memory_order_release);
  return true;
}

bool CAnaAccessCpuUtil::GetStatus(uint32_t* high, uint32_t* low) {
  if (!high || !low) return false;
  // One stored word gives both halves: 0x00120034 is answered as high 0x12 and low 0x34.
  const uint32_t status = status_.load(std::memory_order_acquire);
  *high = status >> 16;
  *low = status & 0xffff;
  return true;
}

bool CAnaAccessCpuUtil::ClearAll() {
  // Without this the handlers of the next sweep would still see the last abort and end early.
  abort_.store(false, std::memory_order_release);
  return ClearEventFlags(true, true);
}

bool CAnaAccessCpuUtil::ReadMailbox(uint32_t count, int32_t* dst, uint32_t* valid) {
  if (!valid || count > kMailboxWords || (!dst && count)) return false;
  *valid = mailboxValid_.load(std::memory_order_acquire);
  // An empty mailbox is no failure: the answer is true with *valid 0 and dst untouched, so callers
  // must look at valid before they use the words.
  if (*valid)
    for (uint32_t i = 0; i < count; ++i) dst[i] = mailbox_[i].load(std::memory_order_relaxed);
  return true;
}

bool CAnaAccessCpuUtil::AckMailbox() {
  // Valid 0 does two things: ReadMailbox stops delivering the words, and MailboxGet is no longer
  // refused.
  mailboxValid_.store(0, std::memory_order_release);
  return true;
}

bool CAnaAccessCpuUtil::WriteMailbox(uint32_t count, const int32_t* src) {
  if (count > kMailboxWords || (!src && count)) return false;
  for (uint32_t i = 0; i < count; ++i) mailbox_[i].store(src[i], std::memory_order_relaxed);
  // The mailbox serves both directions, and valid 0 marks the words as meant for the emulated DSP.
  // The release store comes after the words so that a MailboxGet that reads this 0 finds them
  // complete.
  mailboxValid_.store(0, std::memory_order_release);
  return true;
}

// The words and the status are published by the release of data ready.
bool CAnaAccessCpuUtil::PostResult(uint32_t firstWord, uint32_t count, const int32_t* words, uint32_t status) {
  // A refused post changes nothing: words, status and data ready keep the values of the last
  // accepted one.
  if (!Inside(firstWord, count, kResultWords) || (!words && count)) return false;
  for (uint32_t i = 0; i < count; ++i) results_[firstWord + i].store(words[i], std::memory_order_relaxed);
  status_.store(status, std::memory_order_relaxed);
  dataReady_.store(true, std::memory_order_release);
  return true;
}

void CAnaAccessCpuUtil::SetEvent() { event_.store(true, std::memory_order_release); }

uint32_t CAnaAccessCpuUtil::MailboxPut(uint32_t count, const int32_t* words) {
  if (count > kMailboxWords || (!words && count)) return 0;
  for (uint32_t i = 0; i < count; ++i) mailbox_[i].store(words[i], std::memory_order_relaxed);
  // Valid 1 marks words from the emulated DSP to the host and is stored last, so a reader that
  // sees it also sees the words.
  mailboxValid_.store(1, std::memory_order_release);
  // An accepted put of 0 words also answers 0, the same as a refusal.
  return count;
}

bool CAnaAccessCpuUtil::MailboxGet(uint32_t count, int32_t* dst) {
  if (count > kMailboxWords || (!dst && count)) return false;
  // While the emulated DSP's own words wait for AckMailbox or a new WriteMailbox, there is nothing
  // from the host to fetch. A successful get does not mark the words as taken, so a second one
  // returns them again.
  if (mailboxValid_.load(std::memory_order_acquire) != 0) return false;
  for (uint32_t i = 0; i < count; ++i) dst[i] = mailbox_[i].load(std::memory_order_relaxed);
  return true;
}

IAnaAccessUtil& GetAnaAccessUtil() {
  AccessUtils& utils = Utils();
  // The setting is read at every call, so Open, Initialize and Close of the access reach the same
  // utility only while it keeps its value.
  if (GetAnaConfigValue("ANA_DSPCMD_TEST_MODE", 0) != 0) return utils.cpu;
  return utils.dsp;
}

// The emulated DSP's side goes to the host utility whatever the setting says; the CpuDsp functions
// below all pass through here.
CAnaAccessCpuUtil& GetAnaAccessCpuUtil() { return Utils().cpu; }

bool CpuDspPostResult(uint32_t firstWord, uint32_t count, const int32_t* words, uint32_t status) {
  return GetAnaAccessCpuUtil().PostResult(firstWord, count, words, status);
}
void CpuDspSetEvent() { GetAnaAccessCpuUtil().SetEvent(); }
uint32_t CpuDspMailboxPut(uint32_t count, const int32_t* words) {
  return GetAnaAccessCpuUtil().MailboxPut(count, words);
}
bool CpuDspMailboxGet(uint32_t count, int32_t* dst) { return GetAnaAccessCpuUtil().MailboxGet(count, dst); }

// ---- the access ---------------------------------------------------------------

bool CanaAccess::Open(IAnapciObject* anaIf, IAnapciObject* dsp) {
  auto* i = dynamic_cast<IAnapciIF*>(anaIf);
  auto* d = dynamic_cast<IAnapciDsp*>(dsp);
  // Both objects must have the right type before anything is stored, so a failed Open leaves the
  // earlier interfaces in place.
  if (!i || !d) return false;
  anaIf_ = CAnapciPtr<IAnapciIF>(i);
  dsp_ = CAnapciPtr<IAnapciDsp>(d);
  GetAnaAccessUtil().Attach(anaIf, dsp);
  return true;
}

bool CanaAccess::Initialize() {
  opened_ = true;
  GetAnaAccessUtil().Open();
  // This comes last because SetIntEnable is refused unless IsOpen. Interrupts are switched on only
  // with a non-zero A21DSP_DEBUG, and a failure here does not change the answer of Initialize.
  SetIntEnable(GetAnaConfigValue("A21DSP_DEBUG", 0) != 0);
  return true;
}

bool CanaAccess::Close() {
  anaIf_.Reset();
  opened_ = false;
  GetAnaAccessUtil().Close();
  return true;
}

bool CanaAccess::ReadReg(int board, int reg, uint32_t* value) {
  // Boards count from 1 to 6 and registers from 0 to 255; board 0 or register 256 is refused
  // before the interface is called.
  if (!IsOpen() || board < 1 || board > 6 || reg < 0 || reg > 255) return false;
  return Ok(anaIf_->ReadRegister(board, reg, value));
}

bool CanaAccess::WriteReg(int board, int reg, uint32_t value) {
  if (!IsOpen() || board < 1 || board > 6 || reg < 0 || reg > 255) return false;
  return Ok(anaIf_->WriteRegister(board, reg, value));
}

bool CanaAccess::AnaIfCall6(uint32_t microseconds) { return IsOpen() && Ok(anaIf_->WaitMicroseconds(microseconds)); }

bool CanaAccess::DspExec(uint32_t id, uint32_t paramCount, uint32_t reserved, int32_t* result, bool wait) {
  return IsOpen() && Ok(dsp_->Execute(id, paramCount, reserved, wait ? 1 : 0, result));
}

bool CanaAccess::DspExecEx(uint32_t id, uint32_t paramCount, const int32_t* params, uint32_t resultCount,
                           int32_t* results, int32_t* result, bool wait) {
  // The order differs from this method's own parameters: the wait word goes before both result
  // pointers.
  return IsOpen() && Ok(dsp_->ExecuteEx(id, paramCount, params, resultCount, wait ? 1 : 0, results, result));
}

// With the host utility this also lowers the abort flag, so it belongs after AbortDsp has
// returned, not while aborted runs are still ending.
bool CanaAccess::ClearDspEvents() { return IsOpen() && GetAnaAccessUtil().ClearAll(); }
bool CanaAccess::AbortDsp() { return IsOpen() && GetAnaAccessUtil().AbortDsp(); }
bool CanaAccess::DspCall19(uint32_t word) { return IsOpen() && Ok(dsp_->Control19(word)); }
bool CanaAccess::DspCall20(uint32_t word) { return IsOpen() && Ok(dsp_->Control20(word)); }

bool CanaAccess::ReadDspWords(uint32_t byteOffset, uint32_t count, int32_t* dst) {
  return IsOpen() && Ok(anaIf_->ReadDspMemory(byteOffset, count, dst));
}

bool CanaAccess::WriteDspWords(uint32_t count, const int32_t* src) {
  return IsOpen() && Ok(anaIf_->WriteDspParams(count, src));
}

bool CanaAccess::GetDspStatus(uint32_t* high, uint32_t* low) {
  return IsOpen() && GetAnaAccessUtil().GetStatus(high, low);
}

bool CanaAccess::ReadResult(uint32_t firstWord, uint32_t count, int32_t* dst) {
  // With the host utility a successful read also clears data ready, so the flags must be read
  // before the result, not after.
  return IsOpen() && GetAnaAccessUtil().ReadResult(firstWord, count, dst);
}

bool CanaAccess::GetEventFlags(bool* dataReady, bool* event) {
  return IsOpen() && GetAnaAccessUtil().GetEventFlags(dataReady, event);
}

bool CanaAccess::ClearEventFlags(bool dataReady, bool event) {
  return IsOpen() && GetAnaAccessUtil().ClearEventFlags(dataReady, event);
}

bool CanaAccess::SetIntEnable(bool on) { return IsOpen() && Ok(anaIf_->SetInterruptEnable(on ? 1 : 0)); }

bool CanaAccess::GetIntEnable(bool* on) {
  uint32_t word = 0;
  return IsOpen() && WordToBool(anaIf_->GetInterruptEnable(&word), word, on);
}

bool CanaAccess::WaitBoardEvent(uint32_t* word) {
  // The same lock guards DrainBoardEvents, so a single read cannot take a word out of the middle
  // of a drain. Nothing waits for an event here: the interface is asked once.
  std::scoped_lock lock(accessLock_);
  return IsOpen() && Ok(anaIf_->NextEventWord(word));
}

void CanaAccess::DrainBoardEvents(std::vector<uint32_t>& words) {
  // CAnlgEvent calls this with the analog lock held, so the order is analog lock first, then
  // accessLock_; code under accessLock_ must not take the analog lock.
  std::scoped_lock lock(accessLock_);
  if (!IsOpen()) return;
  // The first call that fails ends the drain. Words are appended in the order they come, and what
  // the caller's vector already held stays.
  for (uint32_t word = 0; Ok(anaIf_->NextEventWord(&word));) words.push_back(word);
}

bool CanaAccess::ReadMailbox(uint32_t count, int32_t* dst, uint32_t* valid) {
  return IsOpen() && GetAnaAccessUtil().ReadMailbox(count, dst, valid);
}

bool CanaAccess::AckMailbox() { return IsOpen() && GetAnaAccessUtil().AckMailbox(); }

bool CanaAccess::WriteMailbox(uint32_t count, const int32_t* src) {
  return IsOpen() && GetAnaAccessUtil().WriteMailbox(count, src);
}

bool CanaAccess::GetAnaIfFlag(bool* on) {
  uint32_t word = 0;
  return IsOpen() && WordToBool(anaIf_->ReadInterfaceFlag(&word), word, on);
}

bool CanaAccess::DspQuery42(uint32_t selector, bool* answer) {
  uint32_t word = 0;
  // The return value tells whether the query worked, and the DSP's yes or no is in *answer; a
  // false return leaves *answer as it was.
  return IsOpen() && WordToBool(dsp_->Query(selector, &word), word, answer);
}

bool CanaAccess::SetDspFlag36(bool on) { return IsOpen() && Ok(dsp_->SetFlag36(on ? 1 : 0)); }

bool CanaAccess::GetDspFlag37(bool* on) {
  uint32_t word = 0;
  return IsOpen() && WordToBool(dsp_->GetFlag37(&word), word, on);
}

bool CanaAccess::DspCall26(uint32_t a, uint32_t b) { return IsOpen() && Ok(dsp_->Control26(a, b)); }
bool CanaAccess::DspCall25(uint32_t a, uint32_t b) { return IsOpen() && Ok(dsp_->Control25(a, b)); }
