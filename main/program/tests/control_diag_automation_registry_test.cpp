// The CONTrol and DIAGnostic sides of the automation model on the
// program's own tree with its dummy controllers: members checked against
// what a client of the loopback raw socket reads, indices of nodes and of
// members put into the headers, and refusals that run nothing. (The
// handler connector here keeps no data: its read-backs are checked in the
// real program, test_control_diag_automation_e2e.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/automation_fixture.h"

namespace {

namespace ac = brell_com_entries::autogen_scpicom;
using compat_com::CBstr;

class ControlDiagAutomation : public apptest::AutomationFixture {
 protected:
  void SetUp() override {
    apptest::AutomationFixture::SetUp();
    ASSERT_EQ(root->get_CONTrol(&control), S_OK);
    ASSERT_EQ(control->get_HANDler(&handler), S_OK);
    ASSERT_EQ(root->get_DIAGnostic(&diag), S_OK);
    ASSERT_EQ(diag->get_SERVice(&service), S_OK);
  }
  void TearDown() override {
    for (IUnknown* p : std::initializer_list<IUnknown*>{service, diag, handler, control})
      if (p) p->Release();
    apptest::AutomationFixture::TearDown();
  }
  // A string argument that borrows the caller's text.
  static VARIANT Text(const CBstr& text) {
    VARIANT x;
    VariantInit(&x);
    x.vt = VT_BSTR;
    x.bstrVal = text.Get();
    return x;
  }

  ac::ISCPI_CONTrol* control = nullptr;
  ac::ISCPI_CONTrol_HANDler* handler = nullptr;
  ac::ISCPI_DIAGnostic* diag = nullptr;
  ac::ISCPI_DIAGnostic_SERVice* service = nullptr;
};

// A choice the leaf does not know fails the put and queues the leaf's
// error on the STRING port, not on the socket's session; the port keeps its
// mode.
TEST_F(ControlDiagAutomation, AnUnknownChoiceFailsAndQueuesItsError) {
  const std::string before = OverSocket(":CONT:HAND:C:MODE?");
  ac::ISCPI_CONTrol_HANDler_C* c = nullptr;
  ASSERT_EQ(handler->get_C(&c), S_OK);
  EXPECT_EQ(c->put_MODE(CBstr("sideways").Get()), E_FAIL);
  EXPECT_EQ(NextError().substr(0, 5), "-224,");
  EXPECT_EQ(NextError(), "0,No error");
  EXPECT_EQ(OverSocket(":CONT:HAND:C:MODE?"), before);
  EXPECT_EQ(OverSocket(":SYST:ERR?"), "+0,\"No error\"\n");
  ac::ISCPI_CONTrol_HANDler_INPut* input = nullptr;
  ASSERT_EQ(handler->get_INPut(1, &input), S_OK);
  EXPECT_EQ(PutByName(input, u"polarity", Text(CBstr("upward"))), E_FAIL);
  EXPECT_EQ(NextError().substr(0, 5), "-224,");
  input->Release();
  c->Release();
}

// Ports A, B and F are written only: their DATA has a put and no get.
TEST_F(ControlDiagAutomation, TheWriteOnlyPortsOfferNoGet) {
  for (const char16_t* port : {u"a", u"B", u"F"}) {
    VARIANT node, none;
    ASSERT_EQ(GetByName(handler, port, node), S_OK);
    ASSERT_EQ(PutByName(node.pdispVal, u"DATA", Long(7)), S_OK);
    EXPECT_EQ(GetByName(node.pdispVal, u"DATA", none), DISP_E_MEMBERNOTFOUND);
    VariantClear(&node);
  }
  EXPECT_EQ(NextError(), "0,No error");
}

// FPPointtest.DATA checks its own index before it runs anything; in range
// the index is the suffix of DATA.
TEST_F(ControlDiagAutomation, ThePointTestsDataChecksItsIndexFirst) {
  ac::ISCPI_DIAGnostic_FPPointtest* point = nullptr;
  ASSERT_EQ(diag->get_FPPointtest(&point), S_OK);
  for (LONG bad : {0, 5}) {
    double kept = 9;
    EXPECT_EQ(point->get_DATA(bad, &kept), E_INVALIDARG);
    EXPECT_EQ(kept, 9);
  }
  EXPECT_EQ(NextError(), "0,No error");  // nothing ran
  VARIANT value;
  ASSERT_EQ(GetByName(point, u"data", value, {Long(4)}), S_OK);
  ASSERT_EQ(value.vt, VT_R8);
  EXPECT_DOUBLE_EQ(value.dblVal, std::stod(OverSocket(":DIAG:FPP:DATA4?")));
  point->Release();
}

// The SERVice node's members run under :DIAGnostic:SERVice; a frequency
// bus selection's index is its node's suffix.
TEST_F(ControlDiagAutomation, TheServiceNodesMembersRunTheirHeaders) {
  ASSERT_EQ(service->put_FLOCal(CBstr("high").Get()), S_OK);
  EXPECT_EQ(OverSocket(":DIAG:SERV:FLOC?"), "HIGH\n");
  ASSERT_EQ(service->put_FLOCal(CBstr("Low").Get()), S_OK);
  EXPECT_EQ(OverSocket(":DIAG:SERV:FLOC?"), "LOW\n");
  VARIANT_BOOL simulator = 5;
  ASSERT_EQ(diag->get_SIMulator(&simulator), S_OK);
  EXPECT_EQ(simulator == VARIANT_TRUE ? "1\n" : "0\n", OverSocket(":DIAG:SIM?"));

  ac::ISCPI_DIAGnostic_SERVice_IFGain* ifGain = nullptr;
  ac::ISCPI_DIAGnostic_SERVice_IFGain_FIXed* fixed = nullptr;
  ASSERT_EQ(service->get_IFGain(&ifGain), S_OK);
  ASSERT_EQ(ifGain->get_FIXed(&fixed), S_OK);
  ASSERT_EQ(fixed->put_STATe(VARIANT_TRUE), S_OK);
  EXPECT_EQ(OverSocket(":DIAG:SERV:IFG:FIX:STAT?"), "1\n");
  ASSERT_EQ(fixed->put_STATe(VARIANT_FALSE), S_OK);
  EXPECT_EQ(OverSocket(":DIAG:SERV:IFG:FIX:STAT?"), "0\n");
  fixed->Release();
  ifGain->Release();

  // The register query hands slot and address on in that order and answers
  // the register (the simulation reads all ones); the command sends three.
  LONG reg = 0;
  ASSERT_EQ(service->AREGister_Q(2, 16, &reg), S_OK);
  EXPECT_EQ(reg, std::stol(OverSocket(":DIAG:SERV:AREG? 2,16")));
  EXPECT_EQ(service->AREGister(7, 4, 12), S_OK);
  EXPECT_EQ(NextError(), "0,No error");

  // The wait-time query hands its Name on as a string and answers time.
  ac::ISCPI_DIAGnostic_SERVice_MEAS* meas = nullptr;
  ASSERT_EQ(service->get_MEAS(&meas), S_OK);
  double time = -1;
  ASSERT_EQ(meas->WTIME_Q(CBstr("NO_SUCH_WAIT").Get(), &time), S_OK);
  EXPECT_DOUBLE_EQ(time, std::stod(OverSocket(":DIAG:SERV:MEAS:WTIME? \"NO_SUCH_WAIT\"")));
  meas->Release();
}

}  // namespace
