/*
 * Controls the A3 or A31 DSP board through two helpers: drv_ runs numbered ops and reaches the
 * DSP's memory and flash, while func_ handles the board functions beside it. Open creates func_,
 * Initialize1 creates drv_ and Initialize2 starts the DSP, and they must be called in that order.
 * Most setters check readiness and arguments, send an op and then ask for op 1280, which a
 * DeferScope holds back so that several settings share one. Their status mostly reports those
 * checks, since the result of Op is usually dropped. Flash access needs just Initialize1, so it is
 * available before the DSP has been started.
 */
#include "hw/analog/a21dsp/a3/CA3DspCtrl.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "anapci/IanaAccess.h"
#include "hw/analog/a21dsp/CInstrDspEvent.h"
#include "hw/analog/a21dsp/a3/A3DspCtrlFunc.h"
#include "hw/analog/common/DspCmdIf.h"
#include "hw/analog/common/IgnoreResult.h"
#include "hw/analog/common/ana_status.h"
#include "win/win.h"

using AnaHw::IgnoreResult;
using AnaHw::Unchecked;

namespace {

// Added to each flash word address, so word 0x555 is reached at 0x4000555.
constexpr uint32_t kFlashBase = 0x4000000;
constexpr double kA31ScaleK = 1.375515818431912;

// Ops carry 32-bit words, so a float travels as its bit pattern and not as a converted number:
// 1.0f is sent as 0x3F800000.
uint32_t FloatWord(float value) { return std::bit_cast<uint32_t>(value); }
float WordFloat(uint32_t word) { return std::bit_cast<float>(word); }

}  // namespace

CA3DspCtrl::CA3DspCtrl(IInstrDspEvent* events) : events_(events) {}
CA3DspCtrl::~CA3DspCtrl() { initialised_ = false; }

// Scopes can nest. An inner scope puts back a defer_ that is still true and leaves the pending
// request alone; the outermost one sends the single op 1280, if one was asked for. This also runs
// on early returns.
CA3DspCtrl::DeferScope::~DeferScope() {
  ctrl_.defer_ = saved_;
  if (!saved_) ctrl_.Flush(false);
}

// ---- helpers -------------------------------------------------------------------------

bool CA3DspCtrl::DrvChannel(int ch, uint32_t& code) {
  // Channel 3 stands for both channels and becomes code 2 for the DSP; 2 itself is refused as an
  // input. On failure code is left as it was.
  if (ch != 0 && ch != 1 && ch != 3) return false;
  code = ch == 3 ? 2 : static_cast<uint32_t>(ch);
  return true;
}

// The list form of the same channel argument, for work done one channel at a time: 3 gives {0, 1}.
// A refused channel leaves the list unchanged.
bool CA3DspCtrl::Channels(int ch, std::vector<int>& channels) {
  if (ch == 0 || ch == 1)
    channels = {ch};
  else if (ch == 3)
    channels = {0, 1};
  else
    return false;
  return true;
}

// Without a driver this returns false and does not touch results, so a caller that reads them must
// have initialised them.
bool CA3DspCtrl::Op(uint32_t code, std::initializer_list<uint32_t> params, A3OpWords* results) {
  return drv_ && drv_->Op(code, params, results);
}

uint32_t CA3DspCtrl::OpWord(uint32_t code, std::initializer_list<uint32_t> params, int mailbox) {
  // Zeroed first, so that with no driver the answer is 0 and not an undefined word.
  A3OpWords words{};
  Op(code, params, &words);
  return words[mailbox];
}

void CA3DspCtrl::Wait(uint32_t microseconds) {
  if (access_) access_->AnaIfCall6(microseconds);
}

// Called by setters after their op. Inside a DeferScope it just marks the request, and Flush sends
// op 1280 once for the whole group.
void CA3DspCtrl::ApplyRequest() {
  if (defer_) {
    pending_ = true;
    return;
  }
  Op(1280);
  pending_ = false;
}

void CA3DspCtrl::Flush(bool force) {
  if (pending_ || force) Op(1280);
  pending_ = false;
}

// Also sets the DSP's stage count to 0, so a caller that wants to keep using its tables has to
// write the count again, as SetupPnMeasurement does.
void CA3DspCtrl::ChainReset() {
  for (auto& channel : targets_) channel[0] = channel[1] = 0;
  Op(355);
  IgnoreResult(SetDdfTableCount(0), Unchecked::kStep);
}

// The ready flags fall together with the driver because the flash methods test flashReady_ and
// then use drv_ without a null check. func_ and slot_ stay, which Reinitialize relies on.
void CA3DspCtrl::ReleaseDriver() {
  drv_.reset();
  flashReady_ = channelsReady_ = false;
  initialised_ = false;
}

// The kind is the low four bits of register 0: a value of 0x53 gives 3. Without board access it is
// 0, which Open treats like any kind other than 3.
uint16_t CA3DspCtrl::ReadKind() {
  uint32_t value = 0;
  if (access_) access_->ReadReg(slot_, 0, &value);
  return static_cast<uint16_t>(value & 0xF);
}

// Only bit 0 counts: status 5 raises the event, status 4 does not. The event code 0x4100 is also
// the returned status, so the caller sees it even when there is no event sink.
AnaHw::Status CA3DspCtrl::FetchStatus(uint32_t status) {
  if ((status & 1) == 0) return ANA_S_OK;
  if (events_) IgnoreResult(events_->Raise(0x4100), Unchecked::kAlwaysOk);
  return 0x4100;
}

// ---- life cycle ----------------------------------------------------------------------

