/*
 * Wraps a factory of hardware controllers so that its downconverter controller is a simulated one,
 * while requests for the other controllers go straight to the wrapped factory. The simulated
 * controller lets the real controller logic run, shortens its waits by a scale, and after a change
 * that can alter the frequency conversion tells a callback what the simulated boards now receive.
 * A fault text is parsed once into a predicate; the controller asks that predicate before the
 * operations it can fail. The predicate and the callback are copied into each controller, so
 * controllers from one factory share one fault count.
 */
#include "program/BoardSimFactory.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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
#include "hw/analog/kelvo/CKelvoCorr.h"
#include "hw/analog/kelvo/CKelvoCtrl.h"
#include "hw/analog/meas/MeasMath.h"

namespace BrellParts {
namespace {

// Turns the controller's waits into a fraction of their length. The scale is clamped to 0..1, so a
// simulation can shorten a wait but not lengthen it: at 0.25 a wait of 20 ms sleeps 5 ms, and a
// scale of 3 counts as 1.
class ScaledSleeper final : public Kelvo::ISleeper {
 public:
  explicit ScaledSleeper(double scale) : scale_(std::clamp(scale, 0.0, 1.0)) {}
  void SleepMs(unsigned ms) override {
    const std::chrono::duration<double, std::milli> slept(ms * scale_);
    // At scale 0, or for a wait of 0 ms, the thread does not sleep at all and keeps running.
    if (slept.count() > 0) std::this_thread::sleep_for(slept);
  }

 private:
  double scale_;
};

// The downconverter controller, telling the simulated boards what reaches
// their input: the input converted with the LO of channel 1 while its port
// D converts. The accessory's IF output lies 12 dB above what its
// calibration's factor gives the input (the analyzer takes those 12 dB out
// on its downconverter input, MeasMath::kInputFactor).
// The operations the simulation can fail, by name: the correction reads,
// the reads and writes of the signal search and of the reference and LO
// settings, and the reset.
constexpr std::string_view kFailable[] = {"GetCorrValueA",    "GetCorrValueB",    "GetCorrValueC",   "GetCorrValueD",
                                          "GetTestpassfail",  "GetChannelIfgain", "SetIfGainBoth",   "GetChannelIflevel",
                                          "SetReferenceMode", "SetLoFrequencies", "SetReset"};

// An operation that fails: "NAME" every call of it, "NAME@N" only its Nth
// call (N from 1), so that a sweep can meet the fault after some of its
// points.
struct DownconverterFault {
  std::string_view name;  // an entry of kFailable; empty: none
  unsigned call = 0;      // 0: every call
};

// Splits the text at the first "@" and looks the part before it up in kFailable, matching the
// whole name and its case. "GetCorrValueA" gives call 0, "GetCorrValueA@5" gives call 5. An empty
// text matches no entry and yields nullopt.
std::optional<DownconverterFault> ParseDownconverterFault(std::string_view text) {
  const size_t at = text.find('@');
  const auto named = std::find(std::begin(kFailable), std::end(kFailable), text.substr(0, at));
  if (named == std::end(kFailable)) return std::nullopt;
  // The name is taken from the table and not from text, so the fault's view stays valid after the
  // caller's string is gone.
  DownconverterFault fault{*named};
  if (at == std::string_view::npos) return fault;
  const std::string_view digits = text.substr(at + 1);
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), fault.call);
  // The digits must be used up to the end: "@5x", a bare "@", a sign, or a number too large for
  // unsigned is refused. "@0" is refused too, because 0 already stands for every call.
  if (ec != std::errc() || end != digits.data() + digits.size() || fault.call == 0) return std::nullopt;
  return fault;
}

