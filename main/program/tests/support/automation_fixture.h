#pragma once
// The program's registry with the automation type library registered and
// the raw socket listening on a free loopback port: automation calls made
// on the test thread (the UI thread) and what a client of the socket reads
// back, the STRING port's error queue as SYSTem.ERRor.NEXT_Q gives it, and
// the late-bound walks and the socket's numbers the automation tests share.
//
// Thread: the test thread, which is the registry's UI thread; it serves
// the socket's commands while the client waits for its answer.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <regex>
#include <sstream>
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
#include "testing/late_bound.h"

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
    for (auto it = held_.rbegin(); it != held_.rend(); ++it) (*it)->Release();
    held_.clear();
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

  // A late-bound property put of one value, the index given or left out;
  // a failure of the member comes back as its HRESULT.
  static HRESULT PutByName(IDispatch* object, const char16_t* name, VARIANT value, std::vector<VARIANT> index = {}) {
    return torva::test::InvokePut(object, name, value, std::move(index));
  }
  // A late-bound property get (or method call) with the given arguments,
  // last first as DISPPARAMS holds them.
  static HRESULT GetByName(IDispatch* object, const char16_t* name, VARIANT& result, std::vector<VARIANT> args = {},
                           WORD kind = DISPATCH_PROPERTYGET) {
    return torva::test::InvokeGet(object, name, result, std::move(args), kind);
  }
  static VARIANT Long(LONG v) { return torva::test::LongArg(v); }

  // The node at a dotted path of getters below from, an index in
  // parentheses where a getter takes one ("A6.CHANnel(2).OFSCancel"); each
  // node is kept until the test ends. Null, and a failure, when a step
  // fails.
  IDispatch* Walk(IDispatch* from, const std::string& path) {
    const std::regex step(R"(^(\w+)(?:\((\d+)\))?$)");
    std::istringstream steps(path);
    IDispatch* node = from;
    for (std::string text; node && std::getline(steps, text, '.');) {
      std::smatch m;
      if (!std::regex_match(text, m, step)) {
        ADD_FAILURE() << "not a step: " << text;
        return nullptr;
      }
      node = Step(node, m[1].str(), m[2].matched ? std::stoi(m[2]) : 0);
    }
    return node;
  }

  RegistryFixture f{true, 0, true, true};
  torva::test::LanClient socket;
  brell_com_entries::autogen_scpicom::ISCPI* root = nullptr;

 private:
  // The child getter name of from with its index (0: none), kept.
  IDispatch* Step(IDispatch* from, const std::string& name, LONG index) {
    VARIANT child;
    const HRESULT hr = GetByName(from, std::u16string(name.begin(), name.end()).c_str(), child,
                                 torva::test::IndexArgs(index));
    EXPECT_EQ(hr, S_OK) << name;
    if (hr != S_OK || child.vt != VT_DISPATCH) return nullptr;
    held_.push_back(child.pdispVal);
    return child.pdispVal;
  }

  std::vector<IDispatch*> held_;
};

// The numbers of a socket answer, blank cells skipped.
inline std::vector<double> Numbers(const std::string& answer) {
  std::vector<double> values;
  std::istringstream in(answer);
  for (std::string cell; std::getline(in, cell, ',');)
    if (cell.find_first_not_of(" \n") != std::string::npos) values.push_back(std::stod(cell));
  return values;
}

// The elements of a one-dimensional array of doubles, whose lower bound
// must be 0.
inline std::vector<double> Elements(SAFEARRAY* a) {
  EXPECT_NE(a, nullptr);
  if (!a) return {};
  EXPECT_EQ(SafeArrayGetDim(a), 1u);
  LONG lower = -1, upper = -2;
  SafeArrayGetLBound(a, 1, &lower);
  SafeArrayGetUBound(a, 1, &upper);
  EXPECT_EQ(lower, 0);
  const auto* data = static_cast<const double*>(a->pvData);
  return std::vector<double>(data, data + (upper - lower + 1));
}

// Values as the socket formats them: within the 12 digits it sends.
inline void ExpectSameValues(const std::vector<double>& automation, const std::vector<double>& socket) {
  ASSERT_EQ(automation.size(), socket.size());
  for (size_t i = 0; i < socket.size(); ++i)
    EXPECT_NEAR(automation[i], socket[i], std::abs(socket[i]) * 1e-11 + 1e-300) << "value " << i;
}

}  // namespace apptest