AnaHw::Status CA3DspCtrl::Open(int slot) {
  // Refused only once Initialize2 has completed; before that a second Open replaces func_ and the
  // slot.
  if (initialised_) return ANA_E_FAIL;
  access_ = GetAnaAccess();
  slot_ = slot;
  kind_ = ReadKind();
  if (kind_ == 3)
    func_ = std::make_unique<CA3DspCtrlFunc>(access_, slot, clocks_.functions);
  else
    func_ = std::make_unique<CA31DspCtrlFunc>(access_, slot, clocks_.functions);
  return func_->Reset();
}

// Creates and opens the driver without starting the DSP. Setting flashReady_ here lets the flash
// be read and programmed while the DSP program is not yet running.
AnaHw::Status CA3DspCtrl::Initialize1() {
  if (slot_ < 0 || !func_) return ANA_E_FAIL;
  drv_ = std::make_unique<CA3DspDrv>(access_, ReadKind(), clocks_);
  if (!drv_->Open(slot_)) return ANA_E_FAIL;
  flashReady_ = true;
  return ANA_S_OK;
}

AnaHw::Status CA3DspCtrl::Initialize2(int* count, int32_t status[3]) {
  *count = 0;
  if (slot_ < 0 || !drv_ || !func_) return ANA_E_FAIL;
  // The DSP is started first, and the boot flag is released only after the DSP has reported that
  // its initialisation is done.
  drv_->StartDsp();
  uint32_t words[3] = {};
  if (!drv_->WaitInitDone(count, words)) {
    // The status words are handed out on this path too, so the caller can see what the DSP
    // reported. The message box is modal, so the failure returns only after it has been closed.
    std::copy(words, words + 3, status);
    MessageBox(nullptr, "a3 dsp does not return INITDONE", "CA3Drv.Initialize()", MB_OK);
    return ANA_E_FAIL;
  }
  std::copy(words, words + 3, status);
  drv_->ReleaseBootFlag();
  channelsReady_ = true;
  IgnoreResult(func_->Init(), Unchecked::kStep);
  Op(365, {1});
  // Cleared before Preset so that its DeferScope starts as the outermost one and sends op 1280
  // when it ends, whatever state an earlier session left.
  defer_ = pending_ = false;
  initialised_ = true;
  IgnoreResult(Preset(), Unchecked::kStep);
  return ANA_S_OK;
}

// Repeats the whole start-up on the same slot and func_. The driver is dropped before the first
// step that can fail, so a failure does not bring the old one back. The count and status words of
// Initialize2 are not passed on.
AnaHw::Status CA3DspCtrl::Reinitialize() {
  if (!Ready()) return ANA_E_FAIL;
  ReleaseDriver();
  if (HRESULT hr = func_->Reset(); hr != ANA_S_OK) return hr;
  if (HRESULT hr = Initialize1(); hr != ANA_S_OK) return hr;
  int count = 0;
  int32_t status[3] = {};
  return Initialize2(&count, status);
}

AnaHw::Status CA3DspCtrl::Close() {
  if (!Ready()) return ANA_E_FAIL;
  ReleaseDriver();
  func_.reset();
  // A negative slot makes Initialize1 and Initialize2 refuse until Open has set a new one.
  slot_ = -1;
  return ANA_S_OK;
}

AnaHw::Status CA3DspCtrl::SetConfigParams(int count, const double* values) {
  if (count != 1) return ANA_E_FAIL;
  // Rounds to the nearest step and limits to 0 to 31: 3.6 gives 4 and 40 gives 31. The value is
  // kept before the readiness check, so a call on a board that is not ready changes waitCount_
  // although it returns failure.
  waitCount_ = std::clamp(static_cast<int>(values[0] + 0.5), 0, 31);
  if (!Ready()) return ANA_E_FAIL;
  Op(1460, {static_cast<uint32_t>(waitCount_)});
  return ANA_S_OK;
}

AnaHw::Status CA3DspCtrl::SetDregister(int address, int value) {
  if (!Ready()) return ANA_E_FAIL;
  return drv_->WriteDspMemory(static_cast<uint32_t>(address), static_cast<uint32_t>(value)) ? ANA_S_OK : ANA_E_FAIL;
}

AnaHw::Status CA3DspCtrl::GetDregister(int address, int* value) {
  if (!Ready()) return ANA_E_FAIL;
  uint32_t word = 0;
  if (!drv_->ReadDspMemory(static_cast<uint32_t>(address), &word)) return ANA_E_FAIL;
  *value = static_cast<int>(word);
  return ANA_S_OK;
}

// ---- flash -----------------------------------------------------------------------------

AnaHw::Status CA3DspCtrl::ReadFlashWord(int address, uint16_t* value) {
  uint32_t word = 0;
  // flashReady_ is tested first and guards drv_, which may be null. The flash word is the low 16
  // bits of the 32-bit word read; on failure value is not written.
  if (!flashReady_ || !drv_->ReadDspMemory(kFlashBase + static_cast<uint32_t>(address), &word)) return ANA_E_FAIL;
  *value = static_cast<uint16_t>(word);
  return ANA_S_OK;
}

AnaHw::Status CA3DspCtrl::WriteFlashWord(int address, uint16_t value) {
  if (!flashReady_ || !drv_->WriteDspMemory(kFlashBase + static_cast<uint32_t>(address), value)) return ANA_E_FAIL;
  return ANA_S_OK;
}

