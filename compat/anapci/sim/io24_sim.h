#pragma once
// A simulated handler connector ("anapci.io24") with the loopback fixture
// of the handler's internal test plugged into it.
//
// The port: output registers A, B (8 bits) and C, D (4 bits, each with a
// direction), OUTPUT1 and OUTPUT2 with their event data (1 at start),
// INPUT1 with its active level and latched event, the PASS/FAIL line, the
// SWEEP END mask, the reset event, the mode and the debug values. A nibble
// of port E in output mode reads back its own output.
//
// The fixture shows on the inputs of port E, selected by the OUTPUT1 and
// OUTPUT2 lines (1 = low): 1,1 port A; 0,1 port B; 1,0 port E's own
// outputs; 0,0 its register of the special lines (below) with bits 6 and 7
// high. It drives INPUT1 from two handler pins P and Q: as wired
// (SetSendPassSwap 1) P carries the PASS/FAIL line and Q SWEEP END,
// swapped (0) the other way round. P high holds INPUT1 high; a PASS/FAIL
// strobe first loads the special-line register (bit 0 pin Q, 1 INPUT1
// low, 2 port C input, 3 port D input, 4 OUTPUT1 low, 5 OUTPUT2 low), then
// latches pin P onto INPUT1 (low when P is low). INPUT1 reaching its
// active level (low for the negative polarity) latches the event and sets
// OUTPUT1 and OUTPUT2 to their event data. A reset puts every register
// back to its state at power-on and sets the reset event.
//
// Fault hook: a line of the connector stuck at a level, named by its bit
// in the handler test's port word (0-7 port A, 8-15 port B, 16-23 port E,
// 24 PASS/FAIL, 25 INPUT1, 28 OUTPUT1, 29 OUTPUT2); value 1 is the set bit
// (a high data bit, a low control line).
//
// Thread: any; one lock guards the state.
#include <array>
#include <memory>
#include <mutex>
#include <optional>

#include "anapci/anapci.h"

namespace AnapciSim {

// The values GetDebugInfo reports; the simulated interface is active, its
// id 10, with no failure and retries 2 to 5.
struct Io24Debug {
  long active = 1;
  long id = 10;
  long fail = 0;
  long retryFrom = 2;
  long retryTo = 5;
};

// How often each pulse went out since the start.
struct Io24Pulses {
  int passFailStrobes = 0;
  int dataStrobes = 0;
  int sweepEnds = 0;
};

class Io24Port {
 public:
  static constexpr int kLines = 30;

  // ---- what a test sets and reads -----------------------------------------
  void SetFixturePlugged(bool plugged);
  // Sticks the line of port-word bit (0..29) at value; none: released.
  void SetStuckLine(int bit, std::optional<int> value);
  void SetDebugInfo(const Io24Debug& debug);
  void SetMode(long an);
  Io24Pulses Pulses() const;
  long PassFailLine() const;

  // ---- the object's operations ---------------------------------------------
  void SetReset(long level);
  long OutputPolarity() const;
  void SetOutputPolarity(long positive);
  long Input1() const;
  long TakeInput1Event();
  long Input1Polarity() const;
  void SetInput1Polarity(long positive);
  void SetControl13(long value);
  long Output(int n) const;
  void SetOutput(int n, long low);
  long OutputEventData(int n) const;
  void SetOutputEventData(int n, long low);
  void SetPortA(long value);
  void SetPortB(long value);
  long PortC() const;
  void SetPortC(long value);
  long PortCMode() const;
  void SetPortCMode(long output);
  long PortD() const;
  void SetPortD(long value);
  long PortDMode() const;
  void SetPortDMode(long output);
  long PortE() const;
  void SetPortE(long value);
  void SetPortF(long value);
  void SignalSweepEnd();
  void PulseSweepEnd();
  void SetSendPassSwap(long normal);
  long SendMask() const;
  void SetSendMask(long masked);
  void SetPassFail(long level);
  void PulsePassFailStrobe();
  void PulseDataStrobe();
  long TakeResetEvent();
  Io24Debug DebugInfo() const;
  long Mode() const;

 private:
  // The registers a reset restores.
  struct Registers {
    long a = 0, b = 0, c = 0, d = 0;
    bool cOutput = false, dOutput = false;
    std::array<bool, 2> outLow{};
    std::array<bool, 2> eventData{true, true};
    bool outPositive = false;
    bool in1Positive = false;
    bool in1Low = false;
    bool in1Event = false;
    bool passFail = false;
    bool wired = true;
    bool sendMask = false;
    long control13 = 0;
    unsigned specials = 0;
  };

  // The level of a line after the fault hook.
  bool Line(int bit, bool level) const;
  long Pins(int firstBit, long value, int width) const;
  bool Input1Low() const;
  bool OutputLow(int n) const;
  bool PinP() const;
  bool PinQ() const;
  long FixtureInputs() const;
  long PortEUnlocked() const;
  void DriveInput1(bool low);

  mutable std::mutex mutex_;
  Registers r_;
  std::array<std::optional<int>, kLines> stuck_{};
  bool fixture_ = true;
  bool resetEvent_ = false;
  long mode_ = 1;
  Io24Debug debug_;
  Io24Pulses pulses_;
};

// A new "anapci.io24" object over port, holding one reference.
IAnapciIo24* MakeSimIo24(std::shared_ptr<Io24Port> port);

// A server that makes only the handler connector, for a program that
// simulates its hardware without the simulated boards.
class Io24Server final : public IAnapciServer {
 public:
  Io24Server() : port_(std::make_shared<Io24Port>()) {}
  Io24Port& Port() { return *port_; }
  IAnapciObject* CreateObject(std::string_view progId) override;

 private:
  std::shared_ptr<Io24Port> port_;
};

}  // namespace AnapciSim
