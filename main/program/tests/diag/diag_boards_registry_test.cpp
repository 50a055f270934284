// The board service subtrees in the program's own registry over recording
// board controllers: the exact arguments each command hands the A1, A2,
// A3, A4 and A6 controllers (conversions, clipped values, choice codes,
// stage codes and the order of the DC-bus measurement), and the A3
// answers derived from what the board reads.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ScpiMgr/ScpiError.h"
#include "ScpiMgr/ScpiStream.h"
#include "base/BrellAppEvents.h"
#include "hw/analog/CDummyMeasCtrl.h"
#include "hw/analog/HwGetters.h"
#include "hw/analog/a1/CDummyA1Ctrl.h"
#include "hw/analog/a2/CDummyA2Ctrl.h"
#include "hw/analog/a3/CDummyA3Ctrl.h"
#include "hw/analog/a4/CDummyA4Ctrl.h"
#include "hw/analog/a6/CDummyA6Ctrl.h"
#include "support/call_log.h"
#include "support/registry_fixture.h"
#include "testing/row_names.h"

namespace {

using apptest::RegistryFixture;
using Log = apptest::Calls;
using apptest::Note;

class RecordingA1 final : public CDummyA1Ctrl {
 public:
  explicit RecordingA1(Log& log) : log_(log) {}
  AnaHw::Status SetDcbusWait(int us) override { return Note(log_, "SetDcbusWait", us), 0; }
  AnaHw::Status SetDcbusAverage(int count) override {
    Note(log_, "SetDcbusAverage", count);
    return CDummyA1Ctrl::SetDcbusAverage(count);
  }
  AnaHw::Status SetMeasMode(int mode) override {
    Note(log_, "SetMeasMode", mode);
    return CDummyA1Ctrl::SetMeasMode(mode);
  }
  AnaHw::Status Measure() override { return Note(log_, "Measure"), 0; }
  AnaHw::Status SetDcbusSelect(int code) override {
    Note(log_, "SetDcbusSelect", code);
    return CDummyA1Ctrl::SetDcbusSelect(code);
  }
  AnaHw::Status SetChannelAttenuator(bool channel2, int dB) override {
    return Note(log_, "SetChannelAttenuator", channel2, dB), 0;
  }
  AnaHw::Status SetAdcSelect(int index) override { return Note(log_, "SetAdcSelect", index), 0; }

 private:
  Log& log_;
};

class RecordingA2 final : public CDummyA2Ctrl {
 public:
  explicit RecordingA2(Log& log) : log_(log) {}
  AnaHw::Status SetPdac(int code) override { return Note(log_, "SetPdac", code), 0; }
  AnaHw::Status SetCdac12(int code) override { return Note(log_, "SetCdac12", code), 0; }
  AnaHw::Status SetIrqmask(int mask) override { return Note(log_, "SetIrqmask", mask), 0; }
  AnaHw::Status SetSwitch(int position) override { return Note(log_, "SetSwitch", position), 0; }
  AnaHw::Status SetDcbusSelect(int code) override { return Note(log_, "SetDcbusSelect", code), 0; }
  AnaHw::Status SetDebugcurr(int mode) override { return Note(log_, "SetDebugcurr", mode), 0; }

 private:
  Log& log_;
};

class RecordingA6 final : public CDummyA6Ctrl {
 public:
  explicit RecordingA6(Log& log) : log_(log) {}
  AnaHw::Status SetChannelIfg1H(int ch, int code) override { return Note(log_, "SetChannelIfg1H", ch, code), 0; }
  AnaHw::Status SetChannelIfg3(int ch, int code) override { return Note(log_, "SetChannelIfg3", ch, code), 0; }
  AnaHw::Status SetChannelFunctionalIfgain(int ch, double gain, int mode, bool apply) override {
    Note(log_, "SetChannelFunctionalIfgain", ch, gain, mode, apply);
    return CDummyA6Ctrl::SetChannelFunctionalIfgain(ch, gain, mode, apply);
  }
  AnaHw::Status SetChannelOfscancelTableParameterGain(int ch, double gain, int mode) override {
    return Note(log_, "SetChannelOfscancelTableParameterGain", ch, gain, mode), 0;
  }
  AnaHw::Status SetDcbusSelect(int code) override { return Note(log_, "SetDcbusSelect", code), 0; }
  AnaHw::Status SetChannelRfdivlow(int ratio) override { return Note(log_, "SetChannelRfdivlow", ratio), 0; }
  AnaHw::Status SetChannelIfdac(int ch, int value, bool ref1, bool ref2, bool ref3) override {
    Note(log_, "SetChannelIfdac", ch, value, ref1, ref2, ref3);
    return CDummyA6Ctrl::SetChannelIfdac(ch, value, ref1, ref2, ref3);
  }