// Programs one word with the usual flash command sequence: two unlock writes, the program command
// 0xA0, then the data. The order is fixed, and no other flash write may come between. Programming
// can only turn 1 bits into 0, so the word must have been erased if any bit has to rise.
AnaHw::Status CA3DspCtrl::ProgramFlashWord(int address, uint16_t value) {
  if (!flashReady_) return ANA_E_FAIL;
  IgnoreResult(WriteFlashWord(0x555, 0xAA), Unchecked::kStep);
  IgnoreResult(WriteFlashWord(0x2AA, 0x55), Unchecked::kStep);
  IgnoreResult(WriteFlashWord(0x555, 0xA0), Unchecked::kStep);
  IgnoreResult(WriteFlashWord(address, value), Unchecked::kStep);
  // The results of the writes above are dropped because this read-back decides: success is the
  // word reading as value. It is tried up to 100 times at 5 microseconds each, so about 500
  // microseconds plus the reads.
  for (int i = 0; i < 100; ++i) {
    Wait(5);
    uint16_t read = 0;
    if (ReadFlashWord(address, &read) == ANA_S_OK && read == value) return ANA_S_OK;
  }
  return ANA_E_FAIL;
}

// Erases the sector holding address, then checks 4096 words from address on. Pass the start of the
// sector, or the check covers the wrong range.
AnaHw::Status CA3DspCtrl::EraseFlashSector(int address) {
  if (!flashReady_) return ANA_E_FAIL;
  // The erase command needs the unlock pair twice, before and after 0x80. The closing 0x30 goes to
  // the sector's own address and selects what is erased.
  constexpr int kCycles[][2] = {{0x555, 0xAA}, {0x2AA, 0x55}, {0x555, 0x80}, {0x555, 0xAA}, {0x2AA, 0x55}};
  for (const auto& cycle : kCycles)
    IgnoreResult(WriteFlashWord(cycle[0], static_cast<uint16_t>(cycle[1])), Unchecked::kStep);
  IgnoreResult(WriteFlashWord(address, 0x30), Unchecked::kStep);
  Wait(1000);
  bool settled = false;
  uint16_t previous = 0;
  for (int i = 0; i < 10000 && !settled; ++i) {
    uint16_t read = 0;
    IgnoreResult(ReadFlashWord(address, &read), Unchecked::kReadBack);
    // Done means two reads in a row of 0xFFFF, since a flash that is still erasing can return
    // changing status bits instead of data. A failed read leaves 0 and so counts as not settled.
    // The loop gives up after 10000 rounds of 1 millisecond, roughly 10 seconds.
    settled = i > 0 && read == previous && read == 0xFFFF;
    previous = read;
    if (!settled) Wait(1000);
  }
  if (!settled) return ANA_E_FAIL;
  // The poll looked at one word; the whole range has to read as erased before success is reported.
  for (int i = 0; i < 4096; ++i) {
    uint16_t read = 0;
    if (ReadFlashWord(address + i, &read) != ANA_S_OK || read != 0xFFFF) return ANA_E_FAIL;
  }
  return ANA_S_OK;
}

// With verify set nothing is written and the flash is compared with words. A difference is
// reported as ok = false with status ANA_S_OK, while a failed read returns ANA_E_FAIL with ok
// still true, so callers must look at both.
AnaHw::Status CA3DspCtrl::WriteFlashBlock(int address, int count, const uint16_t* words, bool verify, bool* ok) {
  *ok = true;
  if (!flashReady_) return ANA_E_FAIL;
  for (int i = 0; i < count; ++i) {
    if (verify) {
      uint16_t read = 0;
      if (ReadFlashWord(address + i, &read) != ANA_S_OK) return ANA_E_FAIL;
      if (read != words[i]) {
        *ok = false;
        return ANA_S_OK;
      }
    } else if (ProgramFlashWord(address + i, words[i]) != ANA_S_OK) {
      return ANA_E_FAIL;
    }
  }
  return ANA_S_OK;
}

// ---- simple ops ------------------------------------------------------------------------

AnaHw::Status CA3DspCtrl::SetOp1424(int ch, int value) {
  // The lowest value accepted is -1, which reaches the DSP as 0xFFFFFFFF.
  uint32_t c = 0;
  if (!Ready() || !DrvChannel(ch, c) || value < -1) return ANA_E_FAIL;
  if (ch != 3) op1424Values_[ch] = value;
  Op(1424, {c, static_cast<uint32_t>(value)});
  ApplyRequest();
  return ANA_S_OK;
}

AnaHw::Status CA3DspCtrl::SetOp1426(int ch, int value) {
  uint32_t c = 0;
  if (!Ready() || !DrvChannel(ch, c) || value < -1) return ANA_E_FAIL;
  Op(1426, {c, 0, static_cast<uint32_t>(value)});
  ApplyRequest();
  return ANA_S_OK;
}

AnaHw::Status CA3DspCtrl::SetOp1410(int ch, int value) {
  uint32_t c = 0;
  if (!Ready() || !DrvChannel(ch, c) || value < -1) return ANA_E_FAIL;
  if (ch != 3) op1410Values_[ch] = value;
  Op(1410, {c, static_cast<uint32_t>(value)});
  ApplyRequest();
  return ANA_S_OK;
}

AnaHw::Status CA3DspCtrl::SetOp1432(int value) {
  if (!Ready()) return ANA_E_FAIL;
  Op(1432, {static_cast<uint32_t>(value)});
  ApplyRequest();
  return ANA_S_OK;
}

