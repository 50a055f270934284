// *OPC, *OPC? and *WAI against a stand-in for the port manager's
// operation-complete gate: the session runs on its own worker thread, as a
// remote port's does, and the test plays the port manager.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kpx/memmgr.h"
#include "kpx/opcgate.h"
#include "kpx/rlock.h"
#include "kpx/semeval.h"
#include "support/autogen_session.h"
#include "support/recording_executor.h"

namespace {

using autogen_test::AutogenSession;
using autogen_test::RecordingExecutor;
using autogen_test::Reply;
using autogen_test::SentCall;
using namespace std::chrono_literals;

// Long enough never to run out in a passing test.
constexpr auto kPatience = 30s;

// The port manager's side, as the session's evaluator carries it: the
// flag, whether the session is remote, the armed reports, and a wait that
// ends when the test says how.
class FakeGate final : public Scpi_OpcGate {
 public:
  std::atomic<bool> sync{true};
  std::atomic<bool> remote{true};

  int Armed() {
    std::scoped_lock lock(mutex_);
    return armed_;
  }
  // Waits until a session is inside the wait.
  bool WaitForWaiter() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kPatience, [&] { return waiting_ > 0; });
  }
  // Ends the wait with this happening (0: operation complete).
  void Wake(Kpx_Happening how) {
    std::scoped_lock lock(mutex_);
    wake_ = how;
    woken_ = true;
    changed_.notify_all();
  }
  int Waits() {
    std::scoped_lock lock(mutex_);
    return waits_;
  }

  bool SessionSyncEnabled() const override { return sync; }
  bool IsRemoteSession() const override { return remote; }
  void ArmOperationComplete() override {
    std::scoped_lock lock(mutex_);
    ++armed_;
  }
  Kpx_Happening WaitOperationComplete() override {
    std::unique_lock lock(mutex_);
    ++waiting_;
    ++waits_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return woken_; });
    woken_ = false;
    --waiting_;
    return wake_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int waiting_ = 0;
  int waits_ = 0;
  int armed_ = 0;
  bool woken_ = false;
  Kpx_Happening wake_ = 0;
};

// Whether another thread could take the command lock right now.
bool CommandLockFree() {
  return std::async(std::launch::async, [] {
           Kpx_Ptr<Kpx_MemMgr> mm = Kpx_MemMgr::Create();
           Kpx_Ptr<Rlock_Module> locks{Rlock_Module::Create(*mm, &rlock_defaultDescriptor)};
           if (locks->TryLock(&rlock_defaultResource) != hap_success) return false;
           locks->Unlock(&rlock_defaultResource);
           return true;
         }).get();
}

class OpcGate : public ::testing::Test {
 protected:
  OpcGate() { session_.Evaluator().SetOpcGate(&gate_); }
  // Sends the message on a worker thread; the future gives the output.
  std::future<std::string> SendOnPort(const std::string& message) {
    return std::async(std::launch::async, [this, message] { return session_.Send(message); });
  }
  std::vector<std::string> Headers() {
    std::vector<std::string> headers;
    for (const SentCall& c : executor_.Calls()) headers.push_back(c.header + (c.query ? "?" : ""));
    return headers;
  }

  RecordingExecutor executor_;
  FakeGate gate_;
  AutogenSession session_;
};

TEST_F(OpcGate, TheLockProbeSeesTheLockHeldWhileACommandRuns) {
  bool freeDuringCommand = true;
  executor_.SetReplyFunction([&](const SentCall&) {
    freeDuringCommand = CommandLockFree();
    return Reply{};
  });
  session_.Send("*CLS");
  EXPECT_FALSE(freeDuringCommand);
  EXPECT_TRUE(CommandLockFree());
}

