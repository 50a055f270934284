// The automation object model on the program's own tree: members called
// directly and late-bound run their SCPI text on the STRING port's session,
// and a client on the program's loopback raw socket sees what they set.
// The test thread is the UI thread: it serves the socket's commands while
// the client waits for its answer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/automation_fixture.h"

namespace {

namespace ac = brell_com_entries::autogen_scpicom;
using compat_com::CBstr;

class AutomationOnTheTree : public apptest::AutomationFixture {};

TEST_F(AutomationOnTheTree, PropertiesSetWhatTheSocketReads) {
  ac::ISCPI_SENSe* sense = nullptr;
  ac::ISCPI_SENSe_PN* pn = nullptr;
  ac::ISCPI_SENSe_PN_AVERage* average = nullptr;
  ASSERT_EQ(root->get_SENSe(&sense), S_OK);
  ASSERT_EQ(sense->get_PN(1, &pn), S_OK);
  ASSERT_EQ(pn->get_AVERage(&average), S_OK);
  ASSERT_EQ(PutByName(average, u"count", Long(8)), S_OK);
  EXPECT_EQ(OverSocket(":SENS:PN:AVER:COUN?"), "+8\n");
  LONG count = 0;
  ASSERT_EQ(average->get_COUNt(&count), S_OK);
  EXPECT_EQ(count, 8);

  ac::ISCPI_TRIGger* trigger = nullptr;
  ASSERT_EQ(root->get_TRIGger(&trigger), S_OK);
  ASSERT_EQ(trigger->put_MODE(CBstr("fp1").Get()), S_OK);  // character data goes upper-cased
  EXPECT_EQ(OverSocket(":TRIG:MODE?"), "FP1\n");

  ac::ISCPI_FORMat* format = nullptr;
  ASSERT_EQ(root->get_FORMat(&format), S_OK);
  CBstr data;
  ASSERT_EQ(format->get_DATA(data.Receive()), S_OK);
  EXPECT_EQ(data.Utf8(), "ASCii");  // the choice's mnemonic, not its short form

  // Only -1 is true: a boolean 1 sets false.
  ac::ISCPI_INITiate* init = nullptr;
  ac::ISCPI_INITiate_PN* initPn = nullptr;
  ASSERT_EQ(root->get_INITiate(&init), S_OK);
  ASSERT_EQ(init->get_PN(1, &initPn), S_OK);
  ASSERT_EQ(initPn->put_CONTinuous(VARIANT_TRUE), S_OK);
  EXPECT_EQ(OverSocket(":INIT:PN:CONT?"), "1\n");
  ASSERT_EQ(initPn->put_CONTinuous(1), S_OK);
  EXPECT_EQ(OverSocket(":INIT:PN:CONT?"), "0\n");
  for (IUnknown* p : std::initializer_list<IUnknown*>{initPn, init, format, trigger, average, pn, sense}) p->Release();
}

TEST_F(AutomationOnTheTree, AnOwnIndexIsCheckedBeforeAnythingRuns) {
  ac::ISCPI_PROGram* program = nullptr;
  ac::ISCPI_PROGram_VARiable* variable = nullptr;
  ASSERT_EQ(root->get_PROGram(&program), S_OK);
  ASSERT_EQ(program->get_VARiable(&variable), S_OK);
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_R8;
  value.dblVal = 2.5;
  ASSERT_EQ(PutByName(variable, u"DOUBle", value, {Long(3)}), S_OK);
  EXPECT_EQ(OverSocket(":PROG:VAR:DOUB3?"), "+2.50000000000E+000\n");
  value.dblVal = 4.0;
  ASSERT_EQ(PutByName(variable, u"double", value), S_OK);  // the index left out is 1
  EXPECT_EQ(OverSocket(":PROG:VAR:DOUB1?"), "+4.00000000000E+000\n");
  for (LONG index : {0, 11}) {
    double kept = 9;
    EXPECT_EQ(variable->put_DOUBle(index, 1.0), E_INVALIDARG);
    EXPECT_EQ(variable->get_DOUBle(index, &kept), E_INVALIDARG);
    EXPECT_EQ(kept, 9);
  }
  EXPECT_EQ(NextError(), "0,No error");  // nothing was queued
  variable->Release();
  program->Release();
}

TEST_F(AutomationOnTheTree, ARefusedCommandGoesToTheAutomationSessionsQueueOnly) {
  ac::ISCPI_STATus* status = nullptr;
  ac::ISCPI_STATus_OPERation* operation = nullptr;
  ac::ISCPI_STATus_OPERation_BIT12* bit12 = nullptr;
  ASSERT_EQ(root->get_STATus(&status), S_OK);
  ASSERT_EQ(status->get_OPERation(&operation), S_OK);
  ASSERT_EQ(operation->get_BIT12(&bit12), S_OK);
  EXPECT_EQ(bit12->put_SET(4096), E_FAIL);
  EXPECT_EQ(NextError(), "-222,Data out of range");
  EXPECT_EQ(OverSocket(":SYST:ERR?"), "+0,\"No error\"\n");
  for (IUnknown* p : std::initializer_list<IUnknown*>{bit12, operation, status}) p->Release();
}

std::string FileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// An input array is read from its lower to its upper bound; one of two
// dimensions or of another element type is refused before anything runs.
TEST_F(AutomationOnTheTree, BlocksAreTakenFromTheirLowerBoundAndOthersAreRefused) {
  ac::ISCPI_MMEMory* mmem = nullptr;
  ASSERT_EQ(root->get_MMEMory(&mmem), S_OK);
  SAFEARRAY* bytes = SafeArrayCreateVector(VT_UI1, 1, 3);
  for (LONG i = 1; i <= 3; ++i) {
    const BYTE b = static_cast<BYTE>(6 + i);
    SafeArrayPutElement(bytes, &i, &b);
  }
  ASSERT_EQ(mmem->DATA(CBstr("F:\\a.bin").Get(), &bytes), S_OK);
  EXPECT_EQ(FileBytes(f.home / "F" / "a.bin"), std::string("\x07\x08\x09"));
  EXPECT_EQ(bytes->cLocks, 0u);  // unlocked again, still the caller's
  EXPECT_EQ(SafeArrayDestroy(bytes), S_OK);

  const SAFEARRAYBOUND square[] = {{2, 0}, {2, 0}};
  SAFEARRAY* twoD = SafeArrayCreate(VT_UI1, 2, square);
  SAFEARRAY* longs = SafeArrayCreateVector(VT_I4, 0, 3);
  SAFEARRAY* none = nullptr;
  for (SAFEARRAY** refused : {&twoD, &longs, &none}) {
    EXPECT_EQ(mmem->DATA(CBstr("F:\\b.bin").Get(), refused), E_FAIL);
    EXPECT_FALSE(std::filesystem::exists(f.home / "F" / "b.bin"));
  }
  EXPECT_EQ(NextError(), "0,No error");  // refused before anything was sent
  EXPECT_EQ(SafeArrayDestroy(twoD), S_OK);
  EXPECT_EQ(SafeArrayDestroy(longs), S_OK);

  SAFEARRAY* back = nullptr;
  ASSERT_EQ(mmem->DATA_Q(CBstr("F:\\a.bin").Get(), &back), S_OK);
  LONG lower = -1, upper = -1;
  SafeArrayGetLBound(back, 1, &lower);
  SafeArrayGetUBound(back, 1, &upper);
  EXPECT_EQ(lower, 0);
  EXPECT_EQ(upper, 2);
  EXPECT_EQ(static_cast<BYTE*>(back->pvData)[2], 9);
  SafeArrayDestroy(back);
  mmem->Release();
}

}  // namespace