AnaHw::Status CA3DspCtrl::SetInputSelect(int ch, int value) {
  uint32_t c = 0;
  if (!Ready() || !DrvChannel(ch, c)) return ANA_E_FAIL;
  if (ch == 3) {
    // For both channels op 1418 is sent once per channel, instead of once with the combined code 2
    // that the other setters use.
    Op(1418, {0, static_cast<uint32_t>(value)});
    Op(1418, {1, static_cast<uint32_t>(value)});
  } else {
    Op(1418, {c, static_cast<uint32_t>(value)});
    inputs_[ch] = value;
  }
  ApplyRequest();
  // The routing follows the op, and its status is what the caller gets, so a failure here can come
  // after the DSP has already taken the setting.
  return SelectInputs();
}

// Which inputs the board routes, from the kept inputs and channel mode.
AnaHw::Status CA3DspCtrl::SelectInputs() {
  // When neither kept input is 1 the routing is fixed and the channel mode plays no part.
  // Otherwise the mode picks a row: inputs {1, 0} with mode 2 give (true, false, false).
  if (inputs_[0] != 1 && inputs_[1] != 1) return func_->SelectInput(false, true, true);
  constexpr bool kFlags[4][3] = {{true, true, false}, {true, true, true}, {true, false, false}, {true, false, true}};
  if (channelMode_ < 0 || channelMode_ > 3) return ANA_E_FAIL;
  const bool* f = kFlags[channelMode_];
  return func_->SelectInput(f[0], f[1], f[2]);
}

AnaHw::Status CA3DspCtrl::SetChannelMode(int mode) {
  if (mode < 0 || mode > 3 || !drv_) return ANA_E_FAIL;
  // The mode is split into two flags: 0 gives (1, 0), 1 gives (1, 1), 2 gives (0, 0) and 3 gives
  // (0, 1). The kept mode is the row SelectInputs uses; the routing itself is not changed here.
  Op(1504, {mode <= 1 ? 1u : 0u, mode % 2 == 1 ? 1u : 0u});
  channelMode_ = mode;
  return ANA_S_OK;
}

AnaHw::Status CA3DspCtrl::SetOp1408(int ch, int value) {
  uint32_t c = 0;
  if (!Ready() || !DrvChannel(ch, c)) return ANA_E_FAIL;
  Op(1408, {c, static_cast<uint32_t>(value)});
  ApplyRequest();
  return ANA_S_OK;
}

AnaHw::Status CA3DspCtrl::SetOp1465(int ch, int kind) {
  uint32_t c = 0;
  if (!Ready() || !DrvChannel(ch, c)) return ANA_E_FAIL;
  constexpr uint32_t kCodes[] = {1, 0, 17, 16};
  // Kinds 1, 2 and 3 become 0, 17 and 16. Kind 0 and anything out of range become 1, so no kind is
  // refused.
  Op(1465, {c, kind >= 1 && kind <= 3 ? kCodes[kind] : 1u});
  ApplyRequest();
  return ANA_S_OK;
}

AnaHw::Status CA3DspCtrl::SetOp1458(bool on) {
  if (!Ready()) return ANA_E_FAIL;
  Op(1458, {on ? 1u : 0u});
  return ANA_S_OK;
}

AnaHw::Status CA3DspCtrl::GetOp1459(bool* on) {
  if (!Ready()) return ANA_E_FAIL;
  *on = OpWord(1459, {}, 1) == 1;
  return ANA_S_OK;
}

AnaHw::Status CA3DspCtrl::StartOp364() {
  if (!Ready()) return ANA_E_FAIL;
  Op(362, {4096});
  Op(364);
  return ANA_S_OK;
}

AnaHw::Status CA3DspCtrl::StartOp456() {
  if (!Ready()) return ANA_E_FAIL;
  // Unlike the plain ops around it, this start reports the driver's own result.
  return drv_->Op456(true) ? ANA_S_OK : ANA_E_FAIL;
}

AnaHw::Status CA3DspCtrl::WaitDone(int milliseconds) {
  // A board that is not ready has nothing running to wait for, so this counts as done and not as a
  // failure.
  if (!Ready()) return ANA_S_OK;
  // Polls every 10 milliseconds and then waits out the remainder. For 25 milliseconds it checks at
  // about 0, 10 and 20, waits 5 more and checks a last time. Time spent in the checks comes on
  // top.
  for (int i = 0; i < milliseconds / 10; ++i) {
    if (drv_->IsOpDone()) return ANA_S_OK;
    Wait(10000);
  }
  if (drv_->IsOpDone()) return ANA_S_OK;
  Wait(static_cast<uint32_t>(milliseconds % 10) * 1000);
  return drv_->IsOpDone() ? ANA_S_OK : ANA_E_FAIL;
}

AnaHw::Status CA3DspCtrl::WaitDoneResult(int milliseconds, int* result) {
  *result = 0;
  if (!Ready()) return ANA_S_OK;
  // Mailbox 3 is read even when the wait timed out, so result means something only if the returned
  // status is ANA_S_OK.
  const HRESULT hr = WaitDone(milliseconds);
  *result = static_cast<int>(drv_->ReadMailbox(3));
  return hr;
}

AnaHw::Status CA3DspCtrl::StopOp457() {
  if (!Ready()) return ANA_E_FAIL;
  Op(457);
  return ANA_S_OK;
}

AnaHw::Status CA3DspCtrl::SetOp469(int ch) {
  uint32_t c = 0;
  if (!Ready() || !DrvChannel(ch, c)) return ANA_E_FAIL;
  Op(469, {c});
  return ANA_S_OK;
}

AnaHw::Status CA3DspCtrl::SetOp470(int ch, int a, int b) {
  uint32_t c = 0;
  if (!Ready() || !DrvChannel(ch, c)) return ANA_E_FAIL;
  Op(470, {c, static_cast<uint32_t>(a), static_cast<uint32_t>(b)});
  return ANA_S_OK;
}

