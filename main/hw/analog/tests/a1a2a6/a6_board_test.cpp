// The A6 board (IF) end to end in the process: the real controller from
// the program's factory, its builder, the host transport, the A6 handler
// and the simulated A6 board with its serial DAC.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "board_rig.h"
#include "hw/analog/a21dsp/CA6DspCtrl.h"
#include "hw/analog/a21dsp/DspHostParts.h"
#include "hw/analog/a6/CA6Ctrl.h"
#include "testing/asserts.h"
#include "testing/row_names.h"

namespace {

using AnapciSim::A6Model;
using torva::test::BoardRig;
using torva::test::kA6Slot;
using torva::test::Keys;

// A calibration file of n entries, each with the DAC code, volts per step
// and switches given, and the three reference steps.
Keys OffsetFile(size_t n, double ndc, double kdc, std::vector<double> vrefs) {
  return {{"Ndc", std::vector<double>(n, ndc)},    {"Kdc", std::vector<double>(n, kdc)},
          {"Ref1", std::vector<double>(n, 0)},     {"Ref2", std::vector<double>(n, 0)},
          {"Ref3", std::vector<double>(n, 0)},     {"Vref1Gb", {vrefs[0]}},
          {"Vref2Gb", {vrefs[1]}},                 {"Vref3Gb", {vrefs[2]}}};
}

class A6Test : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteTables(88);
    ctrl_ = &dynamic_cast<CA6Ctrl&>(rig_.Controllers().A6Ctrl());
    EXPECT_EQ(ctrl_->SetFolders(L"", L"\\syscal"), S_OK);
    model_ = &rig_.Board().InstallModel<A6Model>(kA6Slot);
  }
  void WriteTables(size_t n) {
    rig_.WriteKeys("syscal/a6/a6_ch1.xml", OffsetFile(n, 4000, 0.001, {4000, 2000, 1000}));
    rig_.WriteKeys("syscal/a6/a6_ch2.xml", OffsetFile(n, 2000, 0.002, {4000, 2000, 1000}));
  }
  void Start() {
    ASSERT_EQ(ctrl_->Initialize(&rig_.Sim().Access(), kA6Slot), ANA_S_OK);
    ASSERT_EQ(ctrl_->Preset(), ANA_S_OK);
    rig_.Board().ClearAccessLog();
  }
  uint16_t Reg(int reg) { return rig_.Board().Register(kA6Slot, reg); }
  CA6DspCtrl& Handler() { return rig_.Sim().Parts().A6(); }

  BoardRig rig_;
  CA6Ctrl* ctrl_ = nullptr;
  A6Model* model_ = nullptr;
};

TEST_F(A6Test, TheBandFollowsTheFrequencyAtTwoPointFiveGigahertz) {
  Start();
  ASSERT_EQ(ctrl_->SetChannelFrequency(0, 2.5e9), ANA_S_OK);
  EXPECT_EQ(Reg(16) & 0xf, 1);
  ASSERT_EQ(ctrl_->SetChannelFrequency(0, 2.4e9), ANA_S_OK);
  EXPECT_EQ(Reg(16) & 0xf, 6);
  ASSERT_EQ(ctrl_->SetChannelFrequency(1, 3e9), ANA_S_OK);
  EXPECT_EQ(Reg(17) & 0xf, 1);
  int band = -1;
  EXPECT_EQ(ctrl_->GetChannelFunctionalRfband(1, &band), ANA_S_OK);
  EXPECT_EQ(band, 1);
  ASSERT_EQ(ctrl_->SetChannelRfbandSelect(0, 1), ANA_S_OK);
  EXPECT_EQ(Reg(16) & 0xf, 4) << "forced band 4";
}

