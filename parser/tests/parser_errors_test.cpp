// Errors in program messages: the happening each one queues, and how the
// parser recovers (command errors drop the rest of the message, other errors
// skip to the next unit).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kpx/debug.h"
#include "kpx/listbuilder.h"
#include "kpx/memmgr.h"
#include "kpx/parser.h"
#include "kpx_session.h"

namespace {

using Strings = std::vector<std::string>;
using Happenings = std::vector<Kpx_Happening>;

std::string Repeat(char c, size_t n) { return std::string(n, c); }

struct ErrorCase {
  std::string input;
  Strings errors;
  std::string output = "";
};

void RunErrorCases(const std::vector<ErrorCase>& cases) {
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.input.substr(0, 60));
    kpx_test::KpxSession s;
    EXPECT_EQ(s.Send(c.input), c.output);
    EXPECT_EQ(s.Errors(), c.errors);
  }
}

const Strings kUndefined{"-113,\"Undefined header\""};

TEST(ParserErrors, HeaderErrors) {
  RunErrorCases({
      {"FOO", kUndefined},
      {"SENS:FOO 1", kUndefined},
      {"ABOR?", kUndefined},       // no query form
      {"SENS 1", kUndefined},      // a node without a default leaf
      {"SENS:SPAN:X 1", kUndefined},  // a leaf has no children
      {"*FOO", kUndefined},
      {"*IDN", kUndefined},        // *IDN has only a query form
      {"* IDN?", {"-102,\"Syntax error\""}},
      {"*IDN:", {"-102,\"Syntax error\""}},
      {":", {"-102,\"Syntax error\""}},
      {": SENS:SPAN 1", {"-102,\"Syntax error\""}},
      {"SENS: SPAN 1", {"-102,\"Syntax error\""}},
      {"1.5", {"-103,\"Invalid separator\""}},
      {"?", {"-103,\"Invalid separator\""}},
      {"SENS:SPAN,1", {"-103,\"Invalid separator\""}},
      {"SENS:SPAN?? ", {"-103,\"Invalid separator\""}},
      {"_TRG", {"-101,\"Invalid character\""}},
      {"SENS:SPAN ?", {"-102,\"Syntax error\""}},
      {"SENS:SPAN @", {"-102,\"Syntax error\""}},
  });
}

TEST(ParserErrors, ParameterErrors) {
  RunErrorCases({
      {"TEST:MULT 1,2", {"-109,\"Missing parameter\""}},
      {"TEST:OPT", {"-109,\"Missing parameter\""}},
      {"TEST:MULT 1,2,'x',4", {"-108,\"Parameter not allowed\""}},
      {"ABOR 1", {"-108,\"Parameter not allowed\""}},
      {"TEST:REAL 5 6", {"-103,\"Invalid separator\""}},
      {"TEST:REAL 'x'", {"-158,\"String data not allowed\""}},
      {"TEST:REAL MAX", {"-148,\"Character data not allowed\""}},
      {"TEST:OPT ON", {"-148,\"Character data not allowed\""}},
      {"TEST:REAL #13abc", {"-168,\"Block data not allowed\""}},
      {"TEST:STR 5", {"-128,\"Numeric data not allowed\""}},
      {"TEST:STR #HFF", {"-128,\"Numeric data not allowed\""}},
      {"TEST:REAL (1)", {"-178,\"Expression data not allowed\""}},
      {"TEST:REAL $1", {"-181,\"Invalid outside macro definition\""}},
      {"TEST:REAL $a", {"-101,\"Invalid character\""}},
      {"TEST:LIST 1,ON", {"-224,\"Illegal parameter value\""}},
      {"TEST:REAL 1.5E6HZ", {"-138,\"Suffix not allowed\""}},
      {"TEST:UNIT 1.5VOLT", {"-131,\"Invalid suffix\""}},
      {"TEST:UNIT 1.5XYHZ", {"-131,\"Invalid suffix\""}},
      {"TEST:EXTR UPPER", {"-224,\"Illegal parameter value\""}},
      {"TEST:BOOL TRUE", {"-224,\"Illegal parameter value\""}},
      {"TEST:BOOL 1HZ", {"-138,\"Suffix not allowed\""}},
      {"CALC:PN:TRAC:FORM MLOGA", {"-224,\"Illegal parameter value\""}},
  });
}

