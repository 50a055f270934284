// The five tests of the handler connector's internal test, step by step.
// "Low" lines read as 1. The fixture routes onto port E's inputs, by the
// levels written to OUTPUT1 and OUTPUT2: 1,1 port A; 0,1 port B; 1,0 port
// E's own outputs; 0,0 the special lines.
#include <memory>
#include <vector>

#include "anapci/anapci.h"
#include "hw/analog/common/IgnoreResult.h"
#include "stx/string.h"
#include "ui/scpi/diag/PortTest.h"

namespace BrellDiag {
namespace {

using Getter = HRESULT (IAnapciIo24::*)(long*);

// A line as the checks take it: 1 when the object reads non-zero.
long Line(IAnapciIo24& io, Getter get) {
  // The call's result is dropped, so a getter that writes nothing counts as 0, a high line.
  long value = 0;
  AnaHw::IgnoreResult((io.*get)(&value), AnaHw::Unchecked::kHandlerPort);
  return value ? 1 : 0;
}

long PortE(IAnapciIo24& io) {
  long value = 0;
  AnaHw::IgnoreResult(io.GetPortE(&value), AnaHw::Unchecked::kHandlerPort);
  return value;
}

void Drive(IAnapciIo24& io, long out1, long out2) {
  AnaHw::IgnoreResult(io.SetOutput1(out1), AnaHw::Unchecked::kHandlerPort);
  AnaHw::IgnoreResult(io.SetOutput2(out2), AnaHw::Unchecked::kHandlerPort);
}

// 0 makes a nibble an input, 1 an output. c governs the low nibble of port E and d the high one,
// as the mixed readings in BasicPort show.
void Modes(IAnapciIo24& io, long c, long d) {
  AnaHw::IgnoreResult(io.SetPortCMode(c), AnaHw::Unchecked::kHandlerPort);
  AnaHw::IgnoreResult(io.SetPortDMode(d), AnaHw::Unchecked::kHandlerPort);
}

// The ports the fixture routes onto port E's inputs: the levels of OUTPUT1
// and OUTPUT2 that route each, and its setter.
struct RoutedPort {
  PortTest::Port port;
  long output1;
  long output2;
  HRESULT (IAnapciIo24::*set)(long);
};
// Port S has no row because its lines have no common setter; WriteSpecial drives them one by one.
constexpr RoutedPort kRoutedPorts[] = {
    {PortTest::Port::kA, 1, 1, &IAnapciIo24::SetPortA},
    {PortTest::Port::kB, 0, 1, &IAnapciIo24::SetPortB},
    {PortTest::Port::kE, 1, 0, &IAnapciIo24::SetPortE},
};

// The five tests as runs of one class; a test is its name and its run
// (kTests). portState holds the levels the walking test has written so
// far.
class HandlerTest final : public PortTest {
 public:
  using RunFn = PortWord (HandlerTest::*)(IAnapciIo24& io, EtMessages& m);
  HandlerTest(const char* name, RunFn run) : PortTest(name), run_(run) {}
  PortWord Run(IAnapciIo24& io, EtMessages& m) override { return (this->*run_)(io, m); }

  PortWord Init(IAnapciIo24& io, EtMessages& m);
  PortWord BasicSio(IAnapciIo24& io, EtMessages& m);
  PortWord SwapSendPass(IAnapciIo24& io, EtMessages& m);
  PortWord BasicPort(IAnapciIo24& io, EtMessages& m);
  // A walking one and a walking zero over ports A, B, E and the special
  // lines.
  PortWord WalkPort(IAnapciIo24& io, EtMessages& m);

