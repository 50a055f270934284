// The DIAGnostic commands of the real program over its raw socket: the
// roots' switches and corrections, the downconverter node without an
// accessory, the power-on test, the fixed IF gain, register access, write
// protection, the analog configuration keys, the lap-time log, the
// progress switch, the PN test number, the display magnification, the
// one-point FP test and the AFC log; and, restarting the program, the
// device-side USB port's made-up serial number.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bus_clients.h"
#include "diag_suite.h"
#include "support/state_files.h"
#include "testing/program_fixtures.h"
#include "testing/torva_program.h"

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

// A configuration file of one key and its values.
std::string ConfigText(const std::string& key, const std::vector<std::string>& values) {
  std::string text = "<xml_db><" + key + ">";
  for (const std::string& v : values) text += "<d>" + v + "</d>";
  return text + "</" + key + "></xml_db>";
}

class DiagE2e : public diagtest::ResetSuite {};

TEST_F(DiagE2e, TheRootsAnswerTheSimulationAndKeepTheServiceSettingsOverAReset) {
  Expect({
      {":DIAG:SIM?", "1"},
      {":DIAG:SIM 0", nullptr, "-113"},
      {":DIAG:SERV:IFC OFF;*RST;:DIAG:SERV:IFC?", "0"},
      {":DIAG:SERV:RFC?", "1"},
      {":DIAG:SERV:FLOC HIGH;FLOC?", "HIGH"},
      {":DIAG:SERV:FLOC LOW;FLOC?", "LOW"},
      {":DIAG:SERV:DFC OFF;DFC?;ADC?", "0;1"},
      {":DIAG:SERV:IFC ON;DFC ON;:DIAG:SERV:IFC?", "1"},
  });
  // No item of the tree is part of a saved state.
  ASSERT_EQ(ErrorOf(":MMEM:STOR:STAT \"F:\\diag.sta\""), "+0");
  const std::string state = mmemtest::Inflate(mmemtest::ReadBytes(Data("diag.sta")));
  EXPECT_NE(state.find(":SENS"), std::string::npos);
  EXPECT_EQ(state.find("DIAG"), std::string::npos) << state;
}

TEST_F(DiagE2e, TheDownconverterNodeWithoutAnAccessoryAnswersEmptyAndRefusesLoads) {
  Expect({
      // No accessory answers its firmware revision: the System error.
      {":DIAG:SERV:KELVO:FWR?", nullptr, "-310"},
      {":DIAG:SERV:KELVO:CPLD:LOAD \"F:\\x.xsvf\"", nullptr, "-200"},
      // A name outside the home never reaches the accessory.
      {":DIAG:SERV:KELVO:CPLD:LOAD \"..\\..\\x.xsvf\"", nullptr, "-200"},
      {":DIAG:SERV:KELVO:CPLD:LOAD?", nullptr, "-113"},
      {":DIAG:SERV:KELVO:RES"},
  });
}

TEST_F(DiagE2e, ThePowerOnTestPassesAndTheServiceSettingsClipAndStep) {
  Expect({
      {":DIAG:SERV:TEST:EXEC;*OPC?", "+1"},
      {":DIAG:SERV:TEST:STAT3?", "+0"},
      {":DIAG:SERV:TEST:STAT?", "+0"},
      {":DIAG:SERV:IFG:FIX:GAIN 14;GAIN?", "+10"},
      {":DIAG:SERV:IFG:FIX:GAIN 26;GAIN?", "+30"},
      {":DIAG:SERV:IFG:FIX:GAIN 45;GAIN?", "+30"},
      {":DIAG:SERV:IFG:FIX:STAT ON;STAT?", "1"},
      {":DIAG:SERV:TEST:DISP:INT 50;INT?", "+100"},
      {":DIAG:SERV:TEST:DISP:INT 65000;INT?", "+60000"},
      {":DIAG:SERV:TEST:DISP:INT 2000"},
      {":DIAG:SERV:SYST:COMM:DUSB:SELF:ENAB?", "1"},
      // The simulation has no board access: the register reads all ones.
      {":DIAG:SERV:AREG? 1,0", "+65535"},
      {":DIAG:SERV:AREG 7,4,12"},
  });
}