TEST(ParserErrors, NumberLimits) {
  RunErrorCases({
      {"TEST:INT 65537", {"-222,\"Data out of range\""}},
      {"TEST:SHOR 32767.5", {"-222,\"Data out of range\""}},
      {"TEST:UINT -1", {"-222,\"Data out of range\""}},
      {"TEST:UINT 4294967295.5", {"-222,\"Data out of range\""}},
      {"TEST:REAL 1E38", {"-222,\"Data out of range\""}},
      {"TEST:REAL 9.905E37", {"-222,\"Data out of range\""}},
      {"TEST:REAL 1E-400", {"-222,\"Data out of range\""}},
      {"TEST:REAL 1.2.3", {"-121,\"Invalid character in number\""}},
      {"TEST:REAL +", {"-121,\"Invalid character in number\""}},
      {"TEST:REAL 1E+", {"-121,\"Invalid character in number\""}},
      {"TEST:REAL 1E32760", {"-123,\"Exponent too large\""}},
      // The point may sit 32766 digits after the first significant digit, or
      // 32767 before it; the exponent it gives must still fit 16 bits.
      {"TEST:REAL 1" + Repeat('0', 32765) + "E20", {"-123,\"Exponent too large\""}},
      {"TEST:REAL 0." + Repeat('0', 32767) + "1", {"-123,\"Exponent too large\""}},
      {"TEST:REAL 1" + Repeat('0', 32766), {"-124,\"Too many digits\""}},
      {"TEST:REAL 0." + Repeat('0', 32768) + "1", {"-124,\"Too many digits\""}},
      {"TEST:HEX #HG", {"-121,\"Invalid character in number\""}},
      {"TEST:HEX #B102", {"-121,\"Invalid character in number\""}},
      {"TEST:HEX #H", {"-121,\"Invalid character in number\""}},
      {"TEST:HEX #X1", {"-101,\"Invalid character\""}},
      {"TEST:HEX #H" + Repeat('1', 2002), {"-222,\"Data out of range\""}},
      // 2001 significant digits are lexed (leading zeros do not count);
      // the value is then too large for the parameter.
      {"TEST:HEX #H000" + Repeat('1', 2001), {"-222,\"Data out of range\""}},
      {"TEST:HEX #H80000000", {"-222,\"Data out of range\""}},
  });
}

TEST(ParserErrors, LengthLimits) {
  kpx_test::KpxSession s;
  // Strings: 2000 characters are accepted, 2001 are too much data.
  s.Send("TEST:STR '" + Repeat('a', 2000) + "'");
  EXPECT_EQ(s.Errors(), Strings{});
  s.Send("TEST:STR '" + Repeat('a', 2001) + "';*OPC?");
  EXPECT_EQ(s.Errors(), Strings{"-223,\"Too much data\""});
  // Suffixes: 13 characters are lexed (and refused here), 14 are too long.
  s.Send("TEST:REAL 1 " + Repeat('V', 13));
  EXPECT_EQ(s.Errors(), Strings{"-138,\"Suffix not allowed\""});
  s.Send("TEST:REAL 1 " + Repeat('V', 14));
  EXPECT_EQ(s.Errors(), Strings{"-134,\"Suffix too long\""});
  s.Send("TEST:REAL 1.5 V/S");
  EXPECT_EQ(s.Errors(), Strings{"-138,\"Suffix not allowed\""});
  s.Send("TEST:REAL /");
  EXPECT_EQ(s.Errors(), Strings{"-101,\"Invalid character\""});
}

TEST(ParserErrors, InvalidCharactersAndStrings) {
  RunErrorCases({
      {"TEST:REAL !", {"-101,\"Invalid character\""}},
      {"TEST:REAL 1;[", {"-101,\"Invalid character\""}},
      {"TEST:REAL \x7f", {"-101,\"Invalid character\""}},
      {"TEST:STR \xE9", {"-101,\"Invalid character\""}},
      {"TEST:STR 'unterminated", {"-151,\"Invalid string data\""}},
      {"TEST:STR 'a\0b'", {"-151,\"Invalid string data\""}},
      {"TEST:BLOC #2a5xx", {"-161,\"Invalid block data\""}},
      {"TEST:BLOC #15abc", {"-161,\"Invalid block data\""}},
  });
}

