#pragma once
// The board access (IanaAccess) over the board server's analog interface
// and DSP objects, and the access utility behind its DSP status, event
// flag, result and mailbox operations. The utility has two variants: the
// DSP variant forwards to the DSP on the board; the CPU variant emulates
// the DSP's status, flags, result area and mailbox in memory for the mode
// in which the DSP commands run on the host (ANA_DSPCMD_TEST_MODE not 0),
// where the host execution's measurement threads post into it through the
// CpuDsp... entries below.
//
// One CanaAccess per program: the registry makes, opens and initialises
// it (its parts' board access) and closes it at shutdown; the measurement
// controller publishes it (PublishAnaAccess, DspCmdIf.h). The utilities
// are a part of the program context, as are the emulated DSP's state.
//
// Thread: Open, Initialize and Close on the UI thread while no command
// runs; the IanaAccess operations on the threads that run DSP commands
// (serialised by the transport's lock and the analog lock); the event
// reads under the access's own lock. The emulated DSP is written by the
// host execution's worker threads and read by the host threads: words and
// status are published before data ready, the event flag last.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "anapci/IanaAccess.h"
#include "anapci/anapci.h"

// What the access needs of the DSP: status, event flags, results, mailbox.
class IAnaAccessUtil {
 public:
  virtual ~IAnaAccessUtil() = default;
  // Keeps both objects when both are of their kinds; true.
  virtual bool Attach(IAnapciObject* anaIf, IAnapciObject* dsp);
  virtual bool Open();
  // Releases both objects.
  virtual bool Close();
  virtual bool AbortDsp() = 0;
  virtual bool GetEventFlags(bool* dataReady, bool* event) = 0;
  virtual bool ClearEventFlags(bool dataReady, bool event) = 0;
  virtual bool ReadResult(uint32_t firstWord, uint32_t count, int32_t* dst) = 0;
  virtual bool GetStatus(uint32_t* high, uint32_t* low) = 0;
  virtual bool ClearAll() = 0;
  virtual bool ReadMailbox(uint32_t count, int32_t* dst, uint32_t* valid) = 0;
  virtual bool AckMailbox() = 0;
  virtual bool WriteMailbox(uint32_t count, const int32_t* src) = 0;

 protected:
  // Both objects kept and the utility opened.
  bool IsOpen() const { return anaIf_ && dsp_ && opened_; }
  IAnapciDsp* Dsp() const { return dsp_.Get(); }

 private:
  CAnapciPtr<IAnapciIF> anaIf_;
  CAnapciPtr<IAnapciDsp> dsp_;
  std::atomic<bool> opened_{false};
};

// The utility over the board's DSP: every operation is its DSP call.
class CAnaAccessDspUtil final : public IAnaAccessUtil {
 public:
  bool AbortDsp() override;
  bool GetEventFlags(bool* dataReady, bool* event) override;
  bool ClearEventFlags(bool dataReady, bool event) override;
  bool ReadResult(uint32_t firstWord, uint32_t count, int32_t* dst) override;
  bool GetStatus(uint32_t* high, uint32_t* low) override;
  bool ClearAll() override;
  bool ReadMailbox(uint32_t count, int32_t* dst, uint32_t* valid) override;
  bool AckMailbox() override;
  bool WriteMailbox(uint32_t count, const int32_t* src) override;
};

// The utility over the emulated DSP. Its result area holds 12 words for
// each of up to 1001 points; a range beyond the area or a mailbox count
// above its 10 words is refused (false) and nothing is copied.
class CAnaAccessCpuUtil final : public IAnaAccessUtil {
 public:
  static constexpr uint32_t kResultWords = 12 * 1001;
  static constexpr uint32_t kMailboxWords = 10;

  // How long an abort waits for the runs to end.
  static constexpr std::chrono::milliseconds kAbortBound{5000};

  // Sets the abort flag and waits for the emulated handlers' runs to end
  // (each looks at the flag between its waits), at most bound: with no
  // run going it returns at once. A run that has not ended by then (a
  // handler stuck on what the waiting thread holds) fails the abort, which
  // the debug output names with the run, so that the sweep fails instead of
  // the instrument hanging.
  bool AbortDsp() override { return AbortDsp(kAbortBound); }
  bool AbortDsp(std::chrono::milliseconds bound);
  bool GetEventFlags(bool* dataReady, bool* event) override;
  bool ClearEventFlags(bool dataReady, bool event) override;
  // Copies the words and clears data ready.
  bool ReadResult(uint32_t firstWord, uint32_t count, int32_t* dst) override;
  bool GetStatus(uint32_t* high, uint32_t* low) override;
  bool ClearAll() override;
  bool ReadMailbox(uint32_t count, int32_t* dst, uint32_t* valid) override;
  bool AckMailbox() override;
  bool WriteMailbox(uint32_t count, const int32_t* src) override;

