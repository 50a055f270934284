// The real program's VXI-11 port: with "vxi11_stat" on, VISA clients find
// it through the port mapper on port 111 (the program's own, in the test's
// network namespace) and drive the instrument.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <rpc/pmap_clnt.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <sstream>
#include <vector>

#include "port_mapper.h"
#include "testing/client_programs.h"
#include "testing/lan_client.h"
#include "testing/program_fixtures.h"
#include "vxi11_client.h"

namespace {

using namespace std::chrono_literals;
using torva::test::TempFolder;

constexpr const char* kIdn = "Maxtrel Technologies,Torvax,----------,A.03.04";

uint16_t MappedPort() {
  sockaddr_in mapper{};
  mapper.sin_family = AF_INET;
  mapper.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  mapper.sin_port = htons(111);
  return pmap_getport(&mapper, vxi11_test::kCore, 1, IPPROTO_TCP);
}

class Vxi11ProgramTest : public torva::test::ProgramTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(vxi11_test::PortMapperProblem(), "");
    ASSERT_TRUE(torva::test::WriteSettings(home_.Path(), {"vxi11_stat=1", "vxi11_addr=5"}));
  }
  void Start(const std::vector<std::string>& extra = {"--vxi11-port", "0"}) { ProgramTest::Start(extra); }
};

// The instrument as "inst0" and as the GPIB device of its address.
constexpr const char* kPyvisaScript = R"(print(inst.query('*IDN?').strip())
inst.chunk_size = 8
print(inst.query('*IDN?').strip())
inst.write('*SRE 16;*IDN?')
stb = 0
while not stb & 16:
    stb = inst.read_stb()
print(stb)
inst.clear()
print(inst.read_stb())
inst.assert_trigger()
print(inst.query('*SRE 0;SYST:ERR?').strip())
inst.lock_excl()
other = session('TCPIP::127.0.0.1::gpib0,5::INSTR')
try:
    other.lock_excl()
except pyvisa.errors.VisaIOError as e:
    print('lock', e.error_code == pyvisa.constants.StatusCode.error_resource_locked)
inst.unlock()
print(other.query('*OPC?').strip())
)";

TEST_F(Vxi11ProgramTest, PyvisaAndLxiFindAndDriveTheInstrument) {
  Start();
  const int port = torva::test::ListeningPortOf(*torva_, "VXI-11");
  ASSERT_GT(port, 0) << torva_->Output() << torva_->Errors();
  EXPECT_EQ(MappedPort(), port);
  if (const std::string missing = torva::test::PyvisaMissing(); missing.empty()) {
    const auto [out, status] = torva::test::RunPyvisa(kPyvisaScript, "TCPIP::127.0.0.1::inst0::INSTR");
    EXPECT_EQ(status, 0) << out;
    // The trigger reaches the instrument, which was not waiting for one.
    EXPECT_EQ(out, std::string(kIdn) + "\n" + kIdn + "\n80\n0\n-211,\"Trigger ignored\"\nlock True\n+1\n");
  } else {
    ADD_FAILURE() << missing;
  }
  const auto [idn, status] = torva::test::RunCommand("lxi scpi -a 127.0.0.1 -t 20 '*IDN?'");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(idn, std::string(kIdn) + "\n");
}

// The protocol's error codes as a client meets them.
TEST_F(Vxi11ProgramTest, TimeoutLockAbortAndUnknownDevicesAnswerTheirErrors) {
  Start();
  const int port = torva::test::ListeningPortOf(*torva_, "VXI-11");
  ASSERT_GT(port, 0);
  vxi11_test::Client a("127.0.0.1", static_cast<uint16_t>(port));
  vxi11_test::Client b("127.0.0.1", static_cast<uint16_t>(port));
  EXPECT_EQ(a.CreateLink("inst9").error, 3);
  EXPECT_EQ(a.CreateLink("gpib0,17").error, 3);  // the address is 5
  const auto first = a.CreateLink("inst0");
  const auto second = b.CreateLink("gpib0,5");
  ASSERT_EQ(first.error, 0);
  ASSERT_EQ(second.error, 0);
  EXPECT_EQ(a.Read(first.lid, 100, 200).error, 15);
  EXPECT_EQ(a.Lock(first.lid), 0);
  EXPECT_EQ(b.Write(second.lid, "*CLS\n").error, 11);
  EXPECT_EQ(a.Unlock(first.lid), 0);
  auto read = std::async(std::launch::async, [&] { return b.Read(second.lid, 100, 60000).error; });
  vxi11_test::Client abort("127.0.0.1", static_cast<uint16_t>(first.abortPort), vxi11_test::kAbortChannel);
  while (read.wait_for(20ms) == std::future_status::timeout) abort.Abort(second.lid);
  EXPECT_EQ(read.get(), 23);
  EXPECT_EQ(a.Query(first.lid, "*IDN?\n"), std::string(kIdn) + "\n");
}

