// The downconverter's service subtree in the real program with the
// simulated accessory: the DC-bus selections, reads that answer what the
// accessory holds, the power-on test, malformed EEPROM ranges and blocks
// and register writes beyond a byte refused, and the XML folders following
// the home's path rule and refusing a read-only folder. (Without an
// accessory every command that must reach it is the System error.)
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testing/program_fixtures.h"

namespace {

namespace fs = std::filesystem;

class KelvoServiceE2e : public torva::test::ProgramSuite {
 protected:
  static void SetUpTestSuite() { StartProgram({"socket_stat=1", "kelvo_sim=1"}); }
  void SetUp() override {
    ProgramSuite::SetUp();
    ASSERT_EQ(Ask(":DIAG:SERV:KELVO:DCB:CLE;*OPC?"), "+1");
  }
};

TEST_F(KelvoServiceE2e, TheOnePlaceSelectorClearsTheOtherBoardsRecords) {
  Expect({
      {":DIAG:SERV:KELVO:DCB:SEL:A4 P5VD;:DIAG:SERV:KELVO:DCB:SEL:A14 YIG_MAIN"},
      {":DIAG:SERV:KELVO:DCB:SEL:A4?", "OFF"},
      {":DIAG:SERV:KELVO:DCB:SEL:A14?", "YIG_MAIN"},
      // A board's own selector writes only its record.
      {":DIAG:SERV:KELVO:DCB:SEL:A5 TEMP;:DIAG:SERV:KELVO:A4:CHAN2:DCB:SEL YIG_FM"},
      {":DIAG:SERV:KELVO:DCB:SEL:A5?;:DIAG:SERV:KELVO:A5:CHAN1:DCB:SEL?", "TEMP;TEMP"},
      {":DIAG:SERV:KELVO:DCB:SEL:A14?", "YIG_FM"},
      {":DIAG:SERV:KELVO:A6:DCB:SEL ACOM;:DIAG:SERV:KELVO:DCB:SEL:A6?", "ACOM"},
      // The A12 selection is read back from the accessory, which holds
      // its external input.
      {":DIAG:SERV:KELVO:A12:DCB:SEL?", "EXT"},
      {":DIAG:SERV:KELVO:DCB:SEL:A12 NOPE", nullptr, "-224"},
  });
  ASSERT_EQ(ErrorOf(":DIAG:SERV:KELVO:DCB:CLE"), "+0");
  for (const char* leaf : {"A4", "A14", "A5", "A15", "A6", "A12"})
    EXPECT_EQ(Ask(std::string(":DIAG:SERV:KELVO:DCB:SEL:") + leaf + "?"), "OFF") << leaf;
  EXPECT_EQ(Ask(":DIAG:SERV:KELVO:A5:CHAN1:DCB:SEL?"), "OFF");
}

TEST_F(KelvoServiceE2e, TheEepromAnswersItsLengthAndRefusesBadRanges) {
  EXPECT_EQ(AskBlock(":DIAG:SERV:KELVO:A12:EEPR? 0,4").value_or("").size(), 4u);
  // The length is clipped to one byte.
  EXPECT_EQ(AskBlock(":DIAG:SERV:KELVO:A12:EEPR? 0,0").value_or("").size(), 1u);
  EXPECT_EQ(AskBlock(":DIAG:SERV:KELVO:A12:EEPR? 32760,8").value_or("").size(), 8u);
  Expect({
      {":DIAG:SERV:KELVO:A12:EEPR 0,4,#13abc", nullptr, "-224"},
      {":DIAG:SERV:KELVO:A12:EEPR? 32760,9", nullptr, "-224"},
      {":DIAG:SERV:KELVO:A12:EEPR 32767,2,#12ab", nullptr, "-224"},
      {":DIAG:SERV:KELVO:A12:EEPR 0,2,#12ab"},
      {":DIAG:SERV:KELVO:A12:EEPR? 0", nullptr, "-109"},
  });
}

TEST_F(KelvoServiceE2e, SettingsClipAndQueryOnlyLeavesRefuseASet) {
  Expect({
      {":DIAG:SERV:KELVO:A12:DCB:PER 2e-3;PER?", "+1.28000000000E-003"},
      {":DIAG:SERV:KELVO:A12:DCB:POIN 5000;POIN?", "+4096"},
      {":DIAG:SERV:KELVO:A12:DCB:POIN 1"},
      {":DIAG:SERV:KELVO:A12:DCB:DATA 1", nullptr, "-113"},
      {":DIAG:SERV:KELVO:A12:DCB:MEAS 1", nullptr, "-113"},
      {":DIAG:SERV:KELVO:CORR:LOAD:XML?", nullptr, "-113"},
      {":DIAG:SERV:KELVO:REF:STAT?", "+0"},
      {":DIAG:SERV:KELVO:CCH:AUTO ONCE;AUTO?", "OFF"},
      {":DIAG:SERV:KELVO:CCH:AUTO ON;AUTO?", "ON"},
      {":DIAG:SERV:KELVO:A12:REFM NORM;REFM?", "NORM"},
      {":DIAG:SERV:KELVO:A4:CHAN1:ATT:OUT2 10.6;OUT2?", "+1.05000000000E+001"},
      {":DIAG:SERV:KELVO:CHAN1:LO:LEV 4;LEV?", "+5.00000000000E+000"},
      {":DIAG:SERV:KELVO:CHAN2:IFG 30;IFG?", "+30"},
      {":DIAG:SERV:KELVO:CHAN1:IFL?", nullptr, "-109"},
      {":DIAG:SERV:KELVO:AREG 5", nullptr, "-109"},
      {":DIAG:SERV:KELVO:AREG?", nullptr, "-109"},
      // A register reads back what was written.
      {":DIAG:SERV:KELVO:AREG 7,9;AREG? 7", "+9"},
      {":DIAG:SERV:KELVO:A5:CHAN2:PLL:STAT?", "1"},
      {":DIAG:SERV:KELVO:A4:CHAN1:STAT?", "+0"},
      {":DIAG:SERV:KELVO:FBUS:MEAS?", "+0.00000000000E+000,0"},
      {":DIAG:SERV:KELVO:CORR:STAT:IFG2 OFF;IFG2?;IFG1?", "0;1"},
  });
}

// A register and its value are bytes: an address or data that clips to
// 256 is refused by the controller, and the refusal is -222 even without a
// downconverter, while a write of bytes fails silently there.
TEST_F(KelvoServiceE2e, ARegisterWriteBeyondAByteIsRefused) {
  Expect({
      {":DIAG:SERV:KELVO:AREG 300,77", nullptr, "-222"},
      {":DIAG:SERV:KELVO:AREG 10,300", nullptr, "-222"},
      {":DIAG:SERV:KELVO:AREG 256,0", nullptr, "-222"},
      {":DIAG:SERV:KELVO:AREG 255,255"},
      {":DIAG:SERV:KELVO:AREG 0,0"},
  });
}

TEST_F(KelvoServiceE2e, ThePowerOnTestPassesWithoutADownconverter) {
  Expect({
      {":DIAG:SERV:KELVO:TEST:EXEC;*OPC?", "+1"},
      {":DIAG:SERV:KELVO:TEST:STAT:A12?;A4?", "+0;+0"},
      {":DIAG:SERV:KELVO:TEST:STAT:A4 1", nullptr, "-113"},
  });
}

// Limits are stored into a folder of the home and loaded back; a folder
// outside the home or a read-only one is -200.
TEST_F(KelvoServiceE2e, TheXmlFoldersFollowTheHomesPathRule) {
  fs::create_directories(Data("limits"));
  fs::create_directories(Data("locked"));
  fs::permissions(Data("locked"), fs::perms::owner_write, fs::perm_options::remove);
  Expect({
      {":DIAG:SERV:KELVO:TEST:LIM:STOR:XML \"F:\\limits\""},
      {":DIAG:SERV:KELVO:TEST:LIM:LOAD:XML \"F:\\limits\""},
      {":DIAG:SERV:KELVO:TEST:LIM:STOR:XML \"F:\\locked\"", nullptr, "-200"},
      {":DIAG:SERV:KELVO:TEST:LIM:STOR:XML \"F:\\absent\"", nullptr, "-200"},
      {":DIAG:SERV:KELVO:TEST:LIM:LOAD:XML \"..\\..\\..\\etc\"", nullptr, "-200"},
      {":DIAG:SERV:KELVO:CORR:STOR:XML \"..\\..\\..\\tmp\"", nullptr, "-200"},
      {":DIAG:SERV:KELVO:CORR:LOAD:XML \"F:\\absent\"", nullptr, "-200"},
  });
  EXPECT_TRUE(fs::is_regular_file(Data("limits/test_limits.xml")));
  EXPECT_FALSE(fs::exists(Data("locked/test_limits.xml")));
  fs::permissions(Data("locked"), fs::perms::owner_write, fs::perm_options::add);
}

}  // namespace
