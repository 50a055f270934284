// The telnet server end to end, byte for byte as a terminal sees it:
// option negotiation, echo, line editing, the prompt, Ctrl-C and Ctrl-D.
#include <gtest/gtest.h>

#include <string>

#include "lan_fixture.h"

namespace lan_test {
namespace {

const std::string kIac = "\xFF";
const std::string kAnnounce = "\xFF\xFB\x01\xFF\xFB\x03";  // IAC WILL ECHO, IAC WILL SUPPRESS-GO-AHEAD
const std::string kPrompt = "SCPI> ";

class TelnetTest : public LanTest {
 protected:
  // A terminal connected; the server's announcement is read.
  Client Terminal() {
    Client t(telnetPort_);
    EXPECT_EQ(t.ReadExactly(kAnnounce.size()), kAnnounce);
    return t;
  }
  // Types a line: it comes back as echo, then the response (if any) and the
  // prompt. Returns what came after the echo.
  std::string Type(Client& t, const std::string& line) {
    EXPECT_TRUE(t.Send(line + "\r\n"));
    EXPECT_EQ(t.ReadExactly(line.size() + 2), line + "\r\n");
    return t.ReadUntil(kPrompt).value_or("<no prompt>");
  }
};

TEST_F(TelnetTest, TheServerEchoesAndAnswersWithThePrompt) {
  Client t = Terminal();
  EXPECT_EQ(Type(t, "*IDN?"), "TORVA,SSA-TEST,0,1.00\r\n" + kPrompt);
  EXPECT_EQ(Type(t, "TEST:REAL 5"), kPrompt);
  EXPECT_EQ(Type(t, "TEST:REAL?;INT?"), "+5.00000000000E+000;+0\r\n" + kPrompt);
  EXPECT_EQ(Type(t, ""), kPrompt);
  EXPECT_EQ(Type(t, "SYST:COMM:LAN:CONT?"), "+0\r\n" + kPrompt);  // telnet sessions have no control port
}

// Each key is a block of its own, as a terminal sends it; every block's
// echo shows that the server has taken it in.
TEST_F(TelnetTest, BackspaceTakesBackTheByteBeforeIt) {
  Client t = Terminal();
  const auto key = [&t](const std::string& bytes) {
    EXPECT_TRUE(t.Send(bytes));
    EXPECT_EQ(t.ReadExactly(bytes.size()), bytes);
  };
  for (const char* bytes : {"TEST:STR 'A", "B", "\b", "C", "'"}) key(bytes);
  key("\r\n");
  EXPECT_EQ(t.ReadUntil(kPrompt), kPrompt);
  EXPECT_EQ(Type(t, "TEST:STR?"), "\"AC\"\r\n" + kPrompt);
  // Within one block the filter takes the byte back itself (and echoes
  // what it kept).
  EXPECT_TRUE(t.Send("TEST:STR 'XY\bZ'\r\n"));
  EXPECT_EQ(t.ReadUntil(kPrompt), "TEST:STR 'XZ'\r\n" + kPrompt);
  EXPECT_EQ(Type(t, "TEST:STR?"), "\"XZ\"\r\n" + kPrompt);
}

TEST_F(TelnetTest, CtrlCClearsTheDeviceAndDropsTheUnfinishedLine) {
  Client t = Terminal();
  ASSERT_TRUE(t.Send("TEST:INT 9"));
  EXPECT_EQ(t.ReadExactly(10), "TEST:INT 9");
  const int before = port_test::DeviceClears();
  ASSERT_TRUE(t.Send("\x03"));
  EXPECT_EQ(t.ReadUntil(kPrompt), " <Device Clear> \r\n" + kPrompt);
  EXPECT_EQ(port_test::DeviceClears(), before + 1);
  EXPECT_EQ(Type(t, "TEST:INT?"), "+0\r\n" + kPrompt);
}

TEST_F(TelnetTest, CtrlDEndsTheSession) {
  Client t = Terminal();
  ASSERT_EQ(Telnet().ActiveSessions(), 1);
  ASSERT_TRUE(t.Send("\x04"));
  EXPECT_TRUE(t.ClosedByServer());
  EXPECT_TRUE(Eventually([this] { return telnet_->ActiveSessions() == 0; }));
}

TEST_F(TelnetTest, OptionNegotiation) {
  Client t = Terminal();
  // An option this side does not do is refused; one the client does not
  // offer to do is refused likewise.
  ASSERT_TRUE(t.Send(kIac + "\xFD\x18"));  // DO TERMINAL-TYPE
  EXPECT_EQ(t.ReadExactly(3), kIac + "\xFC\x18");  // WONT
  ASSERT_TRUE(t.Send(kIac + "\xFB\x1F"));  // WILL NAWS
  EXPECT_EQ(t.ReadExactly(3), kIac + "\xFE\x1F");  // DONT
  // The client echoes itself: the server stops echoing.
  ASSERT_TRUE(t.Send(kIac + "\xFB\x01"));  // WILL ECHO
  EXPECT_EQ(t.ReadExactly(3), kIac + "\xFD\x01");  // DO ECHO
  ASSERT_TRUE(t.Send("*IDN?\r\n"));
  EXPECT_EQ(t.ReadUntil(kPrompt), "TORVA,SSA-TEST,0,1.00\r\n" + kPrompt);
  // ... and takes it up again when the client stops.
  ASSERT_TRUE(t.Send(kIac + "\xFC\x01"));  // WONT ECHO
  EXPECT_EQ(t.ReadExactly(3), kIac + "\xFE\x01");  // DONT ECHO
  EXPECT_EQ(Type(t, "TEST:INT?"), "+0\r\n" + kPrompt);
  // Asked for what it does already, the server says nothing.
  ASSERT_TRUE(t.Send(kIac + "\xFD\x01"));  // DO ECHO
  EXPECT_EQ(Type(t, "*IDN?"), "TORVA,SSA-TEST,0,1.00\r\n" + kPrompt);
}

// An IAC before a byte that starts no command is a 0xFF data byte sent
// unescaped: it is echoed as data, the parser sees it (an invalid
// character outside a string), and the session goes on.
TEST_F(TelnetTest, AnIacBeforeAByteThatIsNoCommandIsData) {
  Client t = Terminal();
  ASSERT_TRUE(t.Send(kIac + "junk\r\n"));
  EXPECT_EQ(t.ReadExactly(8), kIac + kIac + "junk\r\n");
  EXPECT_EQ(Type(t, "SYST:ERR?"), "-101,\"Invalid character\"\r\n" + kPrompt);
  // Unescaped in a block, before the line's end.
  ASSERT_TRUE(t.Send("TEST:BLOC #11" + kIac + "\r\n"));
  EXPECT_EQ(t.ReadUntil(kPrompt), "TEST:BLOC #11" + kIac + kIac + "\r\n" + kPrompt);
  EXPECT_EQ(Type(t, "TEST:BLOC?"), kIac + kIac + "\r\n" + kPrompt);
  // A NOP (IAC 241) is still a command.
  ASSERT_TRUE(t.Send(kIac + "\xF1" + "*IDN?\r\n"));
  EXPECT_EQ(t.ReadExactly(7), "*IDN?\r\n");
  EXPECT_EQ(t.ReadUntil(kPrompt), "TORVA,SSA-TEST,0,1.00\r\n" + kPrompt);
}

// A client's sub-negotiation (here its terminal type, sent unasked) is
// neither run nor echoed.
TEST_F(TelnetTest, ASubNegotiationIsNeitherRunNorEchoed) {
  Client t = Terminal();
  ASSERT_TRUE(t.Send(kIac + "\xFA\x18" + std::string(1, '\0') + "XTERM" + kIac + "\xF0" + "*IDN?\r\n"));
  EXPECT_EQ(t.ReadExactly(7), "*IDN?\r\n");
  EXPECT_EQ(t.ReadUntil(kPrompt), "TORVA,SSA-TEST,0,1.00\r\n" + kPrompt);
  EXPECT_EQ(Type(t, "SYST:ERR?"), "+0,\"No error\"\r\n" + kPrompt);
}

// A 0xFF data byte arrives doubled (IAC IAC) and goes back doubled, in the
// echo and in a response.
TEST_F(TelnetTest, A255DataByteIsDoubledBothWays) {
  Client t = Terminal();
  const std::string line = "TEST:BLOC #11" + kIac + kIac + "\r\n";
  ASSERT_TRUE(t.Send(line));
  EXPECT_EQ(t.ReadExactly(line.size()), line);
  EXPECT_EQ(t.ReadUntil(kPrompt), kPrompt);
  EXPECT_EQ(Type(t, "TEST:BLOC?"), kIac + kIac + "\r\n" + kPrompt);  // the block's one byte
}

TEST_F(TelnetTest, AServiceRequestIsShownInTheSession) {
  Client t = Terminal();
  EXPECT_EQ(Type(t, "*SRE 32;*ESE 1;*OPC"), " <Service Request +96> " + kPrompt);
}

}  // namespace
}  // namespace lan_test
