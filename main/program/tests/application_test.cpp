// The automation Application object: its members with and without a
// registry, its references as the server's locks, client objects and
// aggregation, its event, activation by ProgID, and CalcIndexPos.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "base/BrellAppEvents.h"
#include "base/BrellEventHost.h"
#include "base/ProgramContext.h"
#include "base/RegistryParts.h"
#include "base/brell_instances.h"
#include "com/object.h"
#include "portmgr/ScpiSessionMgr.h"
#include "portmgr/StringParser.h"
#include "program/CApplication.h"
#include "program/CevalModule.h"
#include "program/ServerRegistration.h"
#include "support/null_registry.h"
#include "support/registry_fixture.h"
#include "testing/asserts.h"
#include "testing/temp_home.h"

namespace {

using brell_com_entries::CApplication;
using compat_com::BstrFromUtf8;
using compat_com::CBstr;
using compat_com::Utf8FromBstr;

// Counts the server's locks.
class CountingLock : public brell_com_entries::IServerLock {
 public:
  LONG Lock() override { return ++count; }
  LONG Unlock() override { return --count; }
  LONG count = 0;
};

// A port manager without a command language: a port made over it stays
// unbuilt.
struct Speechless {
  ScpiSessionMgr sessions{ScpiPortLanguage{}};
};

// The internal string port: answers "<text>?" with the text, records what
// it ran, and fails with a given status when told to.
class EchoPort : private Speechless, public BrellStringParser {
 public:
  EchoPort() : BrellStringParser(sessions, nullptr) {}
  HRESULT Parse(std::u16string_view text, std::optional<std::u16string>* result) override {
    ran.push_back(compat_com::Utf8FromUtf16(text));
    if (FAILED(status)) return status;
    if (text.ends_with(u"?")) *result = std::u16string(text.substr(0, text.size() - 1)) + u"\n";
    return status;
  }
  std::vector<std::string> ran;
  HRESULT status = S_OK;
};

// A registry that has a string port and nothing else.
class PortOnlyRegistry final : public apptest::NullRegistry {
 public:
  explicit PortOnlyRegistry(BrellStringParser* port) : port_(port) { BrellContext::Current().registry = this; }
  ~PortOnlyRegistry() override { BrellContext::Current().registry = nullptr; }
  BrellStringParser* GetStringParser() override { return port_; }

 private:
  BrellStringParser* port_;
};

TEST(Application, MembersWithoutARegistry) {
  ASSERT_EQ(BrellContext::Registry(), nullptr);
  CApplication app;
  CBstr name;
  ASSERT_EQ(app.get_Name(name.Receive()), S_OK);
  EXPECT_EQ(name.Utf8(), "Torva.EXE");
  CBstr version("untouched");
  EXPECT_EQ(app.get_VBAVersion(version.Receive()), E_FAIL);
  EXPECT_EQ(version.Get(), nullptr);
  // Parse leaves the response as it was when it cannot run.
  CBstr response("before");
  CBstr command("*IDN?");
  BSTR slot = response.Get();
  EXPECT_EQ(app.Parse(command.Get(), &slot), E_FAIL);
  EXPECT_EQ(slot, response.Get());
  EXPECT_EQ(app.Parse(command.Get(), nullptr), E_POINTER);
  EXPECT_EQ(app.get_Name(nullptr), E_POINTER);

  brell_com_entries::IApplication* self = nullptr;
  ASSERT_EQ(app.get_Application(&self), S_OK);
  EXPECT_EQ(self, static_cast<brell_com_entries::IApplication*>(&app));
  self->Release();
  IDispatch* scpi = nullptr;
  ASSERT_EQ(app.get_SCPI(&scpi), S_OK);
  ASSERT_NE(scpi, nullptr);
  scpi->Release();
}

TEST(Application, ParseRunsTheTextThroughTheStringPortAlsoByName) {
  EchoPort port;
  PortOnlyRegistry registry(&port);
  CApplication app;
  CBstr response;
  ASSERT_EQ(app.Parse(CBstr("SYST:ERR?").Get(), response.Receive()), S_OK);
  EXPECT_EQ(response.Utf8(), "SYST:ERR\n");
  ASSERT_EQ(app.Parse(nullptr, response.Receive()), S_OK);  // a null text is the empty one
  EXPECT_EQ(port.ran.back(), "");
  EXPECT_EQ(response.Get(), nullptr);  // no answer: no text
  port.status = E_FAIL;                // the port's refusal comes back as it is, the response untouched
  CBstr kept("kept");
  BSTR slot = kept.Get();
  EXPECT_EQ(app.Parse(CBstr("*RST").Get(), &slot), E_FAIL);
  EXPECT_EQ(slot, kept.Get());

  // The same through IDispatch, as a macro calls it.
  port.status = S_OK;
  DISPID id = 0;
  LPOLESTR names[] = {const_cast<LPOLESTR>(u"parse")};
  ASSERT_EQ(app.GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), S_OK);
  EXPECT_EQ(id, brell_com_entries::DISPID_Parse);
  BSTR answer = nullptr;
  VARIANT args[2];
  args[0].vt = VT_BYREF | VT_BSTR;
  args[0].pbstrVal = &answer;
  args[1].vt = VT_BSTR;
  args[1].bstrVal = BstrFromUtf8("*IDN?");
  DISPPARAMS params{args, nullptr, 2, 0};
  ASSERT_EQ(app.Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(Utf8FromBstr(answer), "*IDN\n");
  SysFreeString(answer);
  VariantClear(&args[1]);
  VARIANT name;
  VariantInit(&name);
  ASSERT_EQ(
      app.Invoke(brell_com_entries::DISPID_Name, IID_NULL, 0, DISPATCH_PROPERTYGET, nullptr, &name, nullptr, nullptr),
      S_OK);
  EXPECT_EQ(Utf8FromBstr(name.bstrVal), "Torva.EXE");
  VariantClear(&name);
}

TEST(Application, ReferencesToTheRegistrysObjectAreTheServersLocks) {
  CountingLock lock;
  CApplication app(&lock);
  EXPECT_EQ(lock.count, 0);
  IDispatch* dispatch = nullptr;
  ASSERT_EQ(app.QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)), S_OK);
  IConnectionPointContainer* container = nullptr;
  ASSERT_EQ(app.QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container)), S_OK);
  EXPECT_EQ(lock.count, 2);
  container->Release();
  dispatch->Release();
  EXPECT_EQ(lock.count, 0);
}

