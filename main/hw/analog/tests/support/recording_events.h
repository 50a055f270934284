#pragma once
// An instrument event sink that records what the analog layers report
// (event words, invalid calibration data as "file|tag", invalid power-on
// test data), connected to the analog event source of the published
// context for its life.
//
// Thread: the test's; the reports arrive on the thread that runs the
// command.
#include <string>
#include <vector>

#include "base/IInstrEvent.h"
#include "hw/analog/common/CAnlgEvent.h"
#include "hw/analog/common/IAnlgEvent.h"
#include "hw/analog/common/IgnoreResult.h"
#include "stx/string.h"

namespace torva::test {

class RecordingEvents final : public IInstrEvent {
 public:
  RecordingEvents() {
    AnaHw::IgnoreResult(GetAnlgEvent(&source_), AnaHw::Unchecked::kAlwaysOk);
    static_cast<CAnlgEvent*>(source_)->Attach(nullptr, nullptr, this);
  }
  ~RecordingEvents() override { source_->Stop(); }
  RecordingEvents(const RecordingEvents&) = delete;
  RecordingEvents& operator=(const RecordingEvents&) = delete;

  void OnEvent(unsigned code) override { words.push_back(code); }
  void OnDcPowerOverload() override {}
  void OnDcControlOverload() override {}
  void OnInvalidSyscalData(const wchar_t* file, const char* tag) override {
    syscal.push_back(stx::WideToUtf8(file ? file : L"") + "|" + (tag ? tag : ""));
  }
  void OnInvalidPowerOnTestData(const char* detail) override { powerOn.emplace_back(detail ? detail : ""); }
  void OnDownconverterStatus(int) override {}

  std::vector<unsigned> words;
  std::vector<std::string> syscal;
  std::vector<std::string> powerOn;

 private:
  IAnlgEvent* source_ = nullptr;
};

}  // namespace torva::test
