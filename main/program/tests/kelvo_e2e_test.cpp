// The downconverter control in the real program: with the setting
// kelvo_sim the simulated accessory is on the bus before the analog
// hardware opens, the controller finds it and the screen's title names it;
// without it the identification is empty. Each program ends on SIGTERM
// with status 0 and no broken invariant (the kernel stand-in checks that
// no handle or request outlives the bus).
#include <gtest/gtest.h>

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
// its frequency bands.
TEST_F(WithDownconverter, TheScreenShowsTheDownconverterBands) {
  ASSERT_EQ(Ask("DIAG:DUMM:NOIS:STAT OFF;*RST;:DISP:CLOC OFF;*OPC?"), "+1");
  torva::test::ScpiClient client = Session();
  EXPECT_EQ(torva::test::CompareWithReferencePng(torva::test::SettledProgramScreen(client), KELVO_REFERENCE_DIR,
                                                 KELVO_OUTPUT_DIR, "torva_screen_kelvox"),
            "");
}

class WithoutDownconverter : public torva::test::ProgramSuite {
 protected:
  static void SetUpTestSuite() { StartProgram(); }
};

TEST_F(WithoutDownconverter, IdentificationIsEmpty) { Expect({{":SENS:DCON:IDN?", "\"0,0,0,0\"", "+0"}}); }

}  // namespace