TEST_F(DiagE2e, WriteProtectionReachesEveryFileBelowTheFolder) {
  WriteFile(Data("ro/sub/a.txt"), "a");
  WriteFile(Data("ro/b.txt"), "b");
  Expect({
      {":DIAG:SERV:MMEM:SEC:WRIT OFF,\"F:\\ro\""},
      {"MMEM:DEL \"F:\\ro\\sub\\a.txt\"", nullptr, "+73"},
      {":DIAG:SERV:MMEM:SEC:WRIT ON,\"F:/ro\""},
      {"MMEM:DEL \"F:\\ro\\sub\\a.txt\""},
      {"MMEM:DEL \"F:\\ro\\b.txt\""},
      {":DIAG:SERV:MMEM:SEC:WRIT ON,\"ro\"", nullptr, "-257"},
      {":DIAG:SERV:MMEM:SEC:WRIT ON,\"F:\\missing\"", nullptr, "-256"},
      {":DIAG:SERV:MMEM:SEC:WRIT ON,\"..\\..\\etc\"", nullptr, "-257"},
  });
}

// The store reads a file on its first use and keeps that copy for the
// program's life (a reload reads only the wait times and the boards'
// files again): once another case has used "ana_cfg.xml", the program
// would not see the file written here. The case runs on a program of its
// own, whose store reads the file for the first time.
TEST_F(DiagE2e, AnAnalogConfigurationKeyIsReadCountedWrittenAndDeleted) {
  torva::test::SimulatedInstrument own(torva::test::kSocketOn);
  ASSERT_GT(own.Port(), 0) << own.Problem();
  torva::test::ScpiClient c(own.Port());
  const fs::path file = own.Home() / "ana_cfg.xml";
  WriteFile(file, ConfigText("K", {"1", "2", "3", "4", "5"}));
  c.Expect({
      {":DIAG:ANAL:CONF:FILE \"ana_cfg.xml\";TYPE \"K\";COUN?", "+5"},
      {":DIAG:ANAL:CONF:DATA?",
       "+1.00000000000E+000,+2.00000000000E+000,+3.00000000000E+000,+4.00000000000E+000,+5.00000000000E+000"},
      {":DIAG:ANAL:CONF:DATA 1,2,3", nullptr, "-109"},
      {":DIAG:ANAL:CONF:DATA 1,2,3,4,5,6", nullptr, "-108"},
      {":DIAG:ANAL:CONF:DATA 0.1,2,3,4,5"},
      {":DIAG:ANAL:CONF:COUN 3;DATA?", "+1.00000000000E-001,+2.00000000000E+000,+3.00000000000E+000"},
  });
  EXPECT_NE(ReadFile(file).find("1.000000000000000e-01"), std::string::npos) << ReadFile(file);
  // Deleting changes the loaded copy; the file follows with the next write.
  c.Expect({{":DIAG:ANAL:CONF:DEL;:DIAG:ANAL:CONF:TYPE \"K\";COUN?", "+0"}});
  EXPECT_NE(ReadFile(file).find("<K>"), std::string::npos);
  c.Expect({{":DIAG:ANAL:CONF:TYPE \"L\";COUN 1;DATA 7;:DIAG:ANAL:CONF:TYPE \"K\";COUN?", "+0"}});
  EXPECT_EQ(ReadFile(file).find("<K>"), std::string::npos) << ReadFile(file);
  // The other file re-reads the count of the key there.
  WriteFile(own.Home() / "config" / "waittime.xml", ConfigText("L", {"9", "8"}));
  c.Expect({
      {":DIAG:ANAL:REL;:DIAG:ANAL:CONF:TYPE \"L\";FILE \"config\\waittime.xml\";COUN?", "+2"},
      // A file outside the home is refused before it is read.
      {":DIAG:ANAL:CONF:FILE \"..\\..\\etc\\x.xml\"", nullptr, "-257"},
      {":DIAG:ANAL:CONF:FILE?;DATA?", "\"config\\waittime.xml\";+9.00000000000E+000,+8.00000000000E+000"},
  });
  EXPECT_EQ(c.NextError(), "+0,\"No error\"");
  EXPECT_EQ(own.Stop(), 0) << own.Process().Errors();
  EXPECT_EQ(own.Process().Errors().find("Assertion failed"), std::string::npos) << own.Process().Errors();
}

