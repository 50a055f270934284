// The downconverter controller on the simulated accessory with its factory
// EEPROM: connection, reset, LO and IF settings, board tests, the EEPROM
// and XML stores and the logic load.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "fs/home.h"
#include "hw/analog/kelvo/CBdTest.h"
#include "hw/analog/kelvo/CKelvoCorr.h"
#include "hw/analog/kelvo/KelvoStatus.h"
#include "stx/string.h"
#include "support/kelvo_rig.h"
#include "testing/row_names.h"

namespace {

using torva::test::KelvoRig;

std::uint32_t Le32(const std::vector<std::uint8_t>& b, std::size_t at) {
  std::uint32_t v = 0;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

std::uint32_t Be32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) << 24 | static_cast<std::uint32_t>(b[at + 1]) << 16 |
         static_cast<std::uint32_t>(b[at + 2]) << 8 | b[at + 3];
}

TEST(KelvoCtrl, IdentifiesTheAccessoryOrNone) {
  KelvoRig rig;
  std::string idn;
  EXPECT_EQ(rig.ctrl->GetDconverterIdn(idn), S_OK);
  EXPECT_EQ(idn, "0,0,0,0") << "before Initialize nothing is open";
  EXPECT_EQ(rig.ctrl->Initialize(), S_OK);
  ASSERT_TRUE(rig.ctrl->IsConnected());
  EXPECT_EQ(rig.ctrl->GetDconverterIdn(idn), S_OK);
  EXPECT_EQ(idn, "Maxtrel Technologies,Kelvox,KV000001,1.00");
}

// What the downconverter service page's product box reads: nothing
// before the accessory is open, then its record's serial, its firmware,
// the logic's revision and the connection's date.
TEST(KelvoCtrl, AnswersTheProductInformationReads) {
  KelvoRig rig;
  std::string serial = "stale";
  EXPECT_LT(rig.ctrl->GetSerialNumber(serial), 0);
  EXPECT_EQ(serial, "");
  EXPECT_EQ(rig.ctrl->Initialize(), S_OK);
  ASSERT_TRUE(rig.ctrl->IsConnected());
  EXPECT_GE(rig.ctrl->GetSerialNumber(serial), 0);
  EXPECT_EQ(serial, "KV000001");
  std::string firmware;
  EXPECT_GE(rig.ctrl->GetFwrevision(firmware), 0);
  EXPECT_EQ(firmware, "1.00");
  int pld = -1, corrections = -1, limits = -1;
  EXPECT_GE(rig.ctrl->GetProgramAndFormatInfo(pld, corrections, limits), 0);
  EXPECT_GE(pld, 0);
  Kelvo::ConnectionTime when;
  EXPECT_GE(rig.ctrl->GetConnectionTime(when), 0);
  EXPECT_GE(when.year, 2000);
  EXPECT_GE(when.month, 1);
}

TEST(KelvoCtrl, WithoutAnAccessory) {
  KelvoRig absent(false);
  std::string idn;
  EXPECT_EQ(absent.ctrl->Initialize(), S_OK);
  EXPECT_FALSE(absent.ctrl->IsConnected());
  EXPECT_EQ(absent.ctrl->GetDconverterIdn(idn), S_OK);
  EXPECT_EQ(idn, "0,0,0,0");
  bool pass = false;
  EXPECT_EQ(absent.ctrl->SetTestexecute(pass), S_OK);
  EXPECT_TRUE(pass);
}