// A fixed core port from the command line; the registration goes at exit.
TEST_F(Vxi11ProgramTest, TheChosenPortIsServedAndUnregisteredAtExit) {
  const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t length = sizeof a;
  getsockname(probe, reinterpret_cast<sockaddr*>(&a), &length);
  const int chosen = ntohs(a.sin_port);
  close(probe);
  Start({"--vxi11-port", std::to_string(chosen)});
  EXPECT_EQ(torva::test::ListeningPortOf(*torva_, "VXI-11"), chosen);
  EXPECT_EQ(MappedPort(), chosen);
  torva_->Signal(SIGTERM);
  EXPECT_EQ(torva_->WaitExit(torva::test::kEndLimit), 0);
  torva_.reset();
  EXPECT_EQ(MappedPort(), 0);
}

// A port that cannot listen is reported and left disabled; the instrument
// goes on without it.
TEST_F(Vxi11ProgramTest, AnEnableThatCannotServeIsReportedAndLeftOff) {
  const int taken = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  setsockopt(taken, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(taken, 1), 0);
  socklen_t length = sizeof a;
  getsockname(taken, reinterpret_cast<sockaddr*>(&a), &length);
  Start({"--vxi11-port", std::to_string(ntohs(a.sin_port))});
  // The report may still be on its way through the error pipe.
  EXPECT_TRUE(torva_->WaitForError("SCPI VXI-11 server could not start listening", torva::test::kStartLimit))
      << torva_->Errors();
  EXPECT_EQ(torva_->Output().find("VXI-11 server listening"), std::string::npos);
  EXPECT_EQ(MappedPort(), 0);
  close(taken);
}

// A second message before the first one's answer was read interrupts that
// answer however far the instrument has got with it: the read gets the
// second answer and the first is -410, every time.
constexpr const char* kRaceScript = R"(stale = unreported = 0
for i in range(300):
    inst.write('*IDN?')
    inst.write('*OPC?')
    if inst.read() != '+1':
        stale += 1
    if inst.query('SYST:ERR?') != '-410,"Query INTERRUPTED"':
        unreported += 1
print(stale, unreported, inst.query('SYST:ERR?'))
)";

TEST_F(Vxi11ProgramTest, ANewMessageInterruptsTheUnreadAnswerWhateverTheTiming) {
  if (const std::string missing = torva::test::PyvisaMissing(); !missing.empty()) GTEST_SKIP() << missing;
  Start();
  const auto [out, status] = torva::test::RunPyvisa(kRaceScript, "TCPIP::127.0.0.1::inst0::INSTR");
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out, "0 0 +0,\"No error\"\n");
}

// device_write answers once the message has run, so the status byte read
// right after it shows what the message did.
constexpr const char* kStatusScript = R"(wrong = 0
for i in range(300):
    inst.write('*ESE 1;*OPC')
    opc = inst.read_stb()
    inst.write('*CLS;FOO')
    error = inst.read_stb()
    inst.write('*CLS')
    if (opc, error) != (32, 4):
        wrong += 1
print(wrong, inst.read_stb())
)";

TEST_F(Vxi11ProgramTest, TheStatusByteReadAfterAWriteShowsWhatTheMessageDid) {
  if (const std::string missing = torva::test::PyvisaMissing(); !missing.empty()) GTEST_SKIP() << missing;
  Start();
  const auto [out, status] = torva::test::RunPyvisa(kStatusScript, "TCPIP::127.0.0.1::inst0::INSTR");
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out, "0 0\n");
}

