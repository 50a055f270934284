// The A2 board (DC outputs) end to end in the process: the real controller
// from the program's factory, its builder, the host transport, the A2
// handler and the simulated A2 board.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "board_rig.h"
#include "hw/analog/a21dsp/CA2DspCtrl.h"
#include "hw/analog/a21dsp/DspHostParts.h"
#include "hw/analog/a2/CA2Ctrl.h"
#include "hw/analog/a2/CA2DspCmd.h"
#include "testing/row_names.h"

namespace {

using torva::test::BoardRig;
using torva::test::kA2Slot;
using torva::test::Keys;

const Keys kUnitConfig = {{"Kp", {1}},  {"Vop", {0}}, {"Kic", {1}}, {"Ioc", {0}},    {"Vzero", {0}},
                          {"Kc1", {1}}, {"Kc2", {-1}}, {"Voc", {0}}, {"Vocpos", {0}}, {"Vocneg", {0}}};

class A2Test : public ::testing::Test {
 protected:
  void SetUp() override {
    rig_.WriteKeys("syscal/a2/a2_cfg.xml", kUnitConfig);
    ctrl_ = &Ctrl();
    EXPECT_EQ(ctrl_->SetFolders(L"\\syscal", L""), S_OK);
  }
  CA2Ctrl& Ctrl() { return dynamic_cast<CA2Ctrl&>(rig_.Controllers().A2Ctrl()); }
  // The controller started as the measurement controller starts it, and a
  // builder of its own bound to the same board.
  void Start() {
    ASSERT_EQ(ctrl_->Initialize(&rig_.Sim().Access(), kA2Slot), ANA_S_OK);
    ASSERT_EQ(ctrl_->Preset(), ANA_S_OK);
    ASSERT_EQ(builder_.Initialize(kA2Slot), ANA_S_OK);
    rig_.Board().ClearAccessLog();
  }
  uint16_t Reg(int reg) { return rig_.Board().Register(kA2Slot, reg); }
  uint64_t Now() { return rig_.Board().VirtualMicroseconds(); }
  AnapciSim::A2Model& Model() { return rig_.Board().InstallModel<AnapciSim::A2Model>(kA2Slot); }
  CA2DspCtrl& Handler() { return rig_.Sim().Parts().A2(); }