TEST_F(A6Test, TheIfAmplifierQuantisesToTenFifteenOrTwenty) {
  Start();
  struct Case {
    int value, stored;
    uint16_t field;
  };
  for (const Case& c : {Case{12, 10, 0}, Case{13, 15, 0x4000}, Case{18, 20, 0x2000}}) {
    ASSERT_EQ(ctrl_->SetChannelIffamp(0, c.value), ANA_S_OK);
    int stored = 0;
    EXPECT_EQ(ctrl_->GetChannelIffamp(0, &stored), S_OK);
    EXPECT_EQ(stored, c.stored) << c.value;
    EXPECT_EQ(Reg(18) & 0x6000, c.field) << c.value;
  }
}

TEST_F(A6Test, TheFixedOffsetCancelModeIsChannelZerosOnly) {
  Start();
  EXPECT_EQ(ctrl_->SetChannelOfscancelMode(1, 2), ANA_E_FAIL);
  ASSERT_EQ(ctrl_->SetChannelOfscancelMode(0, 2), ANA_S_OK);
  EXPECT_EQ(model_->DacWord(), 0) << "DAC 0 of channel 0";
  EXPECT_EQ(Reg(17) & 0xe000, 0x2000) << "switch 1 on";
}

// DAC code 4000 plus 100 steps leaves the DAC's range: 4100 splits into
// reference step 1 (4000) and DAC 100.
TEST_F(A6Test, AnOffsetBeyondTheDacSplitsOverTheReferenceSteps) {
  Start();
  ASSERT_EQ(ctrl_->SetChannelOfscancelMode(0, 0), ANA_S_OK);
  EXPECT_EQ(model_->DacWord(), 4000 * 16) << "the table's code";
  ASSERT_EQ(ctrl_->SetChannelOfscancelOffset(0, 100), ANA_S_OK);
  EXPECT_EQ(model_->DacWord(), 1600) << "DAC 100, channel 0";
  EXPECT_EQ(Reg(17) & 0xe000, 0x2000);
  int value = 0;
  bool r1 = false, r2 = true, r3 = true;
  ASSERT_EQ(ctrl_->GetChannelIfdac(0, &value, &r1, &r2, &r3), ANA_S_OK);
  EXPECT_EQ(value, 100);
  EXPECT_TRUE(r1);
  EXPECT_FALSE(r2 || r3);
  ASSERT_EQ(ctrl_->SetChannelOfscancelMode(1, 0), ANA_S_OK);
  ASSERT_EQ(ctrl_->SetChannelOfscancelOffset(1, -50), ANA_S_OK);
  EXPECT_EQ(model_->DacWord(), 1950 * 16 + 1) << "within the DAC's range: the code moves";
}

TEST_F(A6Test, ATotalIsLimitedBeforeItIsSplit) {
  rig_.WriteKeys("syscal/a6/a6_ch1.xml", OffsetFile(88, 0, 0.001, {20000, 3000, 1000}));
  Start();
  ASSERT_EQ(Handler().SetIfDacTotal(0, 30000), ANA_S_OK);
  int32_t value = 0;
  bool r[3] = {};
  ASSERT_EQ(Handler().GetIfDac(0, &value, &r[0], &r[1], &r[2]), ANA_S_OK);
  EXPECT_EQ(value, 575) << "24575 - 20000 - 3000 - 1000";
  EXPECT_TRUE(r[0] && r[1] && r[2]);
}

TEST_F(A6Test, QueriesOfTheStoredTableParametersLookUpWithoutWriting) {
  Start();
  ASSERT_EQ(ctrl_->SetChannelOfscancelTableParameterLpf(0, 1), ANA_S_OK);
  ASSERT_EQ(ctrl_->SetChannelOfscancelTableParameterSval(0, 100), ANA_S_OK);
  int dac = 0;
  bool on = false;
  double kdc = 0;
  EXPECT_EQ(ctrl_->GetChannelOfscancelTableValueVdac(0, &dac), ANA_S_OK);
  EXPECT_EQ(dac, 100);
  EXPECT_EQ(ctrl_->GetChannelOfscancelTableValueSwvref(0, 1, &on), ANA_S_OK);
  EXPECT_TRUE(on);
  EXPECT_EQ(ctrl_->GetChannelOfscancelTableValueGifga(0, &kdc), ANA_S_OK);
  EXPECT_EQ(kdc, 0.001);
  double vref = -1;
  EXPECT_EQ(ctrl_->GetChannelOfscancelVref(1, 2, &vref), ANA_S_OK);
  EXPECT_EQ(vref, 2000);
  vref = -1;
  EXPECT_EQ(ctrl_->GetChannelOfscancelVref(1, 4, &vref), ANA_S_OK);
  EXPECT_EQ(vref, -1) << "which 4: unchanged";
  int steps = 0;
  EXPECT_EQ(ctrl_->CalcChannelOfscancelSteps(1, 0.005, 0, 0.0, 1, &steps), ANA_S_OK);
  EXPECT_EQ(steps, -3) << "-2.5 rounds away from zero";
  EXPECT_FALSE(rig_.Touched(kA6Slot));
}