 private:
  // The checks of OUTPUT1 and then OUTPUT2 against one level, the text
  // naming the output by its number ("OUTPUT%d ...").
  PortWord CheckOutputs(IAnapciIo24& io, long expected, PortWord mask1, PortWord mask2, const char* text,
                        EtMessages& m) const {
    // OUTPUT1 is checked in a statement of its own because the operands of | have no fixed order,
    // and the messages should name OUTPUT1 first.
    const PortWord w = CheckLine(Line(io, &IAnapciIo24::GetOutput1), expected, mask1,
                                 stx::format(text, 1).c_str(), m);
    return w | CheckLine(Line(io, &IAnapciIo24::GetOutput2), expected, mask2, stx::format(text, 2).c_str(), m);
  }
  PortWord CheckInput1(IAnapciIo24& io, long expected, PortWord mask, const char* text, EtMessages& m) const {
    return CheckLine(Line(io, &IAnapciIo24::GetInput1), expected, mask, text, m);
  }
  PortWord WritePorts(IAnapciIo24& io, PortWord mask, PortWord value, EtMessages& m);
  PortWord VerifyPorts(IAnapciIo24& io, EtMessages& m);
  PortWord WriteSpecial(IAnapciIo24& io, PortWord mask, EtMessages& m);
  // Field of portState, shifted down.
  long Field(PortWord mask, int shift) const { return static_cast<long>((portState & mask) >> shift); }
  bool Has(PortWord bit) const { return (portState & bit) != 0; }
  // SWEEP END with INPUT1's negative polarity: INPUT1 back high, and its
  // rising edge is no event.
  static void ReleaseInput1(IAnapciIo24& io) {
    AnaHw::IgnoreResult(io.SetInput1Polarity(0), AnaHw::Unchecked::kHandlerPort);
    AnaHw::IgnoreResult(io.PulseSweepEnd(), AnaHw::Unchecked::kHandlerPort);
    AnaHw::IgnoreResult(io.SetInput1Polarity(1), AnaHw::Unchecked::kHandlerPort);
  }
  // Reads port E with both nibbles as inputs, then makes them outputs.
  static long ReadInputs(IAnapciIo24& io) {
    // Callers rely on the outputs being restored: the walking test keeps both nibbles as outputs
    // between reads.
    Modes(io, 0, 0);
    const long value = PortE(io);
    Modes(io, 1, 1);
    return value;
  }

