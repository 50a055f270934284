// The CALCulate side of the automation model on the program's own tree:
// markers, line coefficients, character data, trace arrays and the
// analysis query methods, each checked against what a client of the
// loopback raw socket reads, and refusals against the STRING port's queue.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "support/automation_fixture.h"

namespace {

namespace ac = brell_com_entries::autogen_scpicom;
using compat_com::CBstr;

// Releases the nodes of a path at the end of a test, last first.
class Nodes {
 public:
  Nodes() = default;
  Nodes(const Nodes&) = delete;
  Nodes& operator=(const Nodes&) = delete;
  ~Nodes() {
    for (auto it = held_.rbegin(); it != held_.rend(); ++it) (*it)->Release();
  }
  template <class T>
  T* Hold(HRESULT hr, T* node) {
    EXPECT_EQ(hr, S_OK);
    if (node) held_.push_back(node);
    return node;
  }

 private:
  std::vector<IUnknown*> held_;
};

// One step of a path: call (a getter, or a lambda, missing its out
// argument) gives a node of type, which `nodes` keeps.
#define TAKE(nodes, type, call) \
  [&] {                         \
    type* node = nullptr;       \
    HRESULT hr = (call(&node)); \
    return nodes.Hold(hr, node); \
  }()

using apptest::Elements;
using apptest::ExpectSameValues;
using apptest::Numbers;

// An array of doubles with the given lower bound.
SAFEARRAY* ArrayOf(const std::vector<double>& values, LONG lower = 0) {
  SAFEARRAY* a = SafeArrayCreateVector(VT_R8, lower, static_cast<ULONG>(values.size()));
  for (size_t i = 0; i < values.size(); ++i) {
    LONG at = lower + static_cast<LONG>(i);
    SafeArrayPutElement(a, &at, const_cast<double*>(&values[i]));
  }
  return a;
}

class CalcAutomation : public apptest::AutomationFixture {
 protected:
  ac::ISCPI_CALCulate* Calc() { return TAKE(nodes, ac::ISCPI_CALCulate, root->get_CALCulate); }
  ac::ISCPI_CALCulate_USER_TRACe* UserTrace(LONG t) {
    auto* user = TAKE(nodes, ac::ISCPI_CALCulate_USER, [&](auto** p) { return Calc()->get_USER(1, p); });
    return TAKE(nodes, ac::ISCPI_CALCulate_USER_TRACe, [&](auto** p) { return user->get_TRACe(t, p); });
  }
  ac::ISCPI_CALCulate_PN_TRACe* PnTrace() {
    auto* pn = TAKE(nodes, ac::ISCPI_CALCulate_PN, [&](auto** p) { return Calc()->get_PN(1, p); });
    return TAKE(nodes, ac::ISCPI_CALCulate_PN_TRACe, [&](auto** p) { return pn->get_TRACe(1, p); });
  }
  ac::ISCPI_CALCulate_FP_TRACe* FpTrace(LONG t) {
    auto* fp = TAKE(nodes, ac::ISCPI_CALCulate_FP, [&](auto** p) { return Calc()->get_FP(1, p); });
    return TAKE(nodes, ac::ISCPI_CALCulate_FP_TRACe, [&](auto** p) { return fp->get_TRACe(t, p); });
  }

