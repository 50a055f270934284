// SYSTem:COMMunicate: the port switches and addresses as start-up and the
// program's own menus run them, what they store in the settings file, and
// the control port a socket client asks for. Remote clients reach only
// LAN:CONTrol? of this node.
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "ScpiMgr/ScpiMgr.h"
#include "base/ProgramContext.h"
#include "base/brell_conf.h"
#include "fixture.h"
#include "telsock/LanPorts.h"

namespace common_test {
namespace {

// Whether this process holds a socket listening on the TCP port. Asked of
// the system's socket table rather than by connecting: in a parallel test
// run another program may take a port the moment this one gives it up.
bool ListensHere(int port) {
  std::set<std::string> inodes;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
      const size_t colon = local.rfind(':');
      if (state == "0A" && colon != std::string::npos && std::stoi(local.substr(colon + 1), nullptr, 16) == port)
        inodes.insert(inode);
    }
  }
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const std::string target = std::filesystem::read_symlink(fd.path(), error).string();
    if (target.starts_with("socket:[") && inodes.count(target.substr(8, target.size() - 9))) return true;
  }
  return false;
}

class CommTest : public InstrumentTest {
 protected:
  // The settings file as a new start of the program reads it.
  template <class T>
  T Stored(T (*getter)()) {
    T value{};
    Inst().Run([&] {
      brell_conf_close();
      brell_conf_open();
      value = getter();
    });
    return value;
  }
};

// Switched off, the telnet server takes no client and the setting holds
// for the next start; switched on again, it takes clients at once.
TEST_F(CommTest, TelnetAndSocketSwitchesActAtOnceAndAreStored) {
  struct Row {
    const char* node;
    LanSessionPool& pool;
    bool (*stored)();
  };
  const Row rows[] = {{"telnet", Inst().Telnet(), &brell_conf_get_telnet_stat},
                      {"socket", Inst().Socket(), &brell_conf_get_socket_stat}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.node);
    const std::string header = std::string("SYST:COMM:") + row.node + ":SELF:enable";
    const int port = row.pool.ListeningPort();
    Client before(port);
    ASSERT_TRUE(before.IsOpen());
    ASSERT_TRUE(ListensHere(port));
    EXPECT_EQ(Inst().Line(header + " OFF"), "");
    EXPECT_FALSE(ListensHere(port));
    EXPECT_TRUE(before.ClosedByServer());
    EXPECT_EQ(Inst().Line(header + "?"), "OFF\n");
    EXPECT_FALSE(Stored(row.stored));
    EXPECT_EQ(Inst().Line("IEEE4882:RST"), "");
    EXPECT_EQ(Inst().Line(header + "?"), "OFF\n");  // not preset
    row.pool.SetListenPort(0);
    EXPECT_EQ(Inst().Line(header + " ON"), "");
    EXPECT_TRUE(Client(row.pool.ListeningPort()).IsOpen());
    EXPECT_EQ(Inst().Line(header + "?"), "ON\n");
    EXPECT_TRUE(Stored(row.stored));
  }
}

TEST_F(CommTest, QueriesReadTheLiveStateOfThePort) {
  Inst().Run([] { Instrument::Get().Telnet().Disable(); });
  EXPECT_EQ(Inst().Line("SYST:COMM:telnet:SELF:enable?"), "OFF\n");
  Inst().Run([] { Instrument::Get().Telnet().Enable(); });
  EXPECT_EQ(Inst().Line("SYST:COMM:telnet:SELF:enable?"), "ON\n");
}

TEST_F(CommTest, GpibAddressesAreClippedIntoOneToThirtyAndStored) {
  FakeGpib gpib(log_);
  Inst().Run([&] { BrellContext::Current().gpib = &gpib; });
  struct Row {
    long sent;
    int address;
  };
  for (const Row& row : {Row{31, 30}, Row{0, 1}, Row{-5, 1}, Row{17, 17}, Row{5, 5}}) {
    SCOPED_TRACE(row.sent);
    EXPECT_EQ(Inst().Line("SYST:COMM:GPIB:SELF:address " + std::to_string(row.sent)), "");
    EXPECT_EQ(log_.Take(), std::vector<std::string>{"Gpib SetAddress " + std::to_string(row.address)});
    EXPECT_EQ(Stored(&brell_conf_get_gpib_addr), row.address);
  }
  gpib.address = 12;  // the port's own state is what the query reads
  EXPECT_EQ(Inst().Line("SYST:COMM:GPIB:SELF:address?"), "12\n");
  EXPECT_EQ(Inst().Line("SYST:COMM:GPIB:SELF:enable ON"), "");
  EXPECT_EQ(Inst().Line("SYST:COMM:GPIB:SELF:enable?"), "ON\n");
  EXPECT_EQ(Inst().Line("SYST:COMM:GPIB:SELF:enable OFF"), "");
  EXPECT_EQ(log_.Take(), (std::vector<std::string>{"Gpib Enable", "Gpib Disable"}));
}

