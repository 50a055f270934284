// Program messages through the string driver: what reaches the command
// table and what comes back. Each row runs in a fresh session and ends with
// newline-and-END unless it says otherwise.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kpx/parser.h"
#include "kpx_session.h"

namespace {

using Strings = std::vector<std::string>;

struct MessageCase {
  const char* input;
  const char* output;  // "\n" is the newline sent with END
  Strings calls;       // as TestEvaluator records them
  Strings errors;
};

void RunCases(const std::vector<MessageCase>& cases) {
  for (const MessageCase& c : cases) {
    SCOPED_TRACE(c.input);
    kpx_test::KpxSession s;
    EXPECT_EQ(s.Send(c.input), c.output);
    EXPECT_EQ(s.Handlers().calls, c.calls);
    EXPECT_EQ(s.Errors(), c.errors);
  }
}

TEST(ParserHeaders, CompoundPathCommonCommandsAndRoot) {
  RunCases({
      // After a leaf the path stays where its keyword was found.
      {"SENS:FREQ:STAR 1;STOP 2", "", {"SENS:FREQ:STAR 1", "SENS:FREQ:STOP 2 <EOM>"}, {}},
      // FREQuency reaches CENTer through a default node; SPAN is then looked
      // up under SENSe.
      {"SENS:FREQ 1;SPAN 2", "", {"SENS:FREQ:CENT 1", "SENS:SPAN 2 <EOM>"}, {}},
      // A leading colon goes back to the root, where STOP is not found.
      {"SENS:FREQ:STAR 1;:STOP 2", "", {"SENS:FREQ:STAR 1"}, {"-113,\"Undefined header\""}},
      {"SENS:FREQ:STAR 1;:SENS:SPAN 2", "", {"SENS:FREQ:STAR 1", "SENS:SPAN 2 <EOM>"}, {}},
      // Common commands neither use nor change the path.
      {"SENS:FREQ:STAR 1;*CLS;STOP 2", "", {"SENS:FREQ:STAR 1", "*CLS", "SENS:FREQ:STOP 2 <EOM>"}, {}},
      {"*CLS;FREQ 1", "", {"*CLS", "SENS:FREQ:CENT 1 <EOM>"}, {}},
      // Each program message starts at the root again.
      {"SENS:FREQ:STAR 1\nSTOP 2", "", {"SENS:FREQ:STAR 1 <EOM>"}, {"-113,\"Undefined header\""}},
      {"*ESE 4;*ESE?", "+4\n", {"*ESE 4", "*ESE? <EOM>"}, {}},
  });
}

TEST(ParserHeaders, LongAndShortFormsAndDefaultNodes) {
  RunCases({
      {"sense:frequency:center 5", "", {"SENS:FREQ:CENT 5 <EOM>"}, {}},
      {":SENSE:FREQUENCY:CENTER 5", "", {"SENS:FREQ:CENT 5 <EOM>"}, {}},
      // Optional keywords may be left out at any level.
      {"FREQ 5", "", {"SENS:FREQ:CENT 5 <EOM>"}, {}},
      {"FREQ:STAR 5", "", {"SENS:FREQ:STAR 5 <EOM>"}, {}},
      {"AVER ON;AVER:COUN 8", "", {"SENS:AVER:STAT ON", "SENS:AVER:COUN 8 <EOM>"}, {}},
      {"SYST:ERR?", "+0,\"No error\"\n", {"SYST:ERR:NEXT? <EOM>"}, {}},
      // Anything between the short and the long form does not match.
      {"SENS:FREQU 5", "", {}, {"-113,\"Undefined header\""}},
      {"SENS:FREQUENCYX 5", "", {}, {"-113,\"Undefined header\""}},
  });
}

TEST(ParserHeaders, NumericSuffixes) {
  RunCases({
      {"CALC:PN:TRAC2:MARK3:X 5", "", {"CALC:MARK:X{2,3} 5 <EOM>"}, {}},
      // No suffix means 1; both spellings take a suffix.
      {"CALC:PN:TRACE:MARKER:Y?", "+1.00100000000E+003\n", {"CALC:MARK:Y?{1,1} <EOM>"}, {}},
      {"CALC:PN:TRACE7:MARK32767:Y?", "+3.97670000000E+004\n", {"CALC:MARK:Y?{7,32767} <EOM>"}, {}},
      // The suffix levels stay in the path for the next unit.
      {"CALC:PN:TRAC2:MARK3:X 5;Y?", "+2.00300000000E+003\n", {"CALC:MARK:X{2,3} 5", "CALC:MARK:Y?{2,3} <EOM>"},
       {}},
      // A keyword without suffix accepts the written suffix 1, no other.
      {"CALC1:PN:TRAC:FORM PHAS", "", {"CALC:TRAC:FORM{1} #1 <EOM>"}, {}},
      {"CALC2:PN:TRAC:FORM PHAS", "", {}, {"-113,\"Undefined header\""}},
      {"CALC:PN:TRAC65536:MARK:Y?", "", {}, {"-113,\"Undefined header\""}},
      {"CALC:PN:TRAC99999999:MARK:Y?", "", {}, {"-113,\"Undefined header\""}},
  });
}

TEST(ParserHeaders, MnemonicLength) {
  RunCases({
      // A mnemonic as long as the tree's longest keyword (14 characters) is
      // read, that keyword in either form; one character more is too long.
      {"TEST:REALVALUEFIELD 5;realv?", "+5.00000000000E+000\n", {"TEST:REAL 5", "TEST:REAL? <EOM>"}, {}},
      {"ABCDEFGHIJKLMN", "", {}, {"-113,\"Undefined header\""}},
      {"ABCDEFGHIJKLMNO", "", {}, {"-112,\"Program mnemonic too long\""}},
      {"SENS:ABCDEFGHIJKLMNO:X 1", "", {}, {"-112,\"Program mnemonic too long\""}},
      {"*OPC?;TEST:REALVALUEFIELDS 5", "+1\n", {"*OPC?"}, {"-112,\"Program mnemonic too long\""}},
  });
}

TEST(ParserParameters, Numbers) {
  RunCases({
      {"TEST:REAL -1.5E+3", "", {"TEST:REAL -1500 <EOM>"}, {}},
      {"TEST:REAL .5", "", {"TEST:REAL 0.5 <EOM>"}, {}},
      {"TEST:REAL +0.000125e 2", "", {"TEST:REAL 0.0125 <EOM>"}, {}},
      {"TEST:REAL 00012.500", "", {"TEST:REAL 12.5 <EOM>"}, {}},
      // Digits beyond the sixteenth are cut; they only move the point.
      {"TEST:REAL 12345678901234567890", "", {"TEST:REAL 1.23456789012346e+19 <EOM>"}, {}},
      {"TEST:HEX #H1F", "", {"TEST:HEX 31 <EOM>"}, {}},
      {"TEST:HEX #q17", "", {"TEST:HEX 15 <EOM>"}, {}},
      {"TEST:HEX #b0000101", "", {"TEST:HEX 5 <EOM>"}, {}},
      {"TEST:HEX #H0", "", {"TEST:HEX 0 <EOM>"}, {}},
      {"TEST:SHOR 32767.4", "", {"TEST:SHOR 32767 <EOM>"}, {}},
      {"TEST:SHOR -32768.4", "", {"TEST:SHOR -32768 <EOM>"}, {}},
      {"TEST:UINT 4294967295", "", {"TEST:UINT 4294967295 <EOM>"}, {}},
      {"TEST:INT 65536", "", {"TEST:INT 65536 <EOM>"}, {}},
      // A real of 9.9E37 is infinity, 9.91E37 not-a-number.
      {"TEST:REAL 9.9E37", "", {"TEST:REAL inf <EOM>"}, {}},
      {"TEST:REAL -9.9E37", "", {"TEST:REAL -inf <EOM>"}, {}},
      {"TEST:REAL 9.91E37", "", {"TEST:REAL nan <EOM>"}, {}},
  });
}

TEST(ParserParameters, UnitsMultipliersAndSpecialNames) {
  RunCases({
      // HZ takes multipliers; MA is mega and M milli.
      {"TEST:UNIT 1.5MAHZ", "", {"TEST:UNIT 1500000 <EOM>"}, {}},
      {"TEST:UNIT 1.5MHZ", "", {"TEST:UNIT 0.0015 <EOM>"}, {}},
      {"TEST:UNIT 2 khz", "", {"TEST:UNIT 2000 <EOM>"}, {}},
      {"TEST:UNIT 1EXHZ", "", {"TEST:UNIT 1e+18 <EOM>"}, {}},
      {"TEST:UNIT 7", "", {"TEST:UNIT 7 <EOM>"}, {}},
      // A list that names MHZ as a unit of its own converts it through the
      // unit manager.
      {"TEST:FREQ 1.5MHZ", "", {"TEST:FREQ 1500000 <EOM>"}, {}},
      {"TEST:FREQ 1.5MAHZ", "", {"TEST:FREQ 1500000 <EOM>"}, {}},
      {"TEST:EXTR MIN;EXTR MAXIMUM;EXTR UP;EXTR DOWN;EXTR DEF", "",
       {"TEST:EXTR MIN", "TEST:EXTR MAX", "TEST:EXTR UP", "TEST:EXTR DOWN", "TEST:EXTR DEF <EOM>"}, {}},
      {"TEST:EXTR INF;EXTR NINFINITY;EXTR NAN", "", {"TEST:EXTR inf", "TEST:EXTR -inf", "TEST:EXTR nan <EOM>"}, {}},
  });
}

TEST(ParserParameters, BooleansCharacterDataAndStrings) {
  RunCases({
      {"TEST:BOOL ON;BOOL OFF;BOOL 1;BOOL 0;BOOL 0.7;BOOL 0.4;BOOL -0.5", "",
       {"TEST:BOOL ON", "TEST:BOOL OFF", "TEST:BOOL ON", "TEST:BOOL OFF", "TEST:BOOL ON", "TEST:BOOL OFF",
        "TEST:BOOL ON <EOM>"},
       {}},
      {"CALC:PN:TRAC:FORM mlogarithmic;FORM PHAS;FORM REAL", "",
       {"CALC:TRAC:FORM{1} #0", "CALC:TRAC:FORM{1} #1", "CALC:TRAC:FORM{1} #2 <EOM>"}, {}},
      {"TEST:STR 'it''s';STR \"say \"\"hi\"\"\"", "", {"TEST:STR 'it's'", "TEST:STR 'say \"hi\"' <EOM>"}, {}},
      // Inside a string a newline byte and the other quote are ordinary.
      {"TEST:STR 'a\nb\"c'", "", {"TEST:STR 'a\nb\"c' <EOM>"}, {}},
      {"TEST:STR ''", "", {"TEST:STR '' <EOM>"}, {}},
      // A text parameter takes a string or character data as written.
      {"TEST:TEXT 'Mixed Case';TEXT plain_1", "", {"TEST:TEXT 'Mixed Case'", "TEST:TEXT PLAIN_1 <EOM>"}, {}},
  });
}

TEST(ParserParameters, BlocksListsAndOptionalParameters) {
  RunCases({
      {"TEST:BLOC #15h;l\"o", "", {"TEST:BLOC <h;l\"o> <EOM>"}, {}},
      {"TEST:BLOC #210abcdefghij;BLOC #10", "", {"TEST:BLOC <abcdefghij>", "TEST:BLOC <> <EOM>"}, {}},
      // An indefinite block runs to newline-with-END, which ends the message.
      {"TEST:BLOC #0a;b\nc", "", {"TEST:BLOC <a;b\nc> <EOM>"}, {}},
      {"TEST:LIST 1,2.5, 3", "", {"TEST:LIST [1,2.5,3] <EOM>"}, {}},
      {"TEST:LIST 4;LIST #14abcd", "", {"TEST:LIST [4]", "TEST:LIST <abcd> <EOM>"}, {}},
      // Optional parameters that do not take a token are left out.
      {"TEST:OPT 5", "", {"TEST:OPT -,5,- <EOM>"}, {}},
      {"TEST:OPT 'a',5", "", {"TEST:OPT 'a',5,- <EOM>"}, {}},
      {"TEST:OPT 5,OFF", "", {"TEST:OPT -,5,OFF <EOM>"}, {}},
      {"TEST:MULT 1,2.5,'x'", "", {"TEST:MULT 1,2.5,'x' <EOM>"}, {}},
      {"  TEST:MULT\t1 ,\t2 , 'x'  ", "", {"TEST:MULT 1,2,'x' <EOM>"}, {}},
      // A trailing comma before the end of the unit counts as absent.
      {"SENS:FREQ 1,", "", {"SENS:FREQ:CENT 1 <EOM>"}, {}},
      {"SENS:FREQ 1, ;SPAN 2", "", {"SENS:FREQ:CENT 1", "SENS:SPAN 2 <EOM>"}, {}},
  });
}

TEST(ParserResponses, UnitsOfOneMessageShareOneLine) {
  RunCases({
      {"*IDN?;*OPC?", "TORVA,SSA-TEST,0,1.00;+1\n", {"*IDN?", "*OPC? <EOM>"}, {}},
      {"TEST:REAL 2;REAL?;:TEST:RESP?", "+2.00000000000E+000;+1.50000000000E+000,-42,1,PHAS,\"say \"\"hi\"\"\"\n",
       {"TEST:REAL 2", "TEST:REAL?", "TEST:RESP? <EOM>"}, {}},
      {"TEST:LIST 1,-2;LIST?", "+1.00000000000E+000,-2.00000000000E+000\n", {"TEST:LIST [1,-2]", "TEST:LIST? <EOM>"},
       {}},
      {"SYST:DATE 2026,12,13;DATE?", "+2026,+12,+13\n", {"SYST:DATE 2026,12,13", "SYST:DATE? <EOM>"}, {}},
  });
}

TEST(ParserMessages, EmptyMessagesAndUnits) {
  kpx_test::KpxSession s;
  EXPECT_EQ(s.Send(""), "");
  EXPECT_EQ(s.Send(";;"), "");
  EXPECT_EQ(s.Send("  ;*CLS;;"), "");
  EXPECT_EQ(s.Handlers().calls, (Strings{"*CLS"}));
  EXPECT_EQ(s.Errors(), Strings{});
  // Every message ends once with PMTNotify(0).
  EXPECT_EQ(s.messageEnds, (std::vector<Kpx_Happening>{0, 0, 0}));
}

// A message takes any number of units: each unit's memory goes back when
// the next one starts, also the memory of its answer.
TEST(ParserMessages, AMessageTakesAnyNumberOfUnits) {
  kpx_test::KpxSession s;
  std::string message = "TEST:REAL 0;";
  for (int i = 1; i <= 5000; ++i) message += "REAL " + std::to_string(i) + ";";
  EXPECT_EQ(s.Send(message + "REAL?"), "+5.00000000000E+003\n");
  std::string queries = "*OPC?";
  std::string answers = "+1";
  for (int i = 1; i < 3000; ++i) {
    queries += ";*IDN?";
    answers += ";TORVA,SSA-TEST,0,1.00";
  }
  s.Handlers().record = false;
  EXPECT_EQ(s.Send(queries), answers.substr(0, 65535));  // as much as the test's output holds
  EXPECT_EQ(s.Errors(), Strings{});
}

// A unit that begins beyond the longest message is refused with -223: the
// answers before it go out whole, ended by the newline, and the rest of the
// message is dropped.
TEST(ParserMessages, AUnitBeyondTheLongestMessageEndsIt) {
  kpx_test::KpxSession s;
  const std::string spaces(scpi_maxMessageBytes, ' ');
  EXPECT_EQ(s.Send("*OPC?;*OPC? " + spaces + ";TEST:REAL 5;*OPC?"), "+1;+1\n");
  EXPECT_EQ(s.Errors(), Strings{"-223,\"Too much data\""});
  EXPECT_EQ(s.Handlers().calls, (Strings{"*OPC?", "*OPC?"}));
  // A list cannot grow past it either.
  std::string list = "TEST:LIST 1";
  while (list.size() <= scpi_maxMessageBytes) list += ",1";
  EXPECT_EQ(s.Send("*OPC?;" + list + ",2;*OPC?"), "+1\n");
  EXPECT_EQ(s.Errors(), Strings{"-223,\"Too much data\""});
  EXPECT_EQ(s.Send("*OPC?"), "+1\n");
}

TEST(ParserMessages, SeveralMessagesInOneInput) {
  kpx_test::KpxSession s;
  const std::u16string input = u"TEST:REAL 3;REAL?\nTEST:REAL?\x0100*OPC?\x0101";
  EXPECT_EQ(s.SendCells(input), "+3.00000000000E+000\n+3.00000000000E+000\n+1\n");
  EXPECT_EQ(s.messageEnds, (std::vector<Kpx_Happening>{0, 0, 0}));
  EXPECT_EQ(s.runResult, -1);  // the input ended
  // control(8) before each message's first response, control(7) after each.
  EXPECT_EQ(s.Driver().controls, (std::vector<uint32_t>{8, 7, 8, 7, 8, 7}));
}

TEST(ParserMessages, GroupExecuteTriggerRunsTheTriggerEntry) {
  kpx_test::KpxSession s;
  EXPECT_EQ(s.SendCells(u"*CLS\x0101\x0102*OPC?;\x0102\x0101"), "+1\n");
  EXPECT_EQ(s.Handlers().calls, (Strings{"*CLS <EOM>", "_TRG <EOM>", "*OPC?", "_TRG"}));
  // *TRG asks for the same entry.
  EXPECT_EQ(s.Send("*TRG"), "");
  EXPECT_EQ(s.Handlers().calls.back(), "_TRG <EOM>");
  EXPECT_EQ(s.Errors(), Strings{});
}

TEST(ParserMessages, HandlerCanEndTheLoopOrResetThePath) {
  kpx_test::KpxSession s;
  s.Send("TEST:QUIT;REAL 1");
  EXPECT_EQ(s.runResult, 0);
  EXPECT_EQ(s.Handlers().calls, (Strings{"TEST:QUIT"}));

  s.Handlers().calls.clear();
  s.Handlers().SetHandler(kpx_test::kSensFreqStart, [](const Se_SubopcodeInfo&, Kpx_Value* const*) {
    return hap_resetPath;
  });
  s.Send("SENS:FREQ:STAR 1;STOP 2");
  EXPECT_EQ(s.Handlers().calls, (Strings{"SENS:FREQ:STAR 1"}));
  EXPECT_EQ(s.Errors(), (Strings{"-113,\"Undefined header\""}));
}

}  // namespace
