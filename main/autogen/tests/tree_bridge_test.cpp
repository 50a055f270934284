// The generated handlers over the real bridges: a UI thread owns a small
// SCPI tree and the executor window, a parser session sends program
// messages through the string driver, as a port does.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ScpiMgr/ScpiBridge.h"
#include "ScpiMgr/ScpiItem.h"
#include "ScpiMgr/ScpiMgr.h"
#include "ScpiMgr/ScpiStream.h"
#include "ScpiMgr/ScpiVar.h"
#include "ScpiMgr/ScpiWnd.h"
#include "support/autogen_session.h"
#include "win/win.h"

namespace {

using autogen_test::AutogenSession;
using namespace std::chrono_literals;

class FormatDataLeaf : public ScpiVar_ENUM {
  void Init() override { SetEnumList(ScpiEnum("ASCii"), "ASCii|REAL32|REAL64"); }
};

class FormatNode : public ScpiNode {
  void Init() override { Add<FormatDataLeaf>("DATA"); }
};

class RootNode : public ScpiNode {
  void Init() override {}
};

// The UI thread: grows the tree, owns the executor window, serves its
// messages until told to quit.
class UiThread {
 public:
  ~UiThread() { Stop(); }
  HWND Start() {
    std::promise<HWND> made;
    std::future<HWND> window = made.get_future();
    thread_ = std::thread([this, made = std::move(made)]() mutable {
      threadId_ = GetCurrentThreadId();
      RootNode root;
      root.SetSourceInfo(__FILE__, "SCPI");
      ScpiMgr::SetRoot(&root);
      ScpiMgr::ClearScpiRootFactories();
      RegisterScpiRootFactory("FORMat", 0, &ScpiMgr::CreateScpiItem<FormatNode>);
      InitScpiTree();
      BrellScpi::ScpiWnd wnd;
      made.set_value(wnd.Create(nullptr));
      MSG msg;
      while (GetMessage(&msg, nullptr, 0, 0)) DispatchMessage(&msg);
      wnd.Destroy();
    });
    return window.get();
  }
  void Stop() {
    if (!thread_.joinable()) return;
    PostThreadMessage(threadId_, WM_QUIT, 0, 0);
    thread_.join();
  }

 private:
  std::thread thread_;
  std::atomic<DWORD> threadId_{0};
};

class TreeBridge : public ::testing::Test {
 protected:
  void SetUp() override {
    BrellScpi::ResetExecutorRegistry();
    BrellScpi::SetInstanceWaitLimit(30s);
  }
  void TearDown() override {
    ui_.Stop();
    BrellScpi::ResetExecutorRegistry();
    BrellScpi::SetInstanceWaitLimit(BrellScpi::kDefaultInstanceWait);
  }

  UiThread ui_;
  AutogenSession session_;
};

TEST_F(TreeBridge, CharacterDataReachesTheLeafAsItsPositionAndComesBackAsItsMnemonic) {
  BrellScpi::PublishExecutor(ui_.Start());
  EXPECT_EQ(session_.Send("FORM:DATA REAL32;DATA?"), "REAL32\n");
  EXPECT_EQ(session_.Send("FORMAT:DATA?"), "REAL32\n");
  EXPECT_EQ(session_.Errors(), std::vector<std::string>{});
  EXPECT_EQ(session_.TakeResults(), (std::vector<int>{0, 0, 0}));
}

TEST_F(TreeBridge, AHeaderOfTheTableThatTheTreeLacksIsTheTreesUndefinedHeader) {
  BrellScpi::PublishExecutor(ui_.Start());
  EXPECT_EQ(session_.Send("SENS:PN:FREQ:STAR 1E6;:FORM:BORD?"), "");
  // The parser knew both headers; the tree answered 30113 for each.
  EXPECT_EQ(session_.TakeResults(), (std::vector<int>{30113, 30113}));
  EXPECT_EQ(session_.Errors(), (std::vector<std::string>{"-113,\"Undefined header\"", "-113,\"Undefined header\""}));
}

TEST_F(TreeBridge, WithoutAnExecutorEveryCommandIsAnExecutionError) {
  BrellScpi::SetInstanceWaitLimit(10ms);
  EXPECT_EQ(session_.Send("FORM:DATA?"), "");  // never published: the wait runs out
  BrellScpi::PublishExecutor(ui_.Start());
  BrellScpi::WithdrawExecutor();
  EXPECT_EQ(session_.Send("FORM:DATA REAL64"), "");  // withdrawn: fails at once
  EXPECT_EQ(session_.TakeResults(), (std::vector<int>{30200, 30200}));
  EXPECT_EQ(session_.Errors(), (std::vector<std::string>{"-200,\"Execution error\"", "-200,\"Execution error\""}));
}

}  // namespace