  Nodes nodes;
};

// Only -1 switches a marker on; FP(1).TRACe(3).MARKer(7) reaches marker 7
// of trace 3 and no other.
TEST_F(CalcAutomation, AMarkersStateIsTrueOnlyForMinusOne) {
  auto* marker =
      TAKE(nodes, ac::ISCPI_CALCulate_FP_TRACe_MARKer, [&](auto** p) { return FpTrace(3)->get_MARKer(7, p); });
  ASSERT_EQ(OverSocket(":CALC:FP:TRAC3:MARK7:STAT?"), "0\n");
  ASSERT_EQ(marker->put_STATe(VARIANT_TRUE), S_OK);
  EXPECT_EQ(OverSocket(":CALC:FP:TRAC3:MARK7:STAT?"), "1\n");
  EXPECT_EQ(OverSocket(":CALC:FP:TRAC3:MARK6:STAT?"), "0\n");
  VARIANT_BOOL state = 5;
  ASSERT_EQ(marker->get_STATe(&state), S_OK);
  EXPECT_EQ(state, VARIANT_TRUE);
  ASSERT_EQ(marker->put_STATe(1), S_OK);
  EXPECT_EQ(OverSocket(":CALC:FP:TRAC3:MARK7:STAT?"), "0\n");
  ASSERT_EQ(marker->get_STATe(&state), S_OK);
  EXPECT_EQ(state, VARIANT_FALSE);
}

// The type library spells the coefficient "a"; its text is LINE:A.
TEST_F(CalcAutomation, TheLineCoefficientsRunTheirCapitalMnemonics) {
  auto* tr = TAKE(nodes, ac::ISCPI_CALCulate_TR, [&](auto** p) { return Calc()->get_TR(1, p); });
  auto* trace = TAKE(nodes, ac::ISCPI_CALCulate_TR_TRACe, [&](auto** p) { return tr->get_TRACe(3, p); });
  auto* line = TAKE(nodes, ac::ISCPI_CALCulate_TR_TRACe_LINE, trace->get_LINE);
  VARIANT two;
  VariantInit(&two);
  two.vt = VT_R8;
  two.dblVal = 2;
  ASSERT_EQ(PutByName(line, u"a", two), S_OK);
  EXPECT_EQ(OverSocket(":CALC:TR:TRAC3:LINE:A?"), "+2.00000000000E+000\n");
  EXPECT_EQ(OverSocket(":CALC:TR:TRAC2:LINE:A?"), OverSocket(":CALC:TR:TRAC3:LINE:B?")) << "only trace 3's A";
  double b = 9;
  ASSERT_EQ(line->put_b(-1.5), S_OK);
  ASSERT_EQ(line->get_b(&b), S_OK);
  EXPECT_EQ(b, -1.5);
  EXPECT_EQ(OverSocket(":CALC:TR:TRAC3:LINE:B?"), "-1.50000000000E+000\n");
}

// Character data goes upper-cased and the command matches its short form;
// the get answers the choice's mnemonic. A choice the leaf does not know
// fails and queues its error on the STRING port only.
TEST_F(CalcAutomation, HoldTakesCharacterDataAndRefusesAnUnknownChoice) {
  ac::ISCPI_CALCulate_PN_TRACe* trace = PnTrace();
  ASSERT_EQ(trace->put_HOLD(CBstr("min").Get()), S_OK);
  EXPECT_EQ(OverSocket(":CALC:PN:TRAC:HOLD?"), "MIN\n");
  CBstr hold;
  ASSERT_EQ(trace->get_HOLD(hold.Receive()), S_OK);
  EXPECT_EQ(hold.Utf8(), "MINimum");
  EXPECT_EQ(trace->put_HOLD(CBstr("foo").Get()), E_FAIL);
  EXPECT_EQ(NextError(), "-224,Illegal parameter value");
  EXPECT_EQ(NextError(), "0,No error");
  EXPECT_EQ(OverSocket(":CALC:PN:TRAC:HOLD?;:SYST:ERR?"), "MIN;+0,\"No error\"\n");
}

// A put takes the array from its lower bound to its upper bound; one of
// two dimensions is refused before anything is sent.
TEST_F(CalcAutomation, UserAxisIsTakenFromItsLowerBound) {
  auto* data = TAKE(nodes, ac::ISCPI_CALCulate_USER_TRACe_DATA, UserTrace(1)->get_DATA);
  SAFEARRAY* axis = ArrayOf({1, 2, 3, 4, 5}, 1);
  ASSERT_EQ(data->put_XDATa(&axis), S_OK);
  EXPECT_EQ(axis->cLocks, 0u);
  EXPECT_EQ(OverSocket(":CALC:USER:TRAC:DATA:POIN?"), "+5\n");
  EXPECT_EQ(Numbers(OverSocket(":CALC:USER:TRAC:DATA:XDAT?")), (std::vector<double>{1, 2, 3, 4, 5}));
  LONG points = 0;
  ASSERT_EQ(data->get_POINts(&points), S_OK);
  EXPECT_EQ(points, 5);

  const SAFEARRAYBOUND square[] = {{3, 0}, {3, 0}};
  SAFEARRAY* twoD = SafeArrayCreate(VT_R8, 2, square);
  EXPECT_EQ(data->put_XDATa(&twoD), E_FAIL);
  EXPECT_EQ(twoD->cLocks, 0u);
  EXPECT_EQ(OverSocket(":CALC:USER:TRAC:DATA:POIN?"), "+5\n");
  EXPECT_EQ(NextError(), "0,No error");
  EXPECT_EQ(SafeArrayDestroy(twoD), S_OK);
  EXPECT_EQ(SafeArrayDestroy(axis), S_OK);
}

// The array rules of every CALCulate array member, on trace data, an
// expanded limit line and limit segments: the lower bound is the caller's,
// a null array, a null place, two dimensions and another element type are
// refused with nothing sent or queued, a get gives lower bound 0 and a
// null out pointer is refused.
struct ArrayRow {
  const char* name;
  const char* query;                        // the socket's view of the member
  std::vector<double> values;               // what a put sends (USER trace 2 has 4 points)
  std::function<HRESULT(IDispatch*, SAFEARRAY**)> put;
  std::function<HRESULT(IDispatch*, SAFEARRAY**)> get;
  std::function<IDispatch*(ac::ISCPI_CALCulate_USER_TRACe*, Nodes&)> node;
};

void PrintTo(const ArrayRow& row, std::ostream* out) { *out << row.name; }

class CalcArrayRules : public CalcAutomation, public ::testing::WithParamInterface<ArrayRow> {};

TEST_P(CalcArrayRules, ArraysKeepTheirRules) {
  const ArrayRow& r = GetParam();
  ASSERT_EQ(OverSocket(":CALC:USER:TRAC2:DATA:XDAT 10,20,30,40;*OPC?"), "+1\n");
  IDispatch* node = r.node(UserTrace(2), nodes);
  SAFEARRAY* good = ArrayOf(r.values, 1);
  ASSERT_EQ(r.put(node, &good), S_OK);
  const std::string after = OverSocket(r.query);
  SAFEARRAY* back = nullptr;
  ASSERT_EQ(r.get(node, &back), S_OK);
  ExpectSameValues(Elements(back), Numbers(after));
  EXPECT_EQ(Elements(back), r.values);
  SafeArrayDestroy(back);

  const SAFEARRAYBOUND square[] = {{2, 0}, {2, 0}};
  SAFEARRAY* twoD = SafeArrayCreate(VT_R8, 2, square);
  SAFEARRAY* longs = SafeArrayCreateVector(VT_I4, 0, static_cast<ULONG>(r.values.size()));
  SAFEARRAY* none = nullptr;
  for (SAFEARRAY** refused : {&twoD, &longs, &none, static_cast<SAFEARRAY**>(nullptr)})
    EXPECT_EQ(r.put(node, refused), E_FAIL);
  EXPECT_EQ(OverSocket(r.query), after);
  EXPECT_EQ(NextError(), "0,No error");
  EXPECT_EQ(r.get(node, nullptr), E_POINTER);
  for (SAFEARRAY* a : {twoD, longs, good}) {
    EXPECT_EQ(a->cLocks, 0u);
    EXPECT_EQ(SafeArrayDestroy(a), S_OK);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CalcArrayRules,
    ::testing::Values(
        ArrayRow{"FDATa", ":CALC:USER:TRAC2:DATA:FDAT?", {-1, -2, -3, -4},
                 [](IDispatch* n, SAFEARRAY** a) {
                   return static_cast<ac::ISCPI_CALCulate_USER_TRACe_DATA*>(n)->put_FDATa(a);
                 },
                 [](IDispatch* n, SAFEARRAY** a) {
                   return static_cast<ac::ISCPI_CALCulate_USER_TRACe_DATA*>(n)->get_FDATa(a);
                 },
                 [](ac::ISCPI_CALCulate_USER_TRACe* userTrace, Nodes& nodes) -> IDispatch* {
                   return TAKE(nodes, ac::ISCPI_CALCulate_USER_TRACe_DATA, userTrace->get_DATA);
                 }},
        ArrayRow{"LDATa", ":CALC:USER:TRAC2:LIM:UPP:LDAT?", {5, 6, 7, 8},
                 [](IDispatch* n, SAFEARRAY** a) {
                   return static_cast<ac::ISCPI_CALCulate_USER_TRACe_LIMit_UPPer*>(n)->put_LDATa(a);
                 },
                 [](IDispatch* n, SAFEARRAY** a) {
                   return static_cast<ac::ISCPI_CALCulate_USER_TRACe_LIMit_UPPer*>(n)->get_LDATa(a);
                 },
                 [](ac::ISCPI_CALCulate_USER_TRACe* userTrace, Nodes& nodes) -> IDispatch* {
                   auto* limit = TAKE(nodes, ac::ISCPI_CALCulate_USER_TRACe_LIMit, userTrace->get_LIMit);
                   return TAKE(nodes, ac::ISCPI_CALCulate_USER_TRACe_LIMit_UPPer, limit->get_UPPer);
                 }},
        ArrayRow{"SEGMent DATA", ":CALC:USER:TRAC2:LIM:LOW:SEGM:DATA?", {10, -3, 40, -1},
                 [](IDispatch* n, SAFEARRAY** a) {
                   return static_cast<ac::ISCPI_CALCulate_USER_TRACe_LIMit_LOWer_SEGMent*>(n)->put_DATA(a);
                 },
                 [](IDispatch* n, SAFEARRAY** a) {
                   return static_cast<ac::ISCPI_CALCulate_USER_TRACe_LIMit_LOWer_SEGMent*>(n)->get_DATA(a);
                 },
                 [](ac::ISCPI_CALCulate_USER_TRACe* userTrace, Nodes& nodes) -> IDispatch* {
                   auto* limit = TAKE(nodes, ac::ISCPI_CALCulate_USER_TRACe_LIMit, userTrace->get_LIMit);
                   auto* lower = TAKE(nodes, ac::ISCPI_CALCulate_USER_TRACe_LIMit_LOWer, limit->get_LOWer);
                   return TAKE(nodes, ac::ISCPI_CALCulate_USER_TRACe_LIMit_LOWer_SEGMent, lower->get_SEGMent);
                 }}),
    [](const ::testing::TestParamInfo<ArrayRow>& param) {
      std::string name = param.param.name;
      for (char& c : name) c = c == ' ' ? '_' : c;
      return name;
    });

// The tree clips the active trace to USER's eight traces; the body adds
// nothing of its own.
TEST_F(CalcAutomation, TheActiveUserTraceIsClippedByTheTree) {
  auto* user = TAKE(nodes, ac::ISCPI_CALCulate_USER, [&](auto** p) { return Calc()->get_USER(1, p); });
  auto* all = TAKE(nodes, ac::ISCPI_CALCulate_USER_ALLTrace, user->get_ALLTrace);
  EXPECT_EQ(all->put_ACTive(9), S_OK);
  EXPECT_EQ(OverSocket(":CALC:USER:ALLT:ACT?"), "+8\n");
  EXPECT_EQ(NextError(), "0,No error");
  ac::ISCPI_CALCulate_USER_TRACe* ninth = nullptr;
  EXPECT_EQ(user->get_TRACe(9, &ninth), E_INVALIDARG);
  EXPECT_EQ(ninth, nullptr);
}

// After a sweep the arrays and the analysis queries give what the socket
// reads: the data trace as one array at lower bound 0 (late-bound too, and
// by the hidden HDATa's name), the results in the order of their outputs.
TEST_F(CalcAutomation, ArraysAndAnalysisAfterASweepAreTheSocketsValues) {
  ASSERT_EQ(OverSocket("*RST;*OPC?"), "+1\n");
  ASSERT_EQ(OverSocket(":TRIG:SOPC ON;:INIT:PN:CONT OFF;:INIT:PN:IMM;*OPC?"), "+1\n");
  ac::ISCPI_CALCulate_PN_TRACe* trace = PnTrace();
  auto* data = TAKE(nodes, ac::ISCPI_CALCulate_PN_TRACe_DATA, trace->get_DATA);
  const std::vector<double> socketTrace = Numbers(OverSocket(":CALC:PN:TRAC:DATA:FDAT?"));
  ASSERT_EQ(socketTrace.size(), 517u);
  EXPECT_NE(*std::min_element(socketTrace.begin(), socketTrace.end()),
            *std::max_element(socketTrace.begin(), socketTrace.end()))
      << "the sweep filled the trace";
  SAFEARRAY* fdata = nullptr;
  ASSERT_EQ(data->get_FDATa(&fdata), S_OK);
  ExpectSameValues(Elements(fdata), socketTrace);
  SafeArrayDestroy(fdata);
  for (const char16_t* name : {u"fdata", u"HDATa"}) {
    VARIANT byName;
    ASSERT_EQ(GetByName(data, name, byName), S_OK);
    ASSERT_EQ(byName.vt, VT_ARRAY | VT_R8);
    EXPECT_EQ(Elements(byName.parray).size(), 517u);
    VariantClear(&byName);
  }

  auto* function = TAKE(nodes, ac::ISCPI_CALCulate_PN_TRACe_FUNCtion, trace->get_FUNCtion);
  auto* statistics = TAKE(nodes, ac::ISCPI_CALCulate_PN_TRACe_FUNCtion_STATistics, function->get_STATistics);
  double mean = 0, deviation = 0, span = 0;
  ASSERT_EQ(statistics->DATA_Q(&mean, &deviation, &span), S_OK);
  ExpectSameValues({mean, deviation, span}, Numbers(OverSocket(":CALC:PN:TRAC:FUNC:STAT:DATA?")));
  auto* allan = TAKE(nodes, ac::ISCPI_CALCulate_PN_TRACe_FUNCtion_AVARiance, function->get_AVARiance);
  double variance = 0, jitter = 0;
  ASSERT_EQ(allan->DATA_Q(0.001, 1000, &variance, &jitter), S_OK);
  ExpectSameValues({variance, jitter}, Numbers(OverSocket(":CALC:PN:TRAC:FUNC:AVAR:DATA? 0.001,1000")));
  EXPECT_EQ(NextError(), "0,No error");

  // FP's trace 3 swept, then given a sloped trace of its own.
  ASSERT_EQ(OverSocket(":INIT:FP:CONT OFF;:INIT:FP:IMM;*OPC?"), "+1\n");
  ac::ISCPI_CALCulate_FP_TRACe* fpTrace = FpTrace(3);
  auto* fpData = TAKE(nodes, ac::ISCPI_CALCulate_FP_TRACe_DATA, fpTrace->get_DATA);
  std::vector<double> slope(Numbers(OverSocket(":CALC:FP:DATA:XDAT?")).size());
  for (size_t i = 0; i < slope.size(); ++i) slope[i] = 1000 + 7.0 * static_cast<double>(i);
  SAFEARRAY* sloped = ArrayOf(slope);
  ASSERT_EQ(fpData->put_FDATa(&sloped), S_OK);
  SafeArrayDestroy(sloped);
  auto* fpFunction = TAKE(nodes, ac::ISCPI_CALCulate_FP_TRACe_FUNCtion, fpTrace->get_FUNCtion);
  auto* regression =
      TAKE(nodes, ac::ISCPI_CALCulate_FP_TRACe_FUNCtion_LREGression, fpFunction->get_LREGression);
  double a = 0, b = 0;
  ASSERT_EQ(regression->DATA_Q(&a, &b), S_OK);
  EXPECT_GT(a, 0) << "the slope of the trace";
  ExpectSameValues({a, b}, Numbers(OverSocket(":CALC:FP:TRAC3:FUNC:LREG:DATA?")));
}

#undef TAKE

}  // namespace
