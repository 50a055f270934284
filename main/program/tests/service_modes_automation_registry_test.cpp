// The service members of the downconverter, the modes and the system on
// the program's own tree, reached late-bound as a macro walks them: a put
// sets what a client of the loopback raw socket reads, the get reads it
// back, the node's index and the member's own index land in the header,
// and an own index out of range runs nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "support/automation_fixture.h"
#include "testing/row_names.h"

namespace {
// The other automation tests share this unity batch: names of their own.
namespace service_modes {

using compat_com::CBstr;

// A value to put: a long, a double, a boolean (-1 or 0 as given) or
// character data.
struct Value {
  VARTYPE vt;
  double number = 0;
  const char* text = "";
};

VARIANT MakeVariant(const Value& v) {
  VARIANT x;
  VariantInit(&x);
  x.vt = v.vt;
  if (v.vt == VT_I4) x.lVal = static_cast<LONG>(v.number);
  if (v.vt == VT_R8) x.dblVal = v.number;
  if (v.vt == VT_BOOL) x.boolVal = static_cast<VARIANT_BOOL>(v.number);
  if (v.vt == VT_BSTR) x.bstrVal = CBstr(v.text).Detach();
  return x;
}

// What a late-bound get answered, in the socket's words for numbers.
std::string Text(const VARIANT& v) {
  switch (v.vt) {
    case VT_I4: return std::to_string(v.lVal);
    case VT_R8: return std::to_string(v.dblVal);
    case VT_BOOL: return std::to_string(v.boolVal);
    case VT_BSTR: return compat_com::Utf8FromBstr(v.bstrVal);
    default: return "vt " + std::to_string(v.vt);
  }
}

class ServiceAutomation : public apptest::AutomationFixture {
 protected:
  // The node at a dotted path below DIAGnostic.SERVice, each step a
  // getter by name with its index in parentheses where it takes one:
  // "KELVO.A5.CHANnel(2).DAC".
  IDispatch* Walk(const std::string& path) { return AutomationFixture::Walk(root, "DIAGnostic.SERVice." + path); }
};

// A put through the member, the socket's answer to the query, the
// member's get (the mnemonic, for character data), and a neighbour of
// another index that keeps its value.
struct PutRow {
  const char* path;
  const char* member;
  LONG index;  // the member's own index; 0: left out
  Value value;
  const char* query;
  const char* answer;
  const char* got;
  const char* neighbour = nullptr;
  const char* neighbourAnswer = nullptr;
};

std::ostream& operator<<(std::ostream& out, const PutRow& r) { return out << r.path << "." << r.member; }

std::u16string Wide(const char* name) { return std::u16string(name, name + strlen(name)); }

class ServicePuts : public ServiceAutomation, public ::testing::WithParamInterface<PutRow> {};

TEST_P(ServicePuts, ThePutSetsWhatTheSocketReadsAndTheGetReadsItBack) {
  const PutRow& r = GetParam();
  IDispatch* node = Walk(r.path);
  ASSERT_NE(node, nullptr);
  const std::vector<VARIANT> index = torva::test::IndexArgs(r.index);
  VARIANT value = MakeVariant(r.value);
  ASSERT_EQ(PutByName(node, Wide(r.member).c_str(), value, index), S_OK);
  VariantClear(&value);
  EXPECT_EQ(OverSocket(r.query), std::string(r.answer) + "\n");
  if (r.neighbour) {
    EXPECT_EQ(OverSocket(r.neighbour), std::string(r.neighbourAnswer) + "\n");
  }
  VARIANT back;
  ASSERT_EQ(GetByName(node, Wide(r.member).c_str(), back, index), S_OK);
  EXPECT_EQ(Text(back), r.got);
  VariantClear(&back);
  EXPECT_EQ(NextError(), "0,No error");
}

constexpr Value Long_(double v) { return {VT_I4, v}; }
constexpr Value Real(double v) { return {VT_R8, v}; }
constexpr Value Bool(double v) { return {VT_BOOL, v}; }
constexpr Value Chars(const char* text) { return {VT_BSTR, 0, text}; }

INSTANTIATE_TEST_SUITE_P(
    Rows, ServicePuts,
    ::testing::Values(
        // SP, SYSTem, TEST, TR
        PutRow{"TEST.DISPlay", "INTerval", 0, Long_(500), ":DIAG:SERV:TEST:DISP:INT?", "+500", "500"},
        PutRow{"SP", "WINDow", 0, Chars("flattop"), ":DIAG:SERV:SP:WIND?", "FLAT", "FLATtop"},
        PutRow{"TR.WIDE.VIDeo", "JITCorr", 0, Bool(0), ":DIAG:SERV:TR:WIDE:VID:JITC?", "0", "0",
               ":DIAG:SERV:TR:NARR:VID:JITC?", "1"},
        PutRow{"TR", "DOSP", 0, Bool(1), ":DIAG:SERV:TR:DOSP?", "0", "0"},  // only -1 is true
        PutRow{"SYSTem.COMMunicate.DUSB.DMYSerial", "NUMBer", 0, Long_(42),
               ":DIAG:SERV:SYST:COMM:DUSB:DMYS:NUMB?", "+42", "42"},
        // the downconverter's settings kept by its control (the accessory
        // refuses the others without being there: DownconverterWithout)
        PutRow{"KELVO.A12.DCBus", "DFORmat", 0, Chars("adcr"), ":DIAG:SERV:KELVO:A12:DCB:DFOR?", "ADCR", "ADCR"},
        PutRow{"KELVO.CORRection.STATe", "IFGain", 2, Bool(0), ":DIAG:SERV:KELVO:CORR:STAT:IFG2?", "0", "0"},
        // PN: downconverter bands, FM
        PutRow{"PN.DCONverter.PLL.BAND6.SUBBand(3)", "RFMax", 0, Real(2.5e10),
               ":DIAG:SERV:PN:DCON:PLL:BAND6:SUBB3:RFM?", "+2.50000000000E+010", "25000000000.000000",
               ":DIAG:SERV:PN:DCON:PLL:BAND6:SUBB1:RFM?", "+3.00000000000E+009"},
        PutRow{"PN.FM.IF(2).BAND4", "POLarity", 0, Chars("positive"), ":DIAG:SERV:PN:FM:IF2:BAND4:POL?", "POS",
               "POSitive", ":DIAG:SERV:PN:FM:IF1:BAND4:POL?", "NEG"},
        PutRow{"PN.FM.IF(2).BAND4.FREQuency", "OFFSet", 0, Real(3000), ":DIAG:SERV:PN:FM:IF2:BAND4:FREQ:OFFS?",
               "+3.00000000000E+003", "3000.000000", ":DIAG:SERV:PN:FM:IF1:BAND4:FREQ:OFFS?",
               "+0.00000000000E+000"},
        // PN: IF carrier, PLL
        PutRow{"PN.IFCarrier", "IF", 4, Real(1e6), ":DIAG:SERV:PN:IFC:IF4?", "+1.00000000000E+006",
               "1000000.000000"},
        PutRow{"PN.PLL", "BANDwidth", 0, Chars("wide"), ":DIAG:SERV:PN:PLL:BAND?", "WIDE", "WIDE"},
        // PN node and spurs
        PutRow{"PN", "CALFll", 2, Bool(-1), ":DIAG:SERV:PN:CALF2?", "1", "-1"},
        PutRow{"PN.SPURs", "MODE", 0, Long_(2), ":DIAG:SERV:PN:SPUR:MODE?", "+2", "2"},
        PutRow{"PN", "WINDow", 0, Chars("flattop"), ":DIAG:SERV:PN:WIND?", "FLAT", "FLATtop"}), torva::test::RowName());

// A member with an own index: below 1 and above its bound it is refused
// before anything runs (the out value kept, nothing queued); left out it
// is 1, as the socket's query of index 1 answers.
struct OwnIndexRow {
  const char* path;
  const char* member;
  LONG bound;
  const char* firstQuery;  // the query of index 1
};

std::ostream& operator<<(std::ostream& out, const OwnIndexRow& r) { return out << r.path << "." << r.member; }

class ServiceOwnIndices : public ServiceAutomation, public ::testing::WithParamInterface<OwnIndexRow> {};

TEST_P(ServiceOwnIndices, AreCheckedBeforeAnythingRunsAndDefaultToOne) {
  const OwnIndexRow& r = GetParam();
  IDispatch* node = Walk(r.path);
  ASSERT_NE(node, nullptr);
  torva::test::ExpectIndicesRefused(node, Wide(r.member), {0, r.bound + 1});
  EXPECT_EQ(NextError(), "0,No error");
  VARIANT omitted, first;
  ASSERT_EQ(GetByName(node, Wide(r.member).c_str(), omitted), S_OK);
  ASSERT_EQ(GetByName(node, Wide(r.member).c_str(), first, {Long(1)}), S_OK);
  const std::string answer = OverSocket(r.firstQuery);
  EXPECT_EQ(Text(omitted), Text(first));
  EXPECT_FALSE(answer.empty());
  if (omitted.vt == VT_I4) {
    EXPECT_EQ(std::stol(answer), omitted.lVal);
  }
  if (omitted.vt == VT_R8) {
    EXPECT_DOUBLE_EQ(std::stod(answer), omitted.dblVal);
  }
  if (omitted.vt == VT_BOOL) {
    EXPECT_EQ(answer == "1\n" ? VARIANT_TRUE : VARIANT_FALSE, omitted.boolVal);
  }
  if (omitted.vt == VT_BSTR) {
    EXPECT_EQ(answer.substr(0, 3), Text(omitted).substr(0, 3));
  }
  VariantClear(&omitted);
  VariantClear(&first);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ServiceOwnIndices,
    ::testing::Values(OwnIndexRow{"TEST", "STATe", 6, ":DIAG:SERV:TEST:STAT1?"},
                      OwnIndexRow{"KELVO.CORRection.STATe", "IFGain", 2, ":DIAG:SERV:KELVO:CORR:STAT:IFG1?"},
                      OwnIndexRow{"PN.FM.IFGain.FIXed", "LPF", 2, ":DIAG:SERV:PN:FM:IFG:FIX:LPF1?"},
                      OwnIndexRow{"PN.IFCarrier", "IF", 4, ":DIAG:SERV:PN:IFC:IF1?"},
                      OwnIndexRow{"PN", "CALPll", 2, ":DIAG:SERV:PN:CALP1?"}), torva::test::RowName());

// The members the type library spells unlike their mnemonic, and the
// arrays: the get answers what the socket's query of the same header
// answers, as many values in a zero-based array.
struct ReadRow {
  const char* path;
  const char* member;
  LONG index;
  const char* query;
};

std::ostream& operator<<(std::ostream& out, const ReadRow& r) { return out << r.path << "." << r.member; }

class ServiceReads : public ServiceAutomation, public ::testing::WithParamInterface<ReadRow> {};

TEST_P(ServiceReads, AnswerWhatTheSocketReads) {
  const ReadRow& r = GetParam();
  IDispatch* node = Walk(r.path);
  ASSERT_NE(node, nullptr);
  const std::vector<VARIANT> index = torva::test::IndexArgs(r.index);
  VARIANT got;
  ASSERT_EQ(GetByName(node, Wide(r.member).c_str(), got, index), S_OK);
  const std::string answer = OverSocket(r.query);
  if (got.vt == (VT_ARRAY | VT_R8)) {
    const std::vector<double> values = apptest::Elements(got.parray);
    EXPECT_FALSE(values.empty());
    apptest::ExpectSameValues(values, apptest::Numbers(answer));
  } else {
    ASSERT_EQ(got.vt, VT_I4);
    EXPECT_EQ(got.lVal, std::stol(answer));
  }
  VariantClear(&got);
  EXPECT_EQ(NextError(), "0,No error");
}

INSTANTIATE_TEST_SUITE_P(Rows, ServiceReads,
                         ::testing::Values(ReadRow{"PN.NFMeasure", "nop", 0, ":DIAG:SERV:PN:NFM:NOP?"},
                                           ReadRow{"PN.NFMeasure", "NOP", 0, ":DIAG:SERV:PN:NFMeasure:NOP?"},
                                           ReadRow{"PN.FM.IFCarrier", "result", 2, ":DIAG:SERV:PN:FM:IFC:RES2?"},
                                           ReadRow{"SP.MEAS", "RESult", 0, ":DIAG:SERV:SP:MEAS:RES?"},
                                           ReadRow{"PN.IFCarrier", "VOP", 2, ":DIAG:SERV:PN:IFC:VOP2?"}),
                         torva::test::RowName());

// Without an accessory a put the accessory must take fails, and the System
// error waits in the automation session's queue; so does a get it must
// answer (the others answer what the control keeps).
struct WithoutRow {
  const char* path;
  const char* member;
  LONG index;  // the member's own index; 0: left out
  Value value;
  bool readRefused;
};

std::ostream& operator<<(std::ostream& out, const WithoutRow& r) { return out << r.path << "." << r.member; }

class DownconverterWithout : public ServiceAutomation, public ::testing::WithParamInterface<WithoutRow> {};

TEST_P(DownconverterWithout, AnAccessoryAPutOrGetIsTheSystemError) {
  const WithoutRow& r = GetParam();
  IDispatch* node = Walk(r.path);
  ASSERT_NE(node, nullptr);
  const std::vector<VARIANT> index = torva::test::IndexArgs(r.index);
  VARIANT value = MakeVariant(r.value);
  EXPECT_NE(PutByName(node, Wide(r.member).c_str(), value, index), S_OK);
  VariantClear(&value);
  EXPECT_EQ(NextError().substr(0, 5), "-310,");
  VARIANT back;
  EXPECT_EQ(GetByName(node, Wide(r.member).c_str(), back, index) == S_OK, !r.readRefused);
  VariantClear(&back);
  if (r.readRefused) {
    EXPECT_EQ(NextError().substr(0, 5), "-310,");
  }
  EXPECT_EQ(NextError(), "0,No error");
}

INSTANTIATE_TEST_SUITE_P(
    Rows, DownconverterWithout,
    ::testing::Values(WithoutRow{"KELVO.A12.DAC", "REServed", 2, Long_(1234), true},
                      WithoutRow{"KELVO.A5.CHANnel(2).DAC", "VTUNe", 0, Long_(777), true},
                      WithoutRow{"KELVO.A4.CHANnel(2).SAMPler", "GAIN", 0, Chars("wd1"), false},
                      WithoutRow{"KELVO.A4.CHANnel(2).ATT", "OUT1", 0, Real(5), false},
                      WithoutRow{"KELVO.A6.CHANnel(2)", "GAIN1", 0, Chars("gain20"), false},
                      WithoutRow{"KELVO.CHANnel(2).MIXer", "BIAS", 0, Real(3), false}),
    [](const ::testing::TestParamInfo<WithoutRow>& row) { return torva::test::NameOf(row.param.path, row.param.member); });

// Methods run their command (one the absent accessory cannot take queues
// the System error); a refused text put leaves the tree's error in the
// automation session's queue alone.
TEST_F(ServiceAutomation, MethodsRunAndARefusedPathIsQueued) {
  for (const char* path : {"PN.LOCK", "KELVO.DCBus"}) {
    VARIANT none;
    IDispatch* node = Walk(path);
    ASSERT_NE(node, nullptr) << path;
    const bool accessory = std::string(path).rfind("KELVO", 0) == 0;
    EXPECT_EQ(GetByName(node, u"CLEar", none, {}, DISPATCH_METHOD) == S_OK, !accessory) << path;
    if (accessory) {
      EXPECT_EQ(NextError().substr(0, 5), "-310,");
    }
  }
  IDispatch* kelvo = Walk("KELVO");
  ASSERT_NE(kelvo, nullptr);
  VARIANT none;
  EXPECT_EQ(GetByName(kelvo, u"RESet", none, {}, DISPATCH_METHOD), S_OK);
  EXPECT_EQ(NextError(), "0,No error");

  IDispatch* load = Walk("KELVO.CORRection.LOAD");
  ASSERT_NE(load, nullptr);
  VARIANT outside = MakeVariant(Chars("/etc"));
  EXPECT_EQ(PutByName(load, u"XML", outside), E_FAIL);
  VariantClear(&outside);
  EXPECT_EQ(NextError().substr(0, 5), "-200,");
  EXPECT_EQ(OverSocket(":SYST:ERR?"), "+0,\"No error\"\n");
}

}  // namespace service_modes
}  // namespace
