// The downconverter control in the real program: with the setting
// kelvo_sim the simulated accessory is on the bus before the analog
// hardware opens, the controller finds it, the screen's title names it and
// the service commands reach it; without it the identification is empty. Each program ends on SIGTERM
// with status 0 and no broken invariant (the kernel stand-in checks that
// no handle or request outlives the bus).
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "gdi/image.h"
#include "testing/png_reference.h"
#include "testing/program_fixtures.h"
#include "testing/program_screen.h"

namespace {

class WithDownconverter : public torva::test::ProgramSuite {
 protected:
  static void SetUpTestSuite() { StartProgram({"socket_stat=1", "kelvo_sim=1"}); }
};

TEST_F(WithDownconverter, IdentifiesTheAccessory) {
  Expect({{":SENS:DCON:IDN?", "\"Maxtrel Technologies,Kelvox,KV000001,1.00\"", "+0"}});
}

// After a reset (which resets the accessory too) the whole screen matches
// its reference: with the downconverter connected the measurements show
// its frequency bands. The other cases' service commands switch the
// service mode on ("Svc" on the status line) until the program ends: the
// screen is that of a program of the case's own.
TEST_F(WithDownconverter, TheScreenShowsTheDownconverterBands) {
  const torva_gdi::Image screen = torva::test::FreshReferenceScreen({"socket_stat=1", "kelvo_sim=1"});
  ASSERT_FALSE(HasFailure());
  EXPECT_EQ(torva::test::CompareWithReferencePng(screen, KELVO_REFERENCE_DIR, KELVO_OUTPUT_DIR, "torva_screen_kelvox"),
            "");
}

// The service subtree over the simulated accessory: a one-place selection
// of another board routes the A12 converter to the bus, the acquisition
// answers its codes in each format, settings and EEPROM bytes read back.
TEST_F(WithDownconverter, TheServiceCommandsReachTheAccessory) {
  Expect({
      {":DIAG:SERV:KELVO:DCB:SEL:A5 TEMP;:DIAG:SERV:KELVO:DCB:SEL:A12?", "EXT"},
      {":DIAG:SERV:KELVO:A12:DCB:POIN 1;DFOR ADCR"},
      {":DIAG:SERV:KELVO:CHAN1:LO:BW NARR;BW?", "NARR"},
      {":DIAG:SERV:KELVO:CHAN1:LO:BW WIDE;BW?", "WIDE"},
      {":DIAG:SERV:KELVO:A12:DAC:EFC2 1234;EFC2?", "+1234"},
      {":DIAG:SERV:KELVO:A6:CHAN2:IDAC 2000;IDAC?", "+2000"},
  });
  const double code = Number(":DIAG:SERV:KELVO:A12:DCB:MEAS?");
  EXPECT_GT(code, 0);
  EXPECT_LT(code, 65536);
  EXPECT_EQ(Number(":DIAG:SERV:KELVO:A12:DCB:DATA?"), code);
  ASSERT_EQ(ErrorOf(":DIAG:SERV:KELVO:A12:DCB:DFOR ADCV"), "+0");
  EXPECT_NEAR(Number(":DIAG:SERV:KELVO:A12:DCB:DATA?"), (code / 32768 - 1) * 2.5, 1e-9);
  EXPECT_NEAR(Number(":DIAG:SERV:KELVO:A12:DCB:MEAS?"), (code / 32768 - 1) * 2.5, 1e-9);
  ASSERT_EQ(ErrorOf(":DIAG:SERV:KELVO:A12:DCB:DFOR SBUS;:DIAG:SERV:KELVO:DCB:CLE"), "+0");
}

// The acquisition's array follows its point count through every query:
// asked before the count changes (when it holds the last acquisition),
// then after, it answers as many samples as the count now says, each one
// acquired.
TEST_F(WithDownconverter, TheBusSamplesFollowThePointCountAfterAQuery) {
  ASSERT_EQ(ErrorOf(":DIAG:SERV:KELVO:DCB:SEL:A5 TEMP;:DIAG:SERV:KELVO:A12:DCB:POIN 2;DFOR ADCR"), "+0");
  ASSERT_GT(Number(":DIAG:SERV:KELVO:A12:DCB:MEAS?"), 0);
  EXPECT_EQ(Values(":DIAG:SERV:KELVO:A12:DCB:DATA?").size(), 2u);
  for (int points : {1350, 7, 4096}) {
    SCOPED_TRACE(points);
    ASSERT_EQ(ErrorOf(":DIAG:SERV:KELVO:A12:DCB:POIN " + std::to_string(points)), "+0");
    ASSERT_GT(Number(":DIAG:SERV:KELVO:A12:DCB:MEAS?"), 0);
    const std::vector<double> samples = Values(":DIAG:SERV:KELVO:A12:DCB:DATA?");
    ASSERT_EQ(samples.size(), static_cast<size_t>(points));
    EXPECT_GT(*std::min_element(samples.begin(), samples.end()), 0);
    EXPECT_EQ(Values(":DIAG:SERV:KELVO:A12:DCB:DATA?"), samples);
  }
  ASSERT_EQ(ErrorOf(":DIAG:SERV:KELVO:A12:DCB:POIN 1;DFOR SBUS;:DIAG:SERV:KELVO:DCB:CLE"), "+0");
}

// A register write reaches the accessory; one whose address or data clips
// to 256 is refused with -222 and writes nothing (no wrap onto register 0
// or onto the value 0).
TEST_F(WithDownconverter, ARegisterWriteBeyondAByteIsRefusedAndWritesNothing) {
  Expect({
      {":DIAG:SERV:KELVO:AREG 0,3;AREG 10,5;AREG? 0;AREG? 10", "+3;+5"},
      {":DIAG:SERV:KELVO:AREG 300,77", nullptr, "-222"},
      {":DIAG:SERV:KELVO:AREG 10,300", nullptr, "-222"},
      {":DIAG:SERV:KELVO:AREG? 0;AREG? 10", "+3;+5"},
      {":DIAG:SERV:KELVO:AREG 0,0;AREG 10,0"},
  });
}

TEST_F(WithDownconverter, AnEepromBlockReadsBackEqual) {
  const std::optional<std::string> before = AskBlock(":DIAG:SERV:KELVO:A12:EEPR? 32000,4");
  ASSERT_TRUE(before.has_value());
  ASSERT_EQ(ErrorOf(":DIAG:SERV:KELVO:A12:EEPR 32000,4,#14wxyz"), "+0");
  EXPECT_EQ(AskBlock(":DIAG:SERV:KELVO:A12:EEPR? 32000,4"), std::string("wxyz"));
  ASSERT_EQ(ErrorOf(":DIAG:SERV:KELVO:A12:EEPR 32000,4,#14" + *before), "+0");
  EXPECT_EQ(AskBlock(":DIAG:SERV:KELVO:A12:EEPR? 32000,4"), before);
}

class WithoutDownconverter : public torva::test::ProgramSuite {
 protected:
  static void SetUpTestSuite() { StartProgram(); }
};

TEST_F(WithoutDownconverter, IdentificationIsEmpty) { Expect({{":SENS:DCON:IDN?", "\"0,0,0,0\"", "+0"}}); }

}  // namespace
