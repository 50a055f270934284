// The automation node objects as clients see them: the generated classes
// called directly (their vtables) and through IDispatch with the type
// library registered in a fresh home; the generated interfaces against the
// tables of the design (tests/data/automation_interfaces.txt).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ScpiCom.h"
#include "autogen/com_node.h"
#include "support/com_tables.h"
#include "testing/asserts.h"
#include "testing/row_names.h"
#include "testing/temp_home.h"

namespace {

namespace ac = brell_com_entries::autogen_scpicom;

// The root with the type library registered in a fresh home.
class ComNodes : public autogen_test::ComRootTest {
 protected:
  // Late binding: the dispatch id of a name, then a property get with the
  // given arguments (last first, as DISPPARAMS holds them).
  static HRESULT GetByName(IDispatch* object, const char16_t* name, std::vector<VARIANT> args, VARIANT& result) {
    std::u16string text = name;
    LPOLESTR names[] = {text.data()};
    DISPID id = 0;
    if (HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id); FAILED(hr)) return hr;
    DISPPARAMS params{args.data(), nullptr, static_cast<UINT>(args.size()), 0};
    VariantInit(&result);
    return object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET | DISPATCH_METHOD, &params, &result,
                          nullptr, nullptr);
  }
  static DISPID IdOf(IDispatch* object, const char16_t* name) {
    std::u16string text = name;
    LPOLESTR names[] = {text.data()};
    DISPID id = DISPID_UNKNOWN;
    object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    return id;
  }
};

struct IndexRow {
  LONG index;
  HRESULT expected;
};

class InitiateAmIndex : public ComNodes, public ::testing::WithParamInterface<IndexRow> {};

// The getter checks the full 32-bit index before anything else; out of
// range leaves the out pointer as it was and adds no reference.
TEST_P(InitiateAmIndex, OnlyOneIsInRange) {
  ac::ISCPI_INITiate* init = nullptr;
  ASSERT_EQ(root->get_INITiate(&init), S_OK);
  ac::ISCPI_INITiate_AM* first = nullptr;
  ASSERT_EQ(init->get_AM(1, &first), S_OK);
  const ULONG before = CountOf(first);
  auto* sentinel = reinterpret_cast<ac::ISCPI_INITiate_AM*>(init);
  ac::ISCPI_INITiate_AM* am = sentinel;
  EXPECT_EQ(init->get_AM(GetParam().index, &am), GetParam().expected);
  if (GetParam().expected == S_OK) {
    EXPECT_EQ(am, first);
    EXPECT_EQ(CountOf(first), before + 1);
    am->Release();
  } else {
    EXPECT_EQ(am, sentinel);
    EXPECT_EQ(CountOf(first), before);
  }
  first->Release();
  init->Release();
}

INSTANTIATE_TEST_SUITE_P(Rows, InitiateAmIndex,
                         ::testing::Values(IndexRow{1, S_OK}, IndexRow{0, E_INVALIDARG}, IndexRow{2, E_INVALIDARG},
                                           IndexRow{-1, E_INVALIDARG}, IndexRow{65537, E_INVALIDARG}),
                         torva::test::RowName());

TEST_F(ComNodes, AnOmittedIndexIsOneAndTheSamePathGivesTheSameObject) {
  VARIANT init, am;
  ASSERT_EQ(GetByName(root, u"initiate", {}, init), S_OK);
  ASSERT_EQ(init.vt, VT_DISPATCH);
  ASSERT_EQ(GetByName(init.pdispVal, u"AM", {}, am), S_OK);
  ac::ISCPI_INITiate_AM* early = nullptr;
  ASSERT_EQ(static_cast<ac::ISCPI_INITiate*>(init.pdispVal)->get_AM(1, &early), S_OK);
  EXPECT_EQ(am.pdispVal, static_cast<IDispatch*>(early));
  early->Release();
  VariantClear(&am);
  VariantClear(&init);

  ac::ISCPI_MMEMory* mmem = nullptr;
  ac::ISCPI_MMEMory_FP* fp = nullptr;
  using Trace = ac::ISCPI_MMEMory_FP_TRACe;
  ASSERT_EQ(root->get_MMEMory(&mmem), S_OK);
  ASSERT_EQ(mmem->get_FP(1, &fp), S_OK);
  Trace* a = ExpectCountedPerGet<Trace>([&](Trace** p) { return fp->get_TRACe(3, p); }).first;
  ASSERT_NE(a, nullptr);
  Trace* fourth = nullptr;
  ASSERT_EQ(fp->get_TRACe(4, &fourth), S_OK);
  EXPECT_NE(fourth, a);
  ac::ISCPI_MMEMory_FP_TRACe* none = nullptr;
  EXPECT_EQ(fp->get_TRACe(5, &none), E_INVALIDARG);
  for (IUnknown* p : std::initializer_list<IUnknown*>{fourth, a, a, fp, mmem}) p->Release();
}

