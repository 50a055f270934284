// The real program, started as users start it, with a fresh home each.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "autogen/com_node.h"
#include "registry/registry.h"
#include "testing/lan_client.h"
#include "testing/torva_program.h"

namespace {

using torva::test::kEndLimit;
using torva::test::kFreeLanPorts;
using torva::test::kStartLimit;
using torva::test::LanClient;
using torva::test::ReadText;
using torva::test::TempFolder;
using torva::test::TorvaProcess;
using torva::test::TorvaProgram;
using torva::test::WaitForFileText;
using torva::test::WaitForProcessEnd;
using torva::test::WriteSettings;
using namespace std::chrono_literals;

constexpr const char* kLockName = "{CAC7311B-F547-4138-ACE7-1742BFD98426}.lock";

std::filesystem::path LogOf(const TempFolder& home) { return torva::test::InitLogOf(home.Path()); }

// Starts "torva -s --home <home>" and waits until its start-up is done.
std::unique_ptr<TorvaProcess> StartInstrument(const TempFolder& home, const std::vector<std::string>& extra = {}) {
  return torva::test::StartSimulation(home.Path(), extra);
}

// The lines of the log that are start-up steps (not timing lines).
std::vector<std::string> Steps(const std::string& log) {
  std::vector<std::string> steps;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);)
    if (line.find(" : time = ") == std::string::npos) steps.push_back(line);
  return steps;
}

// The start-up steps of a run without state file and program to load.
const std::vector<std::string> kStartupSteps{
    "Initializing ...",
    "Initializing COM...",
    "Creating Instances...",
    "Initializing analog controller board...",
    "Creating main window...",
    "Initializing VBA...",
    "Initializing front keys...",
    "Initializing SCPI manager...",
    "Initializing display windows...",
    "Enabling GPIB & network...",
    "Initializing analog hardware...",
    "Initializing sweep threads...",
    "Executing power on test...",
    "Presetting instrument...",
};

TEST(TorvaStart, LogsItsStepsInOrderAndEndsInOrderOnEachTerminationSignal) {
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    TempFolder home;
    auto torva = StartInstrument(home);
    // No state file to recall and no program to load: neither is announced.
    EXPECT_EQ(Steps(ReadText(LogOf(home))), kStartupSteps);
    EXPECT_NE(ReadText(LogOf(home)).find("Cbrell_instances::InitInstance(): SCPI manager Initialization : time = "),
              std::string::npos);
    EXPECT_TRUE(torva->Running());

    torva->Signal(signal);
    EXPECT_EQ(torva->WaitExit(kEndLimit), 0) << torva->Errors();
    // The home is free again for the next run (whose log starts afresh).
    std::filesystem::remove(LogOf(home));
    auto next = StartInstrument(home);
    next->Signal(SIGTERM);
    EXPECT_EQ(next->WaitExit(kEndLimit), 0);
  }
}

TEST(TorvaStart, WithoutTheSimulationSwitchAndWithoutHardwareTheSimulationStandsInAndSaysSo) {
  TempFolder home;
  TorvaProcess torva({"--home", home.Path().string()});
  ASSERT_TRUE(torva.Started());
  EXPECT_TRUE(WaitForFileText(LogOf(home), "PreMessageLoop : time", kStartLimit)) << torva.Errors();
  EXPECT_TRUE(torva.Running());
  torva.Signal(SIGTERM);
  EXPECT_EQ(torva.WaitExit(kEndLimit), 0) << torva.Errors();
  const std::string errors = torva.Errors();
  const std::string notice = "No analog hardware was found; the hardware simulation stands in.";
  const size_t first = errors.find(notice);
  EXPECT_NE(first, std::string::npos) << errors;
  EXPECT_EQ(errors.find(notice, first + 1), std::string::npos) << "said once: " << errors;
  EXPECT_EQ(errors.find("Assertion failed"), std::string::npos) << errors;
}

TEST(TorvaStart, ASecondInstanceOfAHomeSaysSoAndLeavesTheFirstRunning) {
  TempFolder home, other;
  auto first = StartInstrument(home);
  EXPECT_EQ(std::stoi(ReadText(home / kLockName)), first->Pid());

  TorvaProcess second({"-s", "--home", home.Path().string()});
  EXPECT_EQ(second.WaitExit(kEndLimit), 1) << "a start that did not happen is no success";
  EXPECT_NE(second.Errors().find("Error: Server already running.\n"), std::string::npos) << second.Errors();
  EXPECT_TRUE(first->Running());

  // Another home is another instrument.
  auto third = StartInstrument(other);
  EXPECT_TRUE(third->Running());
  third->Signal(SIGTERM);
  first->Signal(SIGTERM);
  EXPECT_EQ(third->WaitExit(kEndLimit), 0);
  EXPECT_EQ(first->WaitExit(kEndLimit), 0);
}

// The setting kelvo_sim plugs a simulated downconverter in at start-up: its
// drivers load its firmware and make the device the program opens.
TEST(TorvaStart, PlugsInTheSimulatedDownconverterWhenTheSettingsAskForIt) {
  TempFolder home;
  ASSERT_TRUE(WriteSettings(home.Path(), {"kelvo_sim=1"}));
  auto torva = StartInstrument(home);
  const std::vector<std::string> steps = Steps(ReadText(LogOf(home)));
  // The accessory is plugged before the analog hardware opens.
  const auto at = std::find(steps.begin(), steps.end(), "Plugging in the simulated downconverter...");
  ASSERT_LE(at + 4, steps.end()) << ReadText(LogOf(home));
  EXPECT_EQ(std::vector<std::string>(at, at + 4),
            (std::vector<std::string>{"Plugging in the simulated downconverter...",
                                      "Downconverter device \\\\.\\Kelvo-0", "Initializing analog hardware...",
                                      "Initializing sweep threads..."}));
  torva->Signal(SIGTERM);
  EXPECT_EQ(torva->WaitExit(kEndLimit), 0) << torva->Errors();
  EXPECT_EQ(torva->Errors().find("Assertion failed"), std::string::npos) << torva->Errors();
}