// The values of a key follow its count through every order of queries,
// count changes and writes: a query while the key has no values does not
// shrink the room the array has for later counts.
TEST_F(DiagE2e, AKeysValuesFollowItsCountAfterAnyQuery) {
  if (!fs::exists(Home() / "ana_cfg.xml")) WriteFile(Home() / "ana_cfg.xml", ConfigText("Other", {"1"}));
  Expect({
      {":DIAG:ANAL:REL;:DIAG:ANAL:CONF:FILE \"ana_cfg.xml\";:DIAG:ANAL:CONF:TYPE \"Fresh\""},
      {":DIAG:ANAL:CONF:COUN?", "+0"},
      {":DIAG:ANAL:CONF:DATA?", ""},
      {":DIAG:ANAL:CONF:COUN 3"},
      {":DIAG:ANAL:CONF:DATA 1,2,3"},
      {":DIAG:ANAL:CONF:COUN?;DATA?", "+3;+1.00000000000E+000,+2.00000000000E+000,+3.00000000000E+000"},
      {":DIAG:ANAL:CONF:COUN 0;DATA?", ""},
      {":DIAG:ANAL:CONF:COUN 2;DATA?", "+1.00000000000E+000,+2.00000000000E+000"},
      {":DIAG:ANAL:CONF:COUN 1601"},
  });
  const std::vector<double> all = Values(":DIAG:ANAL:CONF:DATA?");
  ASSERT_EQ(all.size(), 1601u);
  EXPECT_EQ(all[1], 2);
  Expect({{":DIAG:ANAL:CONF:DEL"}});
}