 private:
  Log& log_;
};

// Detector mode and band-pass kept like a board; hold data of channel 0
// are -0.3 … 0.2, of channel 1 -0.25 … 0.5.
class RecordingA3 final : public CDummyA3Ctrl {
 public:
  explicit RecordingA3(Log& log) : log_(log) {}
  AnaHw::Status GetDcbusMeasureA(int channel, double* value) override {
    return Note(log_, "GetDcbusMeasureA", channel), *value = 5.5, 0;
  }
  AnaHw::Status GetTemperatureMeasure(int sensor, double* value) override {
    return Note(log_, "GetTemperatureMeasure", sensor), *value = 41.5, 0;
  }
  AnaHw::Status SetMemoryTestMode(int memory, int mode) override { return Note(log_, "SetMemoryTestMode", memory, mode), 0; }
  AnaHw::Status StartMemoryRsequencer(int memory, int position, int points, bool fft) override {
    Note(log_, "StartMemoryRsequencer", memory, position, points, fft);
    return CDummyA3Ctrl::StartMemoryRsequencer(memory, position, points, fft);
  }
  AnaHw::Status SetDetectorMode(int mode, int bandPass) override {
    Note(log_, "SetDetectorMode", mode, bandPass);
    mode_ = mode;
    bandPass_ = bandPass;
    return 0;
  }
  AnaHw::Status GetDetectorMode(int* mode, int* bandPass) override { return *mode = mode_, *bandPass = bandPass_, 0; }
  AnaHw::Status GetDetectorHdataData(int channel, double* first, double* second) override {
    *first = channel == 0 ? -0.3 : -0.25;
    *second = channel == 0 ? 0.2 : 0.5;
    return 0;
  }
  AnaHw::Status SetRegister5Code(int code) override { return Note(log_, "SetRegister5Code", code), 0; }
  AnaHw::Status SetDregister(int base, int offset, int value) override {
    return Note(log_, "SetDregister", base, offset, value), 0;
  }
  AnaHw::Status GetDregister(int base, int offset, int* value) override {
    return Note(log_, "GetDregister", base, offset), *value = 255, 0;
  }

 private:
  Log& log_;
  int mode_ = 0;
  int bandPass_ = 0;
};

// Every A4 board installed; lines start with the board's channel.
class RecordingA4 final : public CDummyA4Ctrl {
 public:
  RecordingA4(Log& log, int channel) : CDummyA4Ctrl(channel), log_(log), name_("A4." + std::to_string(channel)) {}
  bool IsInstalled() override { return true; }
  AnaHw::Status SetChannelFrcnbw(int narrow, bool apply) override {
    return Note(log_, (name_ + " SetChannelFrcnbw").c_str(), narrow, apply), 0;
  }
  AnaHw::Status SetChannelFrequency(double hz) override {
    return Note(log_, (name_ + " SetChannelFrequency").c_str(), hz), 0;
  }
  AnaHw::Status SetFrequency(double first, double second) override {
    return Note(log_, (name_ + " SetFrequency").c_str(), first, second), 0;
  }
  AnaHw::Status SetChannelSamplerSynthloExecute(bool d11, bool wide, double hz) override {
    return Note(log_, (name_ + " SetChannelSamplerSynthloExecute").c_str(), d11, wide, hz), 0;
  }
  AnaHw::Status SetChannelDcbus(int code) override { return Note(log_, (name_ + " SetChannelDcbus").c_str(), code), 0; }
  AnaHw::Status SetAlcDac(int loop, int level) override { return Note(log_, (name_ + " SetAlcDac").c_str(), loop, level), 0; }
  AnaHw::Status SetChannelAlcalcfoutstat(int loop, int state) override {
    return Note(log_, (name_ + " SetChannelAlcalcfoutstat").c_str(), loop, state), 0;
  }
  AnaHw::Status SetChannelAlccaldataA(const int* levels) override {
    std::string text = name_ + " SetChannelAlccaldataA";
    for (int i = 0; i < 10; ++i) text += ' ' + std::to_string(levels[i]);
    log_.push_back(text);
    return 0;
  }
  AnaHw::Status SetVcxoTuningDac(int value) override {
    return Note(log_, (name_ + " SetVcxoTuningDac").c_str(), value), 0;
  }
  AnaHw::Status SetFreqSequence(int mask) override {
    Note(log_, (name_ + " SetFreqSequence").c_str(), mask);
    return CDummyA4Ctrl::SetFreqSequence(mask);
  }
  AnaHw::Status SetChannelAlccaldataB() override { return Note(log_, (name_ + " SetChannelAlccaldataB").c_str()), 0; }