TEST_F(CommTest, TheUsbPortOpensWithTheInstrumentsIdentification) {
  FakeUsb usb(log_);
  Inst().Run([&] { BrellContext::Current().usb = &usb; });
  EXPECT_EQ(Inst().Line("SYST:COMM:dusb:SELF:enable ON"), "");
  EXPECT_EQ(Inst().Line("SYST:COMM:dusb:SELF:enable?"), "ON\n");
  EXPECT_EQ(Inst().Line("SYST:COMM:dusb:SELF:enable OFF"), "");
  EXPECT_EQ(log_.Take(), (std::vector<std::string>{"Usb Enable Torvax ---------- 0x0E09", "Usb Disable"}));
}

// The KLIO-LAN settings are only stored: the next start of the program
// acts on them.
TEST_F(CommTest, KlioLanSettingsAreStoredForTheNextStart) {
  EXPECT_EQ(Inst().Line("SYST:COMM:vxi11:SELF:enable ON"), "");
  EXPECT_EQ(Inst().Line("SYST:COMM:vxi11:SELF:enable?"), "ON\n");
  EXPECT_TRUE(Stored(&brell_conf_get_vxi11_stat));
  EXPECT_EQ(Inst().Line("SYST:COMM:vxi11:SELF:address 0"), "");
  EXPECT_EQ(Inst().Line("SYST:COMM:vxi11:SELF:address?"), "1\n");
  EXPECT_EQ(Stored(&brell_conf_get_vxi11_addr), 1);
  EXPECT_EQ(Inst().Line("SYST:COMM:vxi11:SELF:address 22"), "");
  EXPECT_EQ(Inst().Line("SYST:COMM:vxi11:SELF:enable OFF"), "");
  EXPECT_FALSE(Stored(&brell_conf_get_vxi11_stat));
  EXPECT_EQ(Stored(&brell_conf_get_vxi11_addr), 22);
}

TEST_F(CommTest, TheControlPortIsTheSocketSessionsOwnAndZeroElsewhere) {
  Client data = SocketClient();
  Client control = ControlOf(data);
  ASSERT_TRUE(control.Send("DCL\n"));
  EXPECT_EQ(control.ReadLine(), "DCL\n");
  Client other = SocketClient();
  EXPECT_NE(other.Query("SYST:COMM:LAN:CONT?\n"), data.Query("SYST:COMM:LAN:CONT?\n"));
  Client telnet(Inst().TelnetPort());
  ASSERT_TRUE(telnet.Send("SYST:COMM:LAN:CONT?\r\n"));
  EXPECT_TRUE(telnet.ReadUntil("+0"));
  EXPECT_EQ(Inst().Internal("SYST:COMM:LAN:CONT?"), "+0\n");
}

// A saved state carries no port setting (recalling one must not switch a
// port), and a reset leaves them as they are.
TEST_F(CommTest, PortSettingsStayOutOfSavedStatesAndResets) {
  std::string saved;
  Inst().Run([&] {
    std::ostringstream out;
    RunSaveItems(out);
    saved = out.str();
  });
  EXPECT_NE(saved.find("SYST"), std::string::npos);  // the state holds other SYSTem settings
  EXPECT_EQ(saved.find("COMM"), std::string::npos) << saved;
  EXPECT_EQ(Inst().Line("SYST:COMM:vxi11:SELF:address 9"), "");
  EXPECT_EQ(Inst().Line("IEEE4882:RST"), "");
  EXPECT_EQ(Inst().Line("SYST:COMM:vxi11:SELF:address?"), "9\n");
  EXPECT_TRUE(Inst().Socket().IsEnabled());
}

// The port switches are the program's own commands: the parser does not
// know them.
TEST_F(CommTest, RemoteClientsCannotSwitchThePorts) {
  Client c = SocketClient();
  ASSERT_TRUE(c.Send("SYST:COMM:socket:SELF:enable OFF\n"));
  EXPECT_EQ(c.Query("SYST:ERR?\n"), "-113,\"Undefined header\"\n");
  EXPECT_TRUE(Inst().Socket().IsEnabled());
}

}  // namespace
}  // namespace common_test