// Only the analog configuration store's own files are reached: the
// default file, the wait-time file of its configuration folder and the
// XML files below the data root's calibration folder (D:\syscal). Any other
// file, in the home or not, is refused as a file name (-257) before it is
// read, and a key written afterwards goes to the file named last. So a
// state file, the settings store (its access-code digest and start
// switches), the key store and a link out of the calibration folder keep
// every byte, and the wait-time file written here is the one the
// controller reads.
TEST_F(DiagE2e, TheAnalogConfigurationReachesOnlyItsOwnFiles) {
  WriteFile(Data("keep.sta"), std::string(10880, 's'));
  WriteFile(Home() / "config" / "waittime.xml", ConfigText("W", {"5"}));
  WriteFile(Home() / "D" / "syscal" / "a2" / "notes.txt", "calibrated by hand");
  WriteFile(Data("syscal/a2/a2_cfg.xml"), ConfigText("Kp", {"1"}));
  fs::remove(Home() / "D" / "syscal" / "a2" / "link.xml");
  fs::create_symlink(Home() / "torvacfg.xml", Home() / "D" / "syscal" / "a2" / "link.xml");
  const std::vector<fs::path> kept = {Data("keep.sta"), Home() / "torvacfg.xml", Home() / "registry.xml",
                                      Home() / "D" / "syscal" / "a2" / "notes.txt", Data("syscal/a2/a2_cfg.xml")};
  std::vector<std::string> before;
  for (const fs::path& file : kept) before.push_back(ReadFile(file));
  Expect({{":DIAG:ANAL:REL;:DIAG:ANAL:CONF:FILE \"config\\waittime.xml\""}});
  const std::string host = (Home() / "torvacfg.xml").string();
  const std::vector<std::string> refused = {
      "F:\\keep.sta", "torvacfg.xml", "\\torvacfg.xml", "config\\..\\torvacfg.xml", host, "registry.xml",
      "log\\init_log.txt", "waittime.xml", "config\\ana_cfg.xml", "F:\\ana_cfg.xml", "..\\..\\etc\\x.xml",
      "D:\\syscal\\a2\\notes.txt", "D:\\syscal\\a2\\link.xml", "D:\\syscal\\a2", "F:\\syscal\\a2\\a2_cfg.xml",
      "D:\\syscal\\..\\torvacfg.xml"};
  for (const std::string& name : refused) {
    SCOPED_TRACE(name);
    for (const char* key : {"K", "service_code", "board_sim", "vxi11_stat"}) {
      EXPECT_EQ(ErrorOf(":DIAG:ANAL:CONF:FILE \"" + name + "\";:DIAG:ANAL:CONF:TYPE \"" + key +
                        "\";:DIAG:ANAL:CONF:COUN 1;:DIAG:ANAL:CONF:DATA 1"),
                "-257");
    }
    EXPECT_EQ(Ask(":DIAG:ANAL:CONF:FILE?"), "\"config\\waittime.xml\"");
  }
  for (size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(ReadFile(kept[i]), before[i]) << kept[i];
  if (!fs::exists(Home() / "ana_cfg.xml")) WriteFile(Home() / "ana_cfg.xml", ConfigText("Other", {"1"}));
  const std::string waits = ReadFile(Home() / "config" / "waittime.xml");
  EXPECT_NE(waits.find("<service_code>"), std::string::npos) << waits;
  Expect({
      {":DIAG:ANAL:CONF:TYPE \"W\";COUN 1;DATA 3;:DIAG:SERV:MEAS:WTIME? \"W\"", "+3.00000000000E+000"},
      {":DIAG:ANAL:CONF:FILE \"\\config\\waittime.xml\";DATA?", "+3.00000000000E+000"},
      {(":DIAG:ANAL:CONF:FILE \"" + (Home() / "config" / "waittime.xml").string() + "\";DATA?").c_str(),
       "+3.00000000000E+000"},
      {":DIAG:ANAL:CONF:FILE \"\";FILE \"ana_cfg.xml\";FILE?", "\"ana_cfg.xml\""},
  });
}

// A name of the store's own files that names no file there is refused as
// a missing file before it is taken: FILE keeps the file named last, the
// next write goes there, and no file is made.
TEST_F(DiagE2e, AConfigurationFileThatIsNotThereIsRefusedAndTheLastOneStays) {
  const fs::path kept = Home() / "D" / "syscal" / "service" / "kept.xml";
  WriteFile(kept, ConfigText("K", {"4", "5"}));
  fs::create_directories(Home() / "D" / "syscal" / "folder.xml");
  Expect({{":DIAG:ANAL:REL;:DIAG:ANAL:CONF:FILE \"D:\\syscal\\service\\kept.xml\";TYPE \"K\";COUN?", "+2"}});
  const std::pair<const char*, fs::path> missing[] = {
      {"D:\\syscal\\nonexist.xml", Home() / "D" / "syscal" / "nonexist.xml"},
      {"D:\\syscal\\service\\other.xml", Home() / "D" / "syscal" / "service" / "other.xml"},
      {"\\D\\syscal\\new\\a.xml", Home() / "D" / "syscal" / "new" / "a.xml"},
      {"D:\\syscal\\folder.xml", {}},
  };
  for (const auto& [name, host] : missing) {
    SCOPED_TRACE(name);
    Expect({{(std::string(":DIAG:ANAL:CONF:FILE \"") + name + "\"").c_str(), nullptr, "-256,\"File name not found\""},
            {":DIAG:ANAL:CONF:FILE?;COUN?", "\"D:\\syscal\\service\\kept.xml\";+2"}});
    if (!host.empty()) {
      EXPECT_FALSE(fs::exists(host));
    }
  }
  Expect({{":DIAG:ANAL:CONF:DATA 7,8;DATA?", "+7.00000000000E+000,+8.00000000000E+000"}});
  EXPECT_NE(ReadFile(kept).find("7.000000000000000e+00"), std::string::npos) << ReadFile(kept);
  EXPECT_FALSE(fs::exists(Home() / "D" / "syscal" / "nonexist.xml"));
}

// A file below the data root's calibration folder (one the boards have
// not read) is read, counted and written as the default file is.
TEST_F(DiagE2e, ACalibrationFileBelowTheDataRootIsTheStoresOwn) {
  const fs::path file = Home() / "D" / "syscal" / "service" / "offsets.xml";
  WriteFile(file, ConfigText("REFADJ_DAC", {"1310", "1311"}));
  Expect({
      {":DIAG:ANAL:CONF:FILE \"D:\\syscal\\service\\offsets.xml\";TYPE \"REFADJ_DAC\";COUN?", "+2"},
      {":DIAG:ANAL:CONF:DATA?", "+1.31000000000E+003,+1.31100000000E+003"},
      {":DIAG:ANAL:CONF:DATA 1300,1301"},
      {":DIAG:ANAL:CONF:FILE \"\\D\\syscal\\service\\offsets.xml\";DATA?",
       "+1.30000000000E+003,+1.30100000000E+003"},
  });
  EXPECT_NE(ReadFile(file).find("1.300000000000000e+03"), std::string::npos) << ReadFile(file);
}

TEST_F(DiagE2e, TheWaitTimesAreReadAgainOnlyAfterAReload) {
  const fs::path file = Home() / "config" / "waittime.xml";
  WriteFile(file, ConfigText("W", {"11"}));
  Expect({{":DIAG:ANAL:REL;:DIAG:ANAL:CONF:FILE \"config\\waittime.xml\";TYPE \"W\";DATA?", "+1.10000000000E+001"}});
  WriteFile(file, ConfigText("W", {"22"}));
  Expect({
      {":DIAG:ANAL:CONF:DATA?", "+1.10000000000E+001"},
      {":DIAG:ANAL:REL;:DIAG:ANAL:CONF:DATA?", "+2.20000000000E+001"},
  });
}

TEST_F(DiagE2e, TheLapTimeLogHasOneLineFeedEndedLinePerSweep) {
  Expect({{":DIAG:DEB:LAPT:CLE;:DIAG:DEB:LAPT:LOG?", "\"\""}});
  ASSERT_EQ(Ask(":TRIG:SOPC ON;:INIT:PN:CONT OFF;:INIT:PN:IMM;*OPC?"), "+1");
  ASSERT_EQ(Ask(":INIT:PN:IMM;*OPC?"), "+1");
  ASSERT_EQ(Ask(":INIT:PN:IMM;*OPC?"), "+1");
  // The answer holds line feeds: it is read to its closing quote.
  ASSERT_TRUE(c_.Send(":DIAG:DEB:LAPT:LOG?\n"));
  std::string log = c_.ReadUntil("\"\n").value_or("");
  ASSERT_GE(log.size(), 3u);
  log.pop_back();
  EXPECT_EQ(log.front(), '"');
  EXPECT_EQ(log.substr(log.size() - 2), "\n\"");
  std::vector<std::string> lines;
  std::istringstream in(log.substr(1, log.size() - 2));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 3u) << log;
  for (const std::string& line : lines) EXPECT_NE(line.find("sweep="), std::string::npos) << line;
  Expect({{":DIAG:DEB:LAPT:CLE;:DIAG:DEB:LAPT:LOG?", "\"\""}, {":TRIG:SOPC OFF"}});
}

