#pragma once
// A controller factory that makes only a measurement controller of the
// test's own kind (the boards' controllers: none), and keeps the one it
// made for the test to read.
//
// Thread: the test's thread.
#include <memory>

#include "hw/analog/HwGetters.h"

namespace instrtest {

template <class Ctrl>
class MeasOnlyFactory final : public AnaHw::IHwControllerFactory {
 public:
  std::unique_ptr<IMeasCtrl> CreateMeasCtrl() override {
    auto ctrl = std::make_unique<Ctrl>();
    made = ctrl.get();
    return ctrl;
  }
  std::unique_ptr<IA1Ctrl> CreateA1Ctrl() override { return nullptr; }
  std::unique_ptr<IA2Ctrl> CreateA2Ctrl() override { return nullptr; }
  std::unique_ptr<IA3CtrlEx> CreateA3Ctrl() override { return nullptr; }
  std::unique_ptr<IA4Ctrl> CreateA4Ctrl(int) override { return nullptr; }
  std::unique_ptr<IA6CtrlEx> CreateA6Ctrl() override { return nullptr; }
  Ctrl* made = nullptr;
};

}  // namespace instrtest
