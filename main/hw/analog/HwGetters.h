#pragma once
// The simulation switch and the getters of the hardware controllers.
//
// Every part of the program reaches the measurement controller and the
// board controllers through the getters below, never by constructing them,
// so the choice made at start-up reaches every caller unseen: with the
// simulation on ("torva -s" or "update") the getters hand out the dummies
// (CDummyMeasCtrl, CDummyA1Ctrl, ...), otherwise the hardware controllers.
//
// What start-up does, in this order, before any getter runs:
//  1. for each command-line switch, AnaHw::SetHwSimulation(true) when
//     AnaHw::IsSimulationSwitch(switch) holds;
//  2. AnaHw::SetHwControllerFactory with the factory of the hardware
//     controllers.
// The flags and the factory are final from the first getter call on.
//
// Each getter stores an interface pointer (never null) and returns
// ANA_S_OK. Its first call constructs every object it can hand out, real and
// dummy, each once; they live until the process exits (the registry closes
// them at shutdown, the getters never do).
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

#include "hw/analog/ana_status.h"

class IMeasCtrl;
class IA1Ctrl;
class IA2Ctrl;
class IA3Ctrl;
class IA3CtrlEx;
class IA4Ctrl;
class IA6Ctrl;
class IA6CtrlEx;

namespace AnaHw {

// Constructs the hardware controllers; supplied by start-up once the
// hardware layers are linked in. Constructors touch no hardware.
class IHwControllerFactory {
 public:
  virtual ~IHwControllerFactory() = default;
  virtual std::unique_ptr<IMeasCtrl> CreateMeasCtrl() = 0;
  virtual std::unique_ptr<IA1Ctrl> CreateA1Ctrl() = 0;
  virtual std::unique_ptr<IA2Ctrl> CreateA2Ctrl() = 0;
  virtual std::unique_ptr<IA3CtrlEx> CreateA3Ctrl() = 0;
  virtual std::unique_ptr<IA4Ctrl> CreateA4Ctrl(int channel) = 0;
  virtual std::unique_ptr<IA6CtrlEx> CreateA6Ctrl() = 0;
};

// True for the start-up switches that select the simulation: "s" or
// "update" after "/" or "-", in any case.
bool IsSimulationSwitch(std::string_view argument);

// Sets the measurement and the board simulation flags together (start-up,
// before the first getter).
void SetHwSimulation(bool on);
bool IsMeasSimulation();
bool IsBoardSimulation();
// The factory of the hardware controllers (borrowed; lives to the end).
void SetHwControllerFactory(IHwControllerFactory* factory);

}  // namespace AnaHw

HRESULT GetMeasCtrl(IMeasCtrl** out);
HRESULT GetA1Ctrl(IA1Ctrl** out);
HRESULT GetA2Ctrl(IA2Ctrl** out);
HRESULT GetA3Ctrl(IA3Ctrl** out);
HRESULT GetA3Ctrl(IA3CtrlEx** out);
// Channel 0 for 0, channel 1 for any other value.
HRESULT GetA4Ctrl(int channel, IA4Ctrl** out);
HRESULT GetA6Ctrl(IA6Ctrl** out);
HRESULT GetA6Ctrl(IA6CtrlEx** out);

namespace AnaHw {

// The objects behind the getters: one set of controllers with its choice of
// real or dummy. The getters use one process-wide set; tests make their own.
// Without a factory there is no hardware controller: a getter that would
// hand one out hands out the dummy instead, and the first such call of the
// set says so through `notice` (by default a plain line on the standard
// error stream: no analog hardware was found, the simulation stands in).
class CHwControllers {
 public:
  using Notice = std::function<void(std::string_view text)>;
  CHwControllers(bool measSimulation, bool boardSimulation, IHwControllerFactory* factory,
                 Notice notice = nullptr);
  ~CHwControllers();
  CHwControllers(const CHwControllers&) = delete;
  CHwControllers& operator=(const CHwControllers&) = delete;

  IMeasCtrl& MeasCtrl();
  IA1Ctrl& A1Ctrl();
  IA2Ctrl& A2Ctrl();
  IA3CtrlEx& A3Ctrl();
  IA4Ctrl& A4Ctrl(int channel);
  IA6CtrlEx& A6Ctrl();

 private:
  template <class I>
  struct Pair {
    std::unique_ptr<I> real;
    std::unique_ptr<I> dummy;
    bool built = false;
  };
  template <class I>
  I& Choose(Pair<I>& pair, bool simulation);

  bool measSimulation_;
  bool boardSimulation_;
  IHwControllerFactory* factory_;
  Notice notice_;
  bool standInNoticed_ = false;
  std::mutex mutex_;
  Pair<IMeasCtrl> meas_;
  Pair<IA1Ctrl> a1_;
  Pair<IA2Ctrl> a2_;
  Pair<IA3CtrlEx> a3_;
  Pair<IA4Ctrl> a4_[2];
  Pair<IA6CtrlEx> a6_;
};

}  // namespace AnaHw