AnaHw::Status CA3DspCtrl::SetMeasMode(int mode) {
  if (!Ready()) return ANA_E_FAIL;
  Op(1434, {static_cast<uint32_t>(mode)});
  ApplyRequest();
  return ANA_S_OK;
}

AnaHw::Status CA3DspCtrl::SetChannelSet(int value) {
  if (!Ready() || value < 0 || value > 3) return ANA_E_FAIL;
  Op(1428, {static_cast<uint32_t>(value)});
  ApplyRequest();
  return ANA_S_OK;
}

AnaHw::Status CA3DspCtrl::SetDdfTableCount(int count) {
  if (!Ready()) return ANA_E_FAIL;
  // Sets just the count; the entries are written separately with SetDdfTableEntry.
  // SetupPnMeasurement depends on this when it restores the count without writing the entries
  // again.
  Op(449, {static_cast<uint32_t>(count)});
  return ANA_S_OK;
}

AnaHw::Status CA3DspCtrl::GetDdfTableCount(int* count) {
  if (!Ready()) return ANA_E_FAIL;
  *count = static_cast<int>(OpWord(448, {}, 1));
  return ANA_S_OK;
}

AnaHw::Status CA3DspCtrl::SetDdfTableEntry(int index, const uint32_t words[4]) {
  if (!Ready()) return ANA_E_FAIL;
  // Op 405 carries one word at a time as (index, word position, value), so an entry takes four ops
  // and is incomplete until the last one.
  for (uint32_t k = 0; k < 4; ++k) Op(405, {static_cast<uint32_t>(index), k, words[k]});
  return ANA_S_OK;
}

AnaHw::Status CA3DspCtrl::GetDdfTableEntry(int index, uint32_t words[4]) {
  if (!Ready()) return ANA_E_FAIL;
  // The value comes back in result word 3, not in word 1 as for the counts.
  for (uint32_t k = 0; k < 4; ++k) words[k] = OpWord(404, {static_cast<uint32_t>(index), k}, 3);
  return ANA_S_OK;
}

AnaHw::Status CA3DspCtrl::SetSegTableCount(int count) {
  if (!Ready()) return ANA_E_FAIL;
  Op(453, {static_cast<uint32_t>(count)});
  return ANA_S_OK;
}

AnaHw::Status CA3DspCtrl::GetSegTableCount(int* count) {
  if (!Ready()) return ANA_E_FAIL;
  *count = static_cast<int>(OpWord(452, {}, 1));
  return ANA_S_OK;
}

AnaHw::Status CA3DspCtrl::SetSegTableEntry(int index, const uint32_t words[4]) {
  if (!Ready()) return ANA_E_FAIL;
  // Hands the whole entry to the driver in one call, unlike the stage entries. WritePnTables fills
  // it as first stage, first bin, last stage, last bin.
  drv_->Op458(static_cast<uint32_t>(index), words);
  return ANA_S_OK;
}

AnaHw::Status CA3DspCtrl::GetSegTableEntry(int index, uint32_t words[4]) {
  if (!Ready()) return ANA_E_FAIL;
  for (uint32_t k = 0; k < 4; ++k) words[k] = OpWord(454, {static_cast<uint32_t>(index), k}, 3);
  return ANA_S_OK;
}

AnaHw::Status CA3DspCtrl::SetOp460(int value) {
  if (!Ready()) return ANA_E_FAIL;
  Op(460, {static_cast<uint32_t>(value)});
  return ANA_S_OK;
}

AnaHw::Status CA3DspCtrl::GetOp459(int* value) {
  if (!Ready()) return ANA_E_FAIL;
  *value = static_cast<int>(OpWord(459, {}, 1));
  return ANA_S_OK;
}

AnaHw::Status CA3DspCtrl::SetOp462(bool on) {
  if (!Ready()) return ANA_E_FAIL;
  Op(462, {on ? 1u : 0u});
  return ANA_S_OK;
}

AnaHw::Status CA3DspCtrl::GetOp461(bool* on) {
  if (!Ready()) return ANA_E_FAIL;
  *on = OpWord(461, {}, 1) != 0;
  return ANA_S_OK;
}

AnaHw::Status CA3DspCtrl::SetOp374(bool on) {
  if (!Ready()) return ANA_E_FAIL;
  Op(374, {on ? 1u : 0u});
  return ANA_S_OK;
}

AnaHw::Status CA3DspCtrl::GetOp373(bool* on) {
  if (!Ready()) return ANA_E_FAIL;
  *on = OpWord(373, {}, 1) != 0;
  return ANA_S_OK;
}

AnaHw::Status CA3DspCtrl::SetOp1488(bool on) {
  if (!Ready()) return ANA_E_FAIL;
  Op(1488, {on ? 1u : 0u});
  return ANA_S_OK;
}

AnaHw::Status CA3DspCtrl::GetOp1489(bool* on) {
  if (!Ready()) return ANA_E_FAIL;
  *on = OpWord(1489, {}, 1) != 0;
  return ANA_S_OK;
}

AnaHw::Status CA3DspCtrl::SetOp464(bool on) {
  if (!Ready()) return ANA_E_FAIL;
  Op(464, {on ? 1u : 0u});
  return ANA_S_OK;
}

AnaHw::Status CA3DspCtrl::GetOp465(bool* on) {
  if (!Ready()) return ANA_E_FAIL;
  *on = OpWord(465, {}, 1) != 0;
  return ANA_S_OK;
}

