// The UI thread of the port tests: the SCPI tree, the executor window and
// the tree's side of the command bridge (ScpiArgs in, ScpiArgs out).
#include <atomic>
#include <future>
#include <memory>

#include "ScpiMgr/ScpiArgs.h"
#include "ScpiMgr/ScpiBridge.h"
#include "ScpiMgr/ScpiError.h"
#include "ScpiMgr/ScpiExecute.h"
#include "ScpiMgr/ScpiItem.h"
#include "ScpiMgr/ScpiMgr.h"
#include "ScpiMgr/ScpiStream.h"
#include "ScpiMgr/ScpiVar.h"
#include "ScpiMgr/ScpiWnd.h"
#include "kpx/dataformat.h"
#include "kpx/parser.h"
#include "port_bridge.h"
#include "port_testkit.h"

namespace port_test {
namespace {

// Both counters are atomic because tests read them on another thread than the one that counts:
// clears on the tree's thread, calls on the sessions' workers.
std::atomic<int> g_deviceClears{0};
std::atomic<int> g_treeCalls{0};

class Node : public ScpiNode {
 public:
  void Init() override {}
};

class Real : public ScpiVar_REAL {
  void Init() override {
    min_ = -1e300;
    max_ = 1e300;
    res_ = 0;
  }
};
class Integer : public ScpiVar_INT {
  void Init() override {
    // The same bounds that scpi_convInt32Limited enforces on the parser's side.
    min_ = -65536;
    max_ = 65536;
  }
};
class Text : public ScpiVar_STR {
  void Init() override { SetValueAndMaxLen("", SCPI_MAX_STR_LEN, false); }
};
class Block : public ScpiVar_BLOCK {
  void Init() override {}
};
// A real list of any length.
class RealList : public ScpiVar_ARRAY {
  void Init() override {}
  void Validate(ScpiArray&) override {}
};
class Identity : public ScpiVar_STR {
  void Init() override { SetValue("TORVA,SSA-TEST,0,1.00"); }
};
class DataFormat : public ScpiVar_ENUM {
  // The position in the list is the value: ASCii is 0, REAL32 is 1, REAL64 is 2. Apply passes that
  // index on as the format number, so reordering the names changes the format that is set.
  void Init() override { SetEnumList(ScpiEnum(0L), "ASCii|REAL32|REAL64"); }
  void Apply() override { ScpiSetDataFormat(static_cast<int32_t>(GetValue().index)); }
};
class ByteOrder : public ScpiVar_ENUM {
  // NORMal is index 0 and SWAPped index 1, passed on unchanged as the byte order.
  void Init() override { SetEnumList(ScpiEnum(0L), "NORMal|SWAPped"); }
  void Apply() override { ScpiSetByteOrder(static_cast<uint8_t>(GetValue().index)); }
};
// A command whose class forgot to declare the error it raises.
class UndeclaredError : public ScpiMethod {
  void Apply() override { ThrowScpiError(-222, this); }
};
class DeviceClear : public ScpiMethod {
  void Init() override {}
  void Apply() override { ++g_deviceClears; }
};

class SenseRoot : public Node {
  // Add returns the new node, so CENTer is added below FREQuency and not beside it.
  void Init() override { Add<Node>("FREQuency").Add<Real>("CENTer"); }
};
class TestRoot : public Node {
  void Init() override {
    // These names have to agree with the headers in the bridge's route table, or the routed
    // commands no longer find their items.
    Add<Real>("REAL");
    Add<Integer>("INTeger");
    Add<Text>("STRing");
    Add<Block>("BLOCk");
    Add<Block>("LBLock");
    Add<RealList>("RLISt");
    Add<UndeclaredError>("FAIL");
  }
};
class FormatRoot : public Node {
  void Init() override {
    Add<DataFormat>("DATA");
    Add<ByteOrder>("BORDer");
  }
};
class Ieee4882Root : public Node {
  void Init() override {
    Add<Identity>("IDN");
    Add<DeviceClear>("dcas");
  }
};

// As the program's start-up registers its roots before growing the tree.
void RegisterTestRoots() {
  // The factories are kept outside any one tree, so a second UiThread in the same process would
  // otherwise register its roots on top of the earlier ones.
  ScpiMgr::ClearScpiRootFactories();
  RegisterScpiRootFactory("SENSe", 0, &ScpiMgr::CreateScpiItem<SenseRoot>);
  RegisterScpiRootFactory("TEST", 0, &ScpiMgr::CreateScpiItem<TestRoot>);
  RegisterScpiRootFactory("FORMat", 0, &ScpiMgr::CreateScpiItem<FormatRoot>);
  RegisterScpiRootFactory("IEEE4882", 0, &ScpiMgr::CreateScpiItem<Ieee4882Root>);
}

// Appends one value to the arguments; a cell without a kind adds nothing.
void ToArgs(const Cell& c, ScpiArgs& args) {
  switch (c.kind) {
    case Cell::kReal: args << c.real; break;
    case Cell::kInteger: args << c.integer; break;
    case Cell::kEnum: args << ScpiEnum(c.integer); break;
    case Cell::kText: args << c.text; break;
    case Cell::kBytes: args << ScpiBlock(c.bytes.data(), c.bytes.size()); break;
    case Cell::kReals: args << ScpiArray(c.reals.data(), c.reals.size()); break;
    default: break;
  }
}

void FromArgs(ScpiArgs& args, Cell& c) {
  // With no answer in the arguments the cell keeps the values it came with.
  if (args.empty()) return;
  // The kind is an input here, set by the caller, and has to fit the type the queried item answers
  // with.
  switch (c.kind) {
    case Cell::kReal: args >> c.real; break;
    case Cell::kInteger: args >> c.integer; break;
    case Cell::kEnum: {
      ScpiEnum e;
      args >> e;
      c.integer = e.index;
      break;
    }
    case Cell::kText: args >> c.text; break;
    case Cell::kBytes: {
      ScpiBlock b;
      args >> b;
      c.bytes.assign(b.begin(), b.end());
      break;
    }
    case Cell::kReals: {
      ScpiArray a;
      args >> a;
      c.reals.assign(a.begin(), a.end());
      break;
    }
    default: break;
  }
}

// Runs work sent to the helper window (the test's Run).
LRESULT HelperProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // wParam is the address of the caller's function object, which stays valid because Run waits in
  // SendMessage until this returns.
  if (message == WM_USER + 1) {
    (*reinterpret_cast<const std::function<void()>*>(wParam))();
    return 0;
  }
  return DefWindowProc(hwnd, message, wParam, lParam);
}

}  // namespace

