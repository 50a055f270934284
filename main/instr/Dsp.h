#pragma once
// The factory of the nine DSP objects (IDsp.h), by the type numbers of
// BrellModes::DspId: 0 the base object CDsp, 1 FP, 2 SP, 3 NTR, 4 WTR,
// 5 PN, 6 AM, 7 BB, 8 ZZ (the USER mode).
//
// A monitor object polls the measurement controller on its own thread and
// posts to a hidden window of the UI thread, where the data are read and
// the sweep control is called back:
//  - progress at most every 100 ms: PN, BB and AM estimate it from the
//    points done, NTR and WTR from the time; SP and FP report none;
//  - a sweep that outlasts its time-out (SP, PN, BB, AM: the start
//    parameter in ms; a timed NTR or WTR sweep: twice it), scaled by the
//    share of real time the boards' waits take (the board simulation
//    sleeps only part of each), whose hardware start fails (a board that
//    does not answer), or whose busy poll fails, is reported as failed
//    (IDspCallback::OnFailed), not as data; so is an SP or FP sweep whose
//    blocks bring no new point for its time-out (FP: the dwell and ten
//    seconds);
//  - every done message carries the id of its sweep: a message of a
//    stopped or superseded sweep is dropped;
//  - the controller's point counts are clamped to the buffers, and a read
//    that delivers fewer points than the sweep's count is a failed read;
//  - an object without its monitor thread ends every sweep as failed.
//
// Thread: the UI thread makes, creates, starts, stops and destroys the
// objects; their monitor threads only poll and post.
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "base/IDsp.h"

class IMeasCtrl;

namespace BrellInstr {

// What a DSP object works with; each empty member takes the program's:
// the measurement controller of GetMeasCtrl, the tick counter, the board
// server's time scale (AnapciTimeScale) and a plain thread. Tests put
// their own in.
struct DspEnv {
  IMeasCtrl* ctrl = nullptr;
  std::function<std::uint32_t()> now;
  std::function<double()> timeScale;
  // Starts the monitor thread; throws std::system_error when it cannot.
  std::function<std::thread(std::function<void()>)> startThread;
};

}  // namespace BrellInstr

// A new DSP object of type 0..8; another type is a broken invariant
// ("unexpected dsp type") and gives null.
std::unique_ptr<IDsp> CreateDsp(int type);
std::unique_ptr<IDsp> CreateDsp(int type, const BrellInstr::DspEnv& env);