// Overrides follow a fixed order. An operation that can fail asks Fails first, so a failed call
// never reaches the base class; one that can change the conversion passes the base's result
// through Reported. A new override that alters the LO, port, gain or calibration must do the same,
// or the boards go on with the previous conversion.
class SimulatedKelvoCtrl final : public Kelvo::CKelvoCtrl {
 public:
  SimulatedKelvoCtrl(Kelvo::KelvoEnv env, std::function<void(AnapciSim::SimConverter)> converter,
                     DownconverterFaults faults)
      : CKelvoCtrl(std::move(env)), converter_(std::move(converter)), faults_(std::move(faults)) {}
  // The operation the simulation's fault names fails, leaving what it
  // reads as it was and sending nothing to the accessory.
  AnaHw::Status GetCorrValueA(int channel, double a, double b, double& value) override {
    return Fails("GetCorrValueA") ? AnaHw::Status(E_FAIL) : CKelvoCtrl::GetCorrValueA(channel, a, b, value);
  }
  AnaHw::Status GetCorrValueB(int channel, double a, double b, double& value) override {
    return Fails("GetCorrValueB") ? AnaHw::Status(E_FAIL) : CKelvoCtrl::GetCorrValueB(channel, a, b, value);
  }
  AnaHw::Status GetCorrValueC(int channel, double a, double b, double& value) override {
    return Fails("GetCorrValueC") ? AnaHw::Status(E_FAIL) : CKelvoCtrl::GetCorrValueC(channel, a, b, value);
  }
  AnaHw::Status GetCorrValueD(int channel, double a, double b, double& value) override {
    return Fails("GetCorrValueD") ? AnaHw::Status(E_FAIL) : CKelvoCtrl::GetCorrValueD(channel, a, b, value);
  }
  AnaHw::Status SetChannelLofrequency(int channel, double frequency) override {
    return Reported(CKelvoCtrl::SetChannelLofrequency(channel, frequency));
  }
  AnaHw::Status SetLoFrequencies(double channel1, double channel2) override {
    // A failed call returns before Reported, so the callback is not run and the boards keep the
    // converter they were last told.
    if (Fails("SetLoFrequencies")) return AnaHw::Status(E_FAIL);
    return Reported(CKelvoCtrl::SetLoFrequencies(channel1, channel2));
  }
  AnaHw::Status SetA6ChannelDport(int channel, int port) override {
    const HRESULT hr = CKelvoCtrl::SetA6ChannelDport(channel, port);
    // The port is remembered only for channel 0, the one whose LO Report reads, and only once the
    // base has accepted it. It must be stored before Reported runs, since Report decides from
    // port_ whether the input is converted.
    if (channel == 0 && SUCCEEDED(hr)) port_ = port;
    return Reported(hr);
  }
  AnaHw::Status SetA6ChannelGain1(int channel, int gain) override {
    return Reported(CKelvoCtrl::SetA6ChannelGain1(channel, gain));
  }
  AnaHw::Status SetA6ChannelGain2(int channel, int gain) override {
    return Reported(CKelvoCtrl::SetA6ChannelGain2(channel, gain));
  }
  AnaHw::Status SetA6ChannelAttenuator(int channel, int setting) override {
    return Reported(CKelvoCtrl::SetA6ChannelAttenuator(channel, setting));
  }
  AnaHw::Status SetChannelIfgain(int channel, int gain) override {
    return Reported(CKelvoCtrl::SetChannelIfgain(channel, gain));
  }
  AnaHw::Status SetIfGainBoth(int channel1, int channel2) override {
    if (Fails("SetIfGainBoth")) return AnaHw::Status(E_FAIL);
    return Reported(CKelvoCtrl::SetIfGainBoth(channel1, channel2));
  }
  AnaHw::Status GetChannelIfgain(int channel, int& gain) override {
    return Fails("GetChannelIfgain") ? AnaHw::Status(E_FAIL) : CKelvoCtrl::GetChannelIfgain(channel, gain);
  }
  AnaHw::Status GetChannelIflevel(int channel, double frequency, double& dbm) override {
    return Fails("GetChannelIflevel") ? AnaHw::Status(E_FAIL) : CKelvoCtrl::GetChannelIflevel(channel, frequency, dbm);
  }
  AnaHw::Status GetTestpassfail(bool& pass) override {
    return Fails("GetTestpassfail") ? AnaHw::Status(E_FAIL) : CKelvoCtrl::GetTestpassfail(pass);
  }
  AnaHw::Status SetReferenceMode(int mode, int& status) override {
    return Fails("SetReferenceMode") ? AnaHw::Status(E_FAIL) : CKelvoCtrl::SetReferenceMode(mode, status);
  }
  AnaHw::Status SetCorrectionLoadxml(const wchar_t* folder) override {
    return Reported(CKelvoCtrl::SetCorrectionLoadxml(folder));
  }
  AnaHw::Status SetCorrectionLoadeeprom() override { return Reported(CKelvoCtrl::SetCorrectionLoadeeprom()); }
  AnaHw::Status SetReset() override {
    if (Fails("SetReset")) return AnaHw::Status(E_FAIL);
    return Reported(CKelvoCtrl::SetReset());
  }

 private:
  static constexpr int kConvertingPort = 1;
  // The base call is evaluated as the argument, so the controller already holds its new state when
  // Report reads it back. A failed call is reported as well, and its result reaches the caller
  // unchanged.
  HRESULT Reported(HRESULT hr) {
    Report();
    return hr;
  }
  // Rebuilds the whole converter from the controller's current state instead of passing on the
  // single change, so any setter can call it. Without a callback nothing is read.
  void Report() {
    if (!converter_) return;
    AnapciSim::SimConverter converter;
    if (port_ == kConvertingPort && SUCCEEDED(GetChannelLofrequency(0, converter.lo))) {
      // The lambda holds its own shared reference to the conversion, so the boards can call it
      // later without going back to the controller. A later change arrives as a new converter and
      // does not alter this one.
      std::shared_ptr<Kelvo::CA6Conversion> path = CurrentA6Conversion(0);
      converter.gain = [path](double rfHz, double ifHz, int harmonic, bool lowSide) {
        // The gain is the reciprocal of what the analyzer applies when it corrects, so the two
        // cancel: if the product here is 0.25, the gain is 4. Factor takes the IF before the RF,
        // the reverse of the lambda's own order.
        return 1.0 / (AnaHw::MeasMath::kInputFactor * path->Factor(harmonic, lowSide, ifHz, rfHz));
      };
    } else {
      // This also covers a failed LO read: the 0 replaces whatever that read may have left in the
      // field, and gain stays empty.
      converter.lo = 0.0;
    }
    converter_(std::move(converter));
  }