// The counts only record references: at 0 the object stays usable and is
// handed out again; a Release at 0 is reported and changes nothing.
TEST_F(ComNodes, ReleaseToZeroKeepsTheObjectAndBelowZeroIsReported) {
  ac::ISCPI_SOURce* source = nullptr;
  ASSERT_EQ(root->get_SOURce(&source), S_OK);
  ac::ISCPI_SOURce_VOLTage* volt = nullptr;
  ASSERT_EQ(source->get_VOLTage(&volt), S_OK);
  ASSERT_EQ(CountOf(volt), 1u);
  EXPECT_EQ(volt->Release(), 0u);
  {
    torva::test::ExpectAsserts expected;
    EXPECT_EQ(volt->Release(), 0u);
    EXPECT_TRUE(expected.Saw("release without a reference"));
  }
  ac::ISCPI_SOURce_VOLTage* again = nullptr;
  ASSERT_EQ(source->get_VOLTage(&again), S_OK);
  EXPECT_EQ(again, volt);
  EXPECT_EQ(CountOf(again), 1u);
  again->Release();
  source->Release();
}

TEST_F(ComNodes, QueryInterfaceKnowsIUnknownIDispatchAndItsOwnInterfaceOnly) {
  ac::ISCPI_DISPlay* disp = nullptr;
  ASSERT_EQ(root->get_DISPlay(&disp), S_OK);
  const IID own = MakeGuid("{055002D9-1B49-49F8-85BF-9CE9C6053A00}");
  for (const IID& iid : {IID_IUnknown, IID_IDispatch, own}) {
    const ULONG before = CountOf(disp);
    void* out = nullptr;
    ASSERT_EQ(disp->QueryInterface(iid, &out), S_OK);
    EXPECT_EQ(out, static_cast<void*>(disp));
    EXPECT_EQ(CountOf(disp), before + 1);
    disp->Release();
  }
  const IID parent = MakeGuid("{B54F1B48-F647-4B36-9854-78FC31A47785}");
  const IID child = MakeGuid("{2A02607C-4053-4AFD-BFCB-9957019CEF13}");
  for (const IID& iid : {parent, child}) {
    void* out = disp;
    EXPECT_EQ(disp->QueryInterface(iid, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
  }
  disp->Release();
}

TEST_F(ComNodes, TheRootHasSixteenMembersWithDiagnosticHidden) {
  const std::vector<std::string> expected = {"ABORt",    "CALCulate", "CONTrol", "DIAGnostic", "DISPlay", "FORMat",
                                             "HCOPy",    "IEEE4882",  "INITiate", "MMEMory",   "PROGram", "SENSe",
                                             "SOURce",   "STATus",    "SYSTem",   "TRIGger"};
  ITypeInfo* info = nullptr;
  ASSERT_EQ(root->GetTypeInfo(0, LOCALE_USER_DEFAULT, &info), S_OK);
  UINT count = 0;
  ASSERT_EQ(root->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 1u);
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr->guid, MakeGuid("{B54F1B48-F647-4B36-9854-78FC31A47785}"));
  std::vector<std::string> names;
  for (UINT f = 0; f < attr->cFuncs; ++f) {
    FUNCDESC* desc = nullptr;
    ASSERT_EQ(info->GetFuncDesc(f, &desc), S_OK);
    EXPECT_EQ(desc->memid, static_cast<MEMBERID>(f + 1));
    EXPECT_EQ(desc->oVft, static_cast<short>((7 + f) * sizeof(void*)));
    EXPECT_EQ((desc->wFuncFlags & FUNCFLAG_FHIDDEN) != 0, f + 1 == 4) << f;
    BSTR name = nullptr;
    UINT got = 0;
    ASSERT_EQ(info->GetNames(desc->memid, &name, 1, &got), S_OK);
    names.push_back(compat_com::Utf8FromBstr(name));
    SysFreeString(name);
    info->ReleaseFuncDesc(desc);
  }
  info->ReleaseTypeAttr(attr);
  EXPECT_EQ(names, expected);
  ac::ISCPI_CONTrol* control = nullptr;  // the CONTrol root's one member: its HANDler node
  ASSERT_EQ(root->get_CONTrol(&control), S_OK);
  ASSERT_EQ(control->GetTypeInfo(0, LOCALE_USER_DEFAULT, &info), S_OK);
  ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr->cFuncs, 1);
  info->ReleaseTypeAttr(attr);
  BSTR member = nullptr;
  UINT got = 0;
  ASSERT_EQ(info->GetNames(1, &member, 1, &got), S_OK);
  EXPECT_EQ(compat_com::Utf8FromBstr(member), "HANDler");
  SysFreeString(member);
  control->Release();
}