TEST(ParserRecovery, CommandErrorDropsTheRestOfTheMessage) {
  kpx_test::KpxSession s;
  // The response already written goes out whole, with its newline.
  EXPECT_EQ(s.Send("*IDN?;FOO;*OPC?"), "TORVA,SSA-TEST,0,1.00\n");
  EXPECT_EQ(s.Handlers().calls, Strings{"*IDN?"});
  EXPECT_EQ(s.Errors(), kUndefined);
  // PMTNotify with the error, then with 0 when the terminator left behind
  // reads as an empty message.
  EXPECT_EQ(s.messageEnds, (Happenings{-32, 0}));

  // With a newline byte the terminator is dropped with the message; the
  // answer before the error is closed (control(7) and the newline) and the
  // next message is parsed on its own.
  kpx_test::KpxSession t;
  EXPECT_EQ(t.SendCells(u"*IDN?;FOO;*OPC?\n*OPC?\n"), "TORVA,SSA-TEST,0,1.00\n+1\n");
  EXPECT_EQ(t.Driver().controls, (std::vector<uint32_t>{8, 7, 8, 7}));
  EXPECT_EQ(t.Errors(), kUndefined);
  // Without answers before it nothing is written.
  EXPECT_EQ(t.SendCells(u"FOO;*OPC?\n*OPC?\n"), "+1\n");
  EXPECT_EQ(t.Errors(), kUndefined);
}

TEST(ParserRecovery, OtherErrorsSkipToTheNextUnit) {
  kpx_test::KpxSession s;
  EXPECT_EQ(s.Send("TEST:INT 70000;*OPC?;INT 7"), "+1\n");
  EXPECT_EQ(s.Handlers().calls, (Strings{"*OPC?", "TEST:INT 7 <EOM>"}));
  EXPECT_EQ(s.Errors(), Strings{"-222,\"Data out of range\""});
  EXPECT_EQ(s.messageEnds, Happenings{0});

  // A string that fails at the terminator ends the message with the
  // error; the answer before it goes out with its newline.
  kpx_test::KpxSession t;
  t.Send("*OPC?;TEST:STR '" + Repeat('x', 2001) + "'");
  EXPECT_EQ(t.Errors(), Strings{"-223,\"Too much data\""});
  EXPECT_EQ(t.messageEnds, (Happenings{-52, 0}));
  EXPECT_EQ(t.RawOutput(), u"+1\x010A");
}

TEST(ParserRecovery, HandlerErrors) {
  kpx_test::KpxSession s;
  // A failing query gets no response; the other units of the message run.
  EXPECT_EQ(s.Send("*OPC?;TEST:FAIL? 30222;*OPC?"), "+1;+1\n");
  EXPECT_EQ(s.Errors(), Strings{"-222,\"Data out of range\""});

  // An application code is not a command error, even for -113: the message
  // goes on.
  s.Handlers().calls.clear();
  EXPECT_EQ(s.Send("*OPC?;TEST:FAIL;*OPC?"), "+1;+1\n");
  EXPECT_EQ(s.Errors(), kUndefined);

  // A command error from a handler drops the rest of the message, which is
  // still closed by its newline; the next message runs on its own.
  s.Handlers().SetHandler(kpx_test::kTestFail, [](const Se_SubopcodeInfo&, Kpx_Value* const*) {
    return hap_headerNotFound;
  });
  s.Handlers().calls.clear();
  EXPECT_EQ(s.SendCells(u"*OPC?;TEST:FAIL;*OPC?\n*OPC?\n"), "+1\n+1\n");
  EXPECT_EQ(s.Handlers().calls, (Strings{"*OPC?", "TEST:FAIL", "*OPC? <EOM>"}));
  EXPECT_EQ(s.Errors(), kUndefined);
  EXPECT_EQ(s.messageEnds, (Happenings{0, 0, 0, 0}));
}

TEST(ParserRecovery, ResponseFailureEndsTheMessage) {
  kpx_test::KpxSession s;
  // The enumeration code has no mnemonic: -310; the answers before it go
  // out whole with the newline and the rest of the message is dropped.
  EXPECT_EQ(s.Send("*OPC?;TEST:FAIL?;*OPC?"), "+1\n");
  EXPECT_EQ(s.Errors(), Strings{"-310,\"System error\""});
  EXPECT_EQ(s.Handlers().calls, (Strings{"*OPC?", "TEST:FAIL? -"}));
  EXPECT_EQ(s.Send("*OPC?"), "+1\n");
}

