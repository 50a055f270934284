#include "hw/analog/HwGetters.h"

#include <atomic>
#include <cctype>
#include <iostream>

#include "hw/analog/CDummyMeasCtrl.h"
#include "hw/analog/a1/CDummyA1Ctrl.h"
#include "hw/analog/a2/CDummyA2Ctrl.h"
#include "hw/analog/a3/CDummyA3Ctrl.h"
#include "hw/analog/a4/CDummyA4Ctrl.h"
#include "hw/analog/a6/CDummyA6Ctrl.h"

namespace {

std::atomic<bool> g_measSimulation{false};
std::atomic<bool> g_boardSimulation{false};
std::atomic<AnaHw::IHwControllerFactory*> g_factory{nullptr};

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// Started without the simulation switch on a computer without the analog
// board: not a fault of the program, so it is said plainly, once.
constexpr std::string_view kStandInNotice =
    "torva: No analog hardware was found; the hardware simulation stands in.";

void WriteStandInNotice(std::string_view text) { std::cerr << text << std::endl; }

AnaHw::CHwControllers& ProcessControllers() {
  static AnaHw::CHwControllers controllers(g_measSimulation, g_boardSimulation, g_factory);
  return controllers;
}

}  // namespace

namespace AnaHw {

bool IsSimulationSwitch(std::string_view argument) {
  if (argument.size() < 2 || (argument[0] != '/' && argument[0] != '-')) return false;
  std::string_view name = argument.substr(1);
  return EqualsNoCase(name, "s") || EqualsNoCase(name, "update");
}

void SetHwSimulation(bool on) {
  g_measSimulation = on;
  g_boardSimulation = on;
}

bool IsMeasSimulation() { return g_measSimulation; }
bool IsBoardSimulation() { return g_boardSimulation; }
void SetHwControllerFactory(IHwControllerFactory* factory) { g_factory = factory; }

CHwControllers::CHwControllers(bool measSimulation, bool boardSimulation, IHwControllerFactory* factory,
                               Notice notice)
    : measSimulation_(measSimulation),
      boardSimulation_(boardSimulation),
      factory_(factory),
      notice_(notice ? std::move(notice) : Notice(&WriteStandInNotice)) {}

CHwControllers::~CHwControllers() = default;

// Builds nothing twice; a construction that throws leaves the pair unbuilt,
// so the next call tries again.
template <class I>
I& CHwControllers::Choose(Pair<I>& pair, bool simulation) {
  if (simulation) return *pair.dummy;
  if (pair.real) return *pair.real;
  if (!standInNoticed_) {
    standInNoticed_ = true;
    notice_(kStandInNotice);
  }
  return *pair.dummy;
}

IMeasCtrl& CHwControllers::MeasCtrl() {
  std::scoped_lock lock(mutex_);
  if (!meas_.built) {
    auto real = factory_ ? factory_->CreateMeasCtrl() : nullptr;
    meas_.dummy = std::make_unique<CDummyMeasCtrl>();
    meas_.real = std::move(real);
    meas_.built = true;
  }
  return Choose(meas_, measSimulation_);
}

IA1Ctrl& CHwControllers::A1Ctrl() {
  std::scoped_lock lock(mutex_);
  if (!a1_.built) {
    auto real = factory_ ? factory_->CreateA1Ctrl() : nullptr;
    a1_.dummy = std::make_unique<CDummyA1Ctrl>();
    a1_.real = std::move(real);
    a1_.built = true;
  }
  return Choose(a1_, boardSimulation_);
}

IA2Ctrl& CHwControllers::A2Ctrl() {
  std::scoped_lock lock(mutex_);
  if (!a2_.built) {
    auto real = factory_ ? factory_->CreateA2Ctrl() : nullptr;
    a2_.dummy = std::make_unique<CDummyA2Ctrl>();
    a2_.real = std::move(real);
    a2_.built = true;
  }
  return Choose(a2_, boardSimulation_);
}

IA3CtrlEx& CHwControllers::A3Ctrl() {
  std::scoped_lock lock(mutex_);
  if (!a3_.built) {
    auto real = factory_ ? factory_->CreateA3Ctrl() : nullptr;
    a3_.dummy = std::make_unique<CDummyA3Ctrl>();
    a3_.real = std::move(real);
    a3_.built = true;
  }
  return Choose(a3_, boardSimulation_);
}

IA4Ctrl& CHwControllers::A4Ctrl(int channel) {
  std::scoped_lock lock(mutex_);
  if (!a4_[0].built) {
    // Real channel 0, first dummy, real channel 1, second dummy. The dummies
    // reach each other through this set, not through the process-wide one.
    auto peers = [this](int ch) -> IA4Ctrl* {
      Pair<IA4Ctrl>& p = a4_[ch == 0 ? 0 : 1];
      return boardSimulation_ || !p.real ? p.dummy.get() : p.real.get();
    };
    auto real0 = factory_ ? factory_->CreateA4Ctrl(0) : nullptr;
    auto dummy0 = std::make_unique<CDummyA4Ctrl>(0, peers);
    auto real1 = factory_ ? factory_->CreateA4Ctrl(1) : nullptr;
    auto dummy1 = std::make_unique<CDummyA4Ctrl>(1, peers);
    a4_[0] = {std::move(real0), std::move(dummy0), true};
    a4_[1] = {std::move(real1), std::move(dummy1), true};
  }
  return Choose(a4_[channel == 0 ? 0 : 1], boardSimulation_);
}

IA6CtrlEx& CHwControllers::A6Ctrl() {
  std::scoped_lock lock(mutex_);
  if (!a6_.built) {
    auto real = factory_ ? factory_->CreateA6Ctrl() : nullptr;
    a6_.dummy = std::make_unique<CDummyA6Ctrl>();
    a6_.real = std::move(real);
    a6_.built = true;
  }
  return Choose(a6_, boardSimulation_);
}

}  // namespace AnaHw

HRESULT GetMeasCtrl(IMeasCtrl** out) {
  *out = &ProcessControllers().MeasCtrl();
  return ANA_S_OK;
}

HRESULT GetA1Ctrl(IA1Ctrl** out) {
  *out = &ProcessControllers().A1Ctrl();
  return ANA_S_OK;
}

HRESULT GetA2Ctrl(IA2Ctrl** out) {
  *out = &ProcessControllers().A2Ctrl();
  return ANA_S_OK;
}

HRESULT GetA3Ctrl(IA3Ctrl** out) {
  *out = &ProcessControllers().A3Ctrl();
  return ANA_S_OK;
}

HRESULT GetA3Ctrl(IA3CtrlEx** out) {
  *out = &ProcessControllers().A3Ctrl();
  return ANA_S_OK;
}

HRESULT GetA4Ctrl(int channel, IA4Ctrl** out) {
  *out = &ProcessControllers().A4Ctrl(channel);
  return ANA_S_OK;
}

HRESULT GetA6Ctrl(IA6Ctrl** out) {
  *out = &ProcessControllers().A6Ctrl();
  return ANA_S_OK;
}

HRESULT GetA6Ctrl(IA6CtrlEx** out) {
  *out = &ProcessControllers().A6Ctrl();
  return ANA_S_OK;
}