TEST_F(ComNodes, TheDisplayInterfacesCarryTheirFixedIds) {
  const std::map<std::string, IID> fixed = {
      {"ISCPI_DISPlay", MakeGuid("{055002D9-1B49-49F8-85BF-9CE9C6053A00}")},
      {"ISCPI_DISPlay_COLor", MakeGuid("{2A02607C-4053-4AFD-BFCB-9957019CEF13}")},
      {"ISCPI_DISPlay_COLor_BACK", MakeGuid("{62BB0F53-1555-4506-B60D-487B523BA253}")},
      {"ISCPI_DISPlay_COLor_GRATicule", MakeGuid("{6FFF651E-4F77-49E5-9A0C-D7658F3F6429}")},
      {"ISCPI_DISPlay_COLor_LIMit", MakeGuid("{58388BA4-32D3-4CFF-B3F8-6EAB5F3B41DF}")},
      {"ISCPI_DISPlay_COLor_TRACe", MakeGuid("{7B694073-1E87-4BD3-829C-DEB929C49EC7}")},
      {"ISCPI_DISPlay_COLor_TRACe_DATA", MakeGuid("{F0E9867E-05CE-472C-9DFF-69BBDAC6829E}")},
      {"ISCPI_DISPlay_COLor_TRACe_MEMory", MakeGuid("{7CE9F8B6-2968-4AB5-B581-18E43C894355}")},
      {"ISCPI_DISPlay_ECHO", MakeGuid("{0793F69F-20E1-49F6-A759-B4534291548E}")},
      {"ISCPI_DISPlay_MESSage", MakeGuid("{C17EAB94-7C5A-4354-AD29-461A95863768}")},
      {"ISCPI_DISPlay_PROGress", MakeGuid("{979C9920-D96D-4676-8508-7F32A056D093}")},
      {"ISCPI_DISPlay_SKEY", MakeGuid("{AB12DFEC-6AFC-40FB-B9DB-C34704C2EC3A}")},
      {"ISCPI_DISPlay_UPDate", MakeGuid("{81D25848-FD2D-4530-8B3C-1924FA9ED65B}")},
      {"ISCPI_DISPlay_WINDow", MakeGuid("{C7A314FD-8955-468F-B568-D72FEFFBB878}")},
  };
  std::set<std::string> seen;
  for (const compat_com::InterfaceData& i : ac::TypeLibrary().interfaces) {
    const auto it = fixed.find(i.name);
    if (it == fixed.end()) continue;
    EXPECT_EQ(i.iid, it->second) << i.name;
    seen.insert(i.name);
  }
  EXPECT_EQ(seen.size(), fixed.size());
  // Every interface has an id of its own.
  std::set<std::string> ids;
  for (const compat_com::InterfaceData& i : ac::TypeLibrary().interfaces)
    EXPECT_TRUE(ids.insert(GuidToString(i.iid)).second) << i.name;
}

TEST_F(ComNodes, NamesBindWithoutRegardToCase) {
  VARIANT system;
  ASSERT_EQ(GetByName(root, u"system", {}, system), S_OK);
  const DISPID lower = IdOf(system.pdispVal, u"time_q");
  EXPECT_NE(lower, DISPID_UNKNOWN);
  EXPECT_EQ(IdOf(system.pdispVal, u"TIME_Q"), lower);
  EXPECT_EQ(IdOf(system.pdispVal, u"Time"), lower - 1);  // the command method comes first
  VariantClear(&system);
  VARIANT sp, trace, load;
  VARIANT one;
  VariantInit(&one);
  one.vt = VT_I4;
  one.lVal = 1;
  VARIANT mmem;
  ASSERT_EQ(GetByName(root, u"MMEMORY", {}, mmem), S_OK);
  ASSERT_EQ(GetByName(mmem.pdispVal, u"sp", {one}, sp), S_OK);
  ASSERT_EQ(GetByName(sp.pdispVal, u"trace", {}, trace), S_OK);
  ASSERT_EQ(GetByName(trace.pdispVal, u"load", {}, load), S_OK);
  EXPECT_EQ(IdOf(load.pdispVal, u"LIMit"), 1);
  EXPECT_EQ(IdOf(load.pdispVal, u"SPURious"), DISPID_UNKNOWN);  // only AM, BB and PN have it
  for (VARIANT* v : {&load, &trace, &sp, &mmem}) VariantClear(v);
}