// Starts the program of a home with the raw socket on and asks *IDN? and
// a measurement over it; returns the identification ("" when it did not
// start). The program is ended and must end cleanly.
// The start-up steps of a run over a board server without the simulation
// switch: the measurement controller logs its own opening steps within
// the analog hardware's, the A3 board starting from the simulation's
// firmware set.
std::vector<std::string> StepsWithMeasurementController() {
  std::vector<std::string> steps = kStartupSteps;
  const auto at = std::find(steps.begin(), steps.end(), "Initializing analog hardware...") + 1;
  steps.insert(at, {"Check analog board ID and Revision", "Initializing Kelvo...", "Initializing Kelvo event handler...",
                    "Initializing A3...", "CA3Ctrl::Initialize slot = 1", "A3 Board ID Register=0x19",
                    "A31 board is installed.", "Programing A3 FPGA Host...", "Initializing A3 part1...",
                    "Programing A3 FPGA Digital IF...", "Initializing A3 part2...", "Initializing A2...",
                    "Initializing A4(1)...", "CA4Ctrl::Initialize slot = 2", "Initializing A4(2)...",
                    "CA4Ctrl::Initialize slot = 3", "Initializing A1...", "Initializing A6...",
                    "Initializing DSP control...", "Reset measurement"});
  return steps;
}

std::string IdentifyAndMeasure(const TempFolder& home, const std::vector<std::string>& switches,
                               const std::vector<std::string>& steps = kStartupSteps) {
  std::vector<std::string> args = switches;
  for (const std::string& a : std::vector<std::string>{"--home", home.Path().string()}) args.push_back(a);
  args.insert(args.end(), kFreeLanPorts.begin(), kFreeLanPorts.end());
  TorvaProcess torva(args);
  EXPECT_TRUE(torva::test::StartedUp(home.Path())) << torva.Errors();
  EXPECT_EQ(Steps(ReadText(LogOf(home))), steps);
  LanClient socket(torva::test::ListeningPortOf(torva, "socket"));
  EXPECT_TRUE(socket.IsOpen());
  socket.Send("*IDN?\n");
  const std::string idn = socket.ReadUntil("\n", kStartLimit).value_or("");
  socket.Send(":TRIG:SOPC ON;:INIT:PN:CONT OFF;:INIT:PN:IMM;*OPC?\n");
  EXPECT_EQ(socket.ReadUntil("\n", kStartLimit).value_or(""), "+1\n");
  torva.Signal(SIGTERM);
  EXPECT_EQ(torva.WaitExit(kEndLimit), 0) << torva.Errors();
  EXPECT_EQ(torva.Errors().find("Assertion failed"), std::string::npos) << torva.Errors();
  return idn;
}

// The setting board_sim puts the simulated board server in place of the
// board (here with the DSP commands on the host): the program starts,
// identifies itself and measures as it does on the dummies, with the
// simulation switch and without it (then through the measurement
// controller, which logs its opening).
TEST(TorvaStart, RunsOverTheSimulatedBoardServerWhenTheSettingsAskForIt) {
  TempFolder plain;
  ASSERT_TRUE(WriteSettings(plain.Path(), {"socket_stat=1"}));
  const std::string idn = IdentifyAndMeasure(plain, {"-s"});
  ASSERT_NE(idn.find("Torvax"), std::string::npos) << idn;
  for (const std::vector<std::string>& switches : {std::vector<std::string>{}, std::vector<std::string>{"-s"}}) {
    SCOPED_TRACE(switches.empty() ? "without the simulation switch" : "with -s");
    TempFolder home;
    ASSERT_TRUE(WriteSettings(home.Path(), {"socket_stat=1", "board_sim=1"}));
    EXPECT_EQ(IdentifyAndMeasure(home, switches, switches.empty() ? StepsWithMeasurementController() : kStartupSteps),
              idn);
  }
}

TEST(TorvaStart, UpdateModeEndsAfterTheRegistryWithoutTheStartUpScript) {
  TempFolder home;
  TorvaProcess torva({"/update", "--home", home.Path().string()});
  EXPECT_EQ(torva.WaitExit(kStartLimit), 0) << torva.Errors();
  const std::string log = ReadText(LogOf(home));
  EXPECT_NE(log.find("Initializing sweep threads..."), std::string::npos);
  EXPECT_EQ(log.find("Executing power on test..."), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_directory(home / "autogen"));
}

// The default value of a key in the registry file of a home.
std::string RegistryText(const TempFolder& home, const char* key) {
  compat_registry::SetRegistryFile(home / "registry.xml");
  std::string text = "<no key>";
  HKEY k = nullptr;
  if (RegOpenKeyEx(HKEY_CLASSES_ROOT, key, 0, KEY_READ, &k) == ERROR_SUCCESS) {
    char buf[512] = {};
    DWORD size = sizeof buf;
    text = RegQueryValueEx(k, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &size) == ERROR_SUCCESS
               ? buf
               : "<no value>";
    RegCloseKey(k);
  }
  compat_registry::SetRegistryFile({});
  return text;
}