TEST_F(A6Test, OnATypeSixBoardTheMissingFieldsAreStoredButNotWritten) {
  model_->SetId(6, 2);
  WriteTables(66);
  Start();
  ASSERT_EQ(ctrl_->SetChannelIfhpf(0, 1), ANA_S_OK);
  ASSERT_EQ(ctrl_->SetChannelIffamp(0, 15), ANA_S_OK);
  ASSERT_EQ(ctrl_->SetChannelIfacgain(0, 2.0), ANA_S_OK);
  EXPECT_FALSE(rig_.Touched(kA6Slot));
  int hpf = 0, famp = 0;
  double ac = 0;
  EXPECT_EQ(ctrl_->GetChannelIfhpf(0, &hpf), S_OK);
  EXPECT_EQ(ctrl_->GetChannelIffamp(0, &famp), S_OK);
  EXPECT_EQ(ctrl_->GetChannelIfacgain(0, &ac), S_OK);
  EXPECT_EQ(hpf, 1);
  EXPECT_EQ(famp, 15);
  EXPECT_EQ(ac, 2.5);
  ASSERT_EQ(ctrl_->SetChannelRfpfd(false), ANA_S_OK);
  EXPECT_EQ(Reg(16) & 0x8000, 0x8000) << "the PFD switch exists on type 6";
}

TEST_F(A6Test, TypeSixOnlySwitchesSendNothingOnOtherBoards) {
  Start();
  EXPECT_EQ(ctrl_->SetChannelRfpfd(false), ANA_S_OK);
  EXPECT_EQ(ctrl_->SetChannelIfextendStatus(0, true), ANA_S_OK);
  EXPECT_FALSE(rig_.Touched(kA6Slot));
}

struct DividerCase {
  int ratio;
  HRESULT result;
  uint16_t field;
  bool high;
};

class A6DividerTest : public A6Test, public ::testing::WithParamInterface<DividerCase> {};

TEST_P(A6DividerTest, DividerRatiosHaveTheirCodesOthersSendNothing) {
  const DividerCase& c = GetParam();
  Start();
  const uint16_t before = Reg(16);
  EXPECT_EQ(c.high ? ctrl_->SetChannelRfdivhigh(c.ratio) : ctrl_->SetChannelRfdivlow(c.ratio), c.result);
  if (c.result == ANA_S_OK) {
    EXPECT_EQ(Reg(16) & 0x7f00, c.field);
    EXPECT_EQ(Reg(16) & ~0x7f00, before & ~0x7f00);
  } else {
    EXPECT_FALSE(rig_.Touched(kA6Slot));
  }
}

INSTANTIATE_TEST_SUITE_P(Ratios, A6DividerTest,
                         ::testing::Values(DividerCase{16, ANA_S_OK, 0x4e00, false},
                                           DividerCase{18, ANA_S_OK, 0x0700, false},
                                           DividerCase{4, ANA_S_OK, 0x0e00, false},
                                           DividerCase{128, ANA_S_OK, 0x4000, false},
                                           DividerCase{33, ANA_E_FAIL, 0, false},
                                           DividerCase{136, ANA_E_FAIL, 0, false},
                                           DividerCase{48, ANA_S_OK, 0x7d00, true},
                                           DividerCase{40, ANA_E_FAIL, 0, true}), torva::test::RowName());