TEST_F(DiagE2e, TheMiscellaneousSwitchesReachTheInstruments) {
  Expect({
      {":DIAG:MISC:UPR OFF;:DISP:PROG:STAT?", "0"},
      {":DIAG:MISC:UPR?", "0"},
      {":DISP:PROG:STAT ON;:DIAG:MISC:UPR?", "1"},
      {":DIAG:MISC:PN:TEST 102.4;TEST?", "+1.02400000000E+002"},
      {":DIAG:MISC:PN:TEST -2000;TEST?", "-1.00000000000E+003"},
      {":DIAG:MISC:SP:OPT ON;OPT?", "1"},
      {":DIAG:MISC:SP:OPT OFF"},
      {":DIAG:MISC:A3:LOG?", "\"\""},
      {":DIAG:DUMM:NOIS:STAT?", "0"},
  });
}

TEST_F(DiagE2e, TheDisplayMagnificationIsHeldToItsRangeAndStored) {
  Expect({
      {":DIAG:DISP:MAGN 150;MAGN?", "+150"},
      {":DIAG:DISP:MAGN:DATA 300;DATA?", "+200"},
      {":DIAG:DISP:MAGN 50;MAGN?", "+100"},
      {":DIAG:DISP:MAGN:AUTO?", "0"},
  });
}