// The command codes of the reset, in order, with the eight DAC writes of
// the YIG exercise, the EFC pair, the A5 and A4 DAC defaults, the IDACs,
// one LO sequence of both channels, the lock wait and the unmask.
TEST(KelvoCtrl, ResetRunsItsStepsInOrderAndLocks) {
  KelvoRig rig;
  EXPECT_EQ(rig.ctrl->Initialize(), S_OK);
  rig.recorder->Clear();
  rig.sleeper->waits.clear();
  ASSERT_EQ(rig.ctrl->SetReset(), Kelvo::kS_OK);
  std::vector<int> expected = {16};  // the header: unchanged since the load
  for (int i = 0; i < 14; ++i) expected.push_back(29);
  expected.insert(expected.end(), {17, 17, 33, 33, 33, 33});
  for (int i = 0; i < 10; ++i) expected.push_back(29);
  expected.insert(expected.end(), {36, 36, 32, 35, 35, 6, 6, 23});
  EXPECT_EQ(rig.recorder->Codes(), expected);
  // The YIG exercise waits 50 ms seven times, the lock pass 100 ms.
  EXPECT_EQ(rig.sleeper->waits, (std::vector<unsigned>{50, 50, 50, 50, 50, 50, 50, 100}));
  for (int c = 0; c < 2; ++c) {
    bool locked = false;
    EXPECT_EQ(rig.ctrl->GetA5ChannelPllstate(c, locked), S_OK);
    EXPECT_TRUE(locked);
    int status = -1;
    EXPECT_EQ(rig.ctrl->GetA4ChannelStatus(c, status), S_OK);
    EXPECT_EQ(status, 0) << "the LO sequence locked channel " << c;
  }
  EXPECT_EQ(rig.Firmware().A12Dac(0), 4000) << "EFC1 from the factory correction, shift mode";
  EXPECT_EQ(rig.Firmware().A6Idac(1), 2083);
}

struct LoRow {
  double asked;
  double onGrid;
  std::uint8_t samplerIf, polarity, loopGain;
  double pretuneTarget;
};

class KelvoLo : public ::testing::TestWithParam<LoRow> {};

TEST_P(KelvoLo, PlacesTheLoOnItsGridAndSendsTheSequence) {
  const LoRow& row = GetParam();
  KelvoRig rig;
  EXPECT_EQ(rig.ctrl->Initialize(), S_OK);
  Kelvo::CA4Corr factory;
  factory.LoadXml(L"\\factory\\a4_corr_ch1.xml");
  ASSERT_EQ(rig.ctrl->SetChannelLofrequency(0, row.asked), Kelvo::kS_OK);
  double lo = 0;
  EXPECT_EQ(rig.ctrl->GetChannelLofrequency(0, lo), S_OK);
  EXPECT_EQ(lo, row.onGrid);
  const auto sequence = rig.Firmware().LastLoSequence();
  ASSERT_TRUE(sequence);
  ASSERT_EQ(sequence->command, 31);
  const std::vector<std::uint8_t>& p = sequence->parameters;
  ASSERT_EQ(p.size(), 26u);
  EXPECT_EQ(p[0], 0) << "channel 1";
  EXPECT_EQ(p[1], row.samplerIf);
  EXPECT_EQ(p[2], row.polarity);
  EXPECT_EQ(p[3], row.loopGain);
  EXPECT_EQ(p[4], 1) << "wide band";
  EXPECT_EQ(p[5], factory.GetSamplerAtt(row.onGrid));
  const bool up = row.onGrid >= 3.025e9;
  EXPECT_EQ(p[8] << 8 | p[9], factory.GetPretuneDac(row.pretuneTarget, up));
}

INSTANTIATE_TEST_SUITE_P(Kelvo, KelvoLo,
                         ::testing::Values(LoRow{3.0e9, 3.025e9, 0x40, 0, 0x08, 3.025e9},
                                           LoRow{3.06e9, 3.075e9, 0x80, 0, 0x0E, 3.070e9},
                                           LoRow{3.1e9, 3.125e9, 0x80, 1, 0x0E, 3.130e9}), torva::test::RowName());

