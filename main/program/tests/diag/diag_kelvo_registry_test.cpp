// The downconverter's service subtree in the program's own registry over
// a recording downconverter controller: the exact arguments each command
// hands the controller (channel indexes, choice codes, DAC numbers,
// clipped values, the exclusive flag of the one-place DC-bus selector),
// the commands refused before the controller is reached, and the answers
// built from what the controller reports.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ScpiMgr/ScpiError.h"
#include "ScpiMgr/ScpiStream.h"
#include "hw/analog/HwGetters.h"
#include "hw/analog/IMeasCtrl.h"
#include "hw/analog/a1/IA1Ctrl.h"
#include "hw/analog/a2/IA2Ctrl.h"
#include "hw/analog/a3/IA3Ctrl.h"
#include "hw/analog/a4/IA4Ctrl.h"
#include "hw/analog/a6/IA6Ctrl.h"
#include "hw/analog/kelvo/CKelvoCtrl.h"
#include "support/registry_fixture.h"
#include "testing/fresh_process.h"

namespace {

using apptest::RegistryFixture;
using KelvoLog = std::vector<std::string>;

template <class... A>
void Record(KelvoLog& log, const char* operation, const A&... args) {
  std::ostringstream line;
  line << operation;
  ((line << ' ' << args), ...);
  log.push_back(line.str());
}

// What the recorder answers; the samples of an acquisition are `points`
// codes (or `count` when set) counting up from firstCode.
struct Script {
  int a6Bus = -1;
  int referenceStatus = 0x24;
  int fbusResult = 0;
  int count = -1;
  int firstCode = 40000;
};

// A controller without an accessory whose service operations are logged.
class RecordingKelvo final : public Kelvo::CKelvoCtrl {
 public:
  RecordingKelvo(KelvoLog& log, const Script& script) : log_(log), script_(script) {}
  AnaHw::Status CheckConnection(bool* unchanged) override {
    Record(log_, "CheckConnection");
    *unchanged = true;
    return S_OK;
  }
  AnaHw::Status SetAutoConnectionCheck(bool on) override {
    Record(log_, "SetAutoConnectionCheck", on);
    return CKelvoCtrl::SetAutoConnectionCheck(on);
  }
  AnaHw::Status SetAregister(int address, int value) override { return Record(log_, "SetAregister", address, value), 0; }
  AnaHw::Status GetAregister(int address, std::uint8_t& value) override {
    Record(log_, "GetAregister", address);
    value = 0xA5;
    return 0;
  }
  AnaHw::Status GetFbusmeasure(int source, double& hz, bool& overflow) override {
    Record(log_, "GetFbusmeasure", source);
    hz = 24e6;
    overflow = true;
    return script_.fbusResult;
  }
  AnaHw::Status SetChannelLofrequency(int channel, double hz) override {
    return Record(log_, "SetChannelLofrequency", channel, hz), 0;
  }
  AnaHw::Status GetChannelIflevel(int channel, double hz, double& dbm) override {
    Record(log_, "GetChannelIflevel", channel, hz);
    dbm = -12.5;
    return 0;
  }
  AnaHw::Status SetA4ChannelSamplerGain(int channel, int code) override {
    return Record(log_, "SetA4ChannelSamplerGain", channel, code), 0;
  }
  AnaHw::Status SetA4ChannelDacpretune(int channel, int dac, std::uint16_t value) override {
    return Record(log_, "SetA4ChannelDacpretune", channel, dac, value), 0;
  }
  AnaHw::Status SetA5ChannelReference(int channel, int code) override {
    return Record(log_, "SetA5ChannelReference", channel, code), 0;
  }
  AnaHw::Status SetA5ChannelPllloop(int channel, bool open) override {
    return Record(log_, "SetA5ChannelPllloop", channel, open), 0;
  }
  AnaHw::Status SetA6ChannelAttenuator(int channel, int setting) override {
    return Record(log_, "SetA6ChannelAttenuator", channel, setting), 0;
  }
  AnaHw::Status GetA6DcbusSelect(int& source) override { return source = script_.a6Bus, 0; }
  AnaHw::Status SetA12Dacefc1(int dac, std::uint16_t value) override { return Record(log_, "SetA12Dacefc1", dac, value), 0; }
  AnaHw::Status GetA12Dacefc1(int dac, std::uint16_t& value) override {
    Record(log_, "GetA12Dacefc1", dac);
    value = 77;
    return 0;
  }
  AnaHw::Status SetCorrectionStateIfgainA(bool on) override { return Record(log_, "SetCorrectionStateIfgainA", on), 0; }
  AnaHw::Status SetCorrectionStateIfgainB(bool on) override { return Record(log_, "SetCorrectionStateIfgainB", on), 0; }
  AnaHw::Status SetA12Eeprom(std::uint16_t address, std::uint16_t length, const std::uint8_t* bytes) override {
    Record(log_, "SetA12Eeprom", address, length, std::string(bytes, bytes + length));
    return 0;
  }
  AnaHw::Status GetA12Eeprom(std::uint16_t address, std::uint16_t length, std::uint8_t*) override {
    return Record(log_, "GetA12Eeprom", address, length), 0;
  }
  AnaHw::Status SetDcbusSelectA4(int channel, int source, bool exclusive) override {
    return Record(log_, "SetDcbusSelectA4", channel, source, exclusive), 0;
  }
  AnaHw::Status SetDcbusSelectA12(int source, bool exclusive) override {
    return Record(log_, "SetDcbusSelectA12", source, exclusive), 0;
  }
  AnaHw::Status SetReferenceMode(int mode, int& status) override {
    Record(log_, "SetReferenceMode", mode);
    status = script_.referenceStatus;
    return 0;
  }
  AnaHw::Status GetA12DcbusMeasureA(int period, int points) override {
    Record(log_, "GetA12DcbusMeasureA", period, points);
    points_ = points;
    return 0;
  }
  // Room for 4096 samples is the caller's promise; the recorder fills it.
  AnaHw::Status GetA12DcbusMeasureB(int& count, std::uint16_t* samples) override {
    Record(log_, "GetA12DcbusMeasureB");
    count = script_.count >= 0 ? script_.count : points_;
    for (int i = 0; i < 4096; ++i) samples[i] = static_cast<std::uint16_t>(script_.firstCode + i);
    return 0;
  }
  AnaHw::Status SetTestexecute(bool& pass) override {
    Record(log_, "SetTestexecute");
    pass = false;
    return 0;
  }