TEST_F(DiagE2e, TheOnePointTestStoresOneValuePerFpTrace) {
  Expect({
      {":DIAG:FPP:DATA1?", "+0.00000000000E+000"},
      {":DIAG:FPP:MEAS"},
      {":DIAG:FPP:DATA1?", "+1.00000000000E+008"},
      {":DIAG:FPP:DATA2?", "+2.00000000000E+001"},
      {":DIAG:FPP:DATA3?", "+1.00000000000E-002"},
      {":DIAG:FPP:DATA4?", "+1.00000000000E+008"},
      {":DIAG:FPP:DATA1 5", nullptr, "-113"},
  });
}

TEST_F(DiagE2e, AnAfcRunFillsTheLogWhileLoggingIsOn) {
  Expect({
      {":DIAG:SERV:AFC:LOG ON;LOG:STAT?", "1"},
      // The simulated source never reaches the target: the run fails, its
      // iterations logged.
      {":SOUR:VOLT:CONT:LEV:STAT ON;:SOUR:VOLT:CONT:AFC:IMM", nullptr, "+120"},
  });
  const std::string count = Ask(":DIAG:SERV:AFC:LOG:COUN?");
  const int n = std::stoi(count);
  EXPECT_GT(n, 0);
  EXPECT_EQ(static_cast<int>(Values(":DIAG:SERV:AFC:LOG:MFD?").size()), n);
  EXPECT_EQ(static_cast<int>(Values(":DIAG:SERV:AFC:LOG:VCD?").size()), n);
  EXPECT_EQ(static_cast<int>(Values(":DIAG:SERV:AFC:LOG:SDAT?").size()), n);
  Expect({{":DIAG:SERV:AFC:LOG OFF;:SOUR:VOLT:CONT:LEV:STAT OFF"}});
}

// One program per test: a fresh home, a restart, the command line.
using DiagProgramTest = torva::test::ProgramTest;

TEST_F(DiagProgramTest, TheSerialNumberAndTheMagnificationAreKeptOverARestart) {
  ASSERT_TRUE(torva::test::WriteSettings(home_.Path(), torva::test::kSocketOn));
  Start(torva::test::kFreeLanPorts);
  {
    torva::test::ScpiClient c(torva::test::ListeningPortOf(*torva_, "socket"));
    c.Expect({
        {":DIAG:SERV:SYST:COMM:DUSB:DMYS:NUMB?", "+1"},
        {":DIAG:SERV:SYST:COMM:DUSB:DMYS ON;DMYS:NUMB 7;NUMB?", "+7"},
        {":DIAG:SERV:SYST:COMM:DUSB:DMYS:NUMB 120;NUMB?", "+99"},
        {":DIAG:SERV:SYST:COMM:DUSB:DMYS:NUMB 7;:DIAG:SERV:SYST:COMM:DUSB:DMYS?", "1"},
        {":DIAG:DISP:MAGN 150;MAGN?", "+150"},
    });
  }
  torva_->Signal(SIGTERM);
  ASSERT_EQ(torva_->WaitExit(torva::test::kEndLimit), 0);
  torva_.reset();
  Start(torva::test::kFreeLanPorts);
  torva::test::ScpiClient c(torva::test::ListeningPortOf(*torva_, "socket"));
  c.Expect({{":DIAG:DISP:MAGN?", "+150"}, {":DIAG:SERV:SYST:COMM:DUSB:DMYS:NUMB?", "+7"}});
  bus_test::UsbHost usb(home_.Path() / "run" / "usbtmc");
  ASSERT_TRUE(usb.Connected());
  const auto serial = usb.Control(0x80, 6, 0x0303, 0x0409, 255);
  ASSERT_TRUE(serial);
  std::string ascii;
  for (size_t i = 2; i < serial->size(); i += 2) ascii += (*serial)[i];
  EXPECT_EQ(ascii, "TorvaUSB07");
}