TEST(KelvoCtrl, YigWaitGrowsWithTheStep) {
  KelvoRig rig;
  EXPECT_EQ(rig.ctrl->Initialize(), S_OK);
  auto yigOf = [&] { return Be32(rig.Firmware().LastLoSequence()->parameters, 18); };
  ASSERT_EQ(rig.ctrl->SetChannelLofrequency(0, 3.075e9), Kelvo::kS_OK);
  EXPECT_EQ(yigOf(), 60000u) << "3.025 to 3.075 GHz";
  ASSERT_EQ(rig.ctrl->SetChannelLofrequency(0, 5.075e9), Kelvo::kS_OK);
  EXPECT_EQ(yigOf(), 100000u) << "exactly 2 GHz";
  EXPECT_EQ(Be32(rig.Firmware().LastLoSequence()->parameters, 22), 20000u) << "PLL convergence wait";
  EXPECT_EQ(rig.ctrl->YigWait(0.0, 3.025e9), 120000u) << "the first setting after a reset steps from 0 Hz";
  EXPECT_EQ(rig.ctrl->YigWait(3.025e9, 8.125e9), 130000u) << "above 5 GHz";
}

// With the sequence key off the host runs the LO sequence itself: mask,
// loop open, five DACs, attenuators, sampler bits, the YIG wait, loop
// closed, the PLL wait, unmask.
TEST(KelvoCtrl, HostRunsTheLoSequenceWhenTheAccessoryDoesNot) {
  KelvoRig rig;
  std::ofstream(rig.Home() / "waittime.xml") << "<xml_db><KELVO_A12_SEQUENCE><d>0</d></KELVO_A12_SEQUENCE>"
                                                "<KELVO_A4_WAIT_YIG_TUNE><d>5000</d></KELVO_A4_WAIT_YIG_TUNE></xml_db>";
  EXPECT_EQ(rig.ctrl->Initialize(), S_OK);
  rig.recorder->Clear();
  rig.sleeper->waits.clear();
  ASSERT_EQ(rig.ctrl->SetChannelLofrequency(1, 3.075e9), Kelvo::kS_OK);
  std::vector<int> expected = {7, 7, 29, 29, 29, 29, 29};
  expected.insert(expected.end(), 10, 7);
  EXPECT_EQ(rig.recorder->Codes(), expected);
  EXPECT_EQ(rig.sleeper->waits, (std::vector<unsigned>{65, 20}));
  Kelvo::CA4Corr factory;
  factory.LoadXml(L"\\factory\\a4_corr_ch2.xml");
  EXPECT_EQ(rig.Firmware().A4Dac(1, 0), factory.GetPretuneDac(3.070e9, true));
  EXPECT_EQ(rig.Firmware().Register(0xA2), 0x80 | 0x0E) << "D3, positive, loop closed with WD3";
  EXPECT_EQ(rig.Firmware().Register(0xA3) & 0x08, 0x08) << "interrupt enabled again";
}

struct IfGainRow {
  int asked;
  int stored;
  std::uint8_t channel1Register;  // 0xC0: att << 3 | gain2 code << 1 | gain1 bit
};

class KelvoIfGain : public ::testing::TestWithParam<IfGainRow> {};

TEST_P(KelvoIfGain, SplitsIntoTheA6Stages) {
  KelvoRig rig;
  EXPECT_EQ(rig.ctrl->Initialize(), S_OK);
  ASSERT_EQ(rig.ctrl->SetChannelIfgain(0, GetParam().asked), Kelvo::kS_OK);
  int stored = -1;
  EXPECT_EQ(rig.ctrl->GetChannelIfgain(0, stored), S_OK);
  EXPECT_EQ(stored, GetParam().stored);
  EXPECT_EQ(rig.Firmware().Register(0xC0), GetParam().channel1Register);
}

INSTANTIATE_TEST_SUITE_P(Kelvo, KelvoIfGain,
                         ::testing::Values(IfGainRow{0, 0, 10 << 3 | 2 | 1},   // GAIN0, GAIN0, 10
                                           IfGainRow{15, 15, 5 << 3 | 0 | 1},  // GAIN0, GAIN10, 5
                                           IfGainRow{20, 20, 0 << 3 | 0 | 1},  // GAIN0, GAIN10, 0
                                           IfGainRow{21, 21, 9 << 3 | 2 | 0},  // GAIN20, GAIN0, 9
                                           IfGainRow{40, 40, 0 << 3 | 0 | 0},  // GAIN20, GAIN10, 0
                                           IfGainRow{-5, 0, 10 << 3 | 2 | 1},
                                           IfGainRow{50, 40, 0 << 3 | 0 | 0}), torva::test::RowName());