TEST_F(A6Test, FieldEncodersRefuseCodesOutsideTheirLists) {
  Start();
  EXPECT_EQ(ctrl_->SetChannelIflpf(1, 6), ANA_E_FAIL);
  EXPECT_EQ(ctrl_->SetChannelIfg2(0, 1), ANA_E_FAIL);
  EXPECT_EQ(ctrl_->SetChannelRfband(0, 2), ANA_E_FAIL);
  EXPECT_FALSE(rig_.Touched(kA6Slot));
  ASSERT_EQ(ctrl_->SetChannelIflpf(0, 6), ANA_S_OK);
  EXPECT_EQ(Reg(18) & 0x0f80, 0x800);
  ASSERT_EQ(ctrl_->SetChannelIfg1L(1, 0), ANA_S_OK);
  EXPECT_EQ(Reg(19) & 0x18, 0x18) << "revision 3 encoding by default";
  ASSERT_EQ(ctrl_->SetChannelIfdacRef2(1, true), ANA_S_OK);
  EXPECT_EQ(Reg(17) & 0x0400, 0x0400);
}

TEST_F(A6Test, TheSerialDacTakesWordsAndClearsDirectly) {
  Start();
  ASSERT_EQ(ctrl_->WriteIfdacDirect(1, 100), ANA_S_OK);
  EXPECT_EQ(model_->DacWord(), 1601);
  ASSERT_EQ(ctrl_->SetDacclear(), ANA_S_OK);
  EXPECT_EQ(model_->DacWord(), 0);
  EXPECT_EQ(model_->Clears(), 1);
}

TEST_F(A6Test, TheDcBlockSwitchesOnAfterItsModeAndOffBeforeClearing) {
  Start();
  const uint64_t before = rig_.Board().VirtualMicroseconds();
  ASSERT_EQ(ctrl_->SetDcblock(1), ANA_S_OK);
  EXPECT_EQ(Reg(5), 0x07) << "mode code 6 in bits 1-3, then enabled";
  EXPECT_EQ(rig_.Board().VirtualMicroseconds() - before, 10000u);
  ASSERT_EQ(ctrl_->SetDcblock(0), ANA_S_OK);
  EXPECT_EQ(Reg(5), 0);
  EXPECT_EQ(ctrl_->SetDcblock(4), ANA_E_FAIL);
  ASSERT_EQ(ctrl_->SetDcbusSelect(0x6006), ANA_S_OK);
  EXPECT_EQ(Reg(48), 0xc8);
  EXPECT_EQ(ctrl_->SetDcbusSelect(0x600b), ANA_E_FAIL);
}

TEST_F(A6Test, ACalibrationListOfTheWrongLengthIsReportedWithSize) {
  Keys keys = OffsetFile(88, 4000, 0.001, {4000, 2000, 1000});
  keys["Kdc"].pop_back();
  rig_.WriteKeys("syscal/a6/a6_ch1.xml", keys);
  ASSERT_EQ(ctrl_->Initialize(&rig_.Sim().Access(), kA6Slot), ANA_S_OK);
  rig_.Board().ClearAccessLog();
  EXPECT_EQ(ctrl_->Preset(), ANA_E_FAIL);
  EXPECT_EQ(rig_.Sink().tags, std::vector<std::string>{"Kdc size"});
  EXPECT_FALSE(rig_.Touched(kA6Slot)) << "no preset";
}