AnaHw::Status CA3DspCtrl::GetOp1443(int ch, int* value) {
  *value = 0;
  // Channel 3 is accepted but reads the same as channel 0, since only channel 1 sends 1. The
  // answer is in result word 2, and value is already 0 when the call is refused.
  if (!Ready() || (ch != 0 && ch != 1 && ch != 3)) return ANA_E_FAIL;
  *value = static_cast<int>(OpWord(1443, {ch == 1 ? 1u : 0u}, 2));
  return ANA_S_OK;
}

// ---- parameters and preset ---------------------------------------------------------------

AnaHw::Status CA3DspCtrl::SetParam(int index, int value) {
  if (!Ready() || index < 0 || index > 255) return ANA_E_FAIL;
  // Each accepted value is kept, but only some indexes act: 0 to 63 go to the DSP with op 447, 128
  // sends op 1431 without the value, and 129 goes to the board functions. The remaining indexes
  // are just stored.
  params_[index] = value;
  if (index < 64)
    Op(447, {static_cast<uint32_t>(index), static_cast<uint32_t>(value)});
  else if (index == 128)
    Op(1431);
  else if (index == 129)
    IgnoreResult(func_->WriteParam32(static_cast<uint32_t>(value)), Unchecked::kSettingKept);
  return ANA_S_OK;
}

AnaHw::Status CA3DspCtrl::Preset() {
  if (!Ready()) return ANA_E_FAIL;
  // Several steps below ask for op 1280; the scope merges them into one at the end.
  DeferScope defer(*this);
  ChainReset();
  HRESULT hr = SetMeasMode(3);
  if (hr == ANA_S_OK) hr = SetDdfTableCount(0);
  if (hr == ANA_S_OK) hr = SetSegTableCount(0);
  if (hr == ANA_S_OK) hr = SetOp1432(2);
  if (hr == ANA_S_OK) hr = SetOp460(2);
  if (hr == ANA_S_OK) hr = SetOp462(true);
  if (hr == ANA_S_OK) hr = SetOp464(false);
  // Marks the PN tables as no longer usable: their counts are now 0, and a mode other than 2 makes
  // the next SetupPnMeasurement rebuild them.
  if (hr == ANA_S_OK) lastMode_ = 3;
  return hr;
}

// ---- detector ----------------------------------------------------------------------------

AnaHw::Status CA3DspCtrl::SetDetectorMode(int mode, int bandPass) {
  if (!Ready()) return ANA_E_FAIL;
  // Modes 1 and 2 are sent as 2 and 3, and band-pass 0, 1, 2, 3 as 1, 2, 3, 0. Other values go
  // through unchanged, so range checks are up to the caller.
  const int code = mode == 1 ? 2 : mode == 2 ? 3 : mode;
  constexpr int kBandPass[] = {1, 2, 3, 0};
  const int bp = bandPass >= 0 && bandPass <= 3 ? kBandPass[bandPass] : bandPass;
  Op(1482, {static_cast<uint32_t>(code), static_cast<uint32_t>(bp)});
  return ANA_S_OK;
}

AnaHw::Status CA3DspCtrl::GetDetectorMode(int* mode, int* bandPass) {
  if (!Ready()) return ANA_E_FAIL;
  A3OpWords words{};
  Op(1483, {}, &words);
  // Undoes the mapping of SetDetectorMode: a band-pass sent as 0 comes back as 3. A word with no
  // counterpart, such as mode word 1, leaves the output untouched, so callers should initialise
  // both.
  if (words[1] == 0) *mode = 0;
  if (words[1] == 2) *mode = 1;
  if (words[1] == 3) *mode = 2;
  constexpr int kBandPass[] = {3, 0, 1, 2};
  if (words[2] <= 3) *bandPass = kBandPass[words[2]];
  return ANA_S_OK;
}

AnaHw::Status CA3DspCtrl::SetDetectorLpf(int value) {
  if (!Ready()) return ANA_E_FAIL;
  constexpr int kCodes[] = {1, 2, 3, 0};
  // Same rotation as the band-pass code: 3 is sent as 0, and GetDetectorLpf turns 0 back into 3.
  Op(1496, {static_cast<uint32_t>(value >= 0 && value <= 3 ? kCodes[value] : value)});
  return ANA_S_OK;
}

AnaHw::Status CA3DspCtrl::GetDetectorLpf(int* value) {
  if (!Ready()) return ANA_E_FAIL;
  constexpr int kValues[] = {3, 0, 1, 2};
  const uint32_t word = OpWord(1497, {}, 1);
  if (word <= 3) *value = kValues[word];
  return ANA_S_OK;
}

AnaHw::Status CA3DspCtrl::SetDetectorOscale(int value) {
  if (!Ready()) return ANA_E_FAIL;
  Op(1484, {static_cast<uint32_t>(value)});
  return ANA_S_OK;
}

AnaHw::Status CA3DspCtrl::GetDetectorOscale(int* value) {
  if (!Ready()) return ANA_E_FAIL;
  *value = static_cast<int>(OpWord(1485, {}, 1));
  return ANA_S_OK;
}

AnaHw::Status CA3DspCtrl::SetDetectorHdataClear(int ch) {
  uint32_t c = 0;
  if (!Ready() || !DrvChannel(ch, c)) return ANA_E_FAIL;
  Op(1490, {c});
  return ANA_S_OK;
}

AnaHw::Status CA3DspCtrl::GetDetectorHdataData(int ch, float* first, float* second) {
  uint32_t c = 0;
  if (!Ready() || !DrvChannel(ch, c)) return ANA_E_FAIL;
  A3OpWords words{};
  // Both values come from one op, so they belong to the same answer.
  Op(1491, {c}, &words);
  *first = WordFloat(words[1]);
  *second = WordFloat(words[2]);
  return ANA_S_OK;
}