 private:
  Log& log_;
  std::string name_;
};

class RecordingMeas final : public CDummyMeasCtrl {
 public:
  explicit RecordingMeas(Log& log) : log_(log) {}
  AnaHw::Status ClearPnLock() override { return Note(log_, "ClearPnLock"), 0; }
  AnaHw::Status A3DcMeasSetup(int channel, double value, int c, int d, int e) override {
    return Note(log_, "A3DcMeasSetup", channel, value, c, d, e), 0;
  }
  AnaHw::Status A3DcMeasRead(int channel, double* value) override {
    return Note(log_, "A3DcMeasRead", channel), *value = 0.125, 0;
  }
  AnaHw::Status A3LogDdf(const std::string& name) override { return Note(log_, "A3LogDdf", name), 0; }

 private:
  Log& log_;
};

class RecordingFactory final : public AnaHw::IHwControllerFactory {
 public:
  explicit RecordingFactory(Log& log) : log_(log) {}
  std::unique_ptr<IMeasCtrl> CreateMeasCtrl() override { return std::make_unique<RecordingMeas>(log_); }
  std::unique_ptr<IA1Ctrl> CreateA1Ctrl() override { return std::make_unique<RecordingA1>(log_); }
  std::unique_ptr<IA2Ctrl> CreateA2Ctrl() override { return std::make_unique<RecordingA2>(log_); }
  std::unique_ptr<IA3CtrlEx> CreateA3Ctrl() override { return std::make_unique<RecordingA3>(log_); }
  std::unique_ptr<IA4Ctrl> CreateA4Ctrl(int channel) override {
    return std::make_unique<RecordingA4>(log_, channel);
  }
  std::unique_ptr<IA6CtrlEx> CreateA6Ctrl() override { return std::make_unique<RecordingA6>(log_); }