  // Must be asked exactly once per operation call, since asking advances the count of an "@N"
  // fault. An empty predicate means nothing fails.
  bool Fails(std::string_view operation) { return faults_ && faults_(operation); }

  std::function<void(AnapciSim::SimConverter)> converter_;
  DownconverterFaults faults_;
  int port_ = 0;
};

// Owns the wrapped factory and forwards to it; only CreateKelvoCtrl builds its own object and
// never asks inner_.
class SimulatedDownconverterFactory final : public AnaHw::IHwControllerFactory {
 public:
  SimulatedDownconverterFactory(std::unique_ptr<AnaHw::IHwControllerFactory> inner, double timeScale,
                                std::function<void(AnapciSim::SimConverter)> converter, DownconverterFaults faults)
      : inner_(std::move(inner)),
        timeScale_(timeScale),
        converter_(std::move(converter)),
        faults_(std::move(faults)) {}
  std::unique_ptr<IMeasCtrl> CreateMeasCtrl() override { return inner_->CreateMeasCtrl(); }
  std::unique_ptr<IA1Ctrl> CreateA1Ctrl() override { return inner_->CreateA1Ctrl(); }
  std::unique_ptr<IA2Ctrl> CreateA2Ctrl() override { return inner_->CreateA2Ctrl(); }
  std::unique_ptr<IA3CtrlEx> CreateA3Ctrl() override { return inner_->CreateA3Ctrl(); }
  std::unique_ptr<IA4Ctrl> CreateA4Ctrl(int channel) override { return inner_->CreateA4Ctrl(channel); }
  std::unique_ptr<IA6CtrlEx> CreateA6Ctrl() override { return inner_->CreateA6Ctrl(); }
  std::unique_ptr<IKelvoCtrl> CreateKelvoCtrl() override {
    Kelvo::KelvoEnv env;
    env.sleeper = std::make_shared<ScaledSleeper>(timeScale_);
    // Callback and faults are copied, not moved, so that the factory can make further controllers
    // with them.
    return std::make_unique<SimulatedKelvoCtrl>(std::move(env), converter_, faults_);
  }

 private:
  std::unique_ptr<AnaHw::IHwControllerFactory> inner_;
  double timeScale_;
  std::function<void(AnapciSim::SimConverter)> converter_;
  DownconverterFaults faults_;
};

}  // namespace

std::unique_ptr<AnaHw::IHwControllerFactory> MakeSimulatedDownconverterFactory(
    std::unique_ptr<AnaHw::IHwControllerFactory> inner, double timeScale,
    std::function<void(AnapciSim::SimConverter)> converter, DownconverterFaults faults) {
  // Without a factory to wrap there is nothing to forward to, so the caller gets null and must
  // check for it.
  if (!inner) return nullptr;
  return std::make_unique<SimulatedDownconverterFactory>(std::move(inner), timeScale, std::move(converter),
                                                         std::move(faults));
}

std::unique_ptr<AnaHw::IHwControllerFactory> MakeSimulatedDownconverterFactory(
    std::unique_ptr<AnaHw::IHwControllerFactory> inner, double timeScale,
    std::function<void(AnapciSim::SimConverter)> converter, const std::string& failingRead) {
  return MakeSimulatedDownconverterFactory(std::move(inner), timeScale, std::move(converter),
                                           DownconverterFaultsOf(failingRead));
}

DownconverterFaults DownconverterFaultsOf(const std::string& failingRead) {
  const std::optional<DownconverterFault> fault = ParseDownconverterFault(failingRead);
  // An unknown or malformed text gives the empty predicate, the same as no fault;
  // IsSimulatedDownconverterRead tells the two apart beforehand.
  if (!fault) return {};
  // The calls of the named operation, counted on the threads that call it.
  auto calls = std::make_shared<std::atomic<unsigned>>(0);
  // The counter sits behind a shared pointer because std::function copies its target: all copies
  // of this predicate count together, and "@5" means the fifth call across them.
  return [fault = *fault, calls](std::string_view operation) {
    if (operation != fault.name) return false;
    // With call 0 the count is not touched. Otherwise each matching call adds one before
    // comparing: for "@3" calls one and two pass, the third fails and the fourth passes again.
    return fault.call == 0 || ++*calls == fault.call;
  };
}

bool IsSimulatedDownconverterRead(std::string_view name) { return ParseDownconverterFault(name).has_value(); }

}  // namespace BrellParts