// Returns the midpoint of the two detector values and how many doublings the larger magnitude can
// take while staying below 1. With 0.3 and 0.1 and the mean removed, 0.1 remains; it passes 1
// after four doublings (1.6), so the exponent is 3.
AnaHw::Status CA3DspCtrl::GetDetectorMean(int ch, bool removeMean, int* exponent, float* mean) {
  float a = 0;
  float b = 0;
  if (HRESULT hr = GetDetectorHdataData(ch, &a, &b); hr != ANA_S_OK) return hr;
  const float m0 = (a + b) * 0.5f;
  if (removeMean) {
    a -= m0;
    b -= m0;
  }
  float m = std::max(std::fabs(a), std::fabs(b));
  int k = 0;
  // Limited to 16 doublings so that a magnitude of 0 ends too, with exponent 15. A magnitude of 1
  // or more is not doubled at all and gives -1.
  for (; m < 1 && k < 16; ++k) m *= 2;
  *exponent = k - 1;
  *mean = m0;
  return ANA_S_OK;
}

AnaHw::Status CA3DspCtrl::SetDetectorAmofst(int ch, float offset) {
  uint32_t c = 0;
  if (!Ready() || !DrvChannel(ch, c)) return ANA_E_FAIL;
  Op(1492, {c, FloatWord(offset)});
  return ANA_S_OK;
}

AnaHw::Status CA3DspCtrl::GetDetectorAmofst(int ch, float* offset) {
  uint32_t c = 0;
  if (!Ready() || !DrvChannel(ch, c)) return ANA_E_FAIL;
  *offset = WordFloat(OpWord(1493, {c}, 1));
  return ANA_S_OK;
}

AnaHw::Status CA3DspCtrl::SetDetectorFmofst(int ch, float offset) {
  uint32_t c = 0;
  if (!Ready() || !DrvChannel(ch, c)) return ANA_E_FAIL;
  Op(1494, {c, FloatWord(offset)});
  return ANA_S_OK;
}

AnaHw::Status CA3DspCtrl::GetDetectorFmofst(int ch, float* offset) {
  uint32_t c = 0;
  if (!Ready() || !DrvChannel(ch, c)) return ANA_E_FAIL;
  *offset = WordFloat(OpWord(1495, {c}, 1));
  return ANA_S_OK;
}

AnaHw::Status CA3DspCtrl::SetSegtableAverageState(bool on) {
  // Averaging is written into the stage entries, so a change only marks the tables for rebuilding
  // and reaches the board at the next SetupPnMeasurement. Setting the same state again costs
  // nothing.
  if (on != segAverage_) pnChanged_ = true;
  segAverage_ = on;
  return ANA_S_OK;
}

AnaHw::Status CA3DspCtrl::GetSegtableAverageState(bool* on) {
  *on = segAverage_;
  return ANA_S_OK;
}

// ---- board functions ---------------------------------------------------------------------

AnaHw::Status CA3DspCtrl::SetRegister5Code(int code) { return func_ ? func_->SetRegister5Code(code) : ANA_E_FAIL; }
AnaHw::Status CA3DspCtrl::GetRegister5Code(int* code) { return func_ ? func_->GetRegister5Code(code) : ANA_E_FAIL; }

AnaHw::Status CA3DspCtrl::GetDcbusMeasureA(int channel, double* value) {
  return Ready() ? func_->GetDcbusMeasureA(channel, value) : ANA_E_FAIL;
}

AnaHw::Status CA3DspCtrl::GetDcbusMeasureB(int channel, double* value) {
  return Ready() ? func_->GetDcbusMeasureB(channel, value) : ANA_E_FAIL;
}

AnaHw::Status CA3DspCtrl::GetTemperatureMeasure(int sensor, double* value) {
  return Ready() ? func_->GetTemperatureMeasure(sensor, value) : ANA_E_FAIL;
}

AnaHw::Status CA3DspCtrl::ReadIdEeprom(int32_t bytes[256]) { return Ready() ? func_->ReadIdEeprom(bytes) : ANA_E_FAIL; }
// The clock controls need only func_, so they work from Open on, before the DSP has been started.
AnaHw::Status CA3DspCtrl::SetClockReset(bool on) { return func_ ? func_->SetClockReset(on) : ANA_E_FAIL; }
AnaHw::Status CA3DspCtrl::SetClockOutput(bool on) { return func_ ? func_->SetClockOutput(on) : ANA_E_FAIL; }

double CA3DspCtrl::GetSampleRate() { return IsA31() ? 250e6 : 100e6; }
double CA3DspCtrl::GetScaleA() { return IsA31() ? kA31ScaleK * 0.762939453125 : 1.0; }
double CA3DspCtrl::GetScaleB() { return IsA31() ? 4 * kA31ScaleK * GetScaleA() : 1.0; }
double CA3DspCtrl::GetScaleK() { return IsA31() ? kA31ScaleK : 1.0; }

// ---- memories --------------------------------------------------------------------------

AnaHw::Status CA3DspCtrl::GetDebugFunctionExecute(int function, int* result) {
  if (!Ready()) return ANA_E_FAIL;
  *result = static_cast<int>(OpWord(1792, {static_cast<uint32_t>(function)}, 1));
  return ANA_S_OK;
}

AnaHw::Status CA3DspCtrl::SetMemoryTreset() {
  if (!Ready()) return ANA_E_FAIL;
  Op(1816);
  return ANA_S_OK;
}