  RunFn run_;
  // Starts at 0 for each run, since MakePortTests builds new objects every time.
  PortWord portState = 0;
};

// Needs the reset pulse that RunInternalTest sends just before, and nothing may read the reset
// event in between.
PortWord HandlerTest::Init(IAnapciIo24& io, EtMessages& m) {
  PortWord w = 0;
  w |= CheckLine(Line(io, &IAnapciIo24::GetResetEvent), 1, maskX0, "initial reset state", m);
  // The first read is expected to have cleared the event, so the same getter must now give 0.
  w |= CheckLine(Line(io, &IAnapciIo24::GetResetEvent), 0, maskX0, "initial reset state", m);
  AnaHw::IgnoreResult(io.PulsePassFailStrobe(), AnaHw::Unchecked::kHandlerPort);
  Wait();
  w |= CheckInput1(io, 1, maskS0 | maskS1 | maskX5, "initial PASS/FAIL state tested by INPUT1 after PASS/FAIL_STROBE",
                   m);
  w |= CheckOutputs(io, 1, maskS1 | maskS4, maskS1 | maskS5, "OUTPUT%d set low by INPUT1 low", m);
  AnaHw::IgnoreResult(io.PulseSweepEnd(), AnaHw::Unchecked::kHandlerPort);
  Wait();
  Drive(io, 0, 0);
  // INPUT1, OUTPUT1 and OUTPUT2 are left out of this comparison.
  w |= CheckPort(Port::kS, PortE(io) & ~0x32L, 0x0C, 0, "initial states of special output ports", m);
  // These lines select the route and strobe the data, so a fault on one of them can spoil a port
  // reading; they are named as suspects along with the differing bits.
  const PortWord routing = maskS4 | maskS5 | maskX6;
  Drive(io, 1, 1);
  AnaHw::IgnoreResult(io.PulseDataStrobe(), AnaHw::Unchecked::kHandlerPort);
  Wait();
  w |= CheckPort(Port::kA, PortE(io), 0, routing, "initial states of port A", m);
  // The next two steps route the other port of their text; both expect 0.
  Drive(io, 1, 0);
  AnaHw::IgnoreResult(io.PulseDataStrobe(), AnaHw::Unchecked::kHandlerPort);
  Wait();
  w |= CheckPort(Port::kB, PortE(io), 0, routing, "initial states of port B", m);
  Drive(io, 0, 1);
  Modes(io, 1, 1);
  AnaHw::IgnoreResult(io.PulseDataStrobe(), AnaHw::Unchecked::kHandlerPort);
  Wait();
  Modes(io, 0, 0);
  w |= CheckPort(Port::kE, PortE(io), 0, maskS2 | maskS3 | routing, "initial states of port E", m);
  Drive(io, 0, 0);
  return w;
}

PortWord HandlerTest::BasicSio(IAnapciIo24& io, EtMessages& m) {
  PortWord w = 0;
  AnaHw::IgnoreResult(io.SetSendPassSwap(1), AnaHw::Unchecked::kHandlerPort);
  // Holds only because InitTest ends by driving both outputs to 0.
  w |= CheckOutputs(io, 0, maskS4, maskS5, "verify OUTPUT%d high at the beginning of test", m);
  AnaHw::IgnoreResult(io.SetPassFail(1), AnaHw::Unchecked::kHandlerPort);
  AnaHw::IgnoreResult(io.PulsePassFailStrobe(), AnaHw::Unchecked::kHandlerPort);
  Wait();
  w |= CheckInput1(io, 0, maskS0 | maskS1, "INPUT1 forced high by PASS/FAIL", m);
  w |= CheckOutputs(io, 0, maskS1 | maskS4, maskS1 | maskS5, "OUTPUT%d high because INPUT1 kept high", m);
  // 0x0C is S2 and S3 alone: they read 1 while both nibbles of port E are inputs. S4 and S5 are 0
  // because the outputs were 0 at the strobe.
  w |= CheckPort(Port::kS, PortE(io), 0x0C, 0, "special output port states (INPUT1 high, OUTPUT1 and OUTPUT2 high)", m);
  Drive(io, 1, 1);
  w |= CheckOutputs(io, 1, maskS1 | maskS4, maskS1 | maskS5, "OUTPUT%d low by INPUT1 low", m);
  w |= CheckInput1(io, 0, maskS1, "INPUT1 is not kept high", m);
  AnaHw::IgnoreResult(io.PulsePassFailStrobe(), AnaHw::Unchecked::kHandlerPort);
  Wait();
  // The special lines reach port E only with both outputs at 0, yet S4 and S5 are those outputs.
  // The strobe above therefore has to come first, while they are still 1.
  Drive(io, 0, 0);
  w |= CheckOutputs(io, 0, maskS4, maskS5, "OUTPUT%d is not high", m);
  w |= CheckInput1(io, 0, maskS1, "INPUT1 is not kept high", m);
  // 0x3C is 0x0C plus S4 and S5, the output levels at the strobe and not the present ones.
  w |= CheckPort(Port::kS, PortE(io), 0x3C, 0, "special output port states (INPUT1 high, OUTPUT1 and OUTPUT2 low)", m);
  AnaHw::IgnoreResult(io.SetPassFail(0), AnaHw::Unchecked::kHandlerPort);
  AnaHw::IgnoreResult(io.PulsePassFailStrobe(), AnaHw::Unchecked::kHandlerPort);
  Wait();
  w |= CheckInput1(io, 1, maskS0 | maskS1 | maskX5, "INPUT1 set low by PASS_FAIL_STROBE", m);
  // No Drive call precedes this: INPUT1 going low has to bring both outputs to 1 by itself.
  w |= CheckOutputs(io, 1, maskS1 | maskS4, maskS1 | maskS5, "OUTPUT%d set low by INPUT1", m);
  AnaHw::IgnoreResult(io.PulsePassFailStrobe(), AnaHw::Unchecked::kHandlerPort);
  Wait();
  AnaHw::IgnoreResult(io.SetPassFail(1), AnaHw::Unchecked::kHandlerPort);
  AnaHw::IgnoreResult(io.SetPassFail(0), AnaHw::Unchecked::kHandlerPort);
  Drive(io, 0, 0);
  // Compared with the 0x3C above, 0x3E adds S1, because INPUT1 was low at the last strobe.
  w |= CheckPort(Port::kS, PortE(io), 0x3E, 0, "special output port states (INPUT1 low, OUTPUT1 and OUTPUT2 low)", m);
  return w;
}

PortWord HandlerTest::SwapSendPass(IAnapciIo24& io, EtMessages& m) {
  PortWord w = 0;
  Line(io, &IAnapciIo24::GetInput1Event);  // clears an earlier event
  w |= CheckInput1(io, 0, maskS1, "INPUT1 high at the begining of test", m);
  AnaHw::IgnoreResult(io.SetSendPassSwap(0), AnaHw::Unchecked::kHandlerPort);
  w |= CheckInput1(io, 0, maskS0 | maskS1 | maskX1,
                   "INPUT1 kept high after swapping SWEEP_END and PASS/FAIL (state check)", m);
  // The level check would miss a short dip during the swap; the event check catches it, which is
  // why the event was cleared at the start.
  w |= CheckLine(Line(io, &IAnapciIo24::GetInput1Event), 0, maskS0 | maskS1 | maskX1,
                 "INPUT1 kept high after swapping SWEEP_END and PASS/FAIL (pulse check)", m);
  AnaHw::IgnoreResult(io.PulsePassFailStrobe(), AnaHw::Unchecked::kHandlerPort);
  Wait();
  w |= CheckInput1(io, 1, maskS1 | maskX1 | maskX5, "INPUT1 low by PASS/FAIL_STROBE", m);
  AnaHw::IgnoreResult(io.PulseSweepEnd(), AnaHw::Unchecked::kHandlerPort);
  Wait();
  w |= CheckInput1(io, 0, maskS1 | maskX1, "INPUT1 set high by SWEEP_END", m);
  Drive(io, 0, 0);
  return w;
}

// Writes a different value to each port so that a wrong route shows up: port B reading port A's
// 0x12 instead of 0x34 would give 0x26 in its field, the word 0x2600.
PortWord HandlerTest::BasicPort(IAnapciIo24& io, EtMessages& m) {
  PortWord w = 0;
  Drive(io, 1, 1);
  AnaHw::IgnoreResult(io.SetPortA(0x12), AnaHw::Unchecked::kHandlerPort);
  Wait();
  w |= CheckPort(Port::kA, PortE(io), 0x12, 0, "port A", m);
  Drive(io, 0, 1);
  AnaHw::IgnoreResult(io.SetPortB(0x34), AnaHw::Unchecked::kHandlerPort);
  Wait();
  w |= CheckPort(Port::kB, PortE(io), 0x34, 0, "port B", m);
  Drive(io, 1, 0);
  Modes(io, 1, 1);
  AnaHw::IgnoreResult(io.SetPortE(0x56), AnaHw::Unchecked::kHandlerPort);
  Wait();
  Modes(io, 0, 0);
  w |= CheckPort(Port::kE, PortE(io), 0x56, 0, "port E", m);
  Drive(io, 1, 1);
  AnaHw::IgnoreResult(io.SetPortA(0x87), AnaHw::Unchecked::kHandlerPort);
  Wait();
  AnaHw::IgnoreResult(io.SetPortCMode(1), AnaHw::Unchecked::kHandlerPort);
  // Port A supplies 0x87 to the nibble still set as input, while port E's own 0x56 holds the
  // other. With the low nibble as output the result is 8 from A and 6 from E; the next check
  // reverses this to 5 and 7.
  w |= CheckPort(Port::kE, PortE(io), 0x86, 0, "port E (port C output)", m);
  Modes(io, 0, 1);
  w |= CheckPort(Port::kE, PortE(io), 0x57, 0, "port E (port D output)", m);
  // The high nibble is still an output from the call above, so both now show port E's own 0x56.
  AnaHw::IgnoreResult(io.SetPortCMode(1), AnaHw::Unchecked::kHandlerPort);
  w |= CheckPort(Port::kE, PortE(io), 0x56, 0, "port E (port C and port D output)", m);
  Modes(io, 0, 0);
  Drive(io, 0, 0);
  // The walking test starts with portState at 0 and compares all ports after its first write, so a
  // value left here would fail there.
  AnaHw::IgnoreResult(io.SetPortA(0), AnaHw::Unchecked::kHandlerPort);
  AnaHw::IgnoreResult(io.SetPortB(0), AnaHw::Unchecked::kHandlerPort);
  AnaHw::IgnoreResult(io.SetPortE(0), AnaHw::Unchecked::kHandlerPort);
  return w;
}

PortWord HandlerTest::WalkPort(IAnapciIo24& io, EtMessages& m) {
  PortWord w = 0;
  AnaHw::IgnoreResult(io.SetControl13(0), AnaHw::Unchecked::kHandlerPort);
  // ReleaseInput1 ends by setting this polarity again, so it has to be in force throughout the
  // walk.
  AnaHw::IgnoreResult(io.SetInput1Polarity(1), AnaHw::Unchecked::kHandlerPort);
  Modes(io, 1, 1);
  const PortWord walked = maskA | maskB | maskE | maskS;
  // The four fields join into bits 0-29, and the loop stops at bit 30. A gap in walked would end
  // it early. Each pass puts its bit back, so one line at a time differs from the rest.
  for (PortWord b = 1; b & walked; b <<= 1) {
    w |= WritePorts(io, b, b, m);
    w |= VerifyPorts(io, m);
    w |= WritePorts(io, b, 0, m);
    w |= VerifyPorts(io, m);
  }
  // Sets every line, the background for the walking zero.
  w |= WritePorts(io, walked, walked, m);
  for (PortWord b = 1; b & walked; b <<= 1) {
    w |= WritePorts(io, b, 0, m);
    w |= VerifyPorts(io, m);
    w |= WritePorts(io, b, b, m);
    w |= VerifyPorts(io, m);
  }
  AnaHw::IgnoreResult(io.SetInput1Polarity(0), AnaHw::Unchecked::kHandlerPort);
  AnaHw::IgnoreResult(io.SetControl13(0), AnaHw::Unchecked::kHandlerPort);
  Modes(io, 0, 0);
  AnaHw::IgnoreResult(io.SetPortA(0), AnaHw::Unchecked::kHandlerPort);
  AnaHw::IgnoreResult(io.SetPortB(0), AnaHw::Unchecked::kHandlerPort);
  AnaHw::IgnoreResult(io.SetPortE(0), AnaHw::Unchecked::kHandlerPort);
  AnaHw::IgnoreResult(io.PulseSweepEnd(), AnaHw::Unchecked::kHandlerPort);
  Drive(io, 0, 0);
  return w;
}

PortWord HandlerTest::WritePorts(IAnapciIo24& io, PortWord mask, PortWord value, EtMessages& m) {
  // Only the bits of mask change: with all 30 lines set, mask 1 and value 0 turn 0x3FFFFFFF into
  // 0x3FFFFFFE.
  portState = (portState & ~mask) | (mask & value);
  PortWord w = 0;
  for (const RoutedPort& routed : kRoutedPorts) {
    const PortWord field = MaskOf(routed.port);
    if (!(mask & field)) continue;
    Drive(io, routed.output1, routed.output2);
    // The setters take a whole port, so the complete field is written and the neighbouring lines
    // keep their levels.
    AnaHw::IgnoreResult((io.*routed.set)(Field(field, ShiftOf(routed.port))), AnaHw::Unchecked::kHandlerPort);
    Wait();
    w |= CheckPort(routed.port, ReadInputs(io), Field(field, ShiftOf(routed.port)), 0, "set", m);
  }
  // The loop above moves OUTPUT1 and OUTPUT2, which are S4 and S5 themselves, so the special lines
  // get their levels after it.
  if (mask & maskS) w |= WriteSpecial(io, mask, m);
  return w;
}

// The special lines of mask take their levels from portState; the fixture
// shows them after a PASS/FAIL strobe. Only the lines of mask are compared:
// the others still stand as the last read left them, not as portState has
// them (VerifyPorts compares every line).
PortWord HandlerTest::WriteSpecial(IAnapciIo24& io, PortWord mask, EtMessages& m) {
  Drive(io, 0, 0);
  if (mask & maskS0) AnaHw::IgnoreResult(io.SetPassFail(Has(maskS0) ? 1 : 0), AnaHw::Unchecked::kHandlerPort);
  if (mask & maskS4) AnaHw::IgnoreResult(io.SetOutput1(Has(maskS4) ? 1 : 0), AnaHw::Unchecked::kHandlerPort);
  if (mask & maskS5) AnaHw::IgnoreResult(io.SetOutput2(Has(maskS5) ? 1 : 0), AnaHw::Unchecked::kHandlerPort);
  // S1 has no level setter: a PASS/FAIL strobe brings INPUT1 low, which reads as 1, and SWEEP END
  // brings it back high.
  if ((mask & maskS1) && Has(maskS1)) AnaHw::IgnoreResult(io.PulsePassFailStrobe(), AnaHw::Unchecked::kHandlerPort);
  if ((mask & maskS1) && !Has(maskS1)) ReleaseInput1(io);
  // Inverted, because S2 and S3 read 1 when their nibble is an input, which is mode 0.
  if (mask & maskS2) AnaHw::IgnoreResult(io.SetPortCMode(Has(maskS2) ? 0 : 1), AnaHw::Unchecked::kHandlerPort);
  if (mask & maskS3) AnaHw::IgnoreResult(io.SetPortDMode(Has(maskS3) ? 0 : 1), AnaHw::Unchecked::kHandlerPort);
  // Has to precede the Drive and ReadInputs below: they change the outputs and the port modes, the
  // very lines being tested.
  AnaHw::IgnoreResult(io.PulsePassFailStrobe(), AnaHw::Unchecked::kHandlerPort);
  Drive(io, 0, 0);
  const long expected = Field(maskS, shiftS);
  const long driven = static_cast<long>((mask & maskS) >> shiftS);
  // Lines outside mask are filled in from the expectation. With S2 as the walking zero, expected
  // is 0x3B and driven 0x04; a raw reading of 0 becomes 0x3B and passes, while a raw 0x04 becomes
  // 0x3F and fails.
  const long reading = (ReadInputs(io) & driven) | (expected & ~driven);
  const PortWord w = CheckPort(Port::kS, reading, expected, 0, "set", m);
  // The strobe above pulled INPUT1 low again, so it is released a second time to match portState.
  if ((mask & maskS1) && !Has(maskS1)) ReleaseInput1(io);
  return w;
}

// Reads the four groups in turn, routing each onto port E, and joins them into one word that is
// compared with portState as a whole. This catches a line that moved although another was written.
PortWord HandlerTest::VerifyPorts(IAnapciIo24& io, EtMessages& m) {
  // The walk never touches S6-S7, and both are expected to read 1: a portState of 0x01 is compared
  // as 0xC0000001.
  const PortWord expected = portState | maskS6S7;
  Drive(io, 1, 1);
  AnaHw::IgnoreResult(io.PulseDataStrobe(), AnaHw::Unchecked::kHandlerPort);
  const PortWord rA = static_cast<uint32_t>(ReadInputs(io));
  // OUTPUT2 is still 1, so this alone switches the route from port A to port B.
  AnaHw::IgnoreResult(io.SetOutput1(0), AnaHw::Unchecked::kHandlerPort);
  AnaHw::IgnoreResult(io.PulseDataStrobe(), AnaHw::Unchecked::kHandlerPort);
  const PortWord rB = static_cast<uint32_t>(ReadInputs(io));
  Drive(io, 1, 0);
  AnaHw::IgnoreResult(io.PulseDataStrobe(), AnaHw::Unchecked::kHandlerPort);
  const PortWord rE = static_cast<uint32_t>(ReadInputs(io));
  // Both outputs are now 0 and the last ReadInputs left both nibbles as outputs, so S2 to S5 all
  // start at 0. The lines below raise only those expected to be 1.
  AnaHw::IgnoreResult(io.SetOutput1(0), AnaHw::Unchecked::kHandlerPort);
  if (expected & maskS2) AnaHw::IgnoreResult(io.SetPortCMode(0), AnaHw::Unchecked::kHandlerPort);
  if (expected & maskS3) AnaHw::IgnoreResult(io.SetPortDMode(0), AnaHw::Unchecked::kHandlerPort);
  if (expected & maskS4) AnaHw::IgnoreResult(io.SetOutput1(1), AnaHw::Unchecked::kHandlerPort);
  if (expected & maskS5) AnaHw::IgnoreResult(io.SetOutput2(1), AnaHw::Unchecked::kHandlerPort);
  if (!(expected & maskS1)) ReleaseInput1(io);
  // Captures the levels just set, before the next Drive clears S4 and S5 in order to route the
  // special lines.
  AnaHw::IgnoreResult(io.PulsePassFailStrobe(), AnaHw::Unchecked::kHandlerPort);
  Drive(io, 0, 0);
  const PortWord rS = static_cast<uint32_t>(ReadInputs(io));
  // rS brings all eight of its bits, which places S6-S7 at bits 30-31 to meet maskS6S7.
  const PortWord reading = ((rS << 24) | (rE << 16) | (rB << 8) | rA) & kPortWordBits;
  return CheckWord(reading, expected, 0, "verify", m);
}

struct TestRow {
  const char* name;
  HandlerTest::RunFn run;
};
// The order matters: InitTest needs the fresh reset event, and later tests build on the output
// levels, swap setting and zeroed ports that earlier ones leave.
constexpr TestRow kTests[] = {
    {"InitTest", &HandlerTest::Init},
    {"BasicSioTest", &HandlerTest::BasicSio},
    {"SwapSendPass", &HandlerTest::SwapSendPass},
    {"BasicPortTest", &HandlerTest::BasicPort},
    {"WalkPortTest", &HandlerTest::WalkPort},
};

}  // namespace

std::vector<std::unique_ptr<PortTest>> MakePortTests() {
  std::vector<std::unique_ptr<PortTest>> tests;
  for (const TestRow& test : kTests) tests.push_back(std::make_unique<HandlerTest>(test.name, test.run));
  return tests;
}

}  // namespace BrellDiag