// The default values of the sub-keys of the Interface key, in a home's
// registry file.
std::multiset<std::string> InterfaceKeyNames(const TempFolder& home) {
  compat_registry::SetRegistryFile(home / "registry.xml");
  std::multiset<std::string> names;
  HKEY interfaces = nullptr;
  if (RegOpenKeyEx(HKEY_CLASSES_ROOT, "Interface", 0, KEY_READ, &interfaces) == ERROR_SUCCESS) {
    char key[256] = {};
    DWORD length = sizeof key;
    for (DWORD i = 0; RegEnumKeyEx(interfaces, i, key, &length, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
         ++i, length = sizeof key) {
      char value[256] = {};
      DWORD size = sizeof value;
      HKEY k = nullptr;
      if (RegOpenKeyEx(interfaces, key, 0, KEY_READ, &k) == ERROR_SUCCESS) {
        RegQueryValueEx(k, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size);
        RegCloseKey(k);
      }
      names.insert(value);
    }
    RegCloseKey(interfaces);
  }
  compat_registry::SetRegistryFile({});
  return names;
}

TEST(TorvaRegistration, RegServerAndUnregServerWriteAndRemoveTheKeysAndStartNothing) {
  TempFolder home;
  const std::string clsid = "CLSID\\{4538E858-710C-4162-B20D-11FAA40365B7}";
  TorvaProcess reg({"-regserver", "--home", home.Path().string()});
  ASSERT_EQ(reg.WaitExit(kEndLimit), 0) << reg.Errors();
  EXPECT_EQ(RegistryText(home, (clsid + "\\LocalServer32").c_str()),
            std::filesystem::canonical(TorvaProgram()).string());
  EXPECT_EQ(RegistryText(home, "Torva.Application\\CLSID"), "{4538E858-710C-4162-B20D-11FAA40365B7}");
  EXPECT_EQ(RegistryText(home, "AppID\\{DA0D484F-CF26-40C7-AA18-262F1E64AD8E}"), "Maxtrel Torva");
  EXPECT_FALSE(std::filesystem::exists(LogOf(home)));  // no instrument was started

  TorvaProcess unreg({"/UnregServer", "--home", home.Path().string()});
  ASSERT_EQ(unreg.WaitExit(kEndLimit), 0) << unreg.Errors();
  EXPECT_EQ(RegistryText(home, clsid.c_str()), "<no key>");
  EXPECT_EQ(RegistryText(home, "Torva.Application"), "<no key>");
  EXPECT_EQ(RegistryText(home, "AppID\\{DA0D484F-CF26-40C7-AA18-262F1E64AD8E}"), "<no key>");
  EXPECT_EQ(RegistryText(home, "CLSID"), "<no value>");  // shared with other servers: kept
}

// Registration names every interface of the automation object model, and
// the type library, under the home's registry; unregistration removes them.
TEST(TorvaRegistration, RegServerRegistersEveryAutomationInterface) {
  TempFolder home;
  const auto interfaces = brell_com_entries::autogen_scpicom::RegisteredInterfaces();
  const std::string library = "TypeLib\\" + GuidToString(brell_com_entries::LIBID_TorvaLib) + "\\1.0";
  TorvaProcess reg({"-RegServer", "--home", home.Path().string()});
  ASSERT_EQ(reg.WaitExit(kEndLimit), 0) << reg.Errors();
  EXPECT_EQ(RegistryText(home, library.c_str()), "TorvaLib");
  for (const compat_com::TypeLibInterface& i : interfaces)
    EXPECT_EQ(RegistryText(home, ("Interface\\" + GuidToString(i.iid)).c_str()), i.name);
  EXPECT_EQ(RegistryText(home, "Interface\\{B54F1B48-F647-4B36-9854-78FC31A47785}"), "ISCPI");
  // The Interface key holds the node interfaces, the application's
  // interface and its event interface, each once, and nothing else.
  std::multiset<std::string> expected = {"IApplication", "_IApplicationEvents"};
  for (const compat_com::TypeLibInterface& i : interfaces) expected.insert(i.name);
  EXPECT_EQ(InterfaceKeyNames(home), expected);
  EXPECT_EQ(expected.size(), 870u);

  TorvaProcess unreg({"-UnregServer", "--home", home.Path().string()});
  ASSERT_EQ(unreg.WaitExit(kEndLimit), 0) << unreg.Errors();
  EXPECT_EQ(RegistryText(home, library.c_str()), "<no key>");
  for (const compat_com::TypeLibInterface& i : interfaces)
    EXPECT_EQ(RegistryText(home, ("Interface\\" + GuidToString(i.iid)).c_str()), "<no key>") << i.name;
}

// The board server's library is taken from beside the program, never from
// the folder the program was started in.
TEST(TorvaRegistration, BoardServerLibraryIsLookedUpBesideTheProgramOnly) {
  TempFolder place, home, markers;
  const std::filesystem::path library = std::filesystem::path(TEST_BOARD_SERVER_LIBRARY);
  ::setenv("TORVA_TEST_MARKER", markers.Path().c_str(), 1);

  // Started in a folder that holds a library of that name: not loaded.
  std::filesystem::copy_file(library, place / "anapci.so");
  TorvaProcess fromHere({"-RegServer", "--home", home.Path().string()}, place.Path());
  ASSERT_EQ(fromHere.WaitExit(kEndLimit), 0);
  EXPECT_FALSE(std::filesystem::exists(markers / "DllRegisterServer"));

  // A program with the library beside it calls both entries.
  std::filesystem::copy_file(TorvaProgram(), place / "torva");
  std::filesystem::permissions(place / "torva", std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);
  TorvaProcess beside({"-RegServer", "--home", home.Path().string()}, {}, place / "torva");
  ASSERT_EQ(beside.WaitExit(kEndLimit), 0) << beside.Errors();
  EXPECT_TRUE(std::filesystem::exists(markers / "DllRegisterServer"));
  TorvaProcess unreg({"-UnregServer", "--home", home.Path().string()}, {}, place / "torva");
  ASSERT_EQ(unreg.WaitExit(kEndLimit), 0);
  EXPECT_TRUE(std::filesystem::exists(markers / "DllUnregisterServer"));
  ::unsetenv("TORVA_TEST_MARKER");
}

}  // namespace