  // The emulated DSP's side (the CpuDsp... entries).
  bool PostResult(uint32_t firstWord, uint32_t count, const int32_t* words, uint32_t status);
  void SetEvent();
  uint32_t MailboxPut(uint32_t count, const int32_t* words);
  bool MailboxGet(uint32_t count, int32_t* dst);
  bool AbortRequested() const { return abort_.load(std::memory_order_acquire); }
  // A handler's run that an abort waits for: from BeginRun to EndRun, by
  // its name (the handler thread's, a literal).
  void BeginRun(const char* name);
  void EndRun(const char* name);

 private:
  std::mutex runLock_;  // guards running_
  std::condition_variable runEnded_;
  std::vector<const char*> running_;
  std::atomic<int32_t> results_[kResultWords];
  std::atomic<uint32_t> status_{0};
  std::atomic<bool> abort_{false};
  std::atomic<bool> dataReady_{false};
  std::atomic<bool> event_{false};
  std::atomic<int32_t> mailbox_[kMailboxWords];
  std::atomic<uint32_t> mailboxValid_{0};
};

// The utility for the configured mode: the CPU variant when
// ANA_DSPCMD_TEST_MODE is not 0, else the DSP variant. Both are made with
// the program context's part on first use and chosen anew on every call.
IAnaAccessUtil& GetAnaAccessUtil();
// The CPU variant whatever the mode (the emulated DSP's entries).
CAnaAccessCpuUtil& GetAnaAccessCpuUtil();

// The emulated DSP's entries for the host execution's handlers: a point's
// words at firstWord with the status (its high and low halves), then data
// ready; the event flag; the mailbox request (valid set; returns the count
// put, 0 when it does not fit) and the wait for the host's answer (false
// while the request is not answered or acknowledged).
bool CpuDspPostResult(uint32_t firstWord, uint32_t count, const int32_t* words, uint32_t status);
void CpuDspSetEvent();
uint32_t CpuDspMailboxPut(uint32_t count, const int32_t* words);
bool CpuDspMailboxGet(uint32_t count, int32_t* dst);

class CanaAccess final : public IanaAccess {
 public:
  CanaAccess() = default;
  ~CanaAccess() override = default;
  CanaAccess(const CanaAccess&) = delete;
  CanaAccess& operator=(const CanaAccess&) = delete;

  // Keeps the analog interface and the DSP object when both are of their
  // kinds (else false and nothing changes) and attaches the utility.
  bool Open(IAnapciObject* anaIf, IAnapciObject* dsp);
  // Marks the access open, opens the utility and sets the interrupt
  // enable from A21DSP_DEBUG of ana_cfg.xml (default 0).
  bool Initialize();
  // Releases the analog interface and closes; the DSP object is held
  // until destruction.
  bool Close();
  // Whether the DSP object is held (tests).
  bool HoldsDsp() const { return static_cast<bool>(dsp_); }

  bool ReadReg(int board, int reg, uint32_t* value) override;
  bool WriteReg(int board, int reg, uint32_t value) override;
  bool AnaIfCall6(uint32_t microseconds) override;
  bool DspExec(uint32_t id, uint32_t paramCount, uint32_t reserved, int32_t* result, bool wait) override;
  bool DspExecEx(uint32_t id, uint32_t paramCount, const int32_t* params, uint32_t resultCount, int32_t* results,
                 int32_t* result, bool wait) override;
  bool ClearDspEvents() override;
  bool AbortDsp() override;
  bool DspCall19(uint32_t word) override;
  bool DspCall20(uint32_t word) override;
  bool ReadDspWords(uint32_t byteOffset, uint32_t count, int32_t* dst) override;
  bool WriteDspWords(uint32_t count, const int32_t* src) override;
  bool GetDspStatus(uint32_t* high, uint32_t* low) override;
  bool ReadResult(uint32_t firstWord, uint32_t count, int32_t* dst) override;
  bool GetEventFlags(bool* dataReady, bool* event) override;
  bool ClearEventFlags(bool dataReady, bool event) override;
  bool SetIntEnable(bool on) override;
  bool GetIntEnable(bool* on) override;
  bool WaitBoardEvent(uint32_t* word) override;
  void DrainBoardEvents(std::vector<uint32_t>& words) override;
  bool ReadMailbox(uint32_t count, int32_t* dst, uint32_t* valid) override;
  bool AckMailbox() override;
  bool WriteMailbox(uint32_t count, const int32_t* src) override;
  bool GetAnaIfFlag(bool* on) override;
  bool DspQuery42(uint32_t selector, bool* answer) override;
  bool SetDspFlag36(bool on) override;
  bool GetDspFlag37(bool* on) override;
  bool DspCall26(uint32_t a, uint32_t b) override;
  bool DspCall25(uint32_t a, uint32_t b) override;

 private:
  bool IsOpen() const { return anaIf_ && dsp_ && opened_; }

  CAnapciPtr<IAnapciIF> anaIf_;
  CAnapciPtr<IAnapciDsp> dsp_;
  std::atomic<bool> opened_{false};
  // Serialises the reads of the board's event words.
  std::mutex accessLock_;
};