// Long messages as pyvisa sends them (without END past 1 KiB) and answers
// longer than the parser's scratch memory come through whole.
constexpr const char* kLongScript = R"(print(inst.query('*CLS;' * 908 + '*IDN?').strip())
print(inst.query('*ESE 0;' * 700 + '*ESE 5;*ESE?').strip())
answer = inst.query(';'.join(['*IDN?'] * 391)).strip()
print(len(answer.split(';')), set(answer.split(';')) == {inst.query('*IDN?').strip()})
print(inst.query('*ESE 0;SYST:ERR?').strip())
)";

TEST_F(Vxi11ProgramTest, LongMessagesAndLongAnswersComeThroughWhole) {
  if (const std::string missing = torva::test::PyvisaMissing(); !missing.empty()) GTEST_SKIP() << missing;
  Start();
  const auto [out, status] = torva::test::RunPyvisa(kLongScript, "TCPIP::127.0.0.1::inst0::INSTR");
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out, std::string(kIdn) + "\n+5\n391 True\n+0,\"No error\"\n");
}

// Idle connections that hold no link give way to new clients, on the core
// channel and on the port mapper alike.
TEST_F(Vxi11ProgramTest, IdleConnectionsGiveWayToNewClients) {
  if (const std::string missing = torva::test::PyvisaMissing(); !missing.empty()) GTEST_SKIP() << missing;
  Start();
  const int port = torva::test::ListeningPortOf(*torva_, "VXI-11");
  ASSERT_GT(port, 0);
  std::vector<torva::test::LanClient> idle;
  for (int i = 0; i < 200; ++i) {
    idle.emplace_back(port);
    idle.emplace_back(111);
    ASSERT_TRUE(idle[idle.size() - 2].IsOpen() && idle.back().IsOpen()) << i;
  }
  const auto [out, status] = torva::test::RunPyvisa("print(inst.query('*IDN?').strip())", "TCPIP::127.0.0.1::inst0::INSTR");
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out, std::string(kIdn) + "\n");
  if (torva::test::HasProgram("rpcinfo")) {
    const auto [table, listed] = torva::test::RunCommand("rpcinfo -p 127.0.0.1");
    EXPECT_EQ(listed, 0) << table;
    EXPECT_NE(table.find("395183"), std::string::npos) << table;
  }
}

// A device_write longer than the link's maxRecvSize is refused with the
// parameter error, however much longer, and the link goes on.
TEST_F(Vxi11ProgramTest, AWriteLongerThanMaxRecvSizeIsRefusedAndTheLinkGoesOn) {
  Start();
  const int port = torva::test::ListeningPortOf(*torva_, "VXI-11");
  ASSERT_GT(port, 0);
  vxi11_test::Client c("127.0.0.1", static_cast<uint16_t>(port));
  const auto link = c.CreateLink("inst0");
  ASSERT_EQ(link.error, 0);
  for (const size_t over : {size_t{1}, size_t{4} << 20}) {
    SCOPED_TRACE(over);
    std::string data = "*IDN?\n";
    data.resize(link.maxRecvSize + over, ' ');
    const auto refused = c.Write(link.lid, data);
    EXPECT_EQ(c.LastStatus(), RPC_SUCCESS);
    EXPECT_EQ(refused.error, 5);
    EXPECT_EQ(refused.size, 0u);
    EXPECT_EQ(c.Query(link.lid, "*IDN?\n"), std::string(kIdn) + "\n");
  }
  EXPECT_EQ(c.Query(link.lid, "SYST:ERR?\n"), "+0,\"No error\"\n");
}

