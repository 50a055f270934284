// The simulated handler connector: its registers, the loopback fixture's
// routing and INPUT1 logic, the event data, the reset event, the SWEEP END
// mask and the fault hook.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "anapci/sim/io24_sim.h"

namespace {

using AnapciSim::Io24Port;

// What port E reads after the steps, with the fixture plugged.
struct RoutingCase {
  const char* name;
  std::function<void(Io24Port&)> steps;
  long portE;
};

class Io24Routing : public testing::TestWithParam<RoutingCase> {};

TEST_P(Io24Routing, PortEReadsWhatTheFixtureRoutes) {
  Io24Port port;
  GetParam().steps(port);
  EXPECT_EQ(port.PortE(), GetParam().portE);
}

const RoutingCase kRouting[] = {
    {"OutputsLowShowPortA",
     [](Io24Port& p) {
       p.SetOutput(0, 1), p.SetOutput(1, 1), p.SetPortA(0x12), p.SetPortB(0x34);
     },
     0x12},
    {"Output2LowShowsPortB",
     [](Io24Port& p) {
       p.SetOutput(0, 0), p.SetOutput(1, 1), p.SetPortA(0x12), p.SetPortB(0x34);
     },
     0x34},
    {"Output1LowShowsPortEsOwnOutputs",
     [](Io24Port& p) {
       p.SetOutput(0, 1), p.SetOutput(1, 0), p.SetPortE(0x56);
     },
     0x56},
    {"BothHighShowTheSpecialLinesWithBits6And7High", [](Io24Port&) {}, 0xC0},
    {"PortFSplitsIntoAAndB",
     [](Io24Port& p) {
       p.SetPortF(0x3412), p.SetOutput(0, 0), p.SetOutput(1, 1);
     },
     0x34},
    {"ANibbleInOutputModeReadsItsOwnOutput",
     [](Io24Port& p) {
       p.SetOutput(0, 1), p.SetOutput(1, 1), p.SetPortA(0x87), p.SetPortE(0x56), p.SetPortCMode(1);
     },
     0x86},
    {"PortDInOutputMode",
     [](Io24Port& p) {
       p.SetOutput(0, 1), p.SetOutput(1, 1), p.SetPortA(0x87), p.SetPortE(0x56), p.SetPortDMode(1);
     },
     0x57},
    {"UnpluggedInputsReadHigh", [](Io24Port& p) { p.SetFixturePlugged(false); }, 0xFF},
    {"AStuckPortALineShows",
     [](Io24Port& p) {
       p.SetStuckLine(0, 1), p.SetOutput(0, 1), p.SetOutput(1, 1), p.SetPortA(0x12);
     },
     0x13},
};

INSTANTIATE_TEST_SUITE_P(Io24, Io24Routing, testing::ValuesIn(kRouting),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(Io24Port, PortsCAndDAreTheNibblesOfE) {
  Io24Port port;
  port.SetPortCMode(1);
  port.SetPortDMode(1);
  port.SetPortE(90);
  EXPECT_EQ(port.PortC(), 10);
  EXPECT_EQ(port.PortD(), 5);
  port.SetPortC(3);
  port.SetPortD(9);
  EXPECT_EQ(port.PortE(), 0x93);
}

// As wired, the PASS/FAIL line high holds INPUT1 high and a strobe
// latches a low line onto it; reaching the active (low) level moves both
// outputs to their event data and latches the event once.
TEST(Io24Port, PassFailStrobeDrivesInput1AndItsEventMovesTheOutputs) {
  Io24Port port;
  port.SetOutputEventData(1, 0);
  port.PulsePassFailStrobe();
  EXPECT_EQ(port.Input1(), 1);
  EXPECT_EQ(port.Output(0), 1);
  EXPECT_EQ(port.Output(1), 0);
  EXPECT_EQ(port.TakeInput1Event(), 1);
  EXPECT_EQ(port.TakeInput1Event(), 0);
  port.SetPassFail(1);
  EXPECT_EQ(port.Input1(), 0);
  port.PulsePassFailStrobe();
  EXPECT_EQ(port.Input1(), 0);
  EXPECT_EQ(port.TakeInput1Event(), 0);
  // The positive polarity makes the low level inactive: no event.
  port.SetPassFail(0);
  port.SetInput1Polarity(1);
  port.SetOutput(0, 0);
  port.PulsePassFailStrobe();
  EXPECT_EQ(port.Input1(), 1);
  EXPECT_EQ(port.TakeInput1Event(), 0);
  EXPECT_EQ(port.Output(0), 0);
}

// Swapped, SWEEP END reaches pin P: it sets INPUT1 high, and the strobe
// latches the idle pin (low); the PASS/FAIL line shows as special line 0.
TEST(Io24Port, SwappedSweepEndSetsInput1HighAndPassFailShowsAsSpecialLine) {
  Io24Port port;
  port.SetSendPassSwap(0);
  port.SetPassFail(1);
  port.PulsePassFailStrobe();
  EXPECT_EQ(port.Input1(), 1);
  port.PulseSweepEnd();
  EXPECT_EQ(port.Input1(), 0);
  port.PulsePassFailStrobe();
  port.SetOutput(0, 0);
  port.SetOutput(1, 0);
  // Captured: pin Q (PASS/FAIL) high, INPUT1 high, both ports input,
  // OUTPUT1 and OUTPUT2 low from the event of the first strobe.
  EXPECT_EQ(port.PortE(), 0xC0 | 0x01 | 0x04 | 0x08 | 0x10 | 0x20);
}

TEST(Io24Port, SweepEndMaskHoldsBackOnlyTheMeasurementsSignal) {
  Io24Port port;
  port.SignalSweepEnd();
  port.SetSendMask(1);
  EXPECT_EQ(port.SendMask(), 1);
  port.SignalSweepEnd();
  port.PulseSweepEnd();
  EXPECT_EQ(port.Pulses().sweepEnds, 2);
}

TEST(Io24Port, ResetRestoresThePowerOnStateAndLatchesItsEvent) {
  Io24Port port;
  EXPECT_EQ(port.TakeResetEvent(), 0);
  port.SetPortCMode(1);
  port.SetOutputEventData(0, 0);
  port.SetSendMask(1);
  port.SetInput1Polarity(1);
  port.SetReset(1);
  port.SetReset(0);
  EXPECT_EQ(port.TakeResetEvent(), 1);
  EXPECT_EQ(port.TakeResetEvent(), 0);
  EXPECT_EQ(port.PortCMode(), 0);
  EXPECT_EQ(port.OutputEventData(0), 1);
  EXPECT_EQ(port.SendMask(), 0);
  EXPECT_EQ(port.Input1Polarity(), 0);
}

TEST(Io24Port, TheObjectForwardsToThePortAndCountsItsReferences) {
  auto port = std::make_shared<Io24Port>();
  IAnapciIo24* io = AnapciSim::MakeSimIo24(port);
  io->AddRef();
  EXPECT_EQ(io->SetPortCMode(1), S_OK);
  EXPECT_EQ(io->SetPortE(0x21), S_OK);
  long value = 0;
  EXPECT_EQ(io->GetPortC(&value), S_OK);
  EXPECT_EQ(value, 1);
  EXPECT_EQ(io->GetPortE(nullptr), E_POINTER);
  port->SetDebugInfo({1, 10, 0, 2, 5});
  long a = 0, id = 0, fail = 0, from = 0, to = 0;
  EXPECT_EQ(io->GetDebugInfo(&a, &id, &fail, &from, &to), S_OK);
  EXPECT_EQ((std::vector<long>{a, id, fail, from, to}), (std::vector<long>{1, 10, 0, 2, 5}));
  EXPECT_EQ(io->SetPassFailStrobed(1), S_OK);
  EXPECT_EQ(port->PassFailLine(), 1);
  EXPECT_EQ(port->Pulses().passFailStrobes, 1);
  EXPECT_EQ(io->Release(), 1u);
  EXPECT_EQ(io->Release(), 0u);
}

}  // namespace
