// The display-wide commands of the real program (torva -s) over its raw
// socket: the colour values of both colour sets (whole colours and single
// components), the echo window's text and font size, the message line, the
// progress and soft-key switches and the immediate update.
#include <gtest/gtest.h>

#include <string>

#include "testing/program_fixtures.h"


namespace {

class DisplayCommands : public torva::test::ProgramSuite {
 protected:
  static void SetUpTestSuite() { StartProgram(); }
  void SetUp() override {
    ProgramSuite::SetUp();
    ASSERT_EQ(ErrorOf("*RST"), "+0");
  }
  // The echo text as the query answers it, without its quotes.
  std::string EchoText() {
    const std::string answer = Ask("DISP:ECHO:DATA?");
    EXPECT_GE(answer.size(), 2u);
    if (answer.size() < 2) return answer;
    return answer.substr(1, answer.size() - 2);
  }
};

TEST_F(DisplayCommands, ColoursStartWithTheirSetsDefaults) {
  Expect({
      {"DISP:COL1:TRAC1:DATA?", "+255,+255,+0"},  {"DISP:COL1:TRAC1:DATA:VAL?", "+255,+255,+0"},
      {"DISP:COL1:TRAC5:DATA?", "+255,+255,+0"},  {"DISP:COL1:TRAC8:MEM?", "+127,+0,+127"},
      {"DISP:COL2:TRAC3:MEM?", "+155,+128,+255"}, {"DISP:COL2:TRAC2:DATA?", "+255,+0,+0"},
      {"DISP:COL1:GRAT1?", "+127,+127,+127"},     {"DISP:COL1:GRAT2?", "+63,+63,+63"},
      {"DISP:COL2:GRAT2?", "+192,+192,+192"},     {"DISP:COL1:LIM1?", "+255,+0,+0"},
      {"DISP:COL2:LIM2?", "+95,+223,+223"},       {"DISP:COL1:BACK?", "+0,+0,+0"},
      {"DISP:COL2:BACK?", "+255,+255,+255"},
  });
}

// VALue may be left out; each set, trace, graticule and limit has its own
// colour. The component leaves are the tree's only: a client reaches them
// not.
TEST_F(DisplayCommands, WholeColoursAreSetPerSetAndPlace) {
  Expect({
      {"DISP:COL1:BACK 1,2,3"},
      {"DISP:COL1:BACK?", "+1,+2,+3"},
      {"DISP:COL2:TRAC7:MEM:VAL 10,20,30"},
      {"DISP:COL2:TRAC7:MEM?", "+10,+20,+30"},
      {"DISP:COL1:LIM2 4,5,6"},
      {"DISP:COL1:LIM2:VAL?", "+4,+5,+6"},
      {"DISP:COL1:GRAT1 0,255,7"},
      {"DISP:COL1:GRAT1?", "+0,+255,+7"},
      // Neither set nor trace leaks into its neighbours.
      {"DISP:COL2:BACK?", "+255,+255,+255"},
      {"DISP:COL2:TRAC3:MEM?", "+155,+128,+255"},
      {"DISP:COL1:TRAC7:MEM?", "+0,+127,+0"},
      {"DISP:COL1:LIM1?", "+255,+0,+0"},
      {"DISP:COL1:BACK:red 3", nullptr, "-113"},
      {"DISP:COL1:BACK?", "+1,+2,+3"},
  });
}

TEST_F(DisplayCommands, APresetGivesWholeColoursBackAndResetGivesTheDefaults) {
  Expect({
      {"DISP:COL2:TRAC1:DATA 1,2,3"},
      {"*RST"},
      {"DISP:COL2:TRAC1:DATA?", "+0,+0,+255"},
      {"DISP:COL1:TRAC2:MEM 1,1,1;:DISP:COL1:GRAT2 9,9,9"},
      {"DISP:COL1:RES"},
      {"DISP:COL1:TRAC2:MEM?", "+0,+127,+127"},
      {"DISP:COL1:GRAT2?", "+63,+63,+63"},
  });
}

TEST_F(DisplayCommands, AWholeColourNeedsThreeComponents) {
  Expect({
      {"DISP:COL1:BACK 1,2", nullptr, "-109"},
      {"DISP:COL1:BACK 1,2,3,4", nullptr, "-108"},
      {"DISP:COL1:BACK?", "+0,+0,+0"},
  });
}

// The echo text keeps line feeds and blanks every other non-printable
// byte; the STR leaves' refusal of such bytes does not apply here.
TEST_F(DisplayCommands, EchoTextBlanksNonPrintables) {
  struct Row {
    std::string sent;
    std::string stored;
  };
  const Row rows[] = {
      {"a\tb", "a b"},
      {std::string("x\x01y\x7fz", 5), "x y z"},
      {"\xb5V", " V"},
      {"plain text", "plain text"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(ErrorOf("DISP:ECHO:DATA \"" + row.sent + "\""), "+0") << row.stored;
    EXPECT_EQ(EchoText(), row.stored);
  }
  ASSERT_EQ(ErrorOf("DISP:ECHO:ADD \"\t!\""), "+0");
  EXPECT_EQ(EchoText(), "plain text !");
  ASSERT_EQ(ErrorOf("DISP:ECHO:CLE"), "+0");
  EXPECT_EQ(EchoText(), "");
}

TEST_F(DisplayCommands, EchoTextHoldsTwoThousandCharacters) {
  const std::string full(2000, 'e');
  ASSERT_EQ(ErrorOf("DISP:ECHO:DATA \"" + full + "\""), "+0");
  EXPECT_EQ(EchoText(), full);
  // One more is refused and the text stays.
  EXPECT_EQ(ErrorOf("DISP:ECHO:DATA \"" + full + "f\""), "-223");
  EXPECT_EQ(EchoText(), full);
  EXPECT_EQ(ErrorOf("DISP:ECHO:ADD \"" + full + "f\""), "-223");
  // Adding to 1990 characters keeps the first ten of the addition.
  const std::string most(1990, 'm');
  ASSERT_EQ(ErrorOf("DISP:ECHO:DATA \"" + most + "\""), "+0");
  ASSERT_EQ(ErrorOf("DISP:ECHO:ADD \"0123456789abcdef\""), "+0");
  EXPECT_EQ(EchoText(), most + "0123456789");
  // A full text takes nothing more, without an error.
  ASSERT_EQ(ErrorOf("DISP:ECHO:ADD \"more\""), "+0");
  EXPECT_EQ(EchoText(), most + "0123456789");
}

TEST_F(DisplayCommands, EchoFontSizeSnapsToItsList) {
  Expect({
      {"DISP:ECHO:FSIZ 13"}, {"DISP:ECHO:FSIZ?", "+14"},  {"DISP:ECHO:FSIZ 500"}, {"DISP:ECHO:FSIZ?", "+112"},
      {"DISP:ECHO:FSIZ 1"},  {"DISP:ECHO:FSIZ?", "+9"},   {"DISP:ECHO:FSIZ 36"},  {"DISP:ECHO:FSIZ?", "+36"},
      {"DISP:ECHO:FSIZ 29"}, {"DISP:ECHO:FSIZ?", "+36"},
  });
}

// Echo and message settings are neither preset nor saved: a preset keeps
// them, while the progress and soft-key switches come back ON.
TEST_F(DisplayCommands, APresetKeepsTheEchoAndResetsProgressAndSoftKeys) {
  Expect({
      {"DISP:ECHO:DATA \"kept\";FSIZ 20;STAT ON"},
      {"DISP:PROG:STAT OFF;:DISP:SKEY:STAT OFF"},
      {"DISP:PROG:STAT?;:DISP:SKEY:STAT?", "0;0"},
      {"*RST"},
      {"DISP:ECHO:DATA?", "\"kept\""},
      {"DISP:ECHO:FSIZ?;STAT?", "+20;1"},
      {"DISP:PROG:STAT?;:DISP:SKEY:STAT?", "1;1"},
      {"DISP:ECHO:CLE;STAT OFF;FSIZ 11"},
  });
}

// An information text does not replace an error text; the query answers
// the line's text and whether it is an error.
TEST_F(DisplayCommands, MessageLineKeepsAnErrorOverInformation) {
  Expect({
      {"DISP:MESS:CLE"},
      {"DISP:MESS:DATA \"Probe hot\",0"},
      {"DISP:MESS:DATA?", "\"Probe hot\",0"},
      {"DISP:MESS:DATA \"Cable loose\",1"},
      {"DISP:MESS:DATA \"All fine\",0"},
      {"DISP:MESS:DATA?", "\"Cable loose\",1"},
      {"DISP:MESS:CLE"},
      {"DISP:MESS:DATA?", "\"\",0"},
  });
}

// The immediate update leaves display updating as it found it.
TEST_F(DisplayCommands, ImmediateUpdateKeepsDisplayUpdatingAsItWas) {
  for (const char* state : {"OFF", "ON", "OFF"}) {
    ASSERT_EQ(ErrorOf(std::string("DISP:ENAB ") + state), "+0");
    EXPECT_EQ(ErrorOf("DISP:UPD:IMM"), "+0") << state;
    EXPECT_EQ(Ask("DISP:ENAB?"), std::string(state) == "ON" ? "1" : "0") << state;
  }
  ASSERT_EQ(ErrorOf("DISP:ENAB ON"), "+0");
}

}  // namespace
