// The CONTrol and DIAGnostic members of the automation model in the real
// program (`torva -s`, its simulated handler connector): macros put with
// MMEM:DATA and run with the PROGram commands walk the tree late-bound as
// users' macros do; what they set is read over the raw socket, and what they
// read or fail with comes back through the program's string variables.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "testing/program_fixtures.h"
#include "testing/scpi_client.h"

namespace {

using torva::test::Block;

// Each macro ends by setting the integer variable 9 to 1.
constexpr char kMacros[] =
    "Sub Ports()\n"
    "    SCPI.CONTrol.HANDler.OUTPut(2).DATA = 5\n"
    "    SCPI.CONTrol.HANDler.C.MODE = \"output\"\n"
    "    SCPI.CONTrol.HANDler.INPut.POLarity = \"neg\"\n"
    "    SCPI.PROGram.VARiable.STRing(1) = SCPI.CONTrol.HANDler.OUTPut(2).DATA & \",\" & "
    "SCPI.CONTrol.HANDler.OUTPut.DATA & \",\" & SCPI.CONTrol.HANDler.C.MODE\n"
    "    SCPI.PROGram.VARiable.INTeger(9) = 1\n"
    "End Sub\n"
    "Sub Refusals()\n"
    "    On Error Resume Next\n"
    "    Dim x\n"
    "    SCPI.CONTrol.HANDler.a.DATA = 3\n"
    "    SCPI.PROGram.VARiable.STRing(2) = \"put \" & Err.Number\n"
    "    Err.Clear\n"
    "    x = SCPI.CONTrol.HANDler.A.DATA\n"
    "    SCPI.PROGram.VARiable.STRing(3) = \"get \" & Err.Number\n"
    "    Err.Clear\n"
    "    x = SCPI.DIAGnostic.FPPointtest.DATA(5)\n"
    "    SCPI.PROGram.VARiable.STRing(4) = \"data5 \" & Err.Number\n"
    "    Err.Clear\n"
    "    x = SCPI.CONTrol.HANDler.OUTPut(3)\n"
    "    SCPI.PROGram.VARiable.STRing(5) = \"output3 \" & Err.Number\n"
    "    SCPI.PROGram.VARiable.INTeger(9) = 1\n"
    "End Sub\n"
    "Sub Service()\n"
    "    SCPI.DIAGnostic.SERVice.FLOCal = \"high\"\n"
    "    SCPI.DIAGnostic.SERVice.MMEMory.SECurity.WRITe False, \"F:\\wp\"\n"
    "    SCPI.PROGram.VARiable.STRing(1) = SCPI.DIAGnostic.SERVice.FLOCal & \",\" & "
    "SCPI.DIAGnostic.FPPointtest.DATA(4) & \",\" & SCPI.DIAGnostic.SIMulator\n"
    "    SCPI.PROGram.VARiable.INTeger(9) = 1\n"
    "End Sub\n";

constexpr std::chrono::seconds kPollLimit{60};

class ControlDiagMacros : public torva::test::ProgramSuite {
 protected:
  static void SetUpTestSuite() {
    StartProgram(torva::test::kSocketOn, {"*RST;*OPC?"});
    torva::test::ScpiClient c = Session();
    ASSERT_EQ(c.ErrorOf(":MMEM:DATA \"F:\\ControlDiag.bas\"," + Block(kMacros)), "+0");
    ASSERT_EQ(c.ErrorOf(":MMEM:LOAD:PROG \"F:\\ControlDiag.bas\""), "+0");
  }
  // Runs a macro of the module to its end (its flag set).
  void RunToEnd(const std::string& macro) {
    ASSERT_EQ(ErrorOf(":PROG:VAR:INT9 0;:PROG:SEL:NAME \"Torva.ControlDiag." + macro + "\";:PROG:SEL:STAT RUN"),
              "+0");
    const auto end = std::chrono::steady_clock::now() + kPollLimit;
    std::string flag = Ask(":PROG:VAR:INT9?");
    while (flag != "+1" && std::chrono::steady_clock::now() < end) flag = Ask(":PROG:VAR:INT9?");
    ASSERT_EQ(flag, "+1") << macro << " did not end";
  }
};

// OUTPut(2) sets output 2 (an output is one line: any value but 0 sets it,
// and it reads back as 1), character data goes upper-cased, the index left
// out is 1, and the gets read back what the connector holds.
TEST_F(ControlDiagMacros, HandlerMembersSetWhatTheSocketReads) {
  Expect({{":CONT:HAND:OUTP1:DATA 0"},
          {":CONT:HAND:OUTP2:DATA 0"},
          {":CONT:HAND:C:MODE INP"},
          {":CONT:HAND:INP1:POL POS"}});
  RunToEnd("Ports");
  Expect({{":CONT:HAND:OUTP2:DATA?", "+1"},
          {":CONT:HAND:OUTP1:DATA?", "+0"},
          {":CONT:HAND:C:MODE?", "OUTP"},
          {":CONT:HAND:INP1:POL?", "NEG"},
          {":PROG:VAR:STR1?", "\"1,0,OUTPut\""}});
}

// Port A's DATA can be set but has no get; an index beyond a bound is
// refused before anything runs.
TEST_F(ControlDiagMacros, WriteOnlyPortsAndBoundsRefuseAtTheCall) {
  RunToEnd("Refusals");
  Expect({{":PROG:VAR:STR2?", "\"put 0\""},
          {":PROG:VAR:STR3?", "\"get 438\""},
          // E_INVALIDARG is the Err.Number of both
          {":PROG:VAR:STR4?", "\"data5 -2147024809\""},
          {":PROG:VAR:STR5?", "\"output3 -2147024809\""}});
}

// The service members run under :DIAGnostic; the write protection takes
// its flag and then the Name of the folder.
TEST_F(ControlDiagMacros, ServiceMembersRunUnderDiagnostic) {
  std::filesystem::create_directories(Data("wp"));
  std::ofstream(Data("wp/b.txt")) << "b";
  Expect({{":DIAG:SERV:FLOC LOW"}});
  RunToEnd("Service");
  Expect({{":DIAG:SERV:FLOC?", "HIGH"},
          {":DIAG:SIM?", "1"},
          {":PROG:VAR:STR1?", "\"HIGH,0,True\""},
          {"MMEM:DEL \"F:\\wp\\b.txt\"", nullptr, "+73"},
          {":DIAG:SERV:MMEM:SEC:WRIT ON,\"F:\\wp\""},
          {"MMEM:DEL \"F:\\wp\\b.txt\""}});
}

}  // namespace