// Where a line feed ends the message (the LAN ports), it also ends a
// string left open: the string error, and the answers before it go out
// whole. Elsewhere the line feed is part of the string.
TEST(ParserRecovery, AStringLeftOpenEndsAtALineFeedThatEndsTheMessage) {
  kpx_test::KpxSession s;
  s.Driver().newlineIsEnd = 1;
  EXPECT_EQ(s.SendCells(u"*OPC?;TEST:STR 'ab\n*OPC?\n"), "+1\n+1\n");
  EXPECT_EQ(s.Handlers().calls, (Strings{"*OPC?", "*OPC? <EOM>"}));
  EXPECT_EQ(s.Errors(), Strings{"-151,\"Invalid string data\""});
  EXPECT_EQ(s.SendCells(u"TEST:STR \"a\nTEST:STR 'b';STR?\n"), "\"b\"\n");
  EXPECT_EQ(s.Errors(), Strings{"-151,\"Invalid string data\""});

  kpx_test::KpxSession t;
  EXPECT_EQ(t.SendCells(u"TEST:STR 'a\nb';STR?\n"), "\"a\nb\"\n");
  EXPECT_EQ(t.Errors(), Strings{});
}

TEST(ParserRecovery, QueryAfterIndefiniteResponse) {
  kpx_test::KpxSession s;
  EXPECT_EQ(s.Send("TEST:BLOC #15hello;BLOC?;*OPC?"), "hello\n");
  EXPECT_EQ(s.Errors(), Strings{"-440,\"Query UNTERMINATED after indefinite response\""});
}

TEST(ParserRecovery, GetAfterWhiteSpace) {
  kpx_test::KpxSession s;
  // A command error: the GET goes with the rest of its message.
  EXPECT_EQ(s.SendCells(u" \x0102*OPC?\n*OPC?\x0101"), "+1\n");
  EXPECT_EQ(s.Errors(), Strings{"-105,\"GET not allowed\""});
  EXPECT_EQ(s.Handlers().calls, Strings{"*OPC? <EOM>"});
}

TEST(ParserStreamEvents, DeviceClearDiscardsTheMessage) {
  kpx_test::KpxSession s;
  // What was written stays; the cleared message gets no terminator.
  EXPECT_EQ(s.SendCells(u"*OPC?;TEST:REAL 1\x0103*OPC?\x0101"), "+1+1\n");
  EXPECT_EQ(s.deviceClears, 1);
  EXPECT_EQ(s.Handlers().calls, (Strings{"*OPC?", "*OPC? <EOM>"}));
  // control(6) resets the input; the cleared message gets no PMTNotify.
  EXPECT_EQ(s.Driver().controls, (std::vector<uint32_t>{8, 6, 8, 7}));
  EXPECT_EQ(s.messageEnds, Happenings{0});
  EXPECT_EQ(s.Errors(), Strings{});
}

TEST(ParserStreamEvents, DeviceClearInsideTokens) {
  for (const char16_t* input : {u"TEST:STR 'ab\x0103", u"TEST:REAL 12\x0103", u"TEST:BLOC #15ab\x0103",
                                u"TEST:HEX #H1\x0103", u"SENS:SP\x0103"}) {
    kpx_test::KpxSession s;
    s.SendCells(input);
    EXPECT_EQ(s.deviceClears, 1);
    EXPECT_EQ(s.Handlers().calls, Strings{});
    EXPECT_EQ(s.Errors(), Strings{});
  }
}

TEST(ParserStreamEvents, StreamConditionsAndEndOfFile) {
  kpx_test::KpxSession s;
  s.SendCells(u"*OPC?;TEST:REAL \x0104*OPC?\x0101");
  EXPECT_EQ(s.Errors(), Strings{"-420,\"Query UNTERMINATED\""});
  EXPECT_EQ(s.RawOutput(), u"+1+1\x010A");
  s.SendCells(u"*CLS\x0105");
  EXPECT_EQ(s.Errors(), Strings{"-410,\"Query INTERRUPTED\""});

  // End of file in the middle of a message ends the loop quietly.
  kpx_test::KpxSession t;
  t.SendCells(u"TEST:REAL 1;STR 'ab");
  EXPECT_EQ(t.runResult, -1);
  EXPECT_EQ(t.Handlers().calls, Strings{"TEST:REAL 1"});
  EXPECT_EQ(t.messageEnds, Happenings{});
  EXPECT_EQ(t.Errors(), Strings{});
}