AnaHw::Status CA3DspCtrl::SetMemoryTestMode(int memory, int mode) {
  if (!Ready() || (memory != 0 && memory != 1) || mode < 0 || mode > 2) return ANA_E_FAIL;
  Op(1808, {static_cast<uint32_t>(memory), static_cast<uint32_t>(mode)});
  return ANA_S_OK;
}

AnaHw::Status CA3DspCtrl::GetMemoryTestMode(int memory, int* mode) {
  if (!Ready() || (memory != 0 && memory != 1)) return ANA_E_FAIL;
  const uint32_t word = OpWord(1809, {static_cast<uint32_t>(memory)}, 1);
  // A word above 2 is not a known mode and leaves mode untouched, so the caller should initialise
  // it.
  if (word <= 2) *mode = static_cast<int>(word);
  return ANA_S_OK;
}

AnaHw::Status CA3DspCtrl::GetMemoryTestCount(int memory, int* first, int* second) {
  if (!Ready() || (memory != 0 && memory != 1)) return ANA_E_FAIL;
  A3OpWords words{};
  Op(1810, {static_cast<uint32_t>(memory)}, &words);
  *first = static_cast<int>(words[1]);
  *second = static_cast<int>(words[2]);
  return ANA_S_OK;
}

AnaHw::Status CA3DspCtrl::GetMemoryLength(int memory, int* length) {
  if (!Ready() || (memory != 0 && memory != 1)) return ANA_E_FAIL;
  *length = static_cast<int>(OpWord(1824, {static_cast<uint32_t>(memory)}, 1));
  return ANA_S_OK;
}

AnaHw::Status CA3DspCtrl::GetMemoryWsequencerStatus(int memory, int words[4], bool* flag) {
  if (!Ready() || (memory != 0 && memory != 1)) return ANA_E_FAIL;
  A3OpWords first{};
  Op(1825, {static_cast<uint32_t>(memory)}, &first);
  A3OpWords second{};
  Op(1826, {static_cast<uint32_t>(memory)}, &second);
  // The first three words come from op 1825, the fourth and the flag from op 1826. The ops run one
  // after the other, so this is not a single snapshot.
  for (int i = 0; i < 3; ++i) words[i] = static_cast<int>(first[1 + i]);
  words[3] = static_cast<int>(second[1]);
  *flag = second[2] != 0;
  return ANA_S_OK;
}

// The read sequencer: blocks of pairs at the positions the DSP reports,
// each kept only inside the 2 * points words of dst; the repetition ends
// after a block whose position is not below the total (and after points + 1
// blocks at most, so a DSP that never gets there cannot hold the thread).
AnaHw::Status CA3DspCtrl::StartMemoryRsequencer(int memory, int position, int points, bool fft, int32_t* dst) {
  // The upper limit also bounds the scratch buffer allocated below, which holds two words per
  // point.
  if (!Ready() || (memory != 0 && memory != 1) || points <= 0 || points > kMaxRsequencerPoints) return ANA_E_FAIL;
  Op(1840);
  // The flag is inverted on the wire: fft sends 0 and plain data sends 1.
  Op(1827, {fft ? 0u : 1u});
  const auto total = static_cast<int32_t>(OpWord(
      1841, {static_cast<uint32_t>(memory), static_cast<uint32_t>(position), static_cast<uint32_t>(points)}, 1));
  // Failures from here on set hr instead of returning, so that op 1843 at the end is sent on every
  // path after op 1840.
  HRESULT hr = total <= 0 ? ANA_E_FAIL : ANA_S_OK;
  // A block's place is known only once the DSP reports it: it is read into
  // a scratch run first and copied when it lies inside dst.
  std::vector<uint32_t> block(2 * static_cast<size_t>(points));
  for (int pass = 0; hr == ANA_S_OK; ++pass) {
    A3OpWords words{};
    uint32_t kept = 0;
    if (pass > points || !drv_->Fetch(1842, {}, words, block.data(), static_cast<uint32_t>(block.size()), kept)) {
      hr = ANA_E_FAIL;
      break;
    }
    // Position and count come from the DSP and are added in 64 bits so the range check cannot
    // wrap: 0xFFFFFFFF + 2 would be 1 in 32 bits and pass.
    const uint64_t at = words[2];
    const uint64_t count = words[3];
    if (at + count > static_cast<uint64_t>(points)) {
      hr = ANA_E_FAIL;
      break;
    }
    // Positions and counts are in pairs, hence the factor 2: position 10 with count 5 fills words
    // 20 to 29 of dst.
    std::copy_n(block.begin(), 2 * count, reinterpret_cast<uint32_t*>(dst) + 2 * at);
    if (static_cast<int32_t>(words[2]) >= static_cast<int32_t>(words[1])) break;
  }
  Op(1843);
  return hr;
}

AnaHw::Status CA3DspCtrl::SetMemoryDdrreset() {
  if (!Ready()) return ANA_E_FAIL;
  Op(1856);
  return ANA_S_OK;
}

AnaHw::Status CA3DspCtrl::GetMemoryDdrdelay(int which, int* value) {
  if (!Ready()) return ANA_E_FAIL;
  *value = static_cast<int>(OpWord(1857, {static_cast<uint32_t>(which)}, 1));
  return ANA_S_OK;
}

AnaHw::Status CA3DspCtrl::SetDdrOp1858(int a, bool b, int c) {
  if (!Ready()) return ANA_E_FAIL;
  // The integers are sent as their 32-bit patterns without a range check, so -1 arrives as
  // 0xFFFFFFFF.
  Op(1858, {static_cast<uint32_t>(a), b ? 1u : 0u, static_cast<uint32_t>(c)});
  return ANA_S_OK;
}
