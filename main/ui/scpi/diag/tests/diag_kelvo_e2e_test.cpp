// The downconverter's service subtree in the real program without an
// accessory: the controller's records answer the DC-bus selections, reads
// from the accessory keep their values or answer zeros, the power-on test
// passes, malformed EEPROM ranges and blocks and register writes beyond a
// byte are refused, and the XML folders follow the home's path rule and
// refuse a read-only folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testing/program_fixtures.h"

namespace {

namespace fs = std::filesystem;

class KelvoServiceE2e : public torva::test::ProgramSuite {
 protected:
  static void SetUpTestSuite() { StartProgram(); }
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
      // The A12 selection is read back from the accessory: none is OFF.
      {":DIAG:SERV:KELVO:A12:DCB:SEL?", "OFF"},
      {":DIAG:SERV:KELVO:DCB:SEL:A12 NOPE", nullptr, "-224"},
  });
  ASSERT_EQ(ErrorOf(":DIAG:SERV:KELVO:DCB:CLE"), "+0");
  for (const char* leaf : {"A4", "A14", "A5", "A15", "A6", "A12"})
    EXPECT_EQ(Ask(std::string(":DIAG:SERV:KELVO:DCB:SEL:") + leaf + "?"), "OFF") << leaf;
  EXPECT_EQ(Ask(":DIAG:SERV:KELVO:A5:CHAN1:DCB:SEL?"), "OFF");
}

TEST_F(KelvoServiceE2e, TheEepromAnswersItsLengthAndRefusesBadRanges) {
  EXPECT_EQ(AskBlock(":DIAG:SERV:KELVO:A12:EEPR? 0,4"), std::string(4, '\0'));
  // The length is clipped to one byte.
  EXPECT_EQ(AskBlock(":DIAG:SERV:KELVO:A12:EEPR? 0,0"), std::string(1, '\0'));
  EXPECT_EQ(AskBlock(":DIAG:SERV:KELVO:A12:EEPR? 32760,8"), std::string(8, '\0'));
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
      // Without a downconverter a register reads 0.
      {":DIAG:SERV:KELVO:AREG 7,9;AREG? 7", "+0"},
      {":DIAG:SERV:KELVO:A5:CHAN2:PLL:STAT?", "0"},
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