namespace {

using torva::test::ListeningPortOf;

// Both LAN ports enabled in the home as the System menu enables them, and
// the instrument started on free ports.
std::unique_ptr<TorvaProcess> StartWithLanPorts(const TempFolder& home) {
  EXPECT_TRUE(WriteSettings(home.Path(), {"telnet_stat=1", "socket_stat=1"}));
  return StartInstrument(home, kFreeLanPorts);
}

TEST(TorvaLan, ServesRawSocketAndTelnetWhenTheSettingsEnableThem) {
  TempFolder home;
  auto torva = StartWithLanPorts(home);
  const int socketPort = ListeningPortOf(*torva, "socket");
  const int telnetPort = ListeningPortOf(*torva, "telnet");
  ASSERT_GT(socketPort, 0) << torva->Output();
  ASSERT_GT(telnetPort, 0);

  // A command over the raw socket runs on the instrument: *RST presets it
  // (a second timing line after the start-up's own reset).
  LanClient socket(socketPort);
  ASSERT_TRUE(socket.IsOpen());
  socket.Send("*RST\n");
  EXPECT_TRUE(WaitForFileText(LogOf(home), "*RST: ScpiMgr::Preset : time", kStartLimit, 2));
  // And a query answers.
  socket.Send("SYST:BEEP:WARN:STAT OFF;STAT?\n");
  EXPECT_EQ(socket.ReadUntil("\n", kStartLimit), "0\n");

  // The telnet server echoes the line, runs it and prompts again (the
  // prompt it greets a new client with may come before or after the echo).
  LanClient telnet(telnetPort);
  ASSERT_TRUE(telnet.IsOpen());
  telnet.Send("*RST\r\n");
  const auto echoed = telnet.ReadUntil("*RST\r\nSCPI> ", kStartLimit);
  ASSERT_TRUE(echoed.has_value());
  EXPECT_TRUE(WaitForFileText(LogOf(home), "*RST: ScpiMgr::Preset : time", kStartLimit, 3));

  torva->Signal(SIGTERM);
  EXPECT_EQ(torva->WaitExit(kEndLimit), 0);
}

TEST(TorvaLan, WithTheSettingsOffNothingListens) {
  TempFolder home;
  auto torva = StartInstrument(home, kFreeLanPorts);
  torva->Signal(SIGTERM);
  EXPECT_EQ(torva->WaitExit(kEndLimit), 0);
  EXPECT_EQ(torva->Output().find("listening"), std::string::npos) << torva->Output();
}

// A port another program holds is not served, and the program says so
// instead of staying silent; the other server still starts.
TEST(TorvaLan, APortInUseIsReported) {
  TempFolder home;
  const int taken = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(taken, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(taken, 1), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(::getsockname(taken, reinterpret_cast<sockaddr*>(&address), &length), 0);
  ASSERT_TRUE(WriteSettings(home.Path(), {"telnet_stat=1", "socket_stat=1"}));
  auto torva = StartInstrument(home, {"--telnet-port", "0", "--socket-port", std::to_string(ntohs(address.sin_port))});
  EXPECT_GT(ListeningPortOf(*torva, "telnet"), 0);
  torva->Signal(SIGTERM);
  EXPECT_EQ(torva->WaitExit(kEndLimit), 0);
  ::close(taken);
  const std::string said =
      "SCPI socket server could not start listening on port " + std::to_string(ntohs(address.sin_port)) + ": Address already in use\n";
  EXPECT_NE(torva->Errors().find(said), std::string::npos) << torva->Errors();
  EXPECT_EQ(torva->Output().find("SCPI socket server listening"), std::string::npos) << torva->Output();
}

// A client that sends failing commands in a loop: the first lines of the
// kind reach the error stream, the rest are counted (the count is written
// at the latest when the program ends), so that the stream stays small and
// still says how many failed.
TEST(TorvaLan, AFloodOfFailingCommandsWritesAFewLinesAndTheirCount) {
  TempFolder home;
  auto torva = StartWithLanPorts(home);
  LanClient socket(ListeningPortOf(*torva, "socket"));
  ASSERT_TRUE(socket.IsOpen());
  constexpr int kFailures = 2000;
  std::string flood;
  for (int i = 0; i < kFailures; ++i) flood += "SYST:DATE 2020,13,40\n";
  socket.Send(flood + "*OPC?\n");
  EXPECT_TRUE(socket.ReadUntil("1\n", kStartLimit).has_value());
  torva->Signal(SIGTERM);
  ASSERT_EQ(torva->WaitExit(kEndLimit), 0);

  const std::string written = "[Scpi] \"SYSTem:DATE\" - Data out of range";
  const std::regex counted(R"(\[Scpi\] (\d+) more "Data out of range" failures not written)");
  int lines = 0;
  int more = 0;
  std::istringstream errors(torva->Errors());
  for (std::string line; std::getline(errors, line);) {
    std::smatch m;
    if (line == written) ++lines;
    if (std::regex_match(line, m, counted)) more += std::stoi(m[1]);
  }
  EXPECT_GE(lines, 1);
  EXPECT_LT(lines, kFailures / 10);
  EXPECT_EQ(lines + more, kFailures) << torva->Errors();
}

TEST(TorvaLan, SystemQuitEndsTheInstrumentInOrder) {
  TempFolder home;
  auto torva = StartWithLanPorts(home);
  LanClient socket(ListeningPortOf(*torva, "socket"));
  ASSERT_TRUE(socket.IsOpen());
  socket.Send(":SYSTem:QUIT\n");
  EXPECT_EQ(torva->WaitExit(kEndLimit), 0) << torva->Errors();
}

// SIGTERM while clients are connected (one whose session has answered, one
// that has sent nothing, a terminal): the program closes every connection
// and ends with status 0 once its threads are done, and the home is free
// for the next instrument.
TEST(TorvaLan, SigtermWithClientsConnectedEndsInOrder) {
  TempFolder home;
  auto torva = StartWithLanPorts(home);
  const int socketPort = ListeningPortOf(*torva, "socket");
  const int telnetPort = ListeningPortOf(*torva, "telnet");
  LanClient answered(socketPort);
  answered.Send("*IDN?\n");
  ASSERT_TRUE(answered.ReadUntil("\n", kStartLimit).has_value());
  LanClient silent(socketPort);
  LanClient terminal(telnetPort);
  ASSERT_TRUE(terminal.ReadUntil("\xFF\xFB\x03", kStartLimit).has_value());  // its options announced

  torva->Signal(SIGTERM);
  EXPECT_EQ(torva->WaitExit(kEndLimit), 0) << torva->Errors();
  for (LanClient* client : {&answered, &silent, &terminal}) EXPECT_TRUE(client->ClosedByServer(kEndLimit));
  EXPECT_EQ(torva->Errors().find("terminate"), std::string::npos) << torva->Errors();
  std::filesystem::remove(LogOf(home));  // the next run's log starts afresh
  auto next = StartInstrument(home);
  EXPECT_TRUE(next->Running());
  next->Signal(SIGTERM);
  EXPECT_EQ(next->WaitExit(kEndLimit), 0);
}

// The restart relaunches the program with exactly its command line once
// the old one has gone.
TEST(TorvaLan, SystemRestartStartsTheProgramAgainWithTheSameCommandLine) {
  TempFolder home;
  auto torva = StartWithLanPorts(home);
  LanClient socket(ListeningPortOf(*torva, "socket"));
  ASSERT_TRUE(socket.IsOpen());
  std::filesystem::remove(LogOf(home));
  socket.Send(":SYSTem:RESTart\n");
  EXPECT_EQ(torva->WaitExit(kEndLimit), 0) << torva->Errors();

  // The new program has the home now: its start-up log and its lock.
  ASSERT_TRUE(WaitForFileText(LogOf(home), "PreMessageLoop : time", kStartLimit));
  const pid_t relaunched = std::stoi(ReadText(home / kLockName));
  EXPECT_NE(relaunched, torva->Pid());
  std::string cmdline = ReadText("/proc/" + std::to_string(relaunched) + "/cmdline");
  std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
  EXPECT_EQ(cmdline, std::filesystem::canonical(TorvaProgram()).string() + " -s --home " +
                         home.Path().string() + " --telnet-port 0 --socket-port 0 ");
  ::kill(relaunched, SIGTERM);
  EXPECT_TRUE(WaitForProcessEnd(relaunched, kEndLimit));
}

}  // namespace

namespace {

// An unreadable state file waiting on the data drive is recalled and
// refused (the start goes on), and named with its place in the home; a
// program is left alone while the program has no command that could load
// it.
TEST(TorvaStart, AutoRecallTriesTheStateFileAndLeavesTheProgramAlone) {
  TempFolder home;
  std::filesystem::create_directories(home / "F");
  std::ofstream(home / "F" / "autorec.sta") << "state";
  std::ofstream(home / "F" / "autoload.vba") << "program";
  auto torva = StartInstrument(home);
  const std::string log = ReadText(LogOf(home));
  EXPECT_NE(log.find("Loading autorec file..."), std::string::npos) << log;
  EXPECT_EQ(log.find("Loading VBA program..."), std::string::npos) << log;
  torva->Signal(SIGTERM);
  EXPECT_EQ(torva->WaitExit(kEndLimit), 0);
  EXPECT_NE(torva->Errors().find("\"MMEMory:LOAD:STATe\" - Recall failed"), std::string::npos) << torva->Errors();
  const std::string named =
      "F:\\autorec.sta (" + (home / "F" / "autorec.sta").string() + ") was not loaded: Recall failed\n";
  EXPECT_NE(torva->Errors().find(named), std::string::npos) << torva->Errors();
  EXPECT_EQ(torva->Errors().find("Undefined header"), std::string::npos) << torva->Errors();
}

// A macro project on the data drive that does not load is named with its
// place in the home; the start goes on.
TEST(TorvaStart, AnAutoLoadProjectThatDoesNotLoadIsNamed) {
  TempFolder home;
  std::filesystem::create_directories(home / "F");
  std::ofstream(home / "F" / "autoload.vba") << "program";
  auto torva = StartInstrument(home);
  torva->Signal(SIGTERM);
  EXPECT_EQ(torva->WaitExit(kEndLimit), 0);
  const std::string named =
      "F:\\autoload.vba (" + (home / "F" / "autoload.vba").string() + ") was not loaded: Load VBA program failed\n";
  EXPECT_NE(torva->Errors().find(named), std::string::npos) << torva->Errors();
}

// A start-up step that fails by an exception (here the board server's
// registration, by a library beside the program that throws) ends the
// program in order, says why and leaves a status that is not success.
// Temporaries that writers killed in the middle of a write left anywhere in
// the home go when the instrument starts; a writer that still runs (this
// test) keeps its own, and other files stay.
TEST(TorvaStart, TemporariesOfKilledWritersGoAtTheStart) {
  TempFolder home;
  TorvaProcess ended({}, {}, "/bin/true");
  const std::string dead = std::to_string(ended.Pid());
  ASSERT_EQ(ended.WaitExit(kEndLimit), 0);
  const std::string alive = std::to_string(::getpid());
  const std::vector<std::string> stale = {".torvacfg.xml." + dead + ".Ab12Cd", ".registry.xml." + dead + ".x9Y8z7",
                                          "F/.state.sta." + dead + ".QwErTy"};
  const std::vector<std::string> kept = {".torvacfg.xml." + alive + ".Ab12Cd", "F/state.sta"};
  for (const auto& names : {stale, kept})
    for (const std::string& name : names) {
      std::filesystem::create_directories((home / name).parent_path());
      std::ofstream(home / name) << "x";
    }
  auto torva = StartInstrument(home);
  for (const std::string& name : stale) EXPECT_FALSE(std::filesystem::exists(home / name)) << name;
  for (const std::string& name : kept) EXPECT_TRUE(std::filesystem::exists(home / name)) << name;
  torva->Signal(SIGTERM);
  EXPECT_EQ(torva->WaitExit(kEndLimit), 0);
}

TEST(TorvaStart, AFailingStartUpIsReportedAndEndsWithAFailureStatus) {
  TempFolder place, home;
  std::filesystem::copy_file(std::filesystem::path(TEST_BOARD_SERVER_LIBRARY), place / "anapci.so");
  std::filesystem::copy_file(TorvaProgram(), place / "torva");
  std::filesystem::permissions(place / "torva", std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);
  ::setenv("TORVA_TEST_BOARD_THROWS", "1", 1);
  TorvaProcess torva({"-s", "--home", home.Path().string()}, {}, place / "torva");
  ::unsetenv("TORVA_TEST_BOARD_THROWS");
  const auto status = torva.WaitExit(kStartLimit);
  ASSERT_TRUE(status.has_value());
  EXPECT_NE(*status, 0);
  const std::string reason = "Start-up failed: the board server library failed";
  EXPECT_NE(torva.Errors().find("torva: " + reason), std::string::npos) << torva.Errors();
  EXPECT_NE(ReadText(LogOf(home)).find(reason), std::string::npos);
  // The home is free again: the next instrument starts in it.
  std::filesystem::remove(LogOf(home));
  auto next = StartInstrument(home);
  next->Signal(SIGTERM);
  EXPECT_EQ(next->WaitExit(kEndLimit), 0) << next->Errors();
}

}  // namespace

namespace {

// A home that cannot be used is named with the system's reason, and the
// program ends with a failure without starting; nothing is written there.
TEST(TorvaStart, AHomeThatCannotBeUsedIsNamedAndEndsWithAFailure) {
  TempFolder folder;
  const std::filesystem::path file = folder.Path() / "home";
  std::ofstream(file) << "not a folder";
  TorvaProcess torva({"-s", "--home", file.string()});
  EXPECT_EQ(torva.WaitExit(kEndLimit), 1);
  EXPECT_NE(torva.Errors().find("torva: the instrument home " + file.string() + " cannot be used: Not a directory\n"),
            std::string::npos)
      << torva.Errors();
  EXPECT_EQ(torva.Errors().find("Server already running"), std::string::npos) << torva.Errors();
  EXPECT_EQ(std::filesystem::file_size(file), 12u);
}

// At start the program says which home it uses, every remote server that
// is off with the setting that turns it on, where the bus ports' far sides
// are, and keeps its own name for the tools that list processes.
TEST(TorvaStart, SaysItsHomeAndWhichPortsServeAndKeepsItsName) {
  TempFolder home;
  ASSERT_TRUE(WriteSettings(home.Path(), {"socket_stat=1"}));
  auto torva = StartInstrument(home, kFreeLanPorts);
  // The notes come once the stored settings are applied, the USB port's last.
  ASSERT_TRUE(torva->WaitForOutput("USB device port on", kStartLimit)) << torva->Output();
  std::ifstream comm("/proc/" + std::to_string(torva->Pid()) + "/comm");
  std::string name;
  std::getline(comm, name);
  EXPECT_EQ(name, "torva");
  const std::string home_line = "Instrument home: " + home.Path().string() + "\n";
  for (const std::string& line :
       {home_line, std::string("SCPI telnet server off: \"torva_conf telnet_stat=1\" turns it on for the next start\n"),
        std::string("SCPI VXI-11 server off: \"torva_conf vxi11_stat=1\" turns it on for the next start\n"),
        "GPIB port at address 17; its controller side is " + (home.Path() / "run" / "gpib").string() + "\n",
        "USB device port on; its host side is " + (home.Path() / "run" / "usbtmc").string() + "\n"})
    EXPECT_NE(torva->Output().find(line), std::string::npos) << line << torva->Output();
  EXPECT_NE(torva->Output().find("SCPI socket server listening on port "), std::string::npos) << torva->Output();
  EXPECT_EQ(torva->Output().find("SCPI socket server off"), std::string::npos) << torva->Output();
  torva->Signal(SIGTERM);
  EXPECT_EQ(torva->WaitExit(kEndLimit), 0);
}

// The screen goes to an SDL window when a video driver is named, and
// nowhere with --headless or without a display; the program says which.
TEST(TorvaDisplay, ShowsTheScreenOnTheNamedDriverUnlessHeadless) {
  struct Case {
    const char* driver;
    bool headless;
    const char* said;
    const char* x11Display = nullptr;
  };
  const Case cases[] = {
      {"offscreen", false, "torva: display: SDL offscreen"},
      {"offscreen", true, "torva: display: headless (disabled)"},
      {nullptr, false, "torva: display: headless (no display)"},
      // An X display that is not there: the X driver alone is tried, and
      // no other kind of display complains before the fallback.
      {nullptr, false, "torva: display: headless (SDL: ", ":99"},
  };
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const std::string savedRuntime = runtime ? runtime : "";
  ::unsetenv("XDG_RUNTIME_DIR");
  for (const Case& c : cases) {
    if (c.driver)
      ::setenv("SDL_VIDEODRIVER", c.driver, 1);
    else
      ::unsetenv("SDL_VIDEODRIVER");
    if (c.x11Display)
      ::setenv("DISPLAY", c.x11Display, 1);
    else
      ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    TempFolder home;
    auto torva = StartInstrument(home, c.headless ? std::vector<std::string>{"--headless"} : std::vector<std::string>{});
    ::unsetenv("SDL_VIDEODRIVER");
    ::unsetenv("DISPLAY");
    // The line may still be on its way through the error pipe.
    EXPECT_TRUE(torva->WaitForError(c.said, kStartLimit)) << torva->Errors();
    torva->Signal(SIGTERM);
    EXPECT_EQ(torva->WaitExit(kEndLimit), 0) << torva->Errors();
    EXPECT_EQ(torva->Errors().find("XDG_RUNTIME_DIR"), std::string::npos) << torva->Errors();
  }
  if (!savedRuntime.empty()) ::setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
}

}  // namespace

namespace {

// "--help" prints the options and every start switch on the standard
// output and ends with 0; an unknown or malformed option says what is
// wrong, prints the same text on the error stream and ends with 2. Neither
// starts the instrument: its home stays empty.
TEST(TorvaCommandLine, HelpPrintsTheUsageAndAWrongOptionEndsWithTwo) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* said;  // on the standard output for status 0, else on the error stream
  };
  const Case cases[] = {
      {{"--help"}, 0, "Usage: torva"},
      {{"-s", "--help"}, 0, "Usage: torva"},
      {{"--hepl"}, 2, "torva: unknown option --hepl\n"},
      {{"-s", "--s"}, 2, "torva: unknown option --s\n"},
      {{"--socket-port", "x"}, 2, "torva: --socket-port needs a port number\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    TempFolder home;
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), {"--home", home.Path().string()});
    TorvaProcess torva(args);
    ASSERT_EQ(torva.WaitExit(kEndLimit), c.status) << torva.Errors();
    const std::string text = c.status == 0 ? torva.Output() : torva.Errors();
    EXPECT_NE(text.find(c.said), std::string::npos) << text;
    for (const char* line : {"Usage: torva", "\n  --home DIR ", "\n  -s ", "\n  -ng ", "\n  -nu ", "\n  -fp ",
                             "\n  -wn ", "\n  -ns ", "\n  -update ", "\n  -quorvel ", "\n  -RegServer "})
      EXPECT_NE(text.find(line), std::string::npos) << line;
    EXPECT_TRUE(std::filesystem::is_empty(home.Path())) << "nothing started";
  }
}

