#pragma once
// The DSP command transport. Every board action and measurement step is
// one DSP command: a 32-bit id (bits 16-27 the group, the low 16 bits the
// command in it), parameter words, a return word (0 success, else an
// HRESULT-style error; E_FAIL when the transfer itself failed) and result
// words. Values travel as 32-bit words: int and float one word each, bool
// 0 or 1 (any non-zero word reads true), a 16-bit value zero-extended, a
// double two words whose order the transport fixes (WordIndex).
//
// A builder takes the transport with CreateDspCmdIf and runs one command
// per Lock: Lock, pushes, Execute(id, true, 0, 0), pops, Unlock (a guard
// unlocks when anything throws). Results are fetched when first popped, 16
// values ahead. Two transports exist per program context: the board
// transport sends the command to the DSP through the published board
// access; the host transport runs it on the host execution (IDspHost.h).
//
// Lock order: the command mutex (Lock), then the analog lock (taken inside
// Execute around the command and the poll of the analog events), then the
// board access's or the software event queue's lock. The command mutex is
// fair: whole commands of the monitor threads and of the UI thread take
// turns.
//
// Thread: any thread that runs DSP commands; the counters and the word
// buffer belong to the thread between Lock and Unlock.
#include <atomic>
#include <cstdint>
#include <span>

#include "hw/analog/common/FairMutex.h"
#include "hw/analog/common/ana_status.h"

class IanaAccess;

namespace AnaHw {
class IDspHost;
}

class IDspCmdIf {
 public:
  virtual ~IDspCmdIf() = default;
  virtual bool SetAnaAccess(IanaAccess* access) = 0;
  // Waits for the command mutex without a limit; the counters start at 0.
  virtual bool Lock() = 0;
  virtual bool Unlock() = 0;
  // Runs the command with the words pushed since Lock; resultWords > 0
  // with wait fetches that many result words at once.
  virtual AnaHw::Status Execute(uint32_t id, bool wait, uint32_t resultWords, uint32_t reserved) = 0;
  // A command with its own parameter and result arrays: no lock, no
  // buffer, no counters, no event poll.
  virtual AnaHw::Status ExecuteEx(uint32_t id, uint32_t paramCount, const int32_t* params, uint32_t resultCount,
                            int32_t* results, bool wait) = 0;
  // One value of bytes bytes in or out, as (bytes + 3) / 4 whole words:
  // src and dst hold whole words.
  virtual bool Push(uint32_t bytes, const void* src) = 0;
  virtual bool Pop(uint32_t bytes, void* dst) = 0;
  // Makes count values of elementBytes available to the pops.
  virtual bool Fetch(uint32_t elementBytes, uint32_t count) = 0;

  // The encodings every builder uses.
  bool PushInt(int32_t value) { return Push(4, &value); }
  bool PushBool(bool value);
  bool PushShort(uint16_t value);
  bool PushDouble(double value) { return Push(8, &value); }
  bool PushIntArray(std::span<const int32_t> values);
  bool PushDoubleArray(std::span<const double> values);
  bool PopInt(int32_t& value) { return Pop(4, &value); }
  bool PopBool(bool& value);
  bool PopDouble(double& value) { return Pop(8, &value); }
  bool PopIntArray(std::span<int32_t> values);
  bool PopDoubleArray(std::span<double> values);
};

// The common part of both transports: the command mutex, the word buffer
// (parameters pushed from word 0; results fetched into it from word 0 once
// the parameters are out) and its counters.
class CDspCmdIfBase : public IDspCmdIf {
 public:
  static constexpr uint32_t kParamSize = 0x10000;

  bool Lock() override;
  bool Unlock() override;
  AnaHw::Status Execute(uint32_t id, bool wait, uint32_t resultWords, uint32_t reserved) override;
  AnaHw::Status ExecuteEx(uint32_t id, uint32_t paramCount, const int32_t* params, uint32_t resultCount, int32_t* results,
                    bool wait) override;
  bool Push(uint32_t bytes, const void* src) override;
  bool Pop(uint32_t bytes, void* dst) override;
  bool Fetch(uint32_t elementBytes, uint32_t count) override;