TEST(Application, ClientObjectsLockTheServerWhileTheyLiveAndMayBeAggregated) {
  CountingLock lock;
  IUnknown* a = nullptr;
  IUnknown* b = nullptr;
  ASSERT_EQ(
      CApplication::CreateClient(nullptr, brell_com_entries::IID_IApplication, reinterpret_cast<void**>(&a), &lock),
      S_OK);
  ASSERT_EQ(CApplication::CreateClient(nullptr, IID_IUnknown, reinterpret_cast<void**>(&b), &lock), S_OK);
  EXPECT_NE(a, b);
  EXPECT_EQ(lock.count, 2);
  a->Release();
  b->Release();
  EXPECT_EQ(lock.count, 0);

  // An outer object holds the inner IUnknown; every other interface's
  // references are the outer object's.
  struct Outer final : IUnknown {
    ULONG refs = 1;
    HRESULT QueryInterface(REFIID, void** out) override { return (*out = nullptr, E_NOINTERFACE); }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
  } outer;
  IUnknown* inner = nullptr;
  EXPECT_EQ(CApplication::CreateClient(&outer, IID_IDispatch, reinterpret_cast<void**>(&inner), &lock),
            CLASS_E_NOAGGREGATION);
  ASSERT_EQ(CApplication::CreateClient(&outer, IID_IUnknown, reinterpret_cast<void**>(&inner), &lock), S_OK);
  brell_com_entries::IApplication* app = nullptr;
  ASSERT_EQ(inner->QueryInterface(brell_com_entries::IID_IApplication, reinterpret_cast<void**>(&app)), S_OK);
  EXPECT_EQ(outer.refs, 2u);
  app->Release();
  EXPECT_EQ(outer.refs, 1u);
  EXPECT_EQ(lock.count, 1);
  inner->Release();
  EXPECT_EQ(lock.count, 0);
}

// A client's sink for OnEvent.
class EventSink final : public compat_com::ComObject<IDispatch> {
 public:
  EventSink() : ComObject({.lifetime = compat_com::ComLifetime::kUncounted}) {}
  std::vector<std::string> events;
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* p, VARIANT*, EXCEPINFO*, UINT*) override {
    // ReasonStr comes first, so it is the last in rgvarg.
    events.push_back(std::to_string(id) + " " + Utf8FromBstr(p->rgvarg[1].bstrVal) + " " +
                     Utf8FromBstr(p->rgvarg[0].bstrVal));
    return S_OK;
  }

 protected:
  void* QueryMore(REFIID iid) override {
    return iid == brell_com_entries::DIID__IApplicationEvents ? static_cast<IDispatch*>(this) : nullptr;
  }
};

TEST(Application, OnEventReachesTheSinksOfTheObjectThatRaisesIt) {
  EventSink globalSink, clientSink;  // outlive the objects that hold them
  CApplication global;
  IUnknown* client = nullptr;
  ASSERT_EQ(CApplication::CreateClient(nullptr, IID_IUnknown, reinterpret_cast<void**>(&client)), S_OK);
  auto connect = [](IUnknown* object, EventSink& sink) {
    IConnectionPointContainer* container = nullptr;
    object->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container));
    IConnectionPoint* point = nullptr;
    EXPECT_EQ(container->FindConnectionPoint(brell_com_entries::DIID__IApplicationEvents, &point), S_OK);
    DWORD cookie = 0;
    EXPECT_EQ(point->Advise(&sink, &cookie), S_OK);
    point->Release();
    container->Release();
  };
  connect(static_cast<IDispatch*>(&global), globalSink);
  connect(client, clientSink);
  EXPECT_EQ(global.FireOnEvent("SweepEnd", "USER"), S_OK);
  EXPECT_EQ(globalSink.events, (std::vector<std::string>{"1 SweepEnd USER"}));
  EXPECT_TRUE(clientSink.events.empty());
  client->Release();
}