int RunOnTree(const char* header, bool query, void* session, const std::vector<Cell>& params, Cell& result) {
  ScpiArgs args(static_cast<Scpi_Parser*>(session));
  for (const Cell& c : params) ToArgs(c, args);
  // Counted before sending, so commands that fail in the tree are included.
  ++g_treeCalls;
  const int status = query ? SendScpiQry(header, &args) : SendScpiCmd(header, &args);
  // After a failure, or for a command, the result cell stays untouched.
  if (status == 0 && query) FromArgs(args, result);
  return status;
}

int DeviceClears() { return g_deviceClears; }
int TreeCalls() { return g_treeCalls; }

UiThread::UiThread() {
  BrellScpi::ResetExecutorRegistry();
  std::promise<void> ready;
  std::future<void> made = ready.get_future();
  thread_ = std::thread([this, &ready] {
    threadId_ = GetCurrentThreadId();
    auto root = std::make_unique<Node>();
    root->SetSourceInfo(__FILE__, "SCPI");
    // The root is owned by this thread's function and outlives the message loop. It has to be set,
    // and the factories registered, before InitScpiTree grows the tree.
    ScpiMgr::SetRoot(root.get());
    RegisterTestRoots();
    InitScpiTree();
    // Both windows are created on this thread because Windows delivers a window's messages to the
    // thread that created it; that is how tree work ends up here.
    BrellScpi::ScpiWnd wnd;
    executor_ = wnd.Create(nullptr);
    WNDCLASS wc{};
    wc.lpfnWndProc = &HelperProc;
    wc.lpszClassName = "PortTestHelper";
    RegisterClass(&wc);
    helper_ = CreateWindowEx(0, "PortTestHelper", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    BrellScpi::PublishExecutor(executor_);
    ready.set_value();
    Loop();
    // Withdrawn before its window is destroyed, so that no new command is directed to a window
    // that is gone.
    BrellScpi::WithdrawExecutor();
    DestroyWindow(helper_);
    wnd.Destroy();
  });
  // Holds the constructor until the windows exist and the executor is published; the thread id and
  // window handles are set from then on.
  made.get();
}

UiThread::~UiThread() {
  // WM_QUIT makes GetMessage return 0, which ends Loop and lets the thread clean up before the
  // join.
  PostThreadMessage(threadId_, WM_QUIT, 0, 0);
  thread_.join();
}

void UiThread::Loop() {
  MSG msg;
  while (GetMessage(&msg, nullptr, 0, 0)) DispatchMessage(&msg);
}

void UiThread::Run(const std::function<void()>& work) {
  // SendMessage returns only after HelperProc has run the work, so passing the address of the
  // caller's object is enough.
  SendMessage(helper_, WM_USER + 1, reinterpret_cast<WPARAM>(&work), 0);
}

}  // namespace port_test