TEST(KelvoCtrl, ThruPortKeepsTheSecondGainStored) {
  KelvoRig rig;
  EXPECT_EQ(rig.ctrl->Initialize(), S_OK);
  ASSERT_EQ(rig.ctrl->SetA6ChannelDport(0, 2), Kelvo::kS_OK);
  EXPECT_EQ(rig.Firmware().Register(0xC0) & 0x06, 4) << "THRU code";
  ASSERT_EQ(rig.ctrl->SetA6ChannelGain2(0, 2), Kelvo::kS_OK);
  EXPECT_EQ(rig.Firmware().Register(0xC0) & 0x06, 4) << "stored only";
  ASSERT_EQ(rig.ctrl->SetA6ChannelDport(0, 1), Kelvo::kS_OK);
  EXPECT_EQ(rig.Firmware().Register(0xC0) & 0x06, 0) << "GAIN10 written back";
  EXPECT_EQ(rig.ctrl->SetA6ChannelGain1(0, 3), Kelvo::kE_FAIL);
}

TEST(KelvoCtrl, FactoryUnitPassesItsBoardTests) {
  KelvoRig rig;
  EXPECT_EQ(rig.ctrl->Initialize(), S_OK);
  bool valid = false;
  EXPECT_EQ(rig.ctrl->GetTestlimitDatavalid(valid), S_OK);
  ASSERT_TRUE(valid);
  EXPECT_EQ(rig.ctrl->GetCorrectionDatavalid(valid), S_OK);
  ASSERT_TRUE(valid);
  bool pass = false;
  ASSERT_EQ(rig.ctrl->SetTestexecute(pass), Kelvo::kS_OK);
  for (const char* board : {"A4", "A14", "A5", "A15", "A6", "A12"}) {
    int bits = -1;
    EXPECT_EQ(rig.ctrl->GetBoardTestFailBits(board, bits), S_OK);
    std::string report;
    EXPECT_EQ(rig.ctrl->SetTestdisplayA4(board, report), S_OK);
    EXPECT_EQ(bits, 0) << board << "\n" << report;
  }
  EXPECT_TRUE(pass);
  EXPECT_EQ(rig.ctrl->GetTestpassfail(pass), S_OK);
  EXPECT_TRUE(pass);
}

TEST(KelvoCtrl, FailedMeasurementsFailTheirElements) {
  KelvoRig rig;
  EXPECT_EQ(rig.ctrl->Initialize(), S_OK);
  rig.Firmware().SetSampleCountError(-1);
  bool pass = true;
  EXPECT_EQ(rig.ctrl->SetTestexecute(pass), S_OK);
  EXPECT_FALSE(pass);
  int bits = 0;
  EXPECT_EQ(rig.ctrl->GetBoardTestFailBits("A6", bits), S_OK);
  EXPECT_EQ(bits, 0xF);
  double volts = -7.0;
  EXPECT_EQ(rig.ctrl->GetDcbusMeasure(100, 100, volts), Kelvo::kE_FAIL);
  EXPECT_EQ(volts, -7.0) << "a wrong sample count leaves the result untouched";
}

TEST(KelvoCtrl, ReferenceFaultsShowInTheLockStatus) {
  KelvoRig rig;
  EXPECT_EQ(rig.ctrl->Initialize(), S_OK);
  int status = -1;
  ASSERT_EQ(rig.ctrl->SetReferenceMode(0, status), Kelvo::kS_OK);
  EXPECT_EQ(status, 0);
  rig.Firmware().SetReferenceLow(1, true);
  rig.Firmware().SetPllUnlock(0, true);
  rig.Firmware().SetOvenCold(0, true);
  ASSERT_EQ(rig.ctrl->SetReferenceMode(0, status), Kelvo::kS_OK);
  EXPECT_EQ(status, 0x02 | 0x04 | 0x10);
  ASSERT_EQ(rig.ctrl->SetReferenceMode(2, status), Kelvo::kS_OK);
  EXPECT_EQ(status, 0) << "free run measures nothing";
  int flags = 0;
  EXPECT_EQ(rig.ctrl->GetStatusFlags(flags), S_OK);
  EXPECT_EQ(flags, 0x02) << "reference PLL unlock of channel 1";
}

