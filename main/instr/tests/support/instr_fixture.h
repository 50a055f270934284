#pragma once
// The world an instrument lives in, for tests whose thread is the UI
// thread: a registry that hands out the nine real DSP objects (on the
// simulated measurement controller, or on one the test gives), a trigger
// output without hardware, a handler port and an external trigger that
// log what they are told, and a SCPI tree with the warning beep and the
// fail sign of the instrument PN1/SP1/TR1. Every call the recorders see
// goes into one log, in order.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/Beeper.h"
#include "base/BrellModes.h"
#include "base/RegistryParts.h"
#include "base/brell_instances.h"
#include "instr/Dsp.h"
#include "support/null_registry.h"

class CInstrBase;

namespace instrtest {

using namespace std::chrono_literals;

// Names the instantiations of a table of cases by the rows' names.
struct NameOfCase {
  template <class Info>
  std::string operator()(const Info& info) const {
    return info.param.name;
  }
};

// The tree of the test process (and the simulated hardware controllers and
// the analog configuration the sweeps read): SYSTem:BEEPer:WARNing (STATe,
// beepnowait) and DISPlay:<instrument>:LIMit:FSIGn for the instruments
// named. Grown once; the event host and session hooks of the application
// core record into apptest::Happenings and a status line.
void EnsureTestTree();
// The fail sign of the instruments' DISPlay nodes.
void SetFailSign(bool on);
// The status line the application's messages go to.
std::string StatusLine();
// Empties that line. It is the test process's, so an error an earlier case
// left on it would refuse a later case's information text.
void ClearStatusLine();

std::vector<std::string>& Log();
// The entries that start with prefix, in order.
std::vector<std::string> LogStartingWith(const std::string& prefix);

// Runs the UI thread's messages until done() holds or the limit passes;
// whether it held.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s);
// Runs the messages that arrive within the span.
void PumpFor(std::chrono::milliseconds span);

// The DSP objects' world with the test's measurement controller.
BrellInstr::DspEnv EnvWith(IMeasCtrl& ctrl);

// One sweep of the instrument on a bus trigger (the source and the
// non-continuous mode stay set); whether it started and ended in time.
bool SweepOnBusTrigger(CInstrBase& instr);

// A DSP object that logs "dsp<id> Start <count>", "dsp<id> StartFailed
// <count>" and "dsp<id> Stop" and hands everything to the real one.
class RecordingDsp final : public IDsp {
 public:
  RecordingDsp(int id, std::unique_ptr<IDsp> inner) : id_(id), inner_(std::move(inner)) {}
  void Start(std::uint32_t startParam, int count) override;
  void StartFailed(int count) override;
  void Stop(bool wait) override;
  void GetData(double** buffer) override { inner_->GetData(buffer); }
  void SetCallback(IDspCallback* callback) override { inner_->SetCallback(callback); }
  bool IsAvailable() override { return inner_->IsAvailable(); }
  void SetParam(int count) override { inner_->SetParam(count); }
  HRESULT Create(IAnapciBoard* board, IAnapciDsp* dsp) override { return inner_->Create(board, dsp); }
  void Destroy() override { inner_->Destroy(); }

 private:
  int id_;
  std::unique_ptr<IDsp> inner_;
};

class TestRegistry final : public apptest::NullRegistry {
 public:
  // The DSP objects are made with env and created (threads running).
  explicit TestRegistry(const BrellInstr::DspEnv& env = {}, bool withHandlerPort = true);
  ~TestRegistry() override;
  TestRegistry(const TestRegistry&) = delete;
  TestRegistry& operator=(const TestRegistry&) = delete;

  // Puts a DSP object of the test's in the place of one (the old one is
  // destroyed).
  void ReplaceDsp(BrellModes::DspId id, std::unique_ptr<IDsp> dsp);

  HRESULT GetIo24(IAnapciIo24** out) override;
  BrellParts::IPanelHardware* GetFpKeySink() override { return panel_.get(); }
  BrellParts::IPanelHardware* GetExtTrig() override { return panel_.get(); }
  CTrigOutput* GetTrigOutput() override { return &trigOutput_; }
  IDsp* GetDsp(BrellModes::DspId id) override;

 private:
  std::vector<std::unique_ptr<IDsp>> dsps_;
  std::unique_ptr<BrellParts::IPanelHardware> panel_;
  CTrigOutput trigOutput_;
  IAnapciIo24* io24_ = nullptr;
};

}  // namespace instrtest