// An argument that names no switch is ignored, as the switch pass ignores
// it, and the program says so once; the instrument starts all the same.
TEST(TorvaCommandLine, AnArgumentThatNamesNoSwitchIsNotedAndTheInstrumentStarts) {
  TempFolder home;
  auto torva = StartInstrument(home, {"/x"});
  EXPECT_TRUE(torva->Running());
  torva->Signal(SIGTERM);
  EXPECT_EQ(torva->WaitExit(kEndLimit), 0) << torva->Errors();
  const std::string errors = torva->Errors();
  const std::string note = "torva: \"/x\" is no switch and is ignored (torva --help lists them)\n";
  const size_t at = errors.find(note);
  EXPECT_NE(at, std::string::npos) << errors;
  EXPECT_EQ(errors.find(note, at + 1), std::string::npos) << "said once: " << errors;
}

// A first start in an empty home: the files that only exist when a user
// made them (the analog configuration, the state to recall, the program
// to load) are not there, which is normal and goes unsaid.
TEST(TorvaStart, AFreshHomeStartsWithoutComplaints) {
  TempFolder home;
  auto torva = StartInstrument(home);
  torva->Signal(SIGTERM);
  EXPECT_EQ(torva->WaitExit(kEndLimit), 0) << torva->Errors();
  std::istringstream errors(torva->Errors());
  for (std::string line; std::getline(errors, line);) {
    SCOPED_TRACE(line);
    for (const char* complaint : {"[Scpi]", "AnaConfig", "not found", "no such file", "rror"})
      EXPECT_EQ(line.find(complaint), std::string::npos) << complaint;
  }
}

}  // namespace