TEST(KelvoCtrl, IfLevelFollowsTheRfInput) {
  KelvoRig rig;
  EXPECT_EQ(rig.ctrl->Initialize(), S_OK);
  for (double dbm : {-20.0, -10.0, 0.0}) {
    rig.Firmware().SetRfInput(dbm);
    double level = 99;
    ASSERT_EQ(rig.ctrl->GetChannelIflevel(1, 50e6, level), Kelvo::kS_OK);
    EXPECT_NEAR(level, dbm, 0.05);
  }
}

// A second check of an unchanged accessory reads the 256-byte header only.
TEST(KelvoCtrl, UnchangedAccessoryCheckReadsTheHeaderOnly) {
  KelvoRig rig;
  EXPECT_EQ(rig.ctrl->Initialize(), S_OK);
  bool unchanged = false;
  ASSERT_EQ(rig.ctrl->CheckConnection(&unchanged), S_OK);
  ASSERT_TRUE(unchanged);
  rig.recorder->Clear();
  ASSERT_EQ(rig.ctrl->CheckConnection(&unchanged), S_OK);
  ASSERT_TRUE(unchanged);
  EXPECT_EQ(rig.recorder->Packets(), (std::vector<torva::test::KelvoPacket>{{{16, 0, 0, 1, 0}, {}}}));
}

// Removals and arrivals reach the program as device changes; the check
// that follows finds the accessory gone, then back.
TEST(KelvoCtrl, DeviceChangesLeadToAConnectionCheck) {
  KelvoRig rig;
  EXPECT_EQ(rig.ctrl->Initialize(), S_OK);
  int changes = 0;
  rig.Bus().SetDeviceChangeSink([&] { ++changes; });
  rig.Bus().Unplug(rig.Port());
  EXPECT_EQ(changes, 1);
  // A device that went away is no failure of the check.
  bool unchanged = true;
  EXPECT_EQ(rig.ctrl->CheckConnection(&unchanged), S_OK);
  EXPECT_FALSE(unchanged);
  EXPECT_FALSE(rig.ctrl->IsConnected());
  std::string idn;
  EXPECT_EQ(rig.ctrl->GetDconverterIdn(idn), S_OK);
  EXPECT_EQ(idn, "0,0,0,0");
  rig.Bus().Plug(true);
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(rig.ctrl->CheckConnection(&unchanged), S_OK);
  ASSERT_TRUE(rig.ctrl->IsConnected());
  EXPECT_EQ(rig.ctrl->GetDconverterIdn(idn), S_OK);
  EXPECT_EQ(idn, "Maxtrel Technologies,Kelvox,KV000002,1.00");
  rig.Bus().SetDeviceChangeSink(nullptr);
}

TEST(KelvoCtrl, UnprogrammedLogicWithoutItsFile) {
  KelvoRig rig;
  rig.Firmware().SetProgrammed(false);
  EXPECT_EQ(rig.ctrl->Initialize(), S_OK);
  ASSERT_GE(rig.windows.texts.size(), 2u);
  EXPECT_EQ(rig.windows.texts[0], "Kelvox: Loading Kelvox A12 B'd PLD data ...");
  EXPECT_EQ(rig.windows.texts[1], "Kelvox: Fail to load data");
  EXPECT_NE(std::find(rig.sleeper->waits.begin(), rig.sleeper->waits.end(), 2000u), rig.sleeper->waits.end());
}

TEST(KelvoCtrl, ProgrammingFileIsSent) {
  KelvoRig rig;
  std::filesystem::create_directories(rig.Home() / "kelvo");
  std::ofstream(rig.Home() / "kelvo" / "measctrl.xsvf", std::ios::binary) << "logic image";
  rig.Firmware().SetProgrammed(false);
  EXPECT_EQ(rig.ctrl->Initialize(), S_OK);
  EXPECT_EQ(rig.windows.texts.at(1), "Kelvox: Successfully loaded");
  const std::vector<std::uint8_t> loaded = rig.Firmware().LoadedProgram();
  EXPECT_EQ(std::string(loaded.begin(), loaded.end()), "logic image");
  std::uint8_t state = 0;
  EXPECT_EQ(rig.ctrl->GetAregister(0x01, state), S_OK);
  EXPECT_EQ(state, 1);
}

