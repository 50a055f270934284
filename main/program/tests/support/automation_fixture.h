#pragma once
// The program's registry with the automation type library registered and
// the raw socket listening on a free loopback port: automation calls made
// on the test thread (the UI thread) and what a client of the socket reads
// back, and the STRING port's error queue as SYSTem.ERRor.NEXT_Q gives it.
//
// Thread: the test thread, which is the registry's UI thread; it serves
// the socket's commands while the client waits for its answer.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "ScpiCom.h"
#include "autogen/com_node.h"
#include "com/registrar.h"
#include "program/ServerRegistration.h"
#include "support/registry_fixture.h"
#include "telsock/LanPorts.h"
#include "testing/lan_client.h"

namespace apptest {

class AutomationFixture : public ::testing::Test {
 protected:
  using CBstr = compat_com::CBstr;

  void SetUp() override {
    ASSERT_EQ(compat_com::RegisterTypeLib(BrellServer::TypeLibrary(), "/opt/torva/torva"), S_OK);
    LanSessionPool* pool = f.Registry().Context().socket;
    ASSERT_NE(pool, nullptr);
    pool->SetListenPort(0);
    ASSERT_TRUE(pool->Enable());
    ASSERT_TRUE(socket.Connect(pool->ListeningPort()));
    IDispatch* scpi = nullptr;
    ASSERT_EQ(f.Registry().GetApplication()->get_SCPI(&scpi), S_OK);
    root = static_cast<brell_com_entries::autogen_scpicom::ISCPI*>(scpi);
  }
  void TearDown() override {
    if (root) root->Release();
    socket.Close();
  }

  // A message over the raw socket and its answer line (a query), answered
  // while this thread serves the commands it hands to the UI thread.
  std::string OverSocket(const std::string& query) {
    auto answer = std::async(std::launch::async, [&] { return socket.Query(query + "\n"); });
    while (answer.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
      RegistryFixture::Pump();
      std::this_thread::yield();
    }
    return answer.get();
  }

  // The STRING port's next error as SYSTem.ERRor.NEXT_Q gives it.
  std::string NextError() {
    brell_com_entries::autogen_scpicom::ISCPI_SYSTem* system = nullptr;
    brell_com_entries::autogen_scpicom::ISCPI_SYSTem_ERRor* error = nullptr;
    EXPECT_EQ(root->get_SYSTem(&system), S_OK);
    EXPECT_EQ(system->get_ERRor(&error), S_OK);
    LONG number = 1;
    CBstr text;
    EXPECT_EQ(error->NEXT_Q(&number, text.Receive()), S_OK);
    error->Release();
    system->Release();
    return std::to_string(number) + "," + text.Utf8();
  }

  static DISPID IdOf(IDispatch* object, const char16_t* name) {
    std::u16string text = name;
    LPOLESTR names[] = {text.data()};
    DISPID id = DISPID_UNKNOWN;
    object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    return id;
  }

  // A late-bound property put of one value, the index given or left out;
  // a failure of the member comes back as its HRESULT.
  static HRESULT PutByName(IDispatch* object, const char16_t* name, VARIANT value, std::vector<VARIANT> index = {}) {
    const DISPID id = IdOf(object, name);
    if (id == DISPID_UNKNOWN) return DISP_E_UNKNOWNNAME;
    std::vector<VARIANT> args = {value};
    args.insert(args.end(), index.begin(), index.end());
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params{args.data(), &named, static_cast<UINT>(args.size()), 1};
    EXCEPINFO exception{};
    const HRESULT hr = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &params, nullptr,
                                      &exception, nullptr);
    return hr == DISP_E_EXCEPTION ? exception.scode : hr;
  }
  // A late-bound property get (or method call) with the given arguments,
  // last first as DISPPARAMS holds them.
  static HRESULT GetByName(IDispatch* object, const char16_t* name, VARIANT& result, std::vector<VARIANT> args = {},
                           WORD kind = DISPATCH_PROPERTYGET) {
    VariantInit(&result);
    const DISPID id = IdOf(object, name);
    if (id == DISPID_UNKNOWN) return DISP_E_UNKNOWNNAME;
    DISPPARAMS params{args.data(), nullptr, static_cast<UINT>(args.size()), 0};
    EXCEPINFO exception{};
    const HRESULT hr = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, kind, &params, &result, &exception, nullptr);
    return hr == DISP_E_EXCEPTION ? exception.scode : hr;
  }
  static VARIANT Long(LONG v) {
    VARIANT x;
    VariantInit(&x);
    x.vt = VT_I4;
    x.lVal = v;
    return x;
  }

  RegistryFixture f{true, 0, true, true};
  torva::test::LanClient socket;
  brell_com_entries::autogen_scpicom::ISCPI* root = nullptr;
};

}  // namespace apptest