namespace {

// torva_conf of the build, run to its end in a home.
struct ConfRun {
  int status = -1;
  std::string out, err;
};

ConfRun RunConf(const TempFolder& home, std::vector<std::string> args) {
  args.insert(args.begin(), {"--home", home.Path().string()});
  TorvaProcess conf(args, {}, TorvaProgram().parent_path() / "torva_conf");
  const std::optional<int> status = conf.WaitExit(kEndLimit);
  return {status.value_or(-1), conf.Output(), conf.Errors()};
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// "--help" prints the usage and every setting as "name=default" with what
// it does, on the standard output, and ends with 0. Each default is what
// the instrument reads in a home without settings (torva_conf's listing),
// so the help cannot drift from the store.
TEST(TorvaConf, HelpListsEverySettingWithTheDefaultTheInstrumentReads) {
  TempFolder home;
  const ConfRun help = RunConf(home, {"--help"});
  ASSERT_EQ(help.status, 0) << help.err;
  EXPECT_EQ(help.err, "");
  EXPECT_TRUE(help.out.starts_with("Usage: torva_conf [--home DIR] [NAME=VALUE]...\n")) << help.out;
  EXPECT_TRUE(std::filesystem::is_empty(home.Path())) << "--help changes nothing";

  const ConfRun listing = RunConf(home, {});
  ASSERT_EQ(listing.status, 0) << listing.err;
  const std::vector<std::string> settings = Lines(listing.out);
  EXPECT_EQ(settings.size(), 24u) << listing.out;
  const std::vector<std::string> helpLines = Lines(help.out);
  for (const std::string& setting : settings) {
    SCOPED_TRACE(setting);
    // "  name=default" and, after blanks, its meaning.
    const auto line = std::find_if(helpLines.begin(), helpLines.end(), [&](const std::string& l) {
      return l.starts_with("  " + setting + " ");
    });
    ASSERT_NE(line, helpLines.end()) << help.out;
    EXPECT_NE(line->find_first_not_of(' ', setting.size() + 3), std::string::npos) << "a meaning follows";
  }
  for (const char* said :
       {"telnet_stat=0 ", "5024", "socket_stat=0 ", "5025", "vxi11_stat=0 ", "TCPIP::", "macro_memory_mib=256 ",
        "file_reserve_mib=64 ", "board_sim_fail_cmd= ", "board_sim_short_cmd= "})
    EXPECT_NE(help.out.find(said), std::string::npos) << said;
}

// Every setting of a command line is checked before any is written: one
// that is refused saves none of them, and each refused one is named.
TEST(TorvaConf, ARefusedSettingSavesNoneOfTheOthers) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> said;  // the error stream's lines
  };
  const Case cases[] = {
      {{"telnet_stat=1", "bogus=3", "socket_stat=7"},
       {"torva_conf: not a setting: bogus=3", "torva_conf: bad value for socket_stat: 7",
        "torva_conf: nothing written"}},
      {{"telnet_stat=1", "display_mag=x", "printer=spool"},
       {"torva_conf: bad value for display_mag: x", "torva_conf: nothing written"}},
      {{"service_code=1234", "vxi11_stat"}, {"torva_conf: not a setting: vxi11_stat", "torva_conf: nothing written"}},
      // A number outside the range the setting names is refused, not
      // clamped when the instrument reads it.
      {{"macro_memory_mib=0", "gpib_addr=31", "display_mag=99", "board_sim_time_scale=101", "telnet_stat=1"},
       {"torva_conf: bad value for macro_memory_mib: 0", "torva_conf: bad value for gpib_addr: 31",
        "torva_conf: bad value for display_mag: 99", "torva_conf: bad value for board_sim_time_scale: 101",
        "torva_conf: nothing written"}},
      {{"macro_memory_mib=65537", "vxi11_addr=99999999999"},
       {"torva_conf: bad value for macro_memory_mib: 65537", "torva_conf: bad value for vxi11_addr: 99999999999",
        "torva_conf: nothing written"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    TempFolder home;
    ASSERT_EQ(RunConf(home, {"gpib_addr=5"}).status, 0);
    const std::string before = ReadText(home / "torvacfg.xml");
    const ConfRun run = RunConf(home, c.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(Lines(run.err), c.said);
    EXPECT_EQ(ReadText(home / "torvacfg.xml"), before);
  }
}

// A store that cannot be saved (here no file may grow) says so once for
// all the settings given, keeps the file it had and leaves nothing beside it.
TEST(TorvaConf, ASaveThatFailsSaysSoOnceAndKeepsTheFile) {
  TempFolder home;
  ASSERT_EQ(RunConf(home, {"gpib_addr=5"}).status, 0);
  const std::string before = ReadText(home / "torvacfg.xml");
  TorvaProcess conf({"-c", "trap '' XFSZ; ulimit -f 0; exec \"$0\" \"$@\"",
                     (TorvaProgram().parent_path() / "torva_conf").string(), "--home", home.Path().string(),
                     "telnet_stat=1", "socket_stat=1", "vxi11_stat=1"},
                    {}, "/bin/bash");
  EXPECT_EQ(conf.WaitExit(kEndLimit), 1);
  const std::vector<std::string> said = Lines(conf.Errors());
  ASSERT_EQ(said.size(), 1u) << conf.Errors();
  EXPECT_TRUE(said[0].starts_with((home / "torvacfg.xml").string() + ": the settings could not be saved: "))
      << said[0];
  EXPECT_EQ(ReadText(home / "torvacfg.xml"), before);
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(home.Path()))
    files.push_back(entry.path().filename().string());
  EXPECT_EQ(files, std::vector<std::string>{"torvacfg.xml"});
}

// An option torva_conf does not know, or a malformed one, ends with 2: what
// is wrong and the usage on the error stream, nothing on the standard
// output, nothing written.
TEST(TorvaConf, AnUnknownOrMalformedOptionEndsWithTwoAndTheUsage) {
  struct Case {
    std::vector<std::string> args;
    const char* said;
  };
  const Case cases[] = {
      {{"--bogus"}, "torva_conf: unknown option --bogus\n"},
      {{"telnet_stat=1", "-x"}, "torva_conf: unknown option -x\n"},
      {{"--telnet-port", "5"}, "torva_conf: unknown option --telnet-port\n"},
      {{"--headless"}, "torva_conf: unknown option --headless\n"},
      {{"--home="}, "torva_conf: --home needs a folder\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    TempFolder home;
    const ConfRun run = RunConf(home, c.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.starts_with(c.said)) << run.err;
    EXPECT_NE(run.err.find("\nUsage: torva_conf "), std::string::npos) << run.err;
    EXPECT_TRUE(std::filesystem::is_empty(home.Path())) << "nothing written";
  }
}

}  // namespace