// Channels outside 0 and 1: the table queries and the DAC refuse them
// quietly, the functional operations report a broken invariant; nothing
// reaches the board either way, nor for a column outside the table.
TEST_F(A6Test, ChannelsAndColumnsOutsideTheBoardAreRefusedAndNothingIsWritten) {
  Start();
  int i = 0;
  bool b = false;
  double d = 0;
  const std::vector<std::function<HRESULT()>> quiet = {
      [&] { return ctrl_->SetChannelOfscancelTableParameterLpf(2, 0); },
      [&] { return ctrl_->SetChannelOfscancelTableParameterGain(2, 0.0, 1); },
      [&] { return ctrl_->SetChannelOfscancelTableParameterSval(-1, 0); },
      [&] { return ctrl_->GetChannelOfscancelTableValueSwvref(2, 1, &b); },
      [&] { return ctrl_->GetChannelOfscancelTableValueVdac(2, &i); },
      [&] { return ctrl_->GetChannelOfscancelTableValueGifga(2, &d); },
      [&] { return ctrl_->GetChannelOfscancelVref(2, 1, &d); },
      [&] { return ctrl_->SetChannelFunctionalRfband(2, 0); },
      [&] { return ctrl_->SetChannelIfdac(2, 100, true, false, false); },
      [&] { return ctrl_->SetChannelRfband(2, 0); },
      [&] { return Handler().SetIfDac(2, 100, true, false, false); },
      [&] { return Handler().ModifyRfRegister(2, 0xf, 1); },
      [&] {
        int32_t dac = 0;
        bool r1, r2, r3;
        return Handler().LookupOffsetCancel(0, 4, 0.0, 1, 0, &dac, &r1, &r2, &r3, &d);
      },
      [&] {
        int32_t steps = 0;
        return Handler().ComputeOffsetCancelSteps(0, 0.1, -1, 0.0, 1, &steps);
      },
  };
  for (size_t k = 0; k < quiet.size(); ++k) EXPECT_EQ(quiet[k](), ANA_E_FAIL) << "operation " << k;
  {
    torva::test::ExpectAsserts asserts;
    EXPECT_EQ(ctrl_->SetChannelPathMode(2, 0), ANA_E_FAIL);
    EXPECT_EQ(ctrl_->SetChannelFrequency(0, 1e10), ANA_E_FAIL);
    EXPECT_TRUE(asserts.Saw("ch < N_MAX_CHAN"));
    EXPECT_TRUE(asserts.Saw("A6 channel frequency outside 9 MHz..8 GHz"));
  }
  EXPECT_FALSE(rig_.Touched(kA6Slot));
}

TEST_F(A6Test, PresetSetsEverySettingToItsPresetValue) {
  Start();
  int lpf = -1, hpf = -1, famp = -1, mode = -1, range = -1, ratio = -1;
  double gain = -1, freq = 0;
  int type = -1;
  bool divider = true, pathChange = false;
  EXPECT_EQ(ctrl_->GetChannelFunctionalIflpf(1, &lpf), S_OK);
  EXPECT_EQ(ctrl_->GetChannelIfhpf(1, &hpf), S_OK);
  EXPECT_EQ(ctrl_->GetChannelIffamp(1, &famp), S_OK);
  EXPECT_EQ(ctrl_->GetChannelOfscancelMode(1, &mode), S_OK);
  EXPECT_EQ(ctrl_->GetChannelFunctionalIfgain(1, &gain, &type), S_OK);
  EXPECT_EQ(ctrl_->GetChannelFrequency(0, &freq), S_OK);
  EXPECT_EQ(ctrl_->GetChannelRfdiv(0, &range, &ratio), S_OK);
  EXPECT_EQ(ctrl_->GetChannelRfdivEnable(0, &divider), S_OK);
  EXPECT_EQ(ctrl_->GetPnenpathchange(&pathChange), S_OK);
  EXPECT_EQ(std::vector<int>({lpf, hpf, famp, mode, type, range, ratio}), std::vector<int>({2, 2, 10, 1, 1, 1, 64}));
  EXPECT_EQ(gain, 0.0);
  EXPECT_EQ(freq, 1e7);
  EXPECT_FALSE(divider);
  EXPECT_TRUE(pathChange);
  EXPECT_EQ(Reg(16) & 0x7f00, 0x5000) << "divider off";
  EXPECT_EQ(Reg(18) & 0x0f80, 0x100) << "low-pass column 2";
  EXPECT_EQ(model_->DacWord(), 2000 * 16 + 1) << "channel 1's table code last";
}

}  // namespace