 private:
  KelvoLog& log_;
  const Script& script_;
  int points_ = 0;
};

class KelvoFactory final : public AnaHw::IHwControllerFactory {
 public:
  KelvoFactory(KelvoLog& log, const Script& script) : log_(log), script_(script) {}
  std::unique_ptr<IMeasCtrl> CreateMeasCtrl() override { return nullptr; }
  std::unique_ptr<IA1Ctrl> CreateA1Ctrl() override { return nullptr; }
  std::unique_ptr<IA2Ctrl> CreateA2Ctrl() override { return nullptr; }
  std::unique_ptr<IA3CtrlEx> CreateA3Ctrl() override { return nullptr; }
  std::unique_ptr<IA4Ctrl> CreateA4Ctrl(int) override { return nullptr; }
  std::unique_ptr<IA6CtrlEx> CreateA6Ctrl() override { return nullptr; }
  std::unique_ptr<IKelvoCtrl> CreateKelvoCtrl() override { return std::make_unique<RecordingKelvo>(log_, script_); }

 private:
  KelvoLog& log_;
  const Script& script_;
};

class RecordingDownconverter : public ::testing::Test {
 protected:
  // Runs the lines one after the other until one fails; the error number
  // of the failing one (0: none) and the last answer.
  int Run(const std::string& text, std::string* answer = nullptr) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      try {
        const std::string reply = apptest::Ask(line);
        if (answer) *answer = reply;
      } catch (const ScpiException& e) {
        return ScpiErrorNumber(e.code);
      }
    }
    return 0;
  }

  template <class T>
  T Value(const std::string& path) {
    T value{};
    Scpi(path).Query() >> value;
    return value;
  }
  std::pair<double, bool> Fbus() {
    std::pair<double, bool> result;
    Scpi("DIAG:SERV:KELVO:FBUS:MEAS").Query() >> result.first >> result.second;
    return result;
  }
  int WriteError(long addr, long len, const ScpiBlock& bytes) {
    try {
      (Scpi("DIAG:SERV:KELVO:A12:EEPR") << addr << len << bytes).Command();
    } catch (const ScpiException& e) {
      return ScpiErrorNumber(e.code);
    }
    return 0;
  }

  RegistryFixture f_;
  KelvoLog log_;
  Script script_;
  KelvoFactory factory_{log_, script_};
  AnaHw::HwControllersScope controllers_{f_.Registry().Context(), true, &factory_};
};

struct CallRow {
  const char* name;
  const char* command;  // below DIAG:SERV:KELVO, one line each
  KelvoLog calls;
  int error = 0;
};

class KelvoCalls : public RecordingDownconverter, public ::testing::WithParamInterface<CallRow> {};

TEST_P(KelvoCalls, HandTheControllerTheExactArguments) {
  std::string text;
  std::istringstream lines(GetParam().command);
  for (std::string line; std::getline(lines, line);) text += "DIAG:SERV:KELVO:" + line + "\n";
  EXPECT_EQ(Run(text), GetParam().error);
  EXPECT_EQ(log_, GetParam().calls);
}