TEST(KelvoCtrl, EepromMessageAtTheFirstFailingResetOnly) {
  KelvoRig rig;
  EXPECT_EQ(rig.ctrl->Initialize(), S_OK);
  const std::uint8_t junk[] = {0xAA};
  rig.Firmware().WriteEeprom(300, junk);  // inside the correction image
  rig.Firmware().WriteEeprom(70, junk);   // the header changes too
  rig.windows.texts.clear();
  EXPECT_EQ(rig.ctrl->SetReset(), S_OK);
  EXPECT_EQ(rig.ctrl->SetReset(), S_OK);
  EXPECT_EQ(rig.windows.texts,
            (std::vector<std::string>{"Kelvox: Failed to read correction or limit data from EEPROM."}));
}

// The factory set loaded through XML and through the EEPROM image (written
// by the build's own generator) answers every lookup alike.
// Register 256 or a value above a byte would wrap onto another register
// or value; neither reaches the accessory.
TEST(KelvoCtrl, RegisterAccessBeyondAByteIsRefused) {
  KelvoRig rig;
  EXPECT_EQ(rig.ctrl->Initialize(), S_OK);
  rig.recorder->Clear();
  std::uint8_t value = 0;
  EXPECT_EQ(rig.ctrl->SetAregister(256, 5), Kelvo::kE_FAIL);
  EXPECT_EQ(rig.ctrl->SetAregister(200, 256), Kelvo::kE_FAIL);
  EXPECT_EQ(rig.ctrl->GetAregister(-1, value), Kelvo::kE_FAIL);
  EXPECT_TRUE(rig.recorder->Packets().empty());
  EXPECT_EQ(rig.ctrl->SetAregister(200, 7), Kelvo::kS_OK);
  EXPECT_EQ(rig.Firmware().Register(200), 7);
}