TEST_F(ComNodes, NullOutPointersAreRefusedAndNothingIsWritten) {
  EXPECT_EQ(root->get_SENSe(nullptr), E_POINTER);
  ac::ISCPI_SYSTem* system = nullptr;
  ASSERT_EQ(root->get_SYSTem(&system), S_OK);
  LONG hour = 7;
  EXPECT_EQ(system->TIME_Q(&hour, nullptr, nullptr), E_POINTER);
  EXPECT_EQ(hour, 7);
  ac::ISCPI_FORMat* format = nullptr;
  ASSERT_EQ(root->get_FORMat(&format), S_OK);
  EXPECT_EQ(format->get_DATA(nullptr), E_POINTER);
  EXPECT_EQ(root->QueryInterface(IID_IDispatch, nullptr), E_POINTER);
  format->Release();
  system->Release();
}

// ---- the generated interfaces against the design's tables ----------------------

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Each member row with the type library's functions of its dispatch id
// (its place among its interface's rows).
template <class Visit>
void ForEachMember(Visit visit) {
  const auto interfaces = ac::TypeLibrary().interfaces;
  std::vector<MEMBERID> next(interfaces.size(), 0);
  for (const ac::MemberRow& row : ac::Members()) {
    const compat_com::InterfaceData& iface = interfaces[row.owner];
    const MEMBERID id = ++next[row.owner];
    std::vector<compat_com::FuncData> funcs;
    for (UINT f = 0; f < iface.funcCount; ++f)
      if (iface.funcs[f].memid == id) funcs.push_back(iface.funcs[f]);
    visit(iface, row, std::span<const compat_com::FuncData>(funcs));
  }
}

TEST(ComTables, TheInterfacesOfDisplayToTriggerAreTheDesigns) {
  const auto table = autogen_test::ReadInterfaceTable(AUTOGEN_TEST_DATA_DIR "/automation_interfaces.txt");
  ASSERT_FALSE(table.empty());
  const std::map<std::string, std::string> generated = autogen_test::GeneratedInterfaceLines();
  std::set<std::string> listed;
  std::map<std::string, int> perRoot;
  for (const auto& [name, expected] : table) {
    listed.insert(name);
    ++perRoot[name.substr(6, name.find('_', 6) - 6)];
    const auto it = generated.find(name);
    ASSERT_NE(it, generated.end()) << name;
    EXPECT_EQ(Lower(it->second), Lower(expected)) << name;
  }
  // No generated interface of these roots is missing from the tables.
  for (const auto& [name, line] : generated) {
    const std::string rootName = name.size() > 6 ? name.substr(6, name.find('_', 6) - 6) : "";
    if (perRoot.count(rootName)) {
      EXPECT_TRUE(listed.count(name)) << name << " is not in the tables";
    }
  }
  EXPECT_EQ(perRoot["SENSe"], 74);
  EXPECT_EQ(perRoot["SOURce"], 25);
  EXPECT_EQ(perRoot["MMEMory"], 42);
  EXPECT_EQ(perRoot["DISPlay"], 175);
}