// The registry's STRING port and the port manager as the program wires
// them: a service request of the port reaches a client as the "RQS" event,
// a status happening of the application reaches the port, and the texts
// of happenings are the catalogue's until the registry has shut down.
TEST(Application, TheRegistrysStringPortRaisesRqsAndSeesTheApplicationsStatus) {
  apptest::RegistryFixture f;
  CApplication& app = *f.Registry().GetApplication();
  EventSink sink;
  IConnectionPointContainer* container = nullptr;
  ASSERT_EQ(app.QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container)), S_OK);
  IConnectionPoint* point = nullptr;
  ASSERT_EQ(container->FindConnectionPoint(brell_com_entries::DIID__IApplicationEvents, &point), S_OK);
  DWORD cookie = 0;
  ASSERT_EQ(point->Advise(&sink, &cookie), S_OK);
  auto query = [&](const char* text) {
    CBstr response;
    EXPECT_EQ(app.Parse(CBstr(text).Get(), response.Receive()), S_OK) << text;
    return response.Utf8();
  };
  BrellEvent::SetEventEnable(true);
  query("*CLS;*ESE 1;*SRE 32");
  query("*OPC");  // operation complete, its summary and RQS rise
  apptest::RegistryFixture::Pump();
  EXPECT_EQ(sink.events, (std::vector<std::string>{"1 RQS "}));
  BrellEvent::SetEventEnable(false);

  BrellEvent::PostStatusHappening(25005);  // MEASuring set
  EXPECT_EQ(query("STAT:OPER:COND?"), "+16\n");
  BrellEvent::PostStatusHappening(25020);
  EXPECT_EQ(query("STAT:OPER:COND?"), "+0\n");
  EXPECT_EQ(BrellEvent::SessionErrorText(30113), "Undefined header");

  point->Unadvise(cookie);
  point->Release();
  container->Release();
  f.End();
  EXPECT_EQ(BrellEvent::SessionErrorText(30113), "");
}

TEST(Application, ClientsCreateTheClassByItsProgIdAndGetObjectsOfTheirOwn) {
  torva::test::TempHome home;
  CevalModule module;
  ASSERT_FALSE(module.Failed());
  ASSERT_EQ(BrellServer::RegisterAll("/opt/torva/bin/torva"), S_OK);
  DWORD cookie = 0;
  ASSERT_EQ(CoRegisterClassObject(brell_com_entries::CLSID_Application, module.ClassFactory(),
                                  CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie),
            S_OK);
  CLSID clsid{};
  ASSERT_EQ(CLSIDFromProgID(u"Torva.Application", &clsid), S_OK);
  EXPECT_EQ(clsid, brell_com_entries::CLSID_Application);
  IDispatch* first = nullptr;
  IDispatch* second = nullptr;
  ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch, reinterpret_cast<void**>(&first)),
            S_OK);
  ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch, reinterpret_cast<void**>(&second)),
            S_OK);
  EXPECT_NE(first, second);
  EXPECT_EQ(module.GetLockCount(), 2);
  first->Release();
  second->Release();
  EXPECT_EQ(module.GetLockCount(), 0);
  CoRevokeClassObject(cookie);
}

// A macro that never yields polls the Break key: a termination request
// from the signal thread presses it, so the macro cannot hold the exit.
TEST(Application, ATerminationRequestFromAnotherThreadPressesTheBreakKey) {
  torva::test::TempHome home;
  CevalModule module;
  GetAsyncKeyState(static_cast<int>(VK_CANCEL));  // forget an earlier press
  std::thread([&module] { module.RequestTermination(); }).join();
  EXPECT_EQ(GetAsyncKeyState(static_cast<int>(VK_CANCEL)) & 1, 1);
}

TEST(CalcIndexPos, FlatPositionsBecomeOneBasedIndices) {
  struct Case {
    std::vector<uint16_t> dims;
    long flat;
    std::vector<long> indices;
  };
  const Case cases[] = {
      {{2, 3, 4}, 17, {2, 2, 2}}, {{2, 3, 4}, 0, {1, 1, 1}}, {{2, 3, 4}, 23, {2, 3, 4}}, {{7}, 5, {6}},
      {{9, 8}, 9, {2, 2}},        {{1, 4}, 3, {1, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flat);
    std::vector<long> got(c.dims.size(), 0);
    ASSERT_TRUE(brell_com_entries::CalcIndexPos(c.flat, c.dims, got));
    EXPECT_EQ(got, c.indices);
  }
  torva::test::ExpectAsserts asserts;
  std::vector<long> got(3, -7);
  EXPECT_FALSE(brell_com_entries::CalcIndexPos(5, std::vector<uint16_t>{2, 0, 4}, got));
  EXPECT_EQ(got, (std::vector<long>{-7, -7, -7}));
  EXPECT_EQ(asserts.Count(), 1u);
}

}  // namespace
