// The board, AFC, AM and BB service nodes of the automation model on the
// program's own tree and dummy boards: members walked and called
// late-bound as a macro calls them, each checked against what a client of
// the loopback raw socket reads (the node's channel, IF or sub-band index
// and the member's own index in the right places, the other index left
// alone), own indices refused before anything runs, the query methods'
// outputs in order, and the links AM and BB share with PN.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "support/automation_fixture.h"

namespace {
namespace service_boards {

namespace ac = brell_com_entries::autogen_scpicom;
using compat_com::CBstr;

using torva::test::BoolArg, torva::test::LongArg, torva::test::RealArg, torva::test::TextArg;
using apptest::Elements, apptest::Numbers, torva::test::IndexArgs;

// A get's value as text: a string as it is, a boolean as -1 or 0, numbers
// in C's %g.
std::string TextOf(const VARIANT& v) {
  char number[32];
  switch (v.vt) {
    case VT_BSTR: return compat_com::Utf8FromBstr(v.bstrVal);
    case VT_BOOL: return std::to_string(v.boolVal);
    case VT_I4: return std::to_string(v.lVal);
    case VT_R8: std::snprintf(number, sizeof number, "%g", v.dblVal); return number;
    default: return "vt " + std::to_string(v.vt);
  }
}

class ServiceBoardAutomation : public apptest::AutomationFixture {
 protected:
  void SetUp() override {
    AutomationFixture::SetUp();
    if (HasFatalFailure()) return;
    service = static_cast<ac::ISCPI_DIAGnostic_SERVice*>(AutomationFixture::Walk(root, "DIAGnostic.SERVice"));
    ASSERT_NE(service, nullptr);
  }

  // The node at a dotted path of getters from SERVice, an index in
  // parentheses where a getter takes one ("A6.CHANnel(2).OFSCancel").
  IDispatch* Walk(const std::string& path) { return AutomationFixture::Walk(service, path); }