TEST_F(DiagProgramTest, TheUsbEnableQueryFollowsTheCommandLine) {
  ASSERT_TRUE(torva::test::WriteSettings(home_.Path(), torva::test::kSocketOn));
  std::vector<std::string> extra = torva::test::kFreeLanPorts;
  extra.push_back("-nu");
  Start(extra);
  torva::test::ScpiClient c(torva::test::ListeningPortOf(*torva_, "socket"));
  c.Expect({{":DIAG:SERV:SYST:COMM:DUSB:SELF:ENAB?", "0"}});
}

// On the board simulation (without the simulation switch, whose dummies
// would stand in for it) the real controllers run: the power-on test
// passes and the registers are the simulated boards'.
TEST_F(DiagProgramTest, OnTheBoardSimulationTheSelfTestPassesAndRegistersAreRead) {
  ASSERT_TRUE(torva::test::WriteSettings(home_.Path(), {"socket_stat=1", "board_sim=1"}));
  Start(torva::test::kFreeLanPorts, torva::test::Boards::kSimulatedBoards);
  torva::test::ScpiClient c(torva::test::ListeningPortOf(*torva_, "socket"));
  c.Expect({
      {":DIAG:SIM?", "0"},
      {":DIAG:SERV:TEST:EXEC;*OPC?", "+1"},
      {":DIAG:SERV:TEST:STAT1?", "+0"},
  });
  EXPECT_NE(c.Ask(":DIAG:SERV:AREG? 1,0"), "+65535");
  // Board 7 does not exist: its read fails.
  c.Expect({{":DIAG:SERV:AREG? 7,4", "+0"}});
}

// On the simulated boards the home holds the boards' factory files: the
// A2 board's configuration file is reached by the name a service user
// types, and a value written there is what the file then holds.
class AnalogStoreOnSimulatedBoards : public torva::test::ProgramSuite {
 protected:
  static void SetUpTestSuite() { StartProgram(torva::test::kSocketOn, {}, torva::test::Boards::kSimulatedBoards); }
};

TEST_F(AnalogStoreOnSimulatedBoards, TheBoardsConfigurationFileIsReadAndWritten) {
  const fs::path file = Home() / "D" / "syscal" / "a2" / "a2_cfg.xml";
  ASSERT_TRUE(fs::exists(file));
  Expect({
      {":DIAG:ANAL:CONF:FILE \"D:\\syscal\\a2\\a2_cfg.xml\";TYPE \"Kp\";COUN?", "+1"},
      {":DIAG:ANAL:CONF:DATA?", "+1.00000000000E+000"},
      {":DIAG:ANAL:CONF:DATA 1.25;DATA?", "+1.25000000000E+000"},
  });
  EXPECT_NE(ReadFile(file).find("<Kp><d>1.250000000000000e+00</d></Kp>"), std::string::npos) << ReadFile(file);
  Expect({{":DIAG:ANAL:CONF:DATA 1"}, {":DIAG:ANAL:CONF:FILE \"torvacfg.xml\"", nullptr, "-257"}});
}

}  // namespace