// The whole model, root by root: its classes and, of those, the classes
// with more than one object (an array of which the bounds multiply past
// 1), as the interface tables of each root list them.
TEST(ComTables, EveryRootHoldsTheClassesOfItsTables) {
  struct Count {
    int classes = 0;
    int arrays = 0;
    bool operator==(const Count&) const = default;
  };
  std::map<std::string, Count> perRoot;
  for (const ac::InterfaceRow& row : ac::Interfaces()) {
    const std::string name = row.name;
    const std::string rootName = name == "ISCPI" ? "" : name.substr(6, name.find('_', 6) - 6);
    size_t objects = 1;
    for (uint8_t d = 0; d < row.dimCount; ++d) objects *= row.dims[d];
    ++perRoot[rootName].classes;
    perRoot[rootName].arrays += objects > 1;
  }
  const std::map<std::string, Count> expected = {
      {"", {1, 0}},          {"CALCulate", {267, 109}}, {"CONTrol", {10, 1}}, {"DIAGnostic", {209, 56}},
      {"DISPlay", {175, 32}}, {"FORMat", {1, 0}},        {"HCOPy", {2, 0}},    {"IEEE4882", {1, 0}},
      {"INITiate", {8, 0}},   {"MMEMory", {42, 12}},     {"PROGram", {7, 2}},  {"SENSe", {74, 4}},
      {"SOURce", {25, 0}},    {"STATus", {18, 0}},       {"SYSTem", {12, 0}},  {"TRIGger", {16, 0}}};
  for (const auto& [rootName, count] : expected) {
    EXPECT_EQ(perRoot[rootName].classes, count.classes) << rootName;
    EXPECT_EQ(perRoot[rootName].arrays, count.arrays) << rootName;
  }
  EXPECT_EQ(perRoot.size(), expected.size());
  // 868 classes in all, 216 of them arrays; the type library registers
  // each of them.
  EXPECT_EQ(ac::Interfaces().size(), 868u);
  EXPECT_EQ(ac::RegisteredInterfaces().size(), ac::Interfaces().size());
  EXPECT_EQ(ac::TypeLibrary().interfaces.size(), ac::Interfaces().size());
}

// The type library keeps one spelling per name: a member whose mnemonic
// was met earlier in another case (in the library's order, parameters
// included) takes that case. A child getter's mnemonic is its interface's
// last step, a leaf's the last keyword of its header.
TEST(ComTables, OnlyNamesMetEarlierInAnotherCaseAreSpelledUnlikeTheirMnemonic) {
  std::map<std::string, std::set<std::string>> unlike;
  ForEachMember([&](const compat_com::InterfaceData& iface, const ac::MemberRow& row, auto funcs) {
    std::string mnemonic;
    if (*row.header) {
      mnemonic = row.header;
      mnemonic = mnemonic.substr(mnemonic.find_last_of(':') + 1);
      if (mnemonic.ends_with("%d")) mnemonic.resize(mnemonic.size() - 2);
    } else {
      mnemonic = std::string(ac::Interfaces()[row.target].name).substr(std::string(iface.name).size() + 1);
    }
    for (const compat_com::FuncData& f : funcs) {
      std::string bare = f.name;
      if (f.invkind == INVOKE_FUNC && bare.ends_with("_Q") && !mnemonic.ends_with("_Q")) bare.resize(bare.size() - 2);
      if (bare != mnemonic) unlike[f.name].insert(std::string(iface.name).substr(6));
    }
  });
  // "Name" and "time": the parameters of the wait-time and write-protection
  // methods (DIAGnostic) come before PROGram:SELected:NAME, SENSe's sweep
  // TIME leaves and SYSTem:TIME. "MODE": the A3 detector's "MODe" takes the
  // spelling of the many "MODE" leaves. "nop" and "result": the A3 methods'
  // parameter and output come before the noise-floor count (NOP) and the
  // result arrays (RESult). "a" and "b": the outputs of the line regression
  // come before the LINE coefficients and the handler's ports A and B;
  // "harmonic": the downconverter's LO query parameter before UDConverter's.
  const std::map<std::string, std::set<std::string>> expected = {
      {"Name", {"PROGram_SELected"}},
      {"time", {"SYSTem", "SENSe_FP_SWEep", "SENSe_TR_NARRow", "SENSe_TR_WIDE"}},
      {"harmonic", {"SENSe_UDConverter"}},
      {"a", {"CALCulate_FP_TRACe_LINE", "CALCulate_TR_TRACe_LINE", "CONTrol_HANDler"}},
      {"b", {"CALCulate_FP_TRACe_LINE", "CALCulate_TR_TRACe_LINE", "CONTrol_HANDler"}},
      {"MODE", {"DIAGnostic_SERVice_A3_DETector"}},
      {"result", {"DIAGnostic_SERVice_AM_IFCarrier", "DIAGnostic_SERVice_PN_FM_IFCarrier", "DIAGnostic_SERVice_SP_MEAS"}},
      {"nop", {"DIAGnostic_SERVice_PN_NFMeasure"}}};
  EXPECT_EQ(unlike, expected);
}

}  // namespace
