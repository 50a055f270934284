#pragma once
// The measurement tests' rig: the A3 bench's simulated board stack (virtual
// board time) with the A1, A2, A4 (both channels) and A6 models in their
// slots of the default layout, the board handlers opened on them, the host
// transport, and the measurement and FP groups initialised through it, as
// the measurement controller's Open does. Commands travel as words through
// the transport; the DSP-side events are read from the software queue.
//
// Thread: the test's.
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "a3_bench.h"
#include "anapci/sim/a1a2a6_models.h"
#include "anapci/sim/a4_model.h"
#include "recording_events.h"

class CMeasDspCtrl;
class CMeasFPDspCtrl;
class IDspCmdIf;
class CDspParamBuf;

namespace torva::test {

// Parameter words of a command.
class Words {
 public:
  Words() = default;
  Words& I(int32_t v);
  Words& B(bool v) { return I(v ? 1 : 0); }
  Words& F(float v);
  Words& D(double v);
  const std::vector<int32_t>& Get() const { return words_; }

 private:
  std::vector<int32_t> words_;
};

// A command's answer: its result, the words the handler wrote and the
// parameter words it read.
struct Answer {
  int32_t hr = 0;
  std::vector<int32_t> words;
  uint32_t read = 0;
  int32_t Int(size_t word) const { return words.at(word); }
  float Float(size_t word) const;
  double Double(size_t word) const;  // words word and word + 1
};

class MeasRig {
 public:
  static constexpr int kA4Slots[2] = {2, 3};

  MeasRig();
  ~MeasRig();
  MeasRig(const MeasRig&) = delete;
  MeasRig& operator=(const MeasRig&) = delete;

  A3Bench& Bench() { return bench_; }
  AnapciSim::SimBoard& Board() { return bench_.Sim().Board(); }
  AnapciSim::A1Model& A1() { return *a1_; }
  AnapciSim::A4Model& A4(int channel) { return *a4_[channel]; }
  CMeasDspCtrl& Meas();
  CMeasFPDspCtrl& Fp();
  CDspParamBuf& Buffer();
  IDspCmdIf& Transport() { return *transport_; }

  // Runs the command through the host transport and pops every word the
  // handler wrote.
  Answer Exec(uint32_t id, const Words& params = Words());
  // The event words raised since the last call, oldest first: those the
  // analog event source delivered after each command, then those still
  // queued (raised by direct calls).
  std::vector<uint32_t> Events();
  uint64_t Microseconds() { return Board().VirtualMicroseconds(); }

 private:
  A3Bench bench_;
  AnapciSim::A1Model* a1_;
  AnapciSim::A4Model* a4_[2];
  RecordingEvents sink_;
  IDspCmdIf* transport_ = nullptr;
};

}  // namespace torva::test