// An indefinite-length block ends at the newline that ends the message,
// whether the write carries END or not, or at END alone.
TEST_F(Vxi11ProgramTest, AnIndefiniteBlockEndsAtTheTerminatingNewline) {
  Start();
  const int port = torva::test::ListeningPortOf(*torva_, "VXI-11");
  ASSERT_GT(port, 0);
  vxi11_test::Client c("127.0.0.1", static_cast<uint16_t>(port));
  const auto link = c.CreateLink("inst0");
  ASSERT_EQ(link.error, 0);
  const struct {
    const char* file;
    const char* last;
    int32_t flags;
  } rows[] = {{"end.bin", "\n", vxi11_test::kEnd}, {"plain.bin", "\n", 0}, {"bare.bin", "", vxi11_test::kEnd}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.file);
    const std::string message = std::string("MMEM:DATA \"F:\\") + row.file + "\",#0hello" + row.last;
    EXPECT_EQ(c.Write(link.lid, message, row.flags).error, 0);
    EXPECT_EQ(c.Query(link.lid, "*IDN?\n"), std::string(kIdn) + "\n");
    std::ifstream file(home_.Path() / "F" / row.file, std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    EXPECT_EQ(content.str(), "hello");
  }
  EXPECT_EQ(c.Query(link.lid, "SYST:ERR?\n"), "+0,\"No error\"\n");
}

// A unit that fails after answers were made ends the message: those
// answers come whole, with their line feed and END, as on the other ports;
// the error goes to the queue. A string left open ends at the line feed
// that ends the message, with END or without. An answer refused as too
// long leaves the rest of the message answering.
TEST_F(Vxi11ProgramTest, AnswersBeforeAFailingUnitComeWholeWithTheirEnd) {
  Start();
  const int port = torva::test::ListeningPortOf(*torva_, "VXI-11");
  ASSERT_GT(port, 0);
  vxi11_test::Client c("127.0.0.1", static_cast<uint16_t>(port));
  const auto link = c.CreateLink("inst0");
  ASSERT_EQ(link.error, 0);
  // The response to the message just written, up to its END.
  auto response = [&]() -> std::string {
    std::string answer;
    for (;;) {
      const auto r = c.Read(link.lid, 1 << 20);
      if (r.error != 0) return answer + "<error " + std::to_string(r.error) + ">";
      answer += r.data;
      if (r.reason & 4) return answer;
    }
  };
  std::ofstream(home_.Path() / "F" / "huge.bin", std::ios::binary) << std::string((size_t{8} << 20) + 1, 'h');
  const std::string idn = std::string(kIdn) + "\n";
  const struct {
    const char* message;
    int32_t flags;
    std::string answer;
    const char* error;
  } rows[] = {
      {"*IDN?;FOO\n", vxi11_test::kEnd, idn, "-113,\"Undefined header\"\n"},
      {"*OPC?;FOO\n", vxi11_test::kEnd, "+1\n", "-113,\"Undefined header\"\n"},
      {"*IDN?;:SENS:PN:AVER:COUN abc\n", vxi11_test::kEnd, idn, "-148,\"Character data not allowed\"\n"},
      {"*IDN?;:DISP:PN1:LAB:DATA \"abc\n", vxi11_test::kEnd, idn, "-151,\"Invalid string data\"\n"},
      {"*IDN?;:DISP:PN1:LAB:DATA \"abc\n", 0, idn, "-151,\"Invalid string data\"\n"},
      {"*IDN?;MMEM:DATA? \"F:\\huge.bin\";*OPC?\n", vxi11_test::kEnd, std::string(kIdn) + ";+1\n",
       "-223,\"Too much data\"\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.message);
    ASSERT_EQ(c.Write(link.lid, row.message, row.flags).error, 0);
    EXPECT_EQ(response(), row.answer);
    EXPECT_EQ(c.Query(link.lid, "SYST:ERR?\n"), row.error);
  }
  EXPECT_EQ(c.Query(link.lid, "SYST:ERR?\n"), "+0,\"No error\"\n");
}

TEST(Vxi11Program, WithTheSettingOffNothingIsServed) {
  ASSERT_EQ(vxi11_test::PortMapperProblem(), "");
  TempFolder home;
  auto program = torva::test::StartSimulation(home.Path(), {"--vxi11-port", "0"});
  EXPECT_EQ(MappedPort(), 0);
  EXPECT_EQ(program->Output().find("VXI-11 server listening"), std::string::npos) << program->Output();
  program->Signal(SIGTERM);
  EXPECT_EQ(program->WaitExit(torva::test::kEndLimit), 0);
}

}  // namespace