INSTANTIATE_TEST_SUITE_P(
    Kelvo, KelvoCalls,
    ::testing::Values(
        CallRow{"OnceRunsOneCheckAndLeavesItOff",
                "CCH:AUTO ONCE",
                {"SetAutoConnectionCheck 0", "SetAutoConnectionCheck 1", "CheckConnection",
                 "SetAutoConnectionCheck 0"}},
        CallRow{"FbusMeasuresTheSourceOfItsOwnParent",
                "FBUS:SEL A14\nFBUS:MEAS?\nA12:FBUS:MEAS?",
                {"GetFbusmeasure 2", "GetFbusmeasure -1"}},
        CallRow{"RegisterAddressIsClipped", "AREG 300,5", {"SetAregister 256 5"}},
        CallRow{"RegisterQueryAsksTheAddress", "AREG? 17", {"GetAregister 17"}},
        CallRow{"LoFrequencyIsClipped", "CHAN2:LO:FREQ 11e9", {"SetChannelLofrequency 1 1.02e+10"}},
        CallRow{"IfLevelFrequencyIsClipped", "CHAN1:IFL? 100e6", {"GetChannelIflevel 0 2.5e+08"}},
        CallRow{"SamplerGainOpenIsCodeFour", "A4:CHAN2:SAMP:GAIN OPEN", {"SetA4ChannelSamplerGain 1 4"}},
        CallRow{"SamplerRfLevelIsDacFourClipped", "A4:CHAN1:DAC:SRFL 5000", {"SetA4ChannelDacpretune 0 4 4095"}},
        CallRow{"A5ExternalReferenceIsCodeTwo", "A5:CHAN1:REF EXT", {"SetA5ChannelReference 0 2"}},
        CallRow{"A5LoopOpenIsTrue", "A5:CHAN2:PLL:LOOP OPEN", {"SetA5ChannelPllloop 1 1"}},
        CallRow{"A6AttenuatorIsClipped", "A6:CHAN2:ATT 40", {"SetA6ChannelAttenuator 1 31"}},
        CallRow{"SecondReservedDacIsDacThree", "A12:DAC:RES2 100\nA12:DAC:EFC2?",
                {"SetA12Dacefc1 3 100", "GetA12Dacefc1 1"}},
        CallRow{"SecondIfGainSwitchIsTheBOperation", "CORR:STAT:IFG2 OFF", {"SetCorrectionStateIfgainB 0"}},
        CallRow{"EepromRangePastTheEndIsRefused", "A12:EEPR? 32767,2", {}, -224},
        CallRow{"EepromLastByteIsRead", "A12:EEPR? 32767,1", {"GetA12Eeprom 32767 1"}},
        CallRow{"OnePlaceSelectorIsExclusive", "DCB:SEL:A14 YIG_MAIN", {"SetDcbusSelectA4 1 13 1"}},
        CallRow{"BoardSelectorIsNotExclusive", "A4:CHAN2:DCB:SEL YIG_MAIN", {"SetDcbusSelectA4 1 13 0"}},
        CallRow{"A12ExternalIsCodeFifteen", "DCB:SEL:A12 EXT", {"SetDcbusSelectA12 15 1"}},
        CallRow{"AcquisitionPeriodInMicroseconds", "A12:DCB:PER 1.28e-3\nA12:DCB:POIN 3\nA12:DCB:MEAS?",
                {"GetA12DcbusMeasureA 1280 3", "GetA12DcbusMeasureB"}},
        CallRow{"ReferenceModeExternal", "REF:MODE EXT", {"SetReferenceMode 1"}},
        CallRow{"FailingBoardIsError50", "TEST:EXEC", {"SetTestexecute"}, 50}),
    [](const ::testing::TestParamInfo<CallRow>& row) { return std::string(row.param.name); });

// The reference status a mode setting stores stays in the command tree,
// which is made once per process: that nothing was stored before is checked
// in a fresh process, where no earlier case set a mode.
TEST_F(RecordingDownconverter, AnswersComeFromTheControllersReport) {
  torva::test::ExpectInFreshProcess([this] { EXPECT_EQ(Value<long>("DIAG:SERV:KELVO:REF:STAT"), 0); });
  ASSERT_EQ(Run("DIAG:SERV:KELVO:REF:MODE FREE"), 0);
  EXPECT_EQ(Value<long>("DIAG:SERV:KELVO:REF:STAT"), 0x24);
  long byte = 0;
  (Scpi("DIAG:SERV:KELVO:AREG") << 3L).Query() >> byte;
  EXPECT_EQ(byte, 0xA5);
  double dbm = 0;
  (Scpi("DIAG:SERV:KELVO:CHAN2:IFL") << 5e8).Query() >> dbm;
  EXPECT_EQ(dbm, -12.5);
  ASSERT_EQ(Run("DIAG:SERV:KELVO:FBUS:SEL A6"), 0);
  EXPECT_EQ(Fbus(), (std::pair<double, bool>(24e6, true)));
  // A failed measurement is the System error, not what the controller
  // left in its results.
  script_.fbusResult = static_cast<int>(0x80004005);
  EXPECT_EQ(Run("DIAG:SERV:KELVO:FBUS:MEAS?"), -310);
}

