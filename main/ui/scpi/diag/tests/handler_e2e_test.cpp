// The handler connector of the real program (torva -s: the simulated
// connector with its test fixture plugged in): CONTrol:HANDler's ports and
// lines, and DIAGnostic:SERVice:HANDler's reset, masks, PASS/FAIL line,
// debug values and internal test.
#include <gtest/gtest.h>

#include <string>

#include "diag_suite.h"
#include "support/state_files.h"
#include "testing/torva_program.h"

namespace {

// Every test starts from the connector's power-on state.
class HandlerE2e : public diagtest::ResetSuite {
 protected:
  const char* ResetQuery() const override { return ":DIAG:SERV:HAND:RES;RES:EVEN?"; }
};

// The fixture shows port A on port E's inputs while both outputs are low,
// port B while only OUTPUT2 is; a nibble in output mode reads its own.
TEST_F(HandlerE2e, PortsReachTheConnectorClippedAndReadBackThroughTheFixture) {
  Expect({
      {":CONT:HAND:C:MODE INP;:CONT:HAND:D:MODE INP;:CONT:HAND:OUTP1 1;OUTP2 1;A 300;E?", "+255"},
      {":CONT:HAND:OUTP1 0;B 52;E?", "+52"},
      {":CONT:HAND:OUTP1?;OUTP2?", "+0;+1"},
      {":CONT:HAND:F 4660;E?", "+18"},
      {":CONT:HAND:C:MODE OUTP;:CONT:HAND:D:MODE OUTP;:CONT:HAND:E 90;E?;C?;D?", "+90;+10;+5"},
      {":CONT:HAND:C -1;C?", "+0"},
      {":CONT:HAND:D 99;E?", "+240"},
      {":CONT:HAND:A?", nullptr, "-113"},
      {":CONT:HAND:B:DATA?", nullptr, "-113"},
      {":CONT:HAND:F?", nullptr, "-113"},
  });
}

TEST_F(HandlerE2e, OutputsTakeTheirEventDataWhenInput1BecomesActive) {
  Expect({
      {":CONT:HAND:OUTP2:EDAT 0;EDAT?", "+0"},
      {":CONT:HAND:OUTP1:EDAT?", "+1"},
      {":CONT:HAND:INP:COND?;EVEN?", "+0;+0"},
      // A PASS/FAIL strobe with the line low pulls INPUT1 low: an event.
      {":DIAG:SERV:HAND:PSTR:SIGN;:CONT:HAND:INP:COND?;EVEN?;EVEN?", "+1;+1;+0"},
      {":CONT:HAND:OUTP1?;OUTP2?", "+1;+0"},
      {":CONT:HAND:INP:POL POS;POL?;:CONT:HAND:POL POS;POL?", "POS;POS"},
  });
}

TEST_F(HandlerE2e, HandlerSettingsSurviveAResetAndStayOutOfSavedStates) {
  Expect({
      {":CONT:HAND:C:MODE OUTP;*RST;:CONT:HAND:C:MODE?", "OUTP"},
      {":CONT:HAND:OUTP2:EDAT 0;*RST;:CONT:HAND:OUTP2:EDAT?", "+0"},
  });
  ASSERT_EQ(ErrorOf(":MMEM:STOR:STAT \"F:\\handler.sta\""), "+0");
  const std::string state = mmemtest::Inflate(mmemtest::ReadBytes(Data("handler.sta")));
  EXPECT_NE(state.find(":SENS"), std::string::npos);
  EXPECT_EQ(state.find("HAND"), std::string::npos) << state;
}

// As wired, the PASS/FAIL line high holds INPUT1 high and a strobe latches
// a low line onto it: INPUT1 shows whether a set strobed.
TEST_F(HandlerE2e, PassFailIsStrobedUnlessItsStrobeIsMasked) {
  Expect({
      {":DIAG:SERV:HAND:PASS 5;:CONT:HAND:INP:COND?", "+0"},
      {":DIAG:SERV:HAND:PASS -3;:CONT:HAND:INP:COND?", "+1"},
      {":DIAG:SERV:HAND:PASS 1;:CONT:HAND:INP:COND?", "+0"},
      {":DIAG:SERV:HAND:PSTR:MASK ON;MASK?;:DIAG:SERV:HAND:PASS 0;:CONT:HAND:INP:COND?", "1;+0"},
      {":DIAG:SERV:HAND:PSTR:SIGN;:CONT:HAND:INP:COND?", "+1"},
      {":DIAG:SERV:HAND:PASS:NSTR:DATA 1;:CONT:HAND:INP:COND?", "+0"},
      {":DIAG:SERV:HAND:PSTR:MASK OFF;:DIAG:SERV:HAND:PASS 0;:CONT:HAND:INP:COND?", "+1"},
      {":DIAG:SERV:HAND:PASS?", nullptr, "-113"},
  });
}

TEST_F(HandlerE2e, ServiceLeavesReadTheConnector) {
  Expect({
      {":DIAG:SERV:HAND:RES;RES:EVEN?;EVEN?", "+1;+0"},
      {":DIAG:SERV:HAND:SEND:MASK ON;MASK?", "1"},
      {":DIAG:SERV:HAND:SEND:MASK OFF;MASK?", "0"},
      {":DIAG:SERV:HAND:DSTR:MASK ON;MASK?;:DIAG:SERV:HAND:DSTR:SIGN", "1"},
      {":DIAG:SERV:HAND:SEND:SIGN;:DIAG:SERV:HAND:MODE?", "AN"},
      {":DIAG:SERV:HAND:DEB?", "\"active = 1, id = 0x0a, fail = 0, retry = 2 to 5\""},
      {":DIAG:SERV:HAND:DEB \"x\"", nullptr, "-113"},
  });
}

TEST_F(HandlerE2e, TheInternalTestPassesWithTheFixtureWhateverThePortsHeld) {
  Expect({
      {":CONT:HAND:C:MODE OUTP;:CONT:HAND:OUTP1:EDAT 0;:DIAG:SERV:HAND:SEND:MASK ON"},
      {":DIAG:SERV:HAND:ET:EXEC;FAIL?;REP:ERR?;DATA?", "0;\"No Error\";+0,+0,+0,+0,+0"},
      {":DIAG:SERV:HAND:ET:REP:CLE;:DIAG:SERV:HAND:ET:FAIL?", "0"},
      {":DIAG:SERV:HAND:ET:EXEC?", nullptr, "-113"},
  });
}

}  // namespace