 private:
  Log& log_;
};

struct CallRow {
  const char* name;
  // Lines run one after the other, until one fails.
  const char* command;
  Log calls;
  // The error the command fails with (0: none).
  int error = 0;
};

class RecordingBoards : public ::testing::Test {
 protected:
  RecordingBoards() : f_(true, 0, true, true) {}
  ~RecordingBoards() override { BrellEvent::SetServiceMode(false); }
  RegistryFixture f_;
  Log log_;
  RecordingFactory factory_{log_};
};

class BoardCalls : public RecordingBoards, public ::testing::WithParamInterface<CallRow> {};

TEST_P(BoardCalls, HandTheControllerTheExactArguments) {
  AnaHw::HwControllersScope controllers(f_.Registry().Context(), false, &factory_);
  int error = 0;
  std::istringstream lines(GetParam().command);
  for (std::string line; error == 0 && std::getline(lines, line);) {
    try {
      apptest::Ask(line);
    } catch (const ScpiException& e) {
      error = ScpiErrorNumber(e.code);
    }
  }
  EXPECT_EQ(log_, GetParam().calls);
  EXPECT_EQ(error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    A1, BoardCalls,
    ::testing::Values(
        CallRow{"WaitInMicroseconds", "DIAG:SERV:A1:DCB:WAIT 2", {"SetDcbusWait 1000000"}},
        CallRow{"WaitZero", "DIAG:SERV:A1:DCB:WAIT 0", {"SetDcbusWait 0"}},
        CallRow{"WaitStep", "DIAG:SERV:A1:DCB:WAIT 0.000017", {"SetDcbusWait 17"}},
        CallRow{"MeasureHandsTheStoredCount",
                "DIAG:SERV:A1:DCB:AVER 5000\nDIAG:SERV:A1:DCB:MEAS?",
                {"SetDcbusAverage 1000", "SetMeasMode 3", "Measure"}},
        CallRow{"DcBusCode", "DIAG:SERV:A1:DCB:SEL N12V", {"SetDcbusSelect 4097"}},
        CallRow{"SecondAttenuator", "DIAG:SERV:A1:CHAN2:ATT 15", {"SetChannelAttenuator 1 15"}},
        CallRow{"FirstAttenuatorClipped", "DIAG:SERV:A1:CHAN1:ATT 99", {"SetChannelAttenuator 0 35"}},
        CallRow{"AdcInput", "DIAG:SERV:A1:ADCS G20", {"SetAdcSelect 3"}}),
    [](const auto& row) { return std::string(row.param.name); });

INSTANTIATE_TEST_SUITE_P(
    A2, BoardCalls,
    ::testing::Values(CallRow{"Cdac12Clipped", "DIAG:SERV:A2:CDAC12 5000", {"SetCdac12 4095"}},
                      CallRow{"PdacClipped", "DIAG:SERV:A2:PDAC -1", {"SetPdac 0"}},
                      CallRow{"IrqMaskClipped", "DIAG:SERV:A2:IRQM 9", {"SetIrqmask 7"}},
                      CallRow{"DcBusLast", "DIAG:SERV:A2:DCB:SEL P05V", {"SetDcbusSelect 8206"}},
                      CallRow{"DcBusFirst", "DIAG:SERV:A2:DCB:SEL OFF", {"SetDcbusSelect 8192"}},
                      CallRow{"Switch", "DIAG:SERV:A2:SWIT OFPO", {"SetSwitch 4"}},
                      CallRow{"DebugCurrent", "DIAG:SERV:A2:debugcurr V0", {"SetDebugcurr 1"}}),
    [](const auto& row) { return std::string(row.param.name); });

INSTANTIATE_TEST_SUITE_P(
    A6, BoardCalls,
    ::testing::Values(
        CallRow{"G1H20AsG1H15", "DIAG:SERV:A6:CHAN1:IF:G1H 20", {"SetChannelIfg1H 0 2"}},
        CallRow{"G1H15SecondChannel", "DIAG:SERV:A6:CHAN2:IF:G1H 15", {"SetChannelIfg1H 1 2"}},
        CallRow{"G1H0AsG1H5", "DIAG:SERV:A6:CHAN1:IF:G1H 0", {"SetChannelIfg1H 0 0"}},
        CallRow{"G3Ten", "DIAG:SERV:A6:CHAN2:IF:G3 10", {"SetChannelIfg3 1 2"}},
        CallRow{"G3Refused", "DIAG:SERV:A6:CHAN2:IF:G3 20", {}, -224},
        CallRow{"ModuleGainHalf", "DIAG:SERV:A6:CHAN1:FUNC:IFG A7_5", {"SetChannelFunctionalIfgain 0 7.5 2 0"}},
        CallRow{"ModuleGainThirty", "DIAG:SERV:A6:CHAN2:FUNC:IFG A30", {"SetChannelFunctionalIfgain 1 30 2 0"}},
        CallRow{"TableGainNormal", "DIAG:SERV:A6:CHAN1:OFSC:TABL:PAR:GAIN N50",
                {"SetChannelOfscancelTableParameterGain 0 50 0"}},
        CallRow{"DcBusChannelTwoFirst", "DIAG:SERV:A6:DCB:SEL C2P13", {"SetDcbusSelect 24582"}},
        CallRow{"DividerClippedUp", "DIAG:SERV:A6:CHAN1:RF:DIV:LOW 3", {"SetChannelRfdivlow 4"}},
        CallRow{"DividerClippedDown", "DIAG:SERV:A6:CHAN1:RF:DIV:LOW 200", {"SetChannelRfdivlow 128"}},
        CallRow{"DividerSecondChannel", "DIAG:SERV:A6:CHAN2:RF:DIV:LOW 8", {}, -224},
        CallRow{"DacBitKeepsTheValue", "DIAG:SERV:A6:CHAN2:IF:DAC:VAL 77\nDIAG:SERV:A6:CHAN2:IF:DAC:BIT2 ON",
                {"SetChannelIfdac 1 77 0 0 0", "SetChannelIfdac 1 77 1 0 0"}}),
    [](const auto& row) { return std::string(row.param.name); });

INSTANTIATE_TEST_SUITE_P(
    A3, BoardCalls,
    ::testing::Values(
        CallRow{"A32DcBusCode", "DIAG:SERV:A3:A32:DCB:MEAS? P6V", {"GetDcbusMeasureA 4"}},
        CallRow{"A32DcBusFirstCode", "DIAG:SERV:A3:A32:DCB:MEAS? P1_8V1", {"GetDcbusMeasureA 0"}},
        CallRow{"TemperatureCase", "DIAG:SERV:A3:A31:TEMP:MEAS? CASE", {"GetTemperatureMeasure 0"}},
        CallRow{"ZbtFill", "DIAG:SERV:A3:A31:MEM:ZBT:TEST:MODE FILL", {"SetMemoryTestMode 0 1"}},
        CallRow{"DdrReadWrite", "DIAG:SERV:A3:A31:MEM:DDR:TEST:MODE RDWR", {"SetMemoryTestMode 1 2"}},
        CallRow{"ReadStart", "DIAG:SERV:A3:A31:MEM:ZBT:RSEQ:STAR 0,16,OFF", {"StartMemoryRsequencer 0 0 16 0"}},
        CallRow{"ReadStartCutToTheArrays", "DIAG:SERV:A3:A31:MEM:DDR:RSEQ:STAR 7,65536,ON",
                {"StartMemoryRsequencer 1 7 2048 1"}},
        CallRow{"ReadStartOfNoPointsPassesOn", "DIAG:SERV:A3:A31:MEM:ZBT:RSEQ:STAR 0,-5,OFF",
                {"StartMemoryRsequencer 0 0 -5 0"}},
        CallRow{"DcBusSelect", "DIAG:SERV:A3:DCB:SEL P1_5V", {"SetRegister5Code 12293"}},
        CallRow{"DetectorModeKeepsTheBandPass", "DIAG:SERV:A3:DET:BPF N8\nDIAG:SERV:A3:DET:MOD FM",
                {"SetDetectorMode 0 2", "SetDetectorMode 1 2"}},
        CallRow{"DcLevelSecondChannel", "DIAG:SERV:A3:DCM2?", {"A3DcMeasSetup 1 0 0 512 200", "A3DcMeasRead 1"}},
        CallRow{"RegisterWrite", "DIAG:SERV:A3:DREG 16,255", {"SetDregister 0 16 255"}},
        CallRow{"RegisterRead", "DIAG:SERV:A3:DREG? 16", {"GetDregister 0 16"}},
        CallRow{"LogInTheLogFolder", "DIAG:SERV:A3:LOGD \"ddf.txt\"", {"A3LogDdf ddf.txt"}},
        CallRow{"LogOutsideRefused", "DIAG:SERV:A3:LOGD \"../ddf.txt\"", {}, -200}),
    [](const auto& row) { return std::string(row.param.name); });

struct HoldRow {
  const char* query;
  const char* answer;
};

class A3Answers : public RecordingBoards, public ::testing::WithParamInterface<HoldRow> {};

// The hold data, its offset and scale margins, and what the board reads.
TEST_P(A3Answers, ComeFromTheBoardsValues) {
  AnaHw::HwControllersScope controllers(f_.Registry().Context(), false, &factory_);
  EXPECT_EQ(apptest::Ask(GetParam().query), GetParam().answer);
}

INSTANTIATE_TEST_SUITE_P(
    A3, A3Answers,
    ::testing::Values(
        HoldRow{"DIAG:SERV:A3:DET:HDAT2:DATA?", "-250m, 500m, 125m, 0, 1"},
        HoldRow{"DIAG:SERV:A3:DET:HDAT1:DATA?", "-300m, 200m, -50m, 1, 1"},
        HoldRow{"DIAG:SERV:A3:DCM1?", "125m"},
        HoldRow{"DIAG:SERV:A3:A32:DCB:MEAS? P5V2", "5.5"},
        HoldRow{"DIAG:SERV:A3:DREG? 16", "255"},
        HoldRow{"DIAG:SERV:A3:A31:MEM:DDR:LENG?", "524288"}), torva::test::RowName());

// The calibration values are truncated toward zero, handed over, then
// stored.
TEST_F(BoardCalls, AlcCalibrationIsTruncatedThenStored) {
  AnaHw::HwControllersScope controllers(f_.Registry().Context(), false, &factory_);
  const ScpiArray values = {0.9, 1, 2, 3, 4, 5, 6, 7, 8, 255.9};
  (Scpi("DIAG:SERV:A4:CHAN1:ALC:CALD") << values).Command();
  EXPECT_EQ(log_, (Log{"A4.0 SetChannelAlccaldataA 0 1 2 3 4 5 6 7 8 255", "A4.0 SetChannelAlccaldataB"}));
}

INSTANTIATE_TEST_SUITE_P(
    A4, BoardCalls,
    ::testing::Values(
        CallRow{"OutputOff", "DIAG:SERV:A4:CHAN1:FOFF", {"A4.0 SetChannelFrequency -1"}},
        CallRow{"SynthesizerClippedVco",
                "DIAG:SERV:A4:CHAN2:SAMP:SYNT:FFN_VCO 5e8\nDIAG:SERV:A4:CHAN2:SAMP:SYNT:FN_BW WIDE\n"
                "DIAG:SERV:A4:CHAN2:SAMP:SYNT:EXEC",
                {"A4.1 SetChannelSamplerSynthloExecute 1 1 6e+08"}},
        CallRow{"WideLoopThenBothChannels",
                "DIAG:SERV:A4:LOBW WIDE\nDIAG:SERV:A4:FREQ 2e9",
                {"ClearPnLock", "A4.0 SetChannelFrcnbw 0 0", "A4.1 SetChannelFrcnbw 0 0", "A4.0 SetFrequency 2e+09 2e+09"}},
        CallRow{"NarrowLoop",
                "DIAG:SERV:A4:LOBW NARR\nDIAG:SERV:A4:FREQ 1e2",
                {"ClearPnLock", "A4.0 SetChannelFrcnbw 1 0", "A4.1 SetChannelFrcnbw 1 0",
                 "A4.0 SetFrequency 9.76562e+06 9.76562e+06"}},
        CallRow{"LoopBandwidthAloneTouchesNoBoard", "DIAG:SERV:A4:LOBW WIDE", {}},
        CallRow{"DcBusLast", "DIAG:SERV:A4:CHAN2:DCB ALC_8F_DET", {"A4.1 SetChannelDcbus 16397"}},
        CallRow{"VcxoAdjustClipped", "DIAG:SERV:A4:CHAN1:VCXO:ADJ 5000", {"A4.0 SetVcxoTuningDac 4095"}},
        CallRow{"SequenceStepKeepsTheOtherBits", "DIAG:SERV:A4:CHAN2:FSEQ:PRET OFF\nDIAG:SERV:A4:CHAN2:FSEQ:SPLL OFF\n"
                "DIAG:SERV:A4:CHAN2:FSEQ:PRET ON",
                {"A4.1 SetFreqSequence 23", "A4.1 SetFreqSequence 7", "A4.1 SetFreqSequence 15"}},
        CallRow{"AlcDacClipped", "DIAG:SERV:A4:CHAN1:ALC:ALC_F:ADJ 300", {"A4.0 SetAlcDac 0 255"}},
        CallRow{"AlcHoldOnTheThirdLoop", "DIAG:SERV:A4:CHAN2:ALC:ALC_4F:OUTS HOLD",
                {"A4.1 SetChannelAlcalcfoutstat 2 2"}},
        CallRow{"AlcOpenOnTheLastLoopOfTheFirstBoard", "DIAG:SERV:A4:CHAN1:ALC:ALC_8F:OUTS OPEN",
                {"A4.0 SetChannelAlcalcfoutstat 3 0"}}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