TEST(ParserMessageEnd, ControlAndNotifyResults) {
  kpx_test::KpxSession s;
  // A deadlocked output (-14) gets no terminator and no error.
  s.Driver().messageDoneResult = hap_queryDeadlocked;
  EXPECT_EQ(s.Send("*OPC?"), "+1");
  EXPECT_EQ(s.Errors(), Strings{});
  // Any other control(7) failure is queued.
  s.Driver().messageDoneResult = 30200;
  EXPECT_EQ(s.Send("*OPC?"), "+1");
  EXPECT_EQ(s.Errors(), Strings{"-200,\"Execution error\""});
  // So is a failure reported by PMTNotify.
  s.Driver().messageDoneResult = 0;
  s.notifyResult = 30222;
  EXPECT_EQ(s.Send("*OPC?"), "+1\n");
  EXPECT_EQ(s.Errors(), Strings{"-222,\"Data out of range\""});
}

TEST(ParserScratch, ExhaustedScratchMemory) {
  kpx_test::KpxSession s;
  ASSERT_EQ(s.Parser().SetScratchSize(400), 0);
  EXPECT_EQ(s.Parser().GetScratchSize(), 400u);
  s.Send("TEST:STR '" + Repeat('s', 600) + "'");
  EXPECT_EQ(s.Errors(), Strings{"-223,\"Too much data\""});
  // Digits beyond the sixteenth need an overflow area.
  s.Send("TEST:REAL 12345678901234567890");
  EXPECT_EQ(s.Errors(), Strings{"-321,\"Out of memory\""});
  // The next message has the whole area again.
  EXPECT_EQ(s.Send("TEST:REAL 2;REAL?"), "+2.00000000000E+000\n");

  ASSERT_EQ(s.Parser().SetScratchSize(16), 0);
  s.Send("TEST:REAL 2");
  EXPECT_EQ(s.Errors(), Strings{"-310,\"System error\""});
}

TEST(ParserPorts, RunNeedsItsPorts) {
  auto mm = Kpx_MemMgr::Create();
  Kpx_Ptr<Scpi_Parser> parser(Scpi_Parser::Create(*mm, 1024));
  ASSERT_TRUE(parser);
  EXPECT_EQ(parser->Version(), 311);
  int result = 5;
  EXPECT_EQ(parser->Run(&result), hap_notSupported);
  EXPECT_EQ(result, 5);
  // Ports check their kind; unknown names go to the (missing) language module.
  EXPECT_EQ(parser->Connect("inStream", parser.get()), hap_badArgument);
  EXPECT_EQ(parser->Connect("noSuchPort", nullptr), hap_notSupported);
  EXPECT_EQ(parser->RegisterFunction("SRQNotify", static_cast<Scpi_DcasNotify>(nullptr), nullptr), hap_notSupported);
}

TEST(ParserPorts, UnknownNamesReachTheLanguageModule) {
  kpx_test::KpxSession s;
  EXPECT_EQ(s.Parser().Get("listBuilderHandle"), static_cast<Kpx_Module*>(&s.ListBuilder()));
  EXPECT_EQ(s.Parser().Connect("listBuilderHandle", nullptr), 0);
  s.Send("TEST:LIST 1,2");
  EXPECT_EQ(s.Errors(), Strings{"-310,\"System error\""});  // no list builder
}

// A debug tee that marks every error at the start of the message.
class MarkingTee final : public Scpi_DebugSink {
 public:
  int Version() const override { return 310; }
  void Destroy() override {}
  void NoteError(Kpx_Happening h) override { noted.push_back(h); }
  bool ErrorText(char* buffer, size_t size) override {
    snprintf(buffer, size, "<Err>FOO\nBAR");
    return true;
  }
  void MessageBoundary(bool ended) override { boundaries += ended ? 'E' : '-'; }
  Happenings noted;
  std::string boundaries;
};

TEST(ParserPorts, DebugTeeGivesTheErrorText) {
  kpx_test::KpxSession s;
  MarkingTee tee;
  ASSERT_EQ(s.Parser().Connect("scpiDebug", &tee), 0);
  s.Send("FOO;*CLS");
  EXPECT_EQ(s.Errors(), Strings{"-113,\"Undefined header;<Err>FOO BAR\""});
  EXPECT_FALSE(tee.noted.empty());
  EXPECT_EQ(tee.noted.front(), hap_headerNotFound);
  EXPECT_EQ(tee.boundaries, "EEE");  // before each unit parsed: FOO, the empty message, end of file
  s.Parser().Connect("scpiDebug", nullptr);
}

}  // namespace