// A code outside the board's table is refused.
TEST_F(RecordingDownconverter, ADcBusCodeOutsideTheTableIsRefused) {
  script_.a6Bus = 3;
  EXPECT_EQ(Value<ScpiEnum>("DIAG:SERV:KELVO:A6:DCB:SEL").str(), "LEVEL_CH1");
  script_.a6Bus = 12;
  EXPECT_EQ(Run("DIAG:SERV:KELVO:A6:DCB:SEL?"), -224);
  EXPECT_EQ(Run("DIAG:SERV:KELVO:DCB:SEL:A6?"), -224);
}

// The average and the samples of one acquisition, in each format; a count
// other than POINts fails with -200 and keeps the last values.
TEST_F(RecordingDownconverter, TheAcquisitionAnswersInEachFormatAndRefusesAShortCount) {
  ASSERT_EQ(Run("DIAG:SERV:KELVO:A12:DCB:POIN 3\nDIAG:SERV:KELVO:A12:DCB:DFOR ADCR"), 0);
  const ScpiArray codes{40000, 40001, 40002};
  EXPECT_EQ(Value<double>("DIAG:SERV:KELVO:A12:DCB:MEAS"), 40001);
  EXPECT_EQ(Value<ScpiArray>("DIAG:SERV:KELVO:A12:DCB:DATA"), codes);
  // ADC volts are (code / 32768 - 1) * 2.5, computed from the same codes.
  ASSERT_EQ(Run("DIAG:SERV:KELVO:A12:DCB:DFOR ADCV"), 0);
  ScpiArray volts;
  for (double code : codes) volts.push_back((code / 32768 - 1) * 2.5);
  EXPECT_EQ(Value<ScpiArray>("DIAG:SERV:KELVO:A12:DCB:DATA"), volts);
  EXPECT_DOUBLE_EQ(Value<double>("DIAG:SERV:KELVO:A12:DCB:MEAS"), (40001.0 / 32768 - 1) * 2.5);
  script_.count = 2;
  script_.firstCode = 100;
  EXPECT_EQ(Run("DIAG:SERV:KELVO:A12:DCB:MEAS?"), -200);
  ASSERT_EQ(Run("DIAG:SERV:KELVO:A12:DCB:DFOR ADCR"), 0);
  EXPECT_EQ(Value<ScpiArray>("DIAG:SERV:KELVO:A12:DCB:DATA"), codes);
}

// A write hands over len bytes of the block; a shorter block or a range
// past the EEPROM's end never reaches the controller.
TEST_F(RecordingDownconverter, TheEepromWritesLenBytesAndRefusesShortBlocks) {
  const std::string bytes = "abcde";
  const ScpiBlock five(reinterpret_cast<const unsigned char*>(bytes.data()), 5);
  (Scpi("DIAG:SERV:KELVO:A12:EEPR") << 2L << 2L << five).Command();
  EXPECT_EQ(WriteError(0, 6, five), -224);
  EXPECT_EQ(WriteError(32765, 4, five), -224);
  EXPECT_EQ(log_, (KelvoLog{"SetA12Eeprom 2 2 ab"}));
}

// Without an accessory every board passes and the limits and corrections
// read as not valid.
TEST_F(RecordingDownconverter, TheInternalLeavesAnswerTheControllersFlags) {
  EXPECT_TRUE(Value<bool>("DIAG:SERV:KELVO:TEST:passfail"));
  EXPECT_FALSE(Value<bool>("DIAG:SERV:KELVO:CORR:data_valid"));
  EXPECT_EQ(Run("DIAG:SERV:KELVO:TEST:EXEC"), 50);
  EXPECT_EQ(Value<long>("DIAG:SERV:KELVO:TEST:STAT:A12"), 0);
}

TEST_F(RecordingDownconverter, TheBoardDisplayShowsItsResultUnderItsOwnCaption) {
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Run("DIAG:SERV:KELVO:TEST:display:A15"), 0);
  const std::string shown = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(shown.find("TEST RESULT A15"), std::string::npos) << shown;
}

}  // namespace
