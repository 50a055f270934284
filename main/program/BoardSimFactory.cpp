#include "program/BoardSimFactory.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>
#include <utility>

#include "com/hresult.h"
#include "hw/analog/IKelvoCtrl.h"
#include "hw/analog/IMeasCtrl.h"
#include "hw/analog/a1/IA1Ctrl.h"
#include "hw/analog/a2/IA2Ctrl.h"
#include "hw/analog/a3/IA3Ctrl.h"
#include "hw/analog/a4/IA4Ctrl.h"
#include "hw/analog/a6/IA6Ctrl.h"
#include "hw/analog/kelvo/CKelvoCtrl.h"

namespace BrellParts {
namespace {

class ScaledSleeper final : public Kelvo::ISleeper {
 public:
  explicit ScaledSleeper(double scale) : scale_(std::clamp(scale, 0.0, 1.0)) {}
  void SleepMs(unsigned ms) override {
    const std::chrono::duration<double, std::milli> slept(ms * scale_);
    if (slept.count() > 0) std::this_thread::sleep_for(slept);
  }

 private:
  double scale_;
};

// The downconverter controller, telling the simulated boards what reaches
// their input: the LO of channel 1 while its port D converts.
class SimulatedKelvoCtrl final : public Kelvo::CKelvoCtrl {
 public:
  SimulatedKelvoCtrl(Kelvo::KelvoEnv env, std::function<void(double)> converterLo)
      : CKelvoCtrl(std::move(env)), converterLo_(std::move(converterLo)) {}
  HRESULT SetChannelLofrequency(int channel, double frequency) override {
    const HRESULT hr = CKelvoCtrl::SetChannelLofrequency(channel, frequency);
    Report();
    return hr;
  }
  HRESULT SetLoFrequencies(double channel1, double channel2) override {
    const HRESULT hr = CKelvoCtrl::SetLoFrequencies(channel1, channel2);
    Report();
    return hr;
  }
  HRESULT SetA6ChannelDport(int channel, int port) override {
    const HRESULT hr = CKelvoCtrl::SetA6ChannelDport(channel, port);
    if (channel == 0 && SUCCEEDED(hr)) port_ = port;
    Report();
    return hr;
  }

 private:
  static constexpr int kConvertingPort = 1;
  void Report() {
    double lo = 0.0;
    if (port_ != kConvertingPort || FAILED(GetChannelLofrequency(0, lo))) lo = 0.0;
    if (converterLo_) converterLo_(lo);
  }

  std::function<void(double)> converterLo_;
  int port_ = 0;
};

class SimulatedDownconverterFactory final : public AnaHw::IHwControllerFactory {
 public:
  SimulatedDownconverterFactory(std::unique_ptr<AnaHw::IHwControllerFactory> inner, double timeScale,
                                std::function<void(double)> converterLo)
      : inner_(std::move(inner)), timeScale_(timeScale), converterLo_(std::move(converterLo)) {}
  std::unique_ptr<IMeasCtrl> CreateMeasCtrl() override { return inner_->CreateMeasCtrl(); }
  std::unique_ptr<IA1Ctrl> CreateA1Ctrl() override { return inner_->CreateA1Ctrl(); }
  std::unique_ptr<IA2Ctrl> CreateA2Ctrl() override { return inner_->CreateA2Ctrl(); }
  std::unique_ptr<IA3CtrlEx> CreateA3Ctrl() override { return inner_->CreateA3Ctrl(); }
  std::unique_ptr<IA4Ctrl> CreateA4Ctrl(int channel) override { return inner_->CreateA4Ctrl(channel); }
  std::unique_ptr<IA6CtrlEx> CreateA6Ctrl() override { return inner_->CreateA6Ctrl(); }
  std::unique_ptr<IKelvoCtrl> CreateKelvoCtrl() override {
    Kelvo::KelvoEnv env;
    env.sleeper = std::make_shared<ScaledSleeper>(timeScale_);
    return std::make_unique<SimulatedKelvoCtrl>(std::move(env), converterLo_);
  }

 private:
  std::unique_ptr<AnaHw::IHwControllerFactory> inner_;
  double timeScale_;
  std::function<void(double)> converterLo_;
};

}  // namespace

std::unique_ptr<AnaHw::IHwControllerFactory> MakeSimulatedDownconverterFactory(
    std::unique_ptr<AnaHw::IHwControllerFactory> inner, double timeScale, std::function<void(double lo)> converterLo) {
  if (!inner) return nullptr;
  return std::make_unique<SimulatedDownconverterFactory>(std::move(inner), timeScale, std::move(converterLo));
}

}  // namespace BrellParts
