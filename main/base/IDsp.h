#pragma once
// A DSP object: the path of one sweep between a sweep control and the
// measurement controller. There are nine, owned by the instance registry
// and made by CreateDsp (Dsp.h): the base object, which only forwards the
// board's DMA event, and one monitor object per measurement kind, which
// starts and stops the hardware measurement, watches it on a thread of its
// own and hands the data back on the UI thread.
//
// Thread: every operation on the UI thread; the callback is called there.
#include <cstdint>

#include "com/hresult.h"

class IAnapciBoard;
class IAnapciDsp;

// What a DSP object reports to its sweep control.
class IDspCallback {
 public:
  // Points first..last (inclusive) of the sweep are in the data buffer.
  virtual void OnData(int first, int last) = 0;
  // Progress of the running sweep in the unit the monitor chose: done of
  // total, done 0 for a bare sign of life.
  virtual void OnProgress(int done, int total) = 0;
  // The sweep ended without data: it did not finish within its time-out,
  // its set-up or start failed, or its data could not be read.
  virtual void OnFailed() = 0;

 protected:
  ~IDspCallback() = default;
};

class IDsp {
 public:
  virtual ~IDsp() = default;
  // One sweep of count points. startParam is a time in ms whose meaning
  // depends on the kind (a time-out, a progress total). An object that
  // cannot watch the sweep (no monitor thread) reports it as failed later.
  virtual void Start(std::uint32_t startParam, int count) = 0;
  // One sweep of count points whose set-up failed: the hardware is not
  // started, and the sweep is reported as failed (OnFailed) later, from
  // the monitor, never from this call.
  virtual void StartFailed(int count) = 0;
  // Stops the sweep; with wait, returns once the monitor is idle.
  virtual void Stop(bool wait) = 0;
  // The data buffer, filled with the finished block; null for the kinds
  // that read nothing, and when the data could not be read or fall short
  // of the count (a short read is a failed read).
  virtual void GetData(double** buffer) = 0;
  // The sweep control to report to (one; a later call replaces it).
  virtual void SetCallback(IDspCallback* callback) = 0;
  virtual bool IsAvailable() = 0;
  // Stores the point count only: the count a data read asked for outside
  // a sweep of its own must deliver.
  virtual void SetParam(int count) = 0;
  // The base object attaches to the board's DSP object; a monitor object
  // (both arguments null) makes its window, events and thread and fails
  // when it cannot.
  virtual HRESULT Create(IAnapciBoard* board, IAnapciDsp* dsp) = 0;
  // The reverse of Create; a monitor object stops its sweep and joins its
  // thread. Nothing when not created.
  virtual void Destroy() = 0;
};
