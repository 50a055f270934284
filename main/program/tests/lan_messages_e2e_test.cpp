// Program messages and responses on the real program's LAN ports: messages
// of many units and long answers, the limits of a message and of its
// response, the indefinite-length block and telnet's command byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "testing/program_fixtures.h"

namespace {

using torva::test::LanClient;

constexpr const char* kIdn = "Maxtrel Technologies,Torvax,----------,A.03.04";
// The largest block, and what a message and its response may carry: that
// block and room for the units around it.
constexpr size_t kBlockLimit = size_t{8} << 20;
constexpr size_t kMessageLimit = kBlockLimit + 65536;

std::string Repeat(const std::string& unit, int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += unit;
  return s;
}

// The units joined by ";".
std::string Joined(const std::string& unit, int times) { return unit + Repeat(";" + unit, times - 1); }

std::string FileText(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream content;
  content << file.rdbuf();
  return content.str();
}

// The end of a long text, for a failure message.
std::string Tail(const std::string& text) { return text.substr(text.size() - std::min<size_t>(text.size(), 80)); }

class LanMessagesSuite : public torva::test::ProgramSuite {
 protected:
  static void SetUpTestSuite() { StartProgram({"socket_stat=1", "telnet_stat=1"}); }
};

// Every unit of a long message runs, however many there are.
TEST_F(LanMessagesSuite, EveryUnitOfALongMessageRuns) {
  std::string markers;
  for (int x = 1000; x < 2000; ++x) markers += ":CALC:PN1:TRAC1:MARK1:X " + std::to_string(x) + ";";
  const std::string clears = Repeat("*CLS;", 908) + "*IDN?";
  const std::string enables = Repeat("*ESE 0;", 700) + "*ESE 5;*ESE?";
  const std::string moves = markers + ":CALC:PN1:TRAC1:MARK1:X?";
  Expect({
      {clears.c_str(), kIdn},
      {enables.c_str(), "+5"},
      {moves.c_str(), "+1.99900000000E+003"},
      {"*ESE 0"},
  });
}

// Answers longer than a message's working memory come whole, with their
// line feed, and the next answer stands on its own.
TEST_F(LanMessagesSuite, LongAnswersComeWholeWithTheirLineFeed) {
  // One finished sweep, so that the trace stays as it is.
  ASSERT_EQ(Ask(":TRIG:SOPC ON;:INIT:PN:CONT OFF;:INIT:PN:IMM;*OPC?"), "+1");
  const std::string trace = Ask(":CALC:PN1:TRAC1:DATA:FDAT?");
  ASSERT_GT(trace.size(), 5000u);
  const struct {
    std::string query;
    std::string answer;
  } rows[] = {
      {Joined("*IDN?", 391), Joined(kIdn, 391)},
      {Joined(":CALC:PN1:TRAC1:DATA:FDAT?", 25), Joined(trace, 25)},
  };
  for (const auto& row : rows) {
    const std::string answer = Ask(row.query);
    EXPECT_EQ(answer.size(), row.answer.size());
    EXPECT_TRUE(answer == row.answer) << "ends with " << Tail(answer);
    EXPECT_EQ(Ask("*OPC?"), "+1");
  }
}

// A message longer than the limit: the queries before the limit are
// answered whole, the rest of the message is dropped with -223, and the
// session goes on.
TEST_F(LanMessagesSuite, AMessageBeyondTheLimitIsAnsweredUpToItThenRefused) {
  const std::string answer = Ask("*IDN?;*IDN? " + std::string(kMessageLimit, ' ') + ";*ESE 4;*IDN?");
  EXPECT_EQ(answer, std::string(kIdn) + ";" + kIdn);
  Expect({
      {"SYST:ERR?", "-223,\"Too much data\""},
      {"*ESE?", "+0"},
  });
  // A string parameter beyond its own limit is refused; the message goes on.
  const std::string text = "DISP:ECHO:DATA \"" + std::string(5000, 'x') + "\";*IDN?";
  Expect({{text.c_str(), kIdn, "-223,\"Too much data\""}});
}

// A response longer than the limit ends with the answers that fit, whole;
// the one that does not fit is -321.
TEST_F(LanMessagesSuite, AnAnswerBeyondTheLimitEndsTheResponseWithTheAnswersBeforeIt) {
  const std::string most(kBlockLimit, 'm');
  std::ofstream(Data("most.bin"), std::ios::binary) << most;
  const auto block = AskBlock("MMEM:DATA? \"F:\\most.bin\";:MMEM:DATA? \"F:\\most.bin\";*IDN?");
  ASSERT_TRUE(block.has_value());
  EXPECT_TRUE(*block == most);
  EXPECT_EQ(c_.NextError(), "-321,\"Out of memory\"");
  EXPECT_EQ(Ask("*IDN?"), kIdn);
  std::filesystem::remove(Data("most.bin"));
}

// Every long form the command table holds is read, the longest ones
// included; a mnemonic longer than the longest is -112.
TEST_F(LanMessagesSuite, EveryLongFormOfTheTableIsRead) {
  const struct {
    const char* longForm;
    const char* shortForm;
  } rows[] = {
      {":DIAGnostic:DISPlay:MAGNification:AUTO?", ":DIAG:DISP:MAGN:AUTO?"},
      {":diagnostic:display:magnification:data?", ":DIAG:DISP:MAGN:DATA?"},
      {":DIAGnostic:SERVice:PN:PLL:LFUNarrowband?", ":DIAG:SERV:PN:PLL:LFUN?"},
      {":DIAGnostic:SERVice:PN:PLL:VCXOthreshold?", ":DIAG:SERV:PN:PLL:VCXO?"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.longForm);
    const std::string expected = Ask(row.shortForm);
    EXPECT_EQ(Ask(row.longForm), expected);
    EXPECT_EQ(c_.NextError(), "+0,\"No error\"");
  }
  const std::string data = Ask(":DIAG:DISP:MAGN:DATA?");
  Expect({{":DIAGnostic:DISPlay:MAGNification:DATA 130;:DIAG:DISP:MAGN:DATA?", "+130"},
          {(":DIAG:DISP:MAGN:DATA " + data).c_str()},
          {":DIAGnostic:DISPlay:MAGNificationX:AUTO?", nullptr, "-112,\"Program mnemonic too long\""},
          {":DIAG:DISP:MAGN:AUTO?;:ABCDEFGHIJKLMN?", "0", "-112"}});
}

// Telnet: a sub-negotiation that never gets its IAC SE holds the session
// only for a bounded run of bytes; what comes after is read again.
TEST_F(LanMessagesSuite, AnUnendedTelnetSubnegotiationDoesNotHoldTheSession) {
  LanClient telnet(ServerPort("telnet"));
  ASSERT_TRUE(telnet.IsOpen());
  ASSERT_TRUE(telnet.Send("\xFF\xFA\x18" + std::string(4096, ' ') + "\r\n*IDN?\r\n"));
  EXPECT_TRUE(telnet.ReadUntil(std::string(kIdn) + "\r\n").has_value()) << telnet.Pending();
  ASSERT_TRUE(telnet.Send("SYST:ERR?\r\n"));
  EXPECT_TRUE(telnet.ReadUntil("+0,\"No error\"\r\n").has_value()) << telnet.Pending();
}

// A port's client: lines go out with the port's newline and answers are
// found in what comes back (a telnet session echoes and prompts too).
struct LanPortRow {
  const char* server;
  const char* newline;
};

void PrintTo(const LanPortRow& row, std::ostream* os) { *os << row.server; }

class LanPortSuite : public LanMessagesSuite, public ::testing::WithParamInterface<LanPortRow> {
 protected:
  void SetUp() override {
    LanMessagesSuite::SetUp();
    const int port = ServerPort(GetParam().server);
    ASSERT_GT(port, 0);
    ASSERT_TRUE(client_.Connect(port));
  }
  void Send(const std::string& line) { ASSERT_TRUE(client_.Send(line + GetParam().newline)); }
  // True once the answer has come, ended by the port's newline.
  bool Answered(const std::string& answer) {
    return client_.ReadUntil(answer + GetParam().newline).has_value();
  }
  LanClient client_;
};

// END is the newline that ends the message: an indefinite-length block
// ends there, and the session answers the next message.
TEST_P(LanPortSuite, AnIndefiniteBlockEndsAtTheTerminatingNewline) {
  const std::string file = std::string(GetParam().server) + ".bin";
  Send("MMEM:DATA \"F:\\" + file + "\",#0hello");
  Send("*IDN?");
  EXPECT_TRUE(Answered(kIdn)) << client_.Pending();
  EXPECT_EQ(FileText(Data(file)), "hello");
  Send("SYST:ERR?");
  EXPECT_TRUE(Answered("+0,\"No error\"")) << client_.Pending();
}

// A 0xFF byte that does not start a telnet command is data, as on the raw
// socket: outside a string it is an invalid character, inside one it is
// part of the text; either way the session goes on.
TEST_P(LanPortSuite, AByte255ThatStartsNoCommandIsData) {
  Send("\xFF" "A");
  Send("SYST:ERR?");
  EXPECT_TRUE(Answered("-101,\"Invalid character\"")) << client_.Pending();
  Send("DISP:ECHO:DATA \"caf\xFF x\"");
  Send("*IDN?");
  EXPECT_TRUE(Answered(kIdn)) << client_.Pending();
  Send("SYST:ERR?");
  EXPECT_TRUE(Answered("+0,\"No error\"")) << client_.Pending();
}

// A unit that fails after answers were made ends the message: those
// answers go out whole with the port's newline, the error goes to the
// queue, and the next answer stands on its own. A string left open ends
// at the line feed, which ends the message on these ports. An answer
// refused as too long leaves the rest of the message and the session
// answering.
TEST_P(LanPortSuite, AnswersBeforeAFailingUnitGoOutWithTheirNewline) {
  if (!std::filesystem::exists(Data("huge.bin")))
    std::ofstream(Data("huge.bin"), std::ios::binary) << std::string(kBlockLimit + 1, 'h');
  const struct {
    std::string message;
    std::string answering;  // the units of the message that answer
    std::string error;
  } rows[] = {
      {"*IDN?;FOO", "*IDN?", "-113,\"Undefined header\""},
      {"*OPC?;FOO", "*OPC?", "-113,\"Undefined header\""},
      {"SYST:ERR?;FOO", "SYST:ERR?", "-113,\"Undefined header\""},
      {"*IDN?;:SENS:PN:AVER:COUN abc", "*IDN?", "-148,\"Character data not allowed\""},
      {":SENS:PN:FREQ:STAR?;STOP?;:BAR?", ":SENS:PN:FREQ:STAR?;STOP?", "-113,\"Undefined header\""},
      {"*IDN?;:DISP:PN1:LAB:DATA \"abc", "*IDN?", "-151,\"Invalid string data\""},
      {"*IDN?;:DISP:PN1:LAB:DATA 'abc", "*IDN?", "-151,\"Invalid string data\""},
      {"*IDN?;MMEM:DATA? \"F:\\huge.bin\"", "*IDN?", "-223,\"Too much data\""},
      {"MMEM:DATA? \"F:\\huge.bin\";*OPC?", "*OPC?", "-223,\"Too much data\""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.message);
    const std::string answer = Ask(row.answering);
    Send(row.message);
    EXPECT_TRUE(Answered(answer)) << client_.Pending();
    Send("SYST:ERR?");
    EXPECT_TRUE(Answered(row.error)) << client_.Pending();
    Send("*IDN?");
    EXPECT_TRUE(Answered(kIdn)) << client_.Pending();
  }
  Send("SYST:ERR?");
  EXPECT_TRUE(Answered("+0,\"No error\"")) << client_.Pending();
}

INSTANTIATE_TEST_SUITE_P(Ports, LanPortSuite,
                         ::testing::Values(LanPortRow{"socket", "\n"}, LanPortRow{"telnet", "\r\n"}),
                         [](const ::testing::TestParamInfo<LanPortRow>& row) { return std::string(row.param.server); });

}  // namespace
