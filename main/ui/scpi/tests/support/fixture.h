#pragma once
// The base of the tests that talk to the in-process instrument: each test
// starts from Instrument::Reset and may install stand-ins for the parts of
// the instrument the commands drive (UseHost), which are removed before
// they go.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/ProgramContext.h"
#include "instrument.h"
#include "recording_host.h"

namespace common_test {

using Client = torva::test::LanClient;
using torva::test::Eventually;

class InstrumentTest : public ::testing::Test {
 protected:
  void SetUp() override { Instrument::Get().Reset(); }
  void TearDown() override {
    Instrument::Get().Reset();
    if (mainWindow_) Instrument::Get().Run([this] { DestroyWindow(mainWindow_); });
  }

  Instrument& Inst() { return Instrument::Get(); }

  // Installs the recording host with a measurement object of the given
  // instruments (name and trace count; the first is the active one) and a
  // main window of 800 x 600 pixels.
  void UseHost(const std::vector<std::pair<std::string, int>>& instruments = {{"PN1", 1}}) {
    for (const auto& [name, traces] : instruments)
      instruments_.push_back(std::make_unique<FakeInstrument>(log_, name, traces));
    for (auto& instr : instruments_) meas_.instruments.push_back(instr.get());
    meas_.active = instruments_.empty() ? nullptr : instruments_.front().get();
    host_.meas = &meas_;
    Inst().Run([this] {
      mainWindow_ = CreateMainWindow(log_);
      host_.mainWindow = mainWindow_;
      BrellContext::Current().host = &host_;
    });
    log_.Take();
  }

  FakeInstrument& Instr(size_t i) { return *instruments_.at(i); }

  // The log without the entries every command leaves (the root node's).
  std::vector<std::string> Calls() {
    std::vector<std::string> calls;
    for (std::string& entry : log_.Take())
      if (entry != "ResetLastHardkey") calls.push_back(std::move(entry));
    return calls;
  }

  CallLog log_;
  FakeMeasurement meas_{log_};
  RecordingHost host_{log_};
  std::vector<std::unique_ptr<FakeInstrument>> instruments_;
  HWND mainWindow_ = nullptr;
};

}  // namespace common_test