TEST_F(OpcGate, AQueryWaitsForOperationCompleteWithoutTheLockThenAsksTheTree) {
  std::future<std::string> out = SendOnPort("*OPC?");
  ASSERT_TRUE(gate_.WaitForWaiter());
  EXPECT_TRUE(CommandLockFree());
  EXPECT_TRUE(executor_.Calls().empty());
  gate_.Wake(0);
  ASSERT_EQ(out.wait_for(kPatience), std::future_status::ready);
  EXPECT_EQ(out.get(), "+1\n");  // the tree answered nothing
  EXPECT_EQ(Headers(), std::vector<std::string>{"IEEE4882:OPC?"});
  EXPECT_EQ(session_.Errors(), std::vector<std::string>{});
}

TEST_F(OpcGate, WaitsEndOnDeviceClearAndOnSessionCloseWithoutRunningTheCommand) {
  struct Case {
    const char* message;
    Kpx_Happening how;
  };
  const Case cases[] = {
      {"*WAI", hap_deviceClear}, {"*OPC?", hap_deviceClear}, {"*WAI", hap_endOfFile}, {"*OPC?", hap_endOfFile}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.message) + " " + std::to_string(c.how));
    std::future<std::string> out = SendOnPort(c.message);
    ASSERT_TRUE(gate_.WaitForWaiter());
    gate_.Wake(c.how);
    ASSERT_EQ(out.wait_for(kPatience), std::future_status::ready);
    EXPECT_EQ(out.get(), "");
    EXPECT_TRUE(executor_.Calls().empty());
    EXPECT_EQ(session_.TakeResults(), std::vector<int>{c.how});
    EXPECT_EQ(session_.Errors(), std::vector<std::string>{});
    EXPECT_TRUE(CommandLockFree());
  }
}

TEST_F(OpcGate, WaitThenTheTreesWaitAndTheNextCommandRuns) {
  std::future<std::string> out = SendOnPort("*WAI;*CLS");
  ASSERT_TRUE(gate_.WaitForWaiter());
  gate_.Wake(0);
  ASSERT_EQ(out.wait_for(kPatience), std::future_status::ready);
  EXPECT_EQ(Headers(), (std::vector<std::string>{"IEEE4882:WAI", ":IEEE4882:CLS"}));
}

TEST_F(OpcGate, OpcArmsTheReportOnlyForARemoteSessionWithSessionSyncOn) {
  struct Case {
    const char* name;
    bool sync;
    bool remote;
    bool armed;
  };
  const Case cases[] = {
      {"sync on, remote session", true, true, true},
      {"sync on, internal string port", true, false, false},
      {"sync off", false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gate_.sync = c.sync;
    gate_.remote = c.remote;
    executor_.Clear();
    const int before = gate_.Armed();
    session_.Send("*OPC");
    EXPECT_EQ(gate_.Armed() - before, c.armed ? 1 : 0);
    EXPECT_EQ(Headers(), c.armed ? std::vector<std::string>{} : std::vector<std::string>{"IEEE4882:OPC"});
  }
}

TEST_F(OpcGate, WithoutTheGateTheCommandsRunAtOnce) {
  for (bool sync : {false, true}) {
    SCOPED_TRACE(sync);
    gate_.sync = sync;
    gate_.remote = false;  // the internal string port is never gated
    executor_.Clear();
    EXPECT_EQ(session_.Send("*OPC?;*WAI"), "+1\n");
    EXPECT_EQ(Headers(), (std::vector<std::string>{"IEEE4882:OPC?", "IEEE4882:WAI"}));
  }
  EXPECT_EQ(gate_.Waits(), 0);
}

TEST(OpcGateMissing, CommandsRunOnTheTreeWhenNoGateIsInstalled) {
  RecordingExecutor executor;
  AutogenSession session;
  EXPECT_EQ(session.Send("*OPC;*OPC?;*WAI"), "+1\n");
  ASSERT_EQ(executor.Calls().size(), 3u);
  EXPECT_EQ(executor.Calls()[0].header, "IEEE4882:OPC");
  EXPECT_EQ(executor.Calls()[2].header, "IEEE4882:WAI");
}

}  // namespace