  BoardRig rig_;
  CA2Ctrl* ctrl_ = nullptr;
  CA2DspCmd builder_;
};

TEST_F(A2Test, PresetMasksTheInterruptsAndLeavesTheControlOutputOffWithLowNoise) {
  Start();
  EXPECT_EQ(Reg(2), 7);
  EXPECT_EQ(Reg(7), 0x46) << "output sense off, range 3 (off), low noise on";
  int32_t range = -1;
  EXPECT_EQ(builder_.GetRange(&range), ANA_S_OK);
  EXPECT_EQ(range, 3);
}

TEST_F(A2Test, TheControlOutputSwitchesRangeAroundTheDacLoadsAndWaitsForBoth) {
  Start();
  AnapciSim::A2Model& model = Model();
  uint64_t before = Now();
  ASSERT_EQ(builder_.SetOutput(1, true, 10.0f, 0), ANA_S_OK);
  EXPECT_EQ(rig_.Writes(kA2Slot, 7), (std::vector<uint16_t>{0x47, 0x47, 0x46, 0x5e}));
  EXPECT_EQ(rig_.Writes(kA2Slot, 5), (std::vector<uint16_t>{30000, 2048}));
  EXPECT_EQ(rig_.Writes(kA2Slot, 6), (std::vector<uint16_t>{0xfffd, 0xffff, 0xfffb, 0xffff}));
  EXPECT_EQ(rig_.Writes(kA2Slot, 3), (std::vector<uint16_t>{0}));
  EXPECT_EQ(Now() - before, 25000u) << "VCDelay1 after the DACs, VCDelay2 after the range";
  EXPECT_EQ(model.DacLoads(), (std::vector<AnapciSim::A2Model::DacLoad>{{1, 30000}, {2, 2048}}));

  rig_.Board().ClearAccessLog();
  before = Now();
  ASSERT_EQ(builder_.SetOutput(1, true, 10.0f, 0), ANA_S_OK);
  EXPECT_EQ(rig_.Writes(kA2Slot, 7), (std::vector<uint16_t>{0x5f, 0x5e})) << "no range change";
  EXPECT_EQ(Now() - before, 20000u);
}

struct LevelCase {
  float level;
  HRESULT result;
  int32_t range;
};

class A2LevelTest : public A2Test, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(A2LevelTest, ControlLevelsFromMinus15To35VoltsChooseTheirRangeOthersLeaveTheBoard) {
  const LevelCase& c = GetParam();
  Start();
  EXPECT_EQ(builder_.SetOutput(1, true, c.level, 0), c.result);
  int32_t range = -1;
  EXPECT_EQ(builder_.GetRange(&range), S_OK);
  EXPECT_EQ(range, c.range);
  if (c.result != ANA_S_OK) {
    EXPECT_FALSE(rig_.Touched(kA2Slot)) << "the board is untouched";
  }
  bool on = false;
  float level = 0;
  EXPECT_EQ(builder_.GetOutput(1, &on, &level), S_OK);
  EXPECT_TRUE(on);
  EXPECT_EQ(level, c.level) << "the level stays stored either way";
}

INSTANTIATE_TEST_SUITE_P(Levels, A2LevelTest,
                         ::testing::Values(LevelCase{-15.0f, ANA_S_OK, 1}, LevelCase{0.0f, ANA_S_OK, 2},
                                           LevelCase{20.0f, ANA_S_OK, 2}, LevelCase{35.0f, ANA_S_OK, 0},
                                           LevelCase{-15.001f, ANA_E_FAIL, 3}, LevelCase{35.001f, ANA_E_FAIL, 3}),
                         torva::test::RowName());

TEST_F(A2Test, ThePowerOutputLoadsItsDacFromGainAndOffset) {
  Start();
  AnapciSim::A2Model& model = Model();
  const uint64_t before = Now();
  ASSERT_EQ(builder_.SetOutput(0, true, 5.0f, 0), ANA_S_OK);
  EXPECT_EQ(model.DacLoads(), (std::vector<AnapciSim::A2Model::DacLoad>{{0, 18500}}));
  EXPECT_EQ(Now() - before, 20000u);
  EXPECT_EQ(rig_.Writes(kA2Slot, 3), (std::vector<uint16_t>{0}));
}

TEST_F(A2Test, ApplyModesStoreWithoutApplyingUntilReapplied) {
  Start();
  AnapciSim::A2Model& model = Model();
  ASSERT_EQ(builder_.SetOutput(1, true, 10.0f, 1), ANA_S_OK);
  EXPECT_TRUE(model.DacLoads().empty());
  ASSERT_EQ(builder_.ReapplyOutput(1), ANA_S_OK);
  EXPECT_EQ(model.DacLoads(), (std::vector<AnapciSim::A2Model::DacLoad>{{1, 30000}, {2, 2048}}));
}

TEST_F(A2Test, OffsetCorrectionsAreTenthsOfTheDifferences) {
  Start();
  ASSERT_EQ(builder_.SetOffsetCorr(1.0f, 0.5f, 2.0f, 1.0f), ANA_S_OK);
  EXPECT_EQ(Handler().Config()[11], 0.05f);
  EXPECT_EQ(Handler().Config()[10], -0.1f);
}

TEST_F(A2Test, DcBusScalesAreSinglePrecisionConstantsAndTheIdleCodeWritesNothing) {
  Start();
  struct Case {
    int32_t code;
    float expected;
  };
  for (const Case& c : {Case{0x2000, -1.0f}, Case{0x2006, 2.0f}, Case{0x2004, static_cast<float>(2.0 * 10.999999f)},
                        Case{0x2007, static_cast<float>(2.0 * 11.000001f)}}) {
    float volts = -1.0f;
    EXPECT_EQ(Handler().ScaleDcbus(c.code, 2.0f, &volts), ANA_S_OK);
    EXPECT_EQ(volts, c.expected) << std::hex << c.code;
  }
  float a = 0, b = 0;
  EXPECT_EQ(Handler().ScaleDcbus(0x2004, 1.0f, &a), S_OK);
  EXPECT_EQ(Handler().ScaleDcbus(0x2007, 1.0f, &b), S_OK);
  EXPECT_NE(a, b) << "10.999999 and 11.000001 are two constants";
  ASSERT_EQ(ctrl_->SetDcbusSelect(0x2005), ANA_S_OK);
  EXPECT_EQ(Reg(8), 9);
  int code = 0;
  EXPECT_EQ(ctrl_->GetSelectedDcbus(&code), ANA_S_OK);
  EXPECT_EQ(code, 0x2005);
}

struct SwitchCase {
  int position;
  uint16_t field;
};

class A2SwitchTest : public A2Test, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(A2SwitchTest, SwitchPositionsSetTheRangeFieldThroughTheHandlersCopy) {
  Start();
  ASSERT_EQ(ctrl_->SetSwitch(GetParam().position), ANA_S_OK);
  EXPECT_EQ(Reg(7) & 0x1c, GetParam().field);
  EXPECT_EQ(Reg(7) & ~0x1c, 0x42) << "the other bits of the copy stay";
}

INSTANTIATE_TEST_SUITE_P(Positions, A2SwitchTest,
                         ::testing::Values(SwitchCase{0, 16}, SwitchCase{1, 28}, SwitchCase{2, 20}, SwitchCase{3, 24},
                                           SwitchCase{4, 0}, SwitchCase{5, 4}), torva::test::RowName());

TEST_F(A2Test, ServiceBitsOfRegister7GoThroughTheCommand) {
  Start();
  ASSERT_EQ(ctrl_->SetOcancel(true), ANA_S_OK);
  ASSERT_EQ(ctrl_->SetOsense(true), ANA_S_OK);
  ASSERT_EQ(ctrl_->SetLnoise(false), ANA_S_OK);
  EXPECT_EQ(Reg(7), 0x87);
  ASSERT_EQ(ctrl_->SetReset(true), ANA_S_OK);
  EXPECT_EQ(Reg(1), 0);
}

TEST_F(A2Test, StateShowsTheLatchesInItsLowThreeBits) {
  Start();
  AnapciSim::A2Model& model = Model();
  int state = -1;
  rig_.Board().SetRegister(kA2Slot, 3, 0x00ff);
  EXPECT_EQ(ctrl_->GetState(&state), ANA_S_OK);
  EXPECT_EQ(state, 7);
  ASSERT_EQ(ctrl_->SetState(0), ANA_S_OK);
  model.SetOverload(2);
  EXPECT_EQ(ctrl_->GetState(&state), S_OK);
  EXPECT_EQ(state, 2);
  bool bits[3] = {};
  ASSERT_EQ(builder_.GetStateBits(&bits[0], &bits[1], &bits[2]), ANA_S_OK);
  EXPECT_FALSE(bits[0]);
  EXPECT_TRUE(bits[1]);
  ASSERT_EQ(builder_.ClearState(), ANA_S_OK);
  EXPECT_EQ(ctrl_->GetState(&state), S_OK);
  EXPECT_EQ(state, 0);
}

TEST_F(A2Test, AMissingCalibrationKeyIsReportedOnceAndTheRecordGoesOutWithDefaults) {
  Keys keys = kUnitConfig;
  keys.erase("Kc1");
  for (auto& [key, values] : keys) values = {7.0};
  rig_.WriteKeys("syscal/a2/a2_cfg.xml", keys);
  rig_.WriteKeys("waittime.xml", {{"A2_VCDelayMS_1", {40}}, {"A2_VCDelayMS_2", {50}}, {"A2_GapDelayMS", {60}}});
  Start();
  EXPECT_EQ(rig_.Sink().tags, std::vector<std::string>{"Kc1"});
  const std::vector<float> expected = {7, 7, 7, 7, 7, 1, -1, 0, 0, 0, 0, 0, 20, 5, 20};
  EXPECT_EQ(std::vector<float>(Handler().Config().begin(), Handler().Config().end()), expected);
}

TEST_F(A2Test, WaitTimesComeFromTheWaitTimeFile) {
  rig_.WriteKeys("waittime.xml", {{"A2_VCDelayMS_1", {40}}, {"A2_GapDelayMS", {60}}});
  Start();
  EXPECT_EQ(Handler().Config()[12], 40.0f);
  EXPECT_EQ(Handler().Config()[13], 5.0f);
  EXPECT_EQ(Handler().Config()[14], 60.0f);
  EXPECT_TRUE(rig_.Sink().tags.empty());
}

// Before Initialize nothing reaches the board: the preset's configuration
// command fails, so the preset itself is not sent, and the service
// operations refuse.
TEST_F(A2Test, BeforeInitializeEveryBoardOperationRefusesAndNothingIsWritten) {
  int i = 0;
  bool b = false;
  const std::vector<std::function<HRESULT()>> ops = {
      [&] { return ctrl_->Preset(); },           [&] { return ctrl_->GetBdid(&i); },
      [&] { return ctrl_->SetReset(true); },     [&] { return ctrl_->SetPdac(1); },
      [&] { return ctrl_->SetCdac16(1); },       [&] { return ctrl_->SetCdac12(1); },
      [&] { return ctrl_->SetSwitch(1); },       [&] { return ctrl_->SetIrqmask(0); },
      [&] { return ctrl_->SetState(0); },        [&] { return ctrl_->GetState(&i); },
      [&] { return ctrl_->SetLnoise(true); },    [&] { return ctrl_->SetOsense(true); },
      [&] { return ctrl_->SetOcancel(true); },   [&] { return ctrl_->SetDcbusSelect(0x2001); },
      [&] { return ctrl_->SetLnmode(true); },    [&] { return ctrl_->GetLnmode(&b); },
      [&] { return ctrl_->SetDebugcurr(1); },
  };
  rig_.Board().ClearAccessLog();
  for (size_t k = 0; k < ops.size(); ++k) EXPECT_EQ(ops[k](), ANA_E_FAIL) << "operation " << k;
  EXPECT_FALSE(rig_.Touched(kA2Slot));
  EXPECT_EQ(ctrl_->Reserved21(), ANA_S_OK);
}

TEST_F(A2Test, DirectDacLoadsAndTheBoardIdUseTheRegistersOfTheSlot) {
  Start();
  AnapciSim::A2Model& model = Model();
  ASSERT_EQ(ctrl_->SetPdac(100), ANA_S_OK);
  ASSERT_EQ(ctrl_->SetCdac16(200), ANA_S_OK);
  ASSERT_EQ(ctrl_->SetCdac12(300), ANA_S_OK);
  EXPECT_EQ(model.DacLoads(), (std::vector<AnapciSim::A2Model::DacLoad>{{0, 100}, {1, 200}, {2, 300}}));
  int id = 0;
  EXPECT_EQ(ctrl_->GetBdid(&id), ANA_S_OK);
  EXPECT_EQ(id, AnapciSim::kIdA2);
}

TEST_F(A2Test, SupplyCurrentFollowsTheDebugMode) {
  Start();
  float current = 0;
  EXPECT_EQ(Handler().CalcSupplyCurrent(1.0f, 15.0f, &current), S_OK);
  EXPECT_FLOAT_EQ(current, 1.0f) << "(15 - 1) / 14 with Kic 1, Ioc 0";
  ASSERT_EQ(ctrl_->SetDebugcurr(2), ANA_S_OK);
  EXPECT_EQ(Handler().CalcSupplyCurrent(1.0f, 15.0f, &current), S_OK);
  EXPECT_EQ(current, 15.0f);
  ASSERT_EQ(ctrl_->SetDebugcurr(0), ANA_S_OK);
}

}  // namespace