TEST(KelvoCorr, XmlAndEepromLoadsAgree) {
  KelvoRig rig;
  const std::vector<std::uint8_t> header = rig.Firmware().Eeprom(0, 256);
  const std::uint32_t length = Le32(header, 64 + 12);
  const std::vector<std::uint8_t> image = rig.Firmware().Eeprom(Le32(header, 64 + 28), length);
  Kelvo::CA4Corr a4Xml[2], a4Image[2];
  Kelvo::CA5Corr a5Xml[2], a5Image[2];
  Kelvo::CA6Corr a6Xml[2], a6Image[2];
  Kelvo::CA12Corr a12Xml, a12Image;
  int used = 0;
  const int n = static_cast<int>(length);
  for (int c = 0; c < 2; ++c) used += a4Image[c].ReadImage(image.data() + used, n - used, 3);
  for (int c = 0; c < 2; ++c) used += a5Image[c].ReadImage(image.data() + used, n - used);
  for (int c = 0; c < 2; ++c) used += a6Image[c].ReadImage(image.data() + used, n - used, 3);
  used += a12Image.ReadImage(image.data() + used, n - used);
  EXPECT_EQ(used, n);
  for (int c = 0; c < 2; ++c) {
    const std::wstring ch = c ? L"2" : L"1";
    a4Xml[c].LoadXml(L"\\factory\\a4_corr_ch" + ch + L".xml");
    a5Xml[c].LoadXml(L"\\factory\\a5_corr_ch" + ch + L".xml");
    a6Xml[c].LoadXml(L"\\factory\\a6_corr_ch" + ch + L".xml");
    ASSERT_TRUE(a4Image[c].IsDataValid() && a5Image[c].IsDataValid() && a6Image[c].IsDataValid());
    for (double f : {1e9, 2.5e9, 3.07e9, 9.9e9, 17e9, 20e9}) {
      EXPECT_EQ(a4Xml[c].GetPretuneDac(f, true), a4Image[c].GetPretuneDac(f, true));
      EXPECT_EQ(a4Xml[c].GetPretuneDac(f, false), a4Image[c].GetPretuneDac(f, false));
      EXPECT_EQ(a4Xml[c].GetPfdGainDac(f), a4Image[c].GetPfdGainDac(f));
      EXPECT_EQ(a4Xml[c].GetSamplerLevelDac(f), a4Image[c].GetSamplerLevelDac(f));
      EXPECT_EQ(a4Xml[c].GetSamplerAtt(f), a4Image[c].GetSamplerAtt(f));
      for (double level : {-1.0, 2.5, 5.0, 7.0, 12.0}) {
        std::uint16_t x1, x2, i1, i2;
        a4Xml[c].GetOutputAttDacs(level, f, x1, x2);
        a4Image[c].GetOutputAttDacs(level, f, i1, i2);
        EXPECT_EQ(std::pair(x1, x2), std::pair(i1, i2));
      }
      EXPECT_DOUBLE_EQ(a6Xml[c].GetRfValue(f), a6Image[c].GetRfValue(f));
      EXPECT_DOUBLE_EQ(a6Xml[c].GetThruPathValue(f), a6Image[c].GetThruPathValue(f));
    }
    for (double f : {5e6, 30e6, 100e6}) {
      EXPECT_DOUBLE_EQ(a6Xml[c].GetIfMixerValue(f), a6Image[c].GetIfMixerValue(f));
      EXPECT_DOUBLE_EQ(a6Xml[c].GetIfPathValue(f), a6Image[c].GetIfPathValue(f));
      EXPECT_DOUBLE_EQ(a6Xml[c].GetIfLevelPower(0.05, f), a6Image[c].GetIfLevelPower(0.05, f));
    }
    EXPECT_EQ(a6Xml[c].GetBiasDac(5.0), a6Image[c].GetBiasDac(5.0));
    EXPECT_EQ(a5Xml[c].GetVtuneDac(), a5Image[c].GetVtuneDac());
    EXPECT_EQ(a5Xml[c].GetDcOffsetDac(), a5Image[c].GetDcOffsetDac());
  }
  a12Xml.LoadXml(L"\\factory\\a12_corr.xml");
  EXPECT_EQ(a12Xml.GetEfc1Shift(), a12Image.GetEfc1Shift());
  EXPECT_EQ(a12Xml.GetEfc2Normal(), a12Image.GetEfc2Normal());
}

// Corrections of a new length move the valid test limits directly behind
// them; the limits load again from their new place.
TEST(KelvoStore, LongerCorrectionsMoveTheLimits) {
  KelvoRig rig;
  EXPECT_EQ(rig.ctrl->Initialize(), S_OK);
  const std::uint32_t oldLength = Le32(rig.Firmware().Eeprom(0, 256), 64 + 12);
  // One more pretune entry per A4 channel: 8 + 8 + 2 bytes each.
  for (const char* file : {"a4_corr_ch1.xml", "a4_corr_ch2.xml"}) {
    std::ifstream in(rig.Home() / "factory" / file);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    for (const char* key : {"PreTuneFreqUp>", "PreTuneFreqDown>"}) {
      const auto at = text.find(std::string("</") + key);
      text.insert(at, "<d>19000000000.0</d>");
    }
    text.insert(text.find("</PreTuneDAC>"), "<d>3700.0</d>");
    std::ofstream(rig.Home() / "factory" / file) << text;
  }
  ASSERT_EQ(rig.ctrl->SetCorrectionLoadxml(L"\\factory"), Kelvo::kS_OK);
  ASSERT_EQ(rig.ctrl->SetCorrectionStoreEeprom(), Kelvo::kS_OK);
  const std::vector<std::uint8_t> header = rig.Firmware().Eeprom(0, 256);
  const std::uint32_t newLength = Le32(header, 64 + 12);
  EXPECT_EQ(newLength, oldLength + 2 * 18);
  EXPECT_EQ(Le32(header, 128 + 28), 256 + newLength);
  EXPECT_EQ(rig.ctrl->SetTestlimitLoadeeprom(), Kelvo::kS_OK);
  EXPECT_EQ(rig.ctrl->SetCorrectionLoadeeprom(), Kelvo::kS_OK);
}

