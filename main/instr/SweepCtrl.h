#pragma once
// The sweep control: an instrument's only handle on the hardware sweep.
// It starts, stops and reads a sweep through the DSP object of its
// measurement kind, which it fetches from the instance registry on every
// call (it does not own it), and forwards the blocks and progress that the
// DSP object reports to the instrument.
//
// Types (CreateSweepCtrl) and their DSP objects follow the rows of
// BrellModes::kDsps: 0 FP, 1 PN, 2 SP, 3 NTR, 4 WTR, 5 AM, 6 BB, 7 USER.
// The SP control passes the start parameter 2000000 ms and, once stopped,
// drops the blocks that still arrive until the next start; the USER
// control passes 0, hands out a buffer of its own and reports a block
// first..last as (first, last - first).
//
// Thread: the UI thread.
#include <cstdint>
#include <memory>
#include <vector>

#include "base/BrellModes.h"
#include "base/IDsp.h"

class Ibrell_instances;

// What the sweep control reports to (the instrument).
class ISweepCtrlCallback {
 public:
  virtual void OnSweepData(int first, int last) = 0;
  virtual void OnSweepProgress(int done, int total) = 0;
  // The sweep timed out without data.
  virtual void OnSweepFailed() = 0;

 protected:
  ~ISweepCtrlCallback() = default;
};

class CSweepCtrl : public IDspCallback {
 public:
  CSweepCtrl(Ibrell_instances& registry, const BrellModes::DspTraits& dsp);
  virtual ~CSweepCtrl() = default;
  CSweepCtrl(const CSweepCtrl&) = delete;
  CSweepCtrl& operator=(const CSweepCtrl&) = delete;

  // IDspCallback: called by the DSP object.
  void OnData(int first, int last) override;
  void OnProgress(int done, int total) override;
  void OnFailed() override;

  // One sweep of count points; the instrument's start parameter is passed
  // on unless the kind has its own.
  virtual void Start(std::uint32_t startParam, int count);
  // A sweep of count points whose set-up failed: started without the
  // hardware and reported as failed (OnFailed) later, never from this call.
  void StartFailed(int count);
  virtual void Stop(bool wait);
  virtual void GetData(double** buffer);

  // The instrument sets itself at every sweep start.
  void SetCallback(ISweepCtrlCallback* callback) { m_pCallback = callback; }
  // The point count of the sweep last started.
  int GetCount() const { return m_nCount; }
  // The point count of a record read without a sweep of its own (TR's
  // other sub-mode, a reprocessed window): the DSP object's data read
  // delivers that many points or fails.
  void SetCount(int count);
  BrellModes::DspId GetDspId() const { return m_dsp.id; }

 protected:
  // The DSP object; null (reported) when the registry has none.
  IDsp* Dsp();
  ISweepCtrlCallback* Callback() { return m_pCallback; }

 private:
  Ibrell_instances& m_registry;
  const BrellModes::DspTraits& m_dsp;
  ISweepCtrlCallback* m_pCallback = nullptr;
  int m_nCount = 0;
};

// SP: blocks that arrive after a stop are dropped until the next start.
class CSweepCtrlSP final : public CSweepCtrl {
 public:
  using CSweepCtrl::CSweepCtrl;
  void OnData(int first, int last) override;
  void Start(std::uint32_t startParam, int count) override;
  void Stop(bool wait) override;

 private:
  bool m_bSkip = false;
};

// USER: its own data buffer (the chain takes the data as raw data), and
// blocks reported as (first, last - first).
class CSweepCtrlZZ final : public CSweepCtrl {
 public:
  static constexpr int kBufferPoints = BrellModes::kModes[inst_ZZ].maxPoints;
  CSweepCtrlZZ(Ibrell_instances& registry, const BrellModes::DspTraits& dsp);
  void OnData(int first, int last) override;
  void GetData(double** buffer) override;

 private:
  std::vector<double> m_buffer;
};

// A sweep control of type 0..7; another type is a broken invariant
// ("unexpected sweep control type") and gives null.
std::unique_ptr<CSweepCtrl> CreateSweepCtrl(Ibrell_instances& registry, int type);