  ac::ISCPI_DIAGnostic_SERVice* service = nullptr;
};

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

struct RoundTripRow {
  const char* name;
  const char* path;    // the node, from SERVice
  const char* member;  // as a macro spells it
  LONG index;          // the member's own index; 0: left out
  VARIANT (*value)();  // what the put passes
  const char* query;   // the socket's view of the member
  const char* answer;  // what the socket reads after the put
  const char* got;     // what the get gives back
  const char* other;   // another channel's, IF's or entry's query: the put leaves it
};

void PrintTo(const RoundTripRow& row, std::ostream* out) { *out << row.name; }

class ServiceBoardRoundTrips : public ServiceBoardAutomation, public ::testing::WithParamInterface<RoundTripRow> {};

// A put reaches the leaf of its node's and its own index, and only that
// one; the get reads back what the socket reads.
TEST_P(ServiceBoardRoundTrips, PutReachesItsLeafAndGetReadsIt) {
  const RoundTripRow& r = GetParam();
  IDispatch* node = Walk(r.path);
  ASSERT_NE(node, nullptr) << r.path;
  const std::string other = OverSocket(r.other);
  VARIANT value = r.value();
  ASSERT_EQ(PutByName(node, Wide(r.member).c_str(), value, IndexArgs(r.index)), S_OK);
  VariantClear(&value);
  EXPECT_EQ(OverSocket(r.query), std::string(r.answer) + "\n");
  EXPECT_EQ(OverSocket(r.other), other);
  VARIANT got;
  ASSERT_EQ(GetByName(node, Wide(r.member).c_str(), got, IndexArgs(r.index)), S_OK);
  EXPECT_EQ(TextOf(got), r.got);
  VariantClear(&got);
  EXPECT_EQ(NextError(), "0,No error");
}

INSTANTIATE_TEST_SUITE_P(
    Boards, ServiceBoardRoundTrips,
    ::testing::Values(
        RoundTripRow{"A1DcBusSelectUpperCased", "A1.DCBus", "select", 0, [] { return TextArg("p12v"); },
                     ":DIAG:SERV:A1:DCB:SEL?", "P12V", "P12V", ":DIAG:SERV:A1:DCB:AVER?"},
        RoundTripRow{"A2OverloadTestOnlyMinusOne", "A2.OVLD.TEST", "MODE", 0, [] { return BoolArg(VARIANT_TRUE); },
                     ":DIAG:SERV:A2:OVLD:TEST:MODE?", "1", "-1", ":DIAG:SERV:A2:LNM?"},
        RoundTripRow{"A3ClockOutput", "A3.A32.CLOCk", "OUTPut", 0, [] { return BoolArg(VARIANT_TRUE); },
                     ":DIAG:SERV:A3:A32:CLOC:OUTP?", "1", "-1", ":DIAG:SERV:A3:A32:CLOC:RES?"},
        RoundTripRow{"A4SecondChannelSequence", "A4.CHANnel(2).FSEQuence", "PRETune", 0,
                     [] { return BoolArg(VARIANT_FALSE); }, ":DIAG:SERV:A4:CHAN2:FSEQ:PRET?", "0", "0",
                     ":DIAG:SERV:A4:CHAN1:FSEQ:PRET?"},
        RoundTripRow{"A4SecondChannelReference", "A4.CHANnel(2).VCXO", "EXTRef", 0, [] { return BoolArg(VARIANT_TRUE); },
                     ":DIAG:SERV:A4:CHAN2:VCXO:EXTR?", "1", "-1", ":DIAG:SERV:A4:CHAN1:VCXO:EXTR?"},
        RoundTripRow{"A6SecondChannelModuleGain", "A6.CHANnel(2).FUNCtional", "IFGain", 0,
                     [] { return TextArg("a30"); }, ":DIAG:SERV:A6:CHAN2:FUNC:IFG?", "A30", "A30",
                     ":DIAG:SERV:A6:CHAN1:FUNC:IFG?"},
        RoundTripRow{"A6SecondChannelDac", "A6.CHANnel(2).IF.DAC", "VALue", 0, [] { return LongArg(77); },
                     ":DIAG:SERV:A6:CHAN2:IF:DAC:VAL?", "+77", "77", ":DIAG:SERV:A6:CHAN1:IF:DAC:VAL?"},
        RoundTripRow{"A6DcBlock", "A6", "DCBLock", 0, [] { return TextArg("dcc"); }, ":DIAG:SERV:A6:DCBL?", "DCC",
                     "DCCouple", ":DIAG:SERV:A6:BDID?"}),
    [](const auto& row) { return std::string(row.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Modes, ServiceBoardRoundTrips,
    ::testing::Values(
        RoundTripRow{"AfcLogState", "AFC.LOG", "STATe", 0, [] { return BoolArg(VARIANT_TRUE); },
                     ":DIAG:SERV:AFC:LOG:STAT?", "1", "-1", ":DIAG:SERV:AFC:LOG:COUN?"},
        RoundTripRow{"AmSecondIfThirdBandSixthDelta", "AM.IF(2).BAND3", "DELTa", 6, [] { return RealArg(1234); },
                     ":DIAG:SERV:AM:IF2:BAND3:DELT6?", "+1.23400000000E+003", "1234",
                     ":DIAG:SERV:AM:IF1:BAND3:DELT6?"},
        RoundTripRow{"AmFirstBandHasNoEntryIndex", "AM.IF(2).BAND1", "FREQ", 0, [] { return RealArg(2.5e7); },
                     ":DIAG:SERV:AM:IF2:BAND1:FREQ?", "+2.50000000000E+007", "2.5e+07",
                     ":DIAG:SERV:AM:IF1:BAND1:FREQ?"},
        RoundTripRow{"AmSecondBandEntryLeftOutIsOne", "AM.IF(1).BAND2", "FREQ", 0, [] { return RealArg(3e7); },
                     ":DIAG:SERV:AM:IF1:BAND2:FREQ1?", "+3.00000000000E+007", "3e+07",
                     ":DIAG:SERV:AM:IF1:BAND2:FREQ2?"},
        RoundTripRow{"AmThirdSubBandOfBand6", "AM.DCONverter.BAND6.SUBBand(3)", "RFMax", 0,
                     [] { return RealArg(9e9); }, ":DIAG:SERV:AM:DCON:BAND6:SUBB3:RFM?", "+9.00000000000E+009", "9e+09",
                     ":DIAG:SERV:AM:DCON:BAND5:SUBB3:RFM?"},
        RoundTripRow{"BbCutOffUpperCased", "BB", "COFRequency", 0, [] { return TextArg("low"); },
                     ":DIAG:SERV:BB:COFR?", "LOW", "LOW", ":DIAG:SERV:BB:WIND?"},
        RoundTripRow{"BbThresholdSpanIsNotTheSmoothingSpan", "BB.SPURs.THReshold", "SPAN", 0,
                     [] { return LongArg(7); }, ":DIAG:SERV:BB:SPUR:THR:SPAN?", "+7", "7",
                     ":DIAG:SERV:BB:SPUR:SMO:SPAN?"}),
    [](const auto& row) { return std::string(row.param.name); });

struct RefusalRow {
  const char* name;
  const char* path;
  const char* member;
  LONG index;          // out of the member's range
  VARIANT (*value)();  // null: the get is called
  const char* query;   // an in-range entry: the refusal leaves it
};

void PrintTo(const RefusalRow& row, std::ostream* out) { *out << row.name; }

class ServiceBoardRefusals : public ServiceBoardAutomation, public ::testing::WithParamInterface<RefusalRow> {};

// A member's own index outside its range is E_INVALIDARG before anything
// runs: no error queued, no result, the leaves as they were.
TEST_P(ServiceBoardRefusals, AnOwnIndexOutOfRangeRunsNothing) {
  const RefusalRow& r = GetParam();
  IDispatch* node = Walk(r.path);
  ASSERT_NE(node, nullptr) << r.path;
  const std::string before = OverSocket(r.query);
  if (r.value) {
    VARIANT value = r.value();
    EXPECT_EQ(PutByName(node, Wide(r.member).c_str(), value, {Long(r.index)}), E_INVALIDARG);
    VariantClear(&value);
  } else {
    VARIANT got;
    EXPECT_EQ(GetByName(node, Wide(r.member).c_str(), got, {Long(r.index)}), E_INVALIDARG);
    EXPECT_EQ(got.vt, VT_EMPTY);
  }
  EXPECT_EQ(OverSocket(r.query), before);
  EXPECT_EQ(NextError(), "0,No error");
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ServiceBoardRefusals,
    ::testing::Values(
        RefusalRow{"ThirdBandDeltaSeven", "AM.IF(2).BAND3", "DELTa", 7, [] { return RealArg(5); },
                   ":DIAG:SERV:AM:IF2:BAND3:DELT6?"},
        RefusalRow{"ThirdBandDeltaZero", "AM.IF(2).BAND3", "DELTa", 0, [] { return RealArg(5); },
                   ":DIAG:SERV:AM:IF2:BAND3:DELT1?"},
        RefusalRow{"FourthBandEndsAtTwo", "AM.IF(1).BAND4", "FREQ", 3, nullptr, ":DIAG:SERV:AM:IF1:BAND4:FREQ2?"},
        RefusalRow{"FixedGainFilterThree", "AM.IFGain.FIXed", "LPF", 3, [] { return TextArg("low"); },
                   ":DIAG:SERV:AM:IFG:FIX:LPF2?"},
        RefusalRow{"IfCarrierResultThree", "AM.IFCarrier", "result", 3, nullptr, ":DIAG:SERV:AM:IFG:FIX:STAT?"},
        RefusalRow{"ReferenceVoltageFour", "A6.CHANnel(2).OFSCancel", "VREF", 4, nullptr,
                   ":DIAG:SERV:A6:CHAN2:OFSC:VREF3?"},
        RefusalRow{"ReferenceSwitchZero", "A6.CHANnel(1).OFSCancel.TABLe.VALue", "SWVRef", 0, nullptr,
                   ":DIAG:SERV:A6:CHAN1:OFSC:TABL:VAL:SWVR1?"},
        RefusalRow{"DetectorOffsetThree", "A3.DETector", "AMOFst", 3, [] { return RealArg(0.25); },
                   ":DIAG:SERV:A3:DET:AMOF2?"},
        RefusalRow{"DcLevelZero", "A3", "DCMeas", 0, nullptr, ":DIAG:SERV:A3:BDID?"}),
    [](const auto& row) { return std::string(row.param.name); });

// The third reference voltage of the second channel runs its own header:
// the socket's query of that header reads the same value; left out, the
// index is 1.
TEST_F(ServiceBoardAutomation, VrefOfTheSecondChannelRunsItsOwnHeader) {
  auto* cancel = static_cast<ac::ISCPI_DIAGnostic_SERVice_A6_CHANnel_OFSCancel*>(Walk("A6.CHANnel(2).OFSCancel"));
  ASSERT_NE(cancel, nullptr);
  double third = -99;
  ASSERT_EQ(cancel->get_VREF(3, &third), S_OK);
  EXPECT_EQ(third, std::stod(OverSocket(":DIAGnostic:SERVice:A6:CHANnel2:OFSCancel:VREF3?")));
  VARIANT first;
  ASSERT_EQ(GetByName(cancel, u"vref", first), S_OK);
  ASSERT_EQ(first.vt, VT_R8);
  EXPECT_EQ(first.dblVal, std::stod(OverSocket(":DIAG:SERV:A6:CHAN2:OFSC:VREF1?")));
  EXPECT_EQ(NextError(), "0,No error");
}

// AM's and BB's CORRelation are PN's: a put through either node is what
// the socket reads under PN and what the other node's get gives.
TEST_F(ServiceBoardAutomation, CorrelationIsOneSettingForAmBbAndPn) {
  IDispatch* am = Walk("AM");
  IDispatch* bb = Walk("BB");
  ASSERT_NE(am, nullptr);
  ASSERT_NE(bb, nullptr);
  VARIANT off2 = TextArg("off2");
  ASSERT_EQ(PutByName(am, u"CORRelation", off2), S_OK);
  VariantClear(&off2);
  EXPECT_EQ(OverSocket(":DIAG:SERV:PN:CORR?"), "OFF2\n");
  VARIANT got;
  ASSERT_EQ(GetByName(bb, u"CORRelation", got), S_OK);
  EXPECT_EQ(TextOf(got), "OFF2");
  VariantClear(&got);
  VARIANT on = TextArg("on");
  ASSERT_EQ(PutByName(bb, u"correlation", on), S_OK);
  VariantClear(&on);
  ASSERT_EQ(GetByName(am, u"CORRelation", got), S_OK);
  EXPECT_EQ(TextOf(got), "ON");
  VariantClear(&got);
  EXPECT_EQ(OverSocket(":DIAG:SERV:PN:CORR?"), "ON\n");
}

// The query methods fill their outputs in order from the answer the socket
// reads; a refused input fails with the tree's error queued and the
// outputs as they were.
TEST_F(ServiceBoardAutomation, QueryMethodsFillTheirOutputsInOrder) {
  auto* hold = static_cast<ac::ISCPI_DIAGnostic_SERVice_A3_DETector_HDATa*>(Walk("A3.DETector.HDATa(2)"));
  ASSERT_NE(hold, nullptr);
  double low = 0, high = 0, offset = 0;
  LONG absolute = -1, peak = -1;
  ASSERT_EQ(hold->DATA_Q(&low, &high, &offset, &absolute, &peak), S_OK);
  const std::vector<double> read = Numbers(OverSocket(":DIAG:SERV:A3:DET:HDAT2:DATA?"));
  ASSERT_EQ(read.size(), 5u);
  EXPECT_EQ((std::vector<double>{low, high, offset, double(absolute), double(peak)}), read);

  auto* gain = static_cast<ac::ISCPI_DIAGnostic_SERVice_A6_CHANnel_OFSCancel_IFGain*>(
      Walk("A6.CHANnel(1).OFSCancel.IFGain"));
  ASSERT_NE(gain, nullptr);
  LONG dac = -7, mix = -7;
  ASSERT_EQ(gain->TABLe_Q(CBstr("c10").Get(), &dac, &mix), S_OK);
  EXPECT_EQ(std::to_string(dac) + "," + std::to_string(mix) + "\n",
            std::regex_replace(OverSocket(":DIAG:SERV:A6:CHAN1:OFSC:IFG:TABL? C10"), std::regex("\\+"), ""));
  dac = mix = -7;
  EXPECT_EQ(gain->TABLe_Q(CBstr("c15").Get(), &dac, &mix), E_FAIL);
  EXPECT_EQ(dac, -7);
  EXPECT_EQ(mix, -7);
  EXPECT_EQ(NextError(), "-224,Illegal parameter value");
  EXPECT_EQ(NextError(), "0,No error");
}

// The ALC calibration of a channel's board takes an array from its lower
// bound with all its elements: ten values are taken, nine or eleven are
// the tree's refusal; the get reads at lower bound 0 what the socket reads.
TEST_F(ServiceBoardAutomation, CalibrationDataReachesTheTreeWhole) {
  auto* alc = static_cast<ac::ISCPI_DIAGnostic_SERVice_A4_CHANnel_ALC*>(Walk("A4.CHANnel(2).ALC"));
  ASSERT_NE(alc, nullptr);
  struct Case {
    ULONG count;
    HRESULT result;
    const char* error;
  };
  for (const Case& c : {Case{10, S_OK, "0,No error"}, Case{9, E_FAIL, "-109,Missing parameter"},
                        Case{11, E_FAIL, "-108,Parameter not allowed"}}) {
    SAFEARRAY* in = SafeArrayCreateVector(VT_R8, 1, c.count);
    for (LONG at = 1; at <= static_cast<LONG>(c.count); ++at) {
      double level = 10.0 * at;
      SafeArrayPutElement(in, &at, &level);
    }
    EXPECT_EQ(alc->put_CALData(&in), c.result) << c.count;
    EXPECT_EQ(NextError(), c.error) << c.count;
    EXPECT_EQ(in->cLocks, 0u);
    SafeArrayDestroy(in);
  }
  SAFEARRAY* out = nullptr;
  ASSERT_EQ(alc->get_CALData(&out), S_OK);
  EXPECT_EQ(Elements(out), Numbers(OverSocket(":DIAG:SERV:A4:CHAN2:ALC:CALD?")));
  EXPECT_EQ(Elements(out).size(), 10u);
  SafeArrayDestroy(out);
}

// The detector's MODE runs the tree's MODe leaf: a choice goes upper-cased
// and the leaf refuses one it does not know; the get gives the long form
// of what the socket reads.
TEST_F(ServiceBoardAutomation, TheDetectorsModeRunsItsLeaf) {
  IDispatch* detector = Walk("A3.DETector");
  ASSERT_NE(detector, nullptr);
  VARIANT value = TextArg("fm");
  EXPECT_EQ(PutByName(detector, u"mode", value), S_OK);
  VariantClear(&value);
  EXPECT_EQ(NextError(), "0,No error");
  value = TextArg("sideways");
  EXPECT_EQ(PutByName(detector, u"MODE", value), E_FAIL);
  VariantClear(&value);
  EXPECT_EQ(NextError(), "-224,Illegal parameter value");
  VARIANT got;
  ASSERT_EQ(GetByName(detector, u"MODE", got), S_OK);
  const std::string read = OverSocket(":DIAGnostic:SERVice:A3:DETector:MODe?");
  const std::string mode = TextOf(got);
  VariantClear(&got);
  ASSERT_GT(read.size(), 1u);
  EXPECT_TRUE(mode.starts_with(read.substr(0, read.size() - 1))) << mode << " for " << read;
  EXPECT_EQ(NextError(), "0,No error");
}

// The IF carrier result of the second IF is the array the socket reads
// under PN's FM node, at lower bound 0.
TEST_F(ServiceBoardAutomation, IfCarrierResultIsTheSocketsArray) {
  IDispatch* carrier = Walk("AM.IFCarrier");
  ASSERT_NE(carrier, nullptr);
  VARIANT got;
  ASSERT_EQ(GetByName(carrier, u"RESult", got, {Long(2)}), S_OK);
  ASSERT_EQ(got.vt, VT_ARRAY | VT_R8);
  const std::vector<double> values = Elements(got.parray);
  EXPECT_EQ(values, Numbers(OverSocket(":DIAG:SERV:PN:FM:IFC:RES2?")));
  EXPECT_FALSE(values.empty());
  VariantClear(&got);
}

}  // namespace service_boards
}  // namespace
