#pragma once
// The monitor DSP object's machinery, shared by the eight measurement
// kinds: a hidden window of the UI thread, a worker thread, and the pair
// of events through which the two hand each monitor step over.
//
// The worker sets "ready" whenever it is idle and waits for "start"; each
// start runs one monitor step, which ends by posting the sweep-done
// message with the id of its sweep or, when it sees the stop flag, by
// returning without a post. The UI thread waits for "ready" before it
// releases a step, so at most one step runs at a time. The stop flag is
// the one value written while a step runs (atomic); the other values the
// worker reads are written only while it waits for "start".
//
// Thread: Monitor() runs on the worker; everything else on the UI thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "base/BrellModes.h"
#include "hw/analog/common/ana_status.h"
#include "instr/Dsp.h"
#include "instr/SyncEvent.h"
#include "win/win.h"

class CSweepThread : public IDsp {
 public:
  CSweepThread(const BrellModes::DspTraits& row, BrellInstr::DspEnv env);
  // Destroys the window and joins the thread when still created.
  ~CSweepThread() override;
  CSweepThread(const CSweepThread&) = delete;
  CSweepThread& operator=(const CSweepThread&) = delete;

  // The common start: stores the values and, with a thread, releases one
  // monitor step of a new sweep id. The kinds start their hardware first.
  // Without a thread nothing would end the sweep: it is reported as failed
  // later, on the UI thread.
  void Start(std::uint32_t startParam, int count) override;
  // A step that reports the sweep as failed at once, as a failed start.
  void StartFailed(int count) override { StartAfter(ANA_E_FAIL, 0, count); }
  // The common stop: the running step returns without a post; with wait,
  // returns once the worker is idle.
  void Stop(bool wait) override;
  // The data buffer with the data of the step just done, or read afresh
  // (ReadData) when asked at another time; null when they could not be
  // read.
  void GetData(double** buffer) override;
  void SetCallback(IDspCallback* callback) override { m_pCallback = callback; }
  // The available byte, which stays false.
  bool IsAvailable() override { return m_bAvailable; }
  void SetParam(int count) override { m_nCount = count; }
  // Window, events and thread; E_FAIL (after the message box) when the
  // window or the thread cannot be made.
  HRESULT Create(IAnapciBoard* board, IAnapciDsp* dsp) override;
  void Destroy() override;

 protected:
  // One monitor step (worker thread): ends with PostDone or, when
  // stopped, returns without posting.
  virtual void Monitor() = 0;
  // The block to report for a done message: first and last point; false
  // when more steps of the sweep follow. Base: the whole sweep at once.
  virtual bool GetBlock(int& first, int& last);
  // A message of the window other than done and progress (FP's first
  // point); false when not handled.
  virtual bool OnOtherMessage(UINT /*msg*/, WPARAM /*wParam*/) { return false; }
  // Reads the kind's data from the controller into the buffer; false when
  // the controller could not read them. Base: nothing to read (the kinds
  // whose GetBlock fills the buffer).
  virtual bool ReadData() { return true; }

  // The common start of a sweep whose hardware answered started to its
  // start: a start that failed (a board that does not answer) releases a
  // step that reports the sweep as failed at once instead of polling.
  void StartAfter(AnaHw::Status started, std::uint32_t startParam, int count);
  // GetBlock's read of the step's data (ReadData): when it fails the step
  // is reported as a failed sweep; false then.
  bool ReadStep();
  // GetBlock's verdict on a status of the step: a failed one reports the
  // step as a failed sweep, not as data; false then.
  bool StepSucceeded(AnaHw::Status status);
  // The running sweep ends at once as failed (UI thread): its hardware is
  // stopped, a step still running returns without a post and the sweep
  // control learns of the failure.
  void FailSweep();
  // Stops the controller's measurement (UI thread): a board that did not
  // stop is a System error for the one who stopped the sweep, unless the
  // sweep was reported as failed already: its one System error tells of
  // the failure, the stop that ends it included.
  void StopControllerMeasurement();

  IMeasCtrl& Ctrl();
  std::uint32_t Now() const;
  // The longest a step of the running sweep may take for a time-out of
  // ms: scaled by the share of real time the boards' waits take, taken at
  // the sweep's start; a scaled limit is never below kLeastScaledLimitMs,
  // as the host's own work takes its real time.
  std::uint32_t StepLimit(std::uint64_t ms) const;
  static constexpr std::uint32_t kLeastScaledLimitMs = 10000;
  bool IsStopped() const { return m_bStop.load(); }
  void SetStopFlag() { m_bStop = true; }
  int SweepId() const { return m_nSweepId.load(); }
  std::uint32_t StartParam() const { return m_nStartParam.load(); }
  int Count() const { return m_nCount.load(); }
  // The count clamped to the buffer's points.
  int BufferCount() const;
  // What a data read did not deliver: the controllers' reads replace every
  // value that is not finite, so a NaN left where a read was to write is a
  // value it did not deliver (a short read), never a measured one.
  static void MarkUndelivered(std::span<double> values);
  static bool Delivered(std::span<const double> values);
  const BrellModes::DspTraits& Row() const { return m_row; }
  // Worker: the step of sweep id ended (failed: without the data, by its
  // time-out or a failed start).
  void PostDone(int id, bool failed = false);
  void PostProgress(std::uint32_t value, std::uint32_t total);
  HWND Window() const { return m_hwnd; }
  IDspCallback* Callback() const { return m_pCallback; }
  bool HasThread() const { return m_thread.joinable(); }

  std::vector<double> m_buffer;

 private:
  static LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  LRESULT ProcessWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam);
  void OnSweepDoneMessage(WPARAM id, LPARAM failed);
  // Releases one more step of the running sweep.
  void ReleaseStep();
  void ThreadProc();
  // Ends the sweep id as failed later on the UI thread, through the
  // program's dispatcher (a start without the monitor thread).
  void FailLater(int id);
  void ShowCreateError(const char* what);

  const BrellModes::DspTraits& m_row;
  BrellInstr::DspEnv m_env;
  HWND m_hwnd = nullptr;
  std::atomic<std::uint32_t> m_nStartParam{0};
  std::atomic<int> m_nCount{0};
  std::atomic<bool> m_bStop{false};
  std::atomic<int> m_nSweepId{0};
  bool m_bStartFailed = false;  // written while the worker waits for "start"
  double m_timeScale = 1.0;      // likewise
  // UI thread: GetBlock read the step's data (GetData hands them out
  // without reading again); a status of the step failed (it is reported as
  // a failed sweep, not as data).
  bool m_bFresh = false;
  bool m_bStepFailed = false;
  // UI thread: the running sweep was reported as failed (its one error).
  bool m_bFailed = false;
  std::string m_threadName;
  std::thread m_thread;
  BrellInstr::CSyncEvent m_ready{true};
  BrellInstr::CSyncEvent m_start{false};
  IDspCallback* m_pCallback = nullptr;
  std::atomic<bool> m_bExit{false};
  bool m_bAvailable = false;
  // Lives as long as the object: a call posted for later runs only while
  // it does.
  std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

namespace BrellInstr {

// Runs call later on the UI thread, through the program's dispatcher, if
// alive still lives then: how a DSP object that cannot post to its monitor
// window ends a sweep as failed. A program without a dispatcher is a
// broken invariant (reported; the call is dropped).
void PostWhileAlive(const std::shared_ptr<int>& alive, std::function<void()> call);

// The three private messages of the monitor windows, taken once.
struct DspMessages {
  UINT sweepDone;
  UINT progress;
  UINT firstPoint;
};
const DspMessages& GetDspMessages();

}  // namespace BrellInstr
