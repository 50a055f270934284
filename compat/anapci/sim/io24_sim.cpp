/*
 * Keeps the state of a simulated handler connector with its loopback fixture and offers it as
 * reference-counted objects. Writes go into the registers; port reads are worked out at the time
 * of the call from registers, output lines and fixture, with stuck lines applied on top. PASS/FAIL
 * and SWEEP END act back on INPUT1 through DriveInput1, whose active edge latches an event and
 * moves both outputs, which in turn changes what port E shows. Public port methods take the lock;
 * the private helpers expect it to be held. Objects from one server share one port, so a change
 * through one is seen through the others.
 */
#include "anapci/sim/io24_sim.h"

#include <atomic>
#include <utility>

namespace AnapciSim {
namespace {

// Positions in the 30-bit port word by which stuck lines are named; OUTPUT2 follows OUTPUT1, so
// output n sits at bit 28 + n.
constexpr int kBitPassFail = 24;
constexpr int kBitInput1 = 25;
constexpr int kBitOutput1 = 28;
constexpr int kBitPortE = 16;
constexpr long kSpecialHighBits = 0xC0;

long Flag(bool on) { return on ? 1 : 0; }

}  // namespace

void Io24Port::SetFixturePlugged(bool plugged) {
  std::scoped_lock lock(mutex_);
  fixture_ = plugged;
}

// A stuck line masks the register without changing it, so releasing it shows the driven level
// again. Bits outside 0 to 29 are ignored, and sticking INPUT1 latches no event by itself.
void Io24Port::SetStuckLine(int bit, std::optional<int> value) {
  if (bit < 0 || bit >= kLines) return;
  std::scoped_lock lock(mutex_);
  stuck_[static_cast<size_t>(bit)] = value;
}

void Io24Port::SetDebugInfo(const Io24Debug& debug) {
  std::scoped_lock lock(mutex_);
  debug_ = debug;
}

void Io24Port::SetMode(long an) {
  std::scoped_lock lock(mutex_);
  mode_ = an;
}

Io24Pulses Io24Port::Pulses() const {
  std::scoped_lock lock(mutex_);
  return pulses_;
}

long Io24Port::PassFailLine() const {
  std::scoped_lock lock(mutex_);
  return Flag(Line(kBitPassFail, r_.passFail));
}

// ---- lines and the fixture ----------------------------------------------------

bool Io24Port::Line(int bit, bool level) const {
  // An empty entry lets the driven level through; a stuck value other than 0 counts as 1.
  const std::optional<int>& stuck = stuck_[static_cast<size_t>(bit)];
  return stuck ? *stuck != 0 : level;
}

long Io24Port::Pins(int firstBit, long value, int width) const {
  long pins = 0;
  for (int i = 0; i < width; ++i)
    if (Line(firstBit + i, (value >> i) & 1)) pins |= 1L << i;
  return pins;
}

bool Io24Port::Input1Low() const { return Line(kBitInput1, r_.in1Low); }
bool Io24Port::OutputLow(int n) const { return Line(kBitOutput1 + n, r_.outLow[static_cast<size_t>(n)]); }
// At most one of P and Q is high here, as wired tells which of them carries PASS/FAIL. The SWEEP
// END side is a mere pulse with no lasting level, so PulseSweepEnd handles it.
bool Io24Port::PinP() const { return r_.wired && Line(kBitPassFail, r_.passFail); }
bool Io24Port::PinQ() const { return !r_.wired && Line(kBitPassFail, r_.passFail); }

long Io24Port::FixtureInputs() const {
  // Without the fixture the inputs read as all ones.
  if (!fixture_) return 0xFF;
  const bool out1 = OutputLow(0);
  const bool out2 = OutputLow(1);
  // Both lines low must be tested first, since the single-line tests below would also match that
  // case.
  if (out1 && out2) return Pins(0, r_.a, 8);
  if (out2) return Pins(8, r_.b, 8);
  if (out1) return Pins(kBitPortE, r_.c | (r_.d << 4), 8);
  // The special lines are those loaded by the last PASS/FAIL strobe, not the present ones; before
  // a strobe this reads 0xC0.
  return static_cast<long>(r_.specials) | kSpecialHighBits;
}

long Io24Port::PortEUnlocked() const {
  const long own = Pins(kBitPortE, r_.c | (r_.d << 4), 8);
  const long inputs = FixtureInputs();
  // Each nibble picks its source by its own direction. With C an output holding 5, D an input and
  // no fixture, the result is 0xF5.
  return ((r_.cOutput ? own : inputs) & 0x0F) | ((r_.dOutput ? own : inputs) & 0xF0);
}

// INPUT1 reaching its active level latches the event and moves both
// outputs to their event data.
void Io24Port::DriveInput1(bool low) {
  // The edge is judged on the levels after the fault hook, so a stuck INPUT1 never latches an
  // event.
  const bool before = Input1Low();
  r_.in1Low = low;
  const bool after = Input1Low();
  // The levels here mean "low", so the active one is the opposite of in1Positive: low (true) for
  // negative polarity, high (false) for positive.
  if (after == before || after == r_.in1Positive) return;
  r_.in1Event = true;
  r_.outLow = r_.eventData;
}

// ---- operations ------------------------------------------------------------------

void Io24Port::SetReset(long level) {
  std::scoped_lock lock(mutex_);
  // Level 0 does nothing. Stuck lines, fixture, mode, debug values and pulse counts lie outside
  // Registers and survive a reset.
  if (!level) return;
  r_ = Registers{};
  resetEvent_ = true;
}

long Io24Port::OutputPolarity() const {
  std::scoped_lock lock(mutex_);
  return Flag(r_.outPositive);
}

void Io24Port::SetOutputPolarity(long positive) {
  std::scoped_lock lock(mutex_);
  r_.outPositive = positive != 0;
}

long Io24Port::Input1() const {
  std::scoped_lock lock(mutex_);
  return Flag(Input1Low());
}

// Reading clears the latch, so a second read gives 0 until INPUT1 reaches its active level again.
long Io24Port::TakeInput1Event() {
  std::scoped_lock lock(mutex_);
  return Flag(std::exchange(r_.in1Event, false));
}

long Io24Port::Input1Polarity() const {
  std::scoped_lock lock(mutex_);
  return Flag(r_.in1Positive);
}

void Io24Port::SetInput1Polarity(long positive) {
  std::scoped_lock lock(mutex_);
  // A change of polarity does not look at the present level; an event needs a later change of
  // INPUT1.
  r_.in1Positive = positive != 0;
}

void Io24Port::SetControl13(long value) {
  std::scoped_lock lock(mutex_);
  r_.control13 = value;
}

long Io24Port::Output(int n) const {
  std::scoped_lock lock(mutex_);
  return Flag(OutputLow(n));
}

// n must be 0 or 1, as it indexes the array unchecked. The level set here lasts until the next
// INPUT1 event replaces it with the event data.
void Io24Port::SetOutput(int n, long low) {
  std::scoped_lock lock(mutex_);
  r_.outLow[static_cast<size_t>(n)] = low != 0;
}

long Io24Port::OutputEventData(int n) const {
  std::scoped_lock lock(mutex_);
  return Flag(r_.eventData[static_cast<size_t>(n)]);
}

void Io24Port::SetOutputEventData(int n, long low) {
  std::scoped_lock lock(mutex_);
  r_.eventData[static_cast<size_t>(n)] = low != 0;
}

// Port A has no read of its own; it is seen through port E when both outputs are low.
void Io24Port::SetPortA(long value) {
  std::scoped_lock lock(mutex_);
  r_.a = value & 0xFF;
}

void Io24Port::SetPortB(long value) {
  std::scoped_lock lock(mutex_);
  r_.b = value & 0xFF;
}

long Io24Port::PortC() const {
  std::scoped_lock lock(mutex_);
  return PortEUnlocked() & 0x0F;
}

void Io24Port::SetPortC(long value) {
  std::scoped_lock lock(mutex_);
  // The value is kept in input mode too: it shows once the nibble becomes an output, and the
  // fixture can loop it back meanwhile.
  r_.c = value & 0x0F;
}

long Io24Port::PortCMode() const {
  std::scoped_lock lock(mutex_);
  return Flag(r_.cOutput);
}

void Io24Port::SetPortCMode(long output) {
  std::scoped_lock lock(mutex_);
  r_.cOutput = output != 0;
}

long Io24Port::PortD() const {
  std::scoped_lock lock(mutex_);
  return (PortEUnlocked() >> 4) & 0x0F;
}

void Io24Port::SetPortD(long value) {
  std::scoped_lock lock(mutex_);
  r_.d = value & 0x0F;
}

long Io24Port::PortDMode() const {
  std::scoped_lock lock(mutex_);
  return Flag(r_.dOutput);
}

void Io24Port::SetPortDMode(long output) {
  std::scoped_lock lock(mutex_);
  r_.dOutput = output != 0;
}

long Io24Port::PortE() const {
  std::scoped_lock lock(mutex_);
  return PortEUnlocked();
}

void Io24Port::SetPortE(long value) {
  std::scoped_lock lock(mutex_);
  r_.c = value & 0x0F;
  r_.d = (value >> 4) & 0x0F;
}

// Port F is A in the low byte and B in the high one: 0xA5F0 sets A to 0xF0 and B to 0xA5.
void Io24Port::SetPortF(long value) {
  std::scoped_lock lock(mutex_);
  r_.a = value & 0xFF;
  r_.b = (value >> 8) & 0xFF;
}

void Io24Port::SignalSweepEnd() {
  bool masked = false;
  {
    // The lock must be released before PulseSweepEnd, which takes the same non-recursive mutex.
    // The mask holds back only this path; a direct PulseSweepEnd goes out regardless.
    std::scoped_lock lock(mutex_);
    masked = r_.sendMask;
  }
  if (!masked) PulseSweepEnd();
}

// Swapped, the pulse reaches pin P and sets INPUT1 high.
void Io24Port::PulseSweepEnd() {
  std::scoped_lock lock(mutex_);
  ++pulses_.sweepEnds;
  if (!r_.wired) DriveInput1(false);
}

void Io24Port::SetSendPassSwap(long normal) {
  std::scoped_lock lock(mutex_);
  r_.wired = normal != 0;
  // With PASS/FAIL already high, switching to the normal wiring raises pin P, so INPUT1 goes high
  // at once.
  if (PinP()) DriveInput1(false);
}

long Io24Port::SendMask() const {
  std::scoped_lock lock(mutex_);
  return Flag(r_.sendMask);
}

void Io24Port::SetSendMask(long masked) {
  std::scoped_lock lock(mutex_);
  r_.sendMask = masked != 0;
}

void Io24Port::SetPassFail(long level) {
  std::scoped_lock lock(mutex_);
  r_.passFail = level != 0;
  // Only a high level acts at once. After a low one INPUT1 stays as it was until
  // PulsePassFailStrobe latches it low.
  if (PinP()) DriveInput1(false);
}

// The register takes the lines as they are when the strobe rises; INPUT1
// follows pin P after it.
void Io24Port::PulsePassFailStrobe() {
  std::scoped_lock lock(mutex_);
  ++pulses_.passFailStrobes;
  // The order of the entries gives the register's bit numbers. After a reset with no line stuck, a
  // strobe finds only the two port directions set, 0x0C, which the fixture shows as 0xCC.
  const bool lines[] = {PinQ(), Input1Low(), !r_.cOutput, !r_.dOutput, OutputLow(0), OutputLow(1)};
  unsigned specials = 0;
  for (unsigned i = 0; i < std::size(lines); ++i)
    if (lines[i]) specials |= 1U << i;
  r_.specials = specials;
  // This must follow the sampling, as it can change INPUT1 and both outputs. The register shows on
  // port E only while both outputs are high, so event data of 1 would select port A instead.
  DriveInput1(!PinP());
}

void Io24Port::PulseDataStrobe() {
  std::scoped_lock lock(mutex_);
  ++pulses_.dataStrobes;
}

long Io24Port::TakeResetEvent() {
  std::scoped_lock lock(mutex_);
  return Flag(std::exchange(resetEvent_, false));
}

Io24Debug Io24Port::DebugInfo() const {
  std::scoped_lock lock(mutex_);
  return debug_;
}

long Io24Port::Mode() const {
  std::scoped_lock lock(mutex_);
  return mode_;
}

// ---- the object ---------------------------------------------------------------------

namespace {

// The value is an argument, so the port has already been read when the null check runs; reads that
// clear something need their own check first.
template <class T>
HRESULT Out(T* out, long value) {
  if (!out) return E_POINTER;
  *out = value;
  return S_OK;
}

// Adapts one port to the server's interface. The shared pointer keeps the port alive for as long
// as the object exists.
class SimIo24 final : public IAnapciIo24 {
 public:
  explicit SimIo24(std::shared_ptr<Io24Port> port) : port_(std::move(port)) {}
  unsigned long AddRef() override { return ++refs_; }
  unsigned long Release() override {
    // The count is kept in a local because refs_ is gone after the delete.
    const unsigned long left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT AttachBoard(IAnapciBoard*, long) override { return S_OK; }
  HRESULT Initialize() override { return S_OK; }
  HRESULT SetReset(long level) override { return Do([&] { port_->SetReset(level); }); }
  HRESULT GetOutputPolarity(long* v) override { return Out(v, port_->OutputPolarity()); }
  HRESULT SetOutputPolarity(long v) override { return Do([&] { port_->SetOutputPolarity(v); }); }
  HRESULT GetInput1(long* v) override { return Out(v, port_->Input1()); }
  // The pointer is tested before the read, otherwise a call with null would clear the latched
  // event and lose it.
  HRESULT GetInput1Event(long* v) override { return v ? Out(v, port_->TakeInput1Event()) : E_POINTER; }
  HRESULT GetInput1Polarity(long* v) override { return Out(v, port_->Input1Polarity()); }
  HRESULT SetInput1Polarity(long v) override { return Do([&] { port_->SetInput1Polarity(v); }); }
  HRESULT SetControl13(long v) override { return Do([&] { port_->SetControl13(v); }); }
  HRESULT GetOutput1(long* v) override { return Out(v, port_->Output(0)); }
  HRESULT SetOutput1(long v) override { return Do([&] { port_->SetOutput(0, v); }); }
  HRESULT GetOutput1EventData(long* v) override { return Out(v, port_->OutputEventData(0)); }
  HRESULT SetOutput1EventData(long v) override { return Do([&] { port_->SetOutputEventData(0, v); }); }
  HRESULT GetOutput2(long* v) override { return Out(v, port_->Output(1)); }
  HRESULT SetOutput2(long v) override { return Do([&] { port_->SetOutput(1, v); }); }
  HRESULT GetOutput2EventData(long* v) override { return Out(v, port_->OutputEventData(1)); }
  HRESULT SetOutput2EventData(long v) override { return Do([&] { port_->SetOutputEventData(1, v); }); }
  HRESULT SetPortA(long v) override { return Do([&] { port_->SetPortA(v); }); }
  HRESULT SetPortB(long v) override { return Do([&] { port_->SetPortB(v); }); }
  HRESULT GetPortC(long* v) override { return Out(v, port_->PortC()); }
  HRESULT SetPortC(long v) override { return Do([&] { port_->SetPortC(v); }); }
  HRESULT GetPortCMode(long* v) override { return Out(v, port_->PortCMode()); }
  HRESULT SetPortCMode(long v) override { return Do([&] { port_->SetPortCMode(v); }); }
  HRESULT GetPortD(long* v) override { return Out(v, port_->PortD()); }
  HRESULT SetPortD(long v) override { return Do([&] { port_->SetPortD(v); }); }
  HRESULT GetPortDMode(long* v) override { return Out(v, port_->PortDMode()); }
  HRESULT SetPortDMode(long v) override { return Do([&] { port_->SetPortDMode(v); }); }
  HRESULT GetPortE(long* v) override { return Out(v, port_->PortE()); }
  HRESULT SetPortE(long v) override { return Do([&] { port_->SetPortE(v); }); }
  HRESULT SetPortF(long v) override { return Do([&] { port_->SetPortF(v); }); }
  HRESULT SignalSweepEnd() override { return Do([&] { port_->SignalSweepEnd(); }); }
  HRESULT PulseSweepEnd() override { return Do([&] { port_->PulseSweepEnd(); }); }
  HRESULT SetSendPassSwap(long v) override { return Do([&] { port_->SetSendPassSwap(v); }); }
  HRESULT GetSendMask(long* v) override { return Out(v, port_->SendMask()); }
  HRESULT SetSendMask(long v) override { return Do([&] { port_->SetSendMask(v); }); }
  HRESULT SetPassFailStrobed(long v) override {
    return Do([&] {
      // The level goes first so that the strobe samples it: 1 has already raised INPUT1 by then, 0
      // is latched low by the strobe. The two steps lock separately, so another thread can come
      // between them.
      port_->SetPassFail(v);
      port_->PulsePassFailStrobe();
    });
  }
  HRESULT GetPassFail(long* v) override { return Out(v, port_->PassFailLine()); }
  HRESULT SetPassFail(long v) override { return Do([&] { port_->SetPassFail(v); }); }
  HRESULT PulsePassFailStrobe() override { return Do([&] { port_->PulsePassFailStrobe(); }); }
  HRESULT PulseDataStrobe() override { return Do([&] { port_->PulseDataStrobe(); }); }
  HRESULT GetResetEvent(long* v) override { return v ? Out(v, port_->TakeResetEvent()) : E_POINTER; }
  HRESULT GetDebugInfo(long* active, long* id, long* fail, long* from, long* to) override {
    // All five pointers are checked before any is written, so a failed call leaves the outputs
    // untouched.
    if (!active || !id || !fail || !from || !to) return E_POINTER;
    const Io24Debug d = port_->DebugInfo();
    *active = d.active;
    *id = d.id;
    *fail = d.fail;
    *from = d.retryFrom;
    *to = d.retryTo;
    return S_OK;
  }
  HRESULT GetMode(long* v) override { return Out(v, port_->Mode()); }

 private:
  template <class F>
  static HRESULT Do(F f) {
    f();
    return S_OK;
  }

  std::shared_ptr<Io24Port> port_;
  // Starts at 1 for the creator, who gives that reference back with Release.
  std::atomic<unsigned long> refs_{1};
};

}  // namespace

IAnapciIo24* MakeSimIo24(std::shared_ptr<Io24Port> port) { return new SimIo24(std::move(port)); }

// Each call makes a new object over the same port; an unknown id gives null.
IAnapciObject* Io24Server::CreateObject(std::string_view progId) {
  return progId == IAnapciIo24::kProgId ? MakeSimIo24(port_) : nullptr;
}

}  // namespace AnapciSim