  // The counters since Lock (tests) and the mutex (a test waits for a
  // waiter).
  uint32_t Pushed() const { return pushCoun_; }
  uint32_t Popped() const { return popCoun_; }
  uint32_t Fetched() const { return readedCoun_; }
  const AnaHw::FairMutex& CommandMutex() const { return mutex_; }

 protected:
  // Memory word of position i of a k-word value.
  virtual uint32_t WordIndex(uint32_t i, uint32_t k) = 0;
  virtual bool ReadWords(uint32_t firstWord, uint32_t count, int32_t* dst) = 0;
  virtual bool WriteParams(uint32_t count, const int32_t* src) = 0;
  virtual AnaHw::Status ExecCmd(uint32_t id, uint32_t paramCount, uint32_t reserved, bool wait) = 0;
  virtual AnaHw::Status ExecCmdEx(uint32_t id, uint32_t paramCount, const int32_t* params, uint32_t resultCount,
                            int32_t* results, bool wait) = 0;

 private:
  AnaHw::FairMutex mutex_;
  uint32_t pushCoun_ = 0;
  uint32_t popCoun_ = 0;
  uint32_t readedCoun_ = 0;
  int32_t buffer_[kParamSize] = {};
};

// The board transport: the command goes to the board's DSP through the
// published board access; a double's most significant word travels first.
// Using it before an access is published is a broken invariant.
class CA21DspCmdIf final : public CDspCmdIfBase {
 public:
  bool SetAnaAccess(IanaAccess* access) override;

 protected:
  uint32_t WordIndex(uint32_t i, uint32_t k) override { return k * (i / k + 1) - i % k - 1; }
  bool ReadWords(uint32_t firstWord, uint32_t count, int32_t* dst) override;
  bool WriteParams(uint32_t count, const int32_t* src) override;
  AnaHw::Status ExecCmd(uint32_t id, uint32_t paramCount, uint32_t reserved, bool wait) override;
  AnaHw::Status ExecCmdEx(uint32_t id, uint32_t paramCount, const int32_t* params, uint32_t resultCount, int32_t* results,
                    bool wait) override;

 private:
  std::atomic<IanaAccess*> ana_{nullptr};
};

// The host transport: the parameters go into the host execution's
// parameter area and the command runs there at once; least significant
// word first. The host execution is the one published in the program
// context at each call (AnaHw::PublishedDspHost) unless the transport is
// given its own (tests); using it without one is a broken invariant and
// the command fails.
class CDmyDspCmdIf final : public CDspCmdIfBase {
 public:
  CDmyDspCmdIf() = default;
  // host: borrowed, outlives the transport.
  explicit CDmyDspCmdIf(AnaHw::IDspHost& host) : own_(&host) {}
  bool SetAnaAccess(IanaAccess*) override { return true; }

 protected:
  uint32_t WordIndex(uint32_t i, uint32_t) override { return i; }
  bool ReadWords(uint32_t firstWord, uint32_t count, int32_t* dst) override;
  bool WriteParams(uint32_t count, const int32_t* src) override;
  AnaHw::Status ExecCmd(uint32_t id, uint32_t paramCount, uint32_t reserved, bool wait) override;
  AnaHw::Status ExecCmdEx(uint32_t id, uint32_t paramCount, const int32_t* params, uint32_t resultCount, int32_t* results,
                    bool wait) override;

 private:
  AnaHw::IDspHost* Host() const;

  AnaHw::IDspHost* own_ = nullptr;
};

// The transport of the configured mode: the host transport when
// ANA_DSPCMD_TEST_MODE of ana_cfg.xml is not 0, else the board transport.
// Both belong to the published program context; the key is read on every
// call. Returns ANA_S_OK.
AnaHw::Status CreateDspCmdIf(IDspCmdIf** out);
// Whether the calling thread is in the middle of a DSP command (holds a
// transport's command mutex): what runs here must not wait for another
// command.
bool DspCommandRunsOnThisThread();
// Publishes the board access for the board transport, the host execution
// and the service commands; GetAnaAccess answers it (null before).
void PublishAnaAccess(IanaAccess* access);
IanaAccess* GetAnaAccess();
