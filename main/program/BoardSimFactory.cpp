#include "program/BoardSimFactory.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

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

class SimulatedDownconverterFactory final : public AnaHw::IHwControllerFactory {
 public:
  SimulatedDownconverterFactory(std::unique_ptr<AnaHw::IHwControllerFactory> inner, double timeScale)
      : inner_(std::move(inner)), timeScale_(timeScale) {}
  std::unique_ptr<IMeasCtrl> CreateMeasCtrl() override { return inner_->CreateMeasCtrl(); }
  std::unique_ptr<IA1Ctrl> CreateA1Ctrl() override { return inner_->CreateA1Ctrl(); }
  std::unique_ptr<IA2Ctrl> CreateA2Ctrl() override { return inner_->CreateA2Ctrl(); }
  std::unique_ptr<IA3CtrlEx> CreateA3Ctrl() override { return inner_->CreateA3Ctrl(); }
  std::unique_ptr<IA4Ctrl> CreateA4Ctrl(int channel) override { return inner_->CreateA4Ctrl(channel); }
  std::unique_ptr<IA6CtrlEx> CreateA6Ctrl() override { return inner_->CreateA6Ctrl(); }
  std::unique_ptr<IKelvoCtrl> CreateKelvoCtrl() override {
    Kelvo::KelvoEnv env;
    env.sleeper = std::make_shared<ScaledSleeper>(timeScale_);
    return std::make_unique<Kelvo::CKelvoCtrl>(std::move(env));
  }

 private:
  std::unique_ptr<AnaHw::IHwControllerFactory> inner_;
  double timeScale_;
};

}  // namespace

std::unique_ptr<AnaHw::IHwControllerFactory> MakeSimulatedDownconverterFactory(
    std::unique_ptr<AnaHw::IHwControllerFactory> inner, double timeScale) {
  if (!inner) return nullptr;
  return std::make_unique<SimulatedDownconverterFactory>(std::move(inner), timeScale);
}

}  // namespace BrellParts