TEST(KelvoStore, LimitsStoredBehindTheCorrections) {
  KelvoRig rig;
  EXPECT_EQ(rig.ctrl->Initialize(), S_OK);
  ASSERT_EQ(rig.ctrl->SetTestlimitStoreEeprom(), Kelvo::kS_OK);
  const std::vector<std::uint8_t> header = rig.Firmware().Eeprom(0, 256);
  EXPECT_EQ(Le32(header, 128 + 28), 256 + Le32(header, 64 + 12));
  EXPECT_EQ(Le32(header, 128 + 12), 124u + 76u + 52u + 292u);
  EXPECT_EQ(rig.ctrl->SetTestlimitLoadeeprom(), Kelvo::kS_OK);
}

// A record whose image would pass the end of the EEPROM is invalid.
TEST(KelvoStore, RecordPastTheEndIsRefused) {
  KelvoRig rig;
  EXPECT_EQ(rig.ctrl->Initialize(), S_OK);
  std::vector<std::uint8_t> record = rig.Firmware().Eeprom(64, 64);
  const std::uint32_t address = 0xFF00;
  std::memcpy(record.data() + 28, &address, 4);
  const std::uint32_t crc = stx::Crc32Update(record.data() + 4, 60, 1, 0);
  std::memcpy(record.data(), &crc, 4);
  rig.Firmware().WriteEeprom(64, record);
  EXPECT_EQ(rig.ctrl->SetCorrectionLoadeeprom(), Kelvo::kE_FAIL);
}

// A file that cannot be written (a folder stands in its place) fails the
// store instead of being reported as stored.
TEST(KelvoStore, XmlStoreThatCannotWriteFails) {
  KelvoRig rig;
  EXPECT_EQ(rig.ctrl->Initialize(), S_OK);
  const torva_fs::MappedPath folder = torva_fs::MapInstrumentPath("\\blocked");
  ASSERT_TRUE(folder);
  for (const char* file : {"test_limits.xml", "a12_corr.xml"}) {
    std::filesystem::create_directories(folder.path / file);
    std::ofstream(folder.path / file / "kept") << "a folder that is not empty stays";
  }
  EXPECT_EQ(rig.ctrl->SetTestlimitStoreXml(L"\\blocked"), Kelvo::kE_FAIL);
  EXPECT_EQ(rig.ctrl->SetCorrectionStoreXml(L"\\blocked"), Kelvo::kE_FAIL);
  EXPECT_TRUE(std::filesystem::is_regular_file(folder.path / "a4_corr_ch1.xml")) << "the other files are written";
}

TEST(KelvoStore, XmlRoundTripKeepsTheWords) {
  KelvoRig rig;
  EXPECT_EQ(rig.ctrl->Initialize(), S_OK);
  ASSERT_EQ(rig.ctrl->SetCorrectionStoreXml(L"\\copy"), Kelvo::kS_OK);
  ASSERT_EQ(rig.ctrl->SetTestlimitStoreXml(L"\\copy"), Kelvo::kS_OK);
  Kelvo::CA4Corr stored, factory;
  stored.LoadXml(L"\\copy\\a4_corr_ch2.xml");
  factory.LoadXml(L"\\factory\\a4_corr_ch2.xml");
  for (double f : {2e9, 6e9, 12e9}) EXPECT_EQ(stored.GetPretuneDac(f, true), factory.GetPretuneDac(f, true));
  EXPECT_EQ(rig.ctrl->SetTestlimitLoadxml(L"\\copy"), Kelvo::kS_OK);
  bool valid = false;
  EXPECT_EQ(rig.ctrl->GetTestlimitDatavalid(valid), S_OK);
  EXPECT_TRUE(valid) << "A14 and A15 take the limits of A4 and A5";
}

}  // namespace
