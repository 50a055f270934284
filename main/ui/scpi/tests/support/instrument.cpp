#include "instrument.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <optional>
#include <thread>

#include "ScpiMgr/ScpiBridge.h"
#include "ScpiMgr/ScpiMgr.h"
#include "ScpiMgr/ScpiStream.h"
#include "ScpiMgr/ScpiWnd.h"
#include "autogen/parser_table.h"
#include "base/BrellAppEvents.h"
#include "base/BrellEventHost.h"
#include "base/CommonHost.h"
#include "base/ProgramContext.h"
#include "base/brell_conf.h"
#include "base/brell_ver.h"
#include "hw/analog/HwGetters.h"
#include "kpx/dataformat.h"
#include "kpx/parser.h"
#include "kpx/scum.h"
#include "kpx/shr_catalogue.h"
#include "portmgr/ScpiSessionMgr.h"
#include "portmgr/StringParser.h"
#include "telsock/LanPorts.h"
#include "testing/temp_home.h"
#include "tree_fixtures.h"
#include "ui/roots/BrellStaticReg.h"
#include "ui/scpi/InstrClock.h"

namespace common_test {
namespace {

Instrument* g_instrument = nullptr;

LRESULT HelperProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_USER + 1) {
    (*reinterpret_cast<const std::function<void()>*>(wParam))();
    return 0;
  }
  return DefWindowProc(hwnd, message, wParam, lParam);
}

// The command table names no unit: the unit manager needs only its
// descriptor.
int UnitsVersion(const void*) { return 400; }
Kpx_Happening NoSecondAccessor(const void*) { return hap_badArgument; }
const Scum_UnitDescriptor kNoUnits{{&UnitsVersion, &NoSecondAccessor}};

std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

std::string Narrow(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) out += static_cast<char>(c);
  return out;
}

// Ends the instrument after the last test of the process; GoogleTest owns
// it once added.
class InstrumentEnvironment : public ::testing::Environment {
 public:
  void TearDown() override { Instrument::Shutdown(); }
};

void EnablePool(LanSessionPool& pool) {
  if (pool.IsEnabled()) return;
  pool.SetListenPort(0);
  pool.Enable();
}

}  // namespace

// The remote ports as the program has them: a port manager over the
// generated command table and the two LAN pools over it, reached through
// the program context.
struct Instrument::Ports final : BrellEvent::ISessionStatus {
  ScpiSessionMgr sessions{{&autogen::CommandTable(), &kNoUnits, &autogen::CommandKeywords(),
                           &autogen::CommonKeywords()}};
  TelnetPorts telnet{sessions};
  SocketPorts socket{sessions};

  void Notify(int happening) override { sessions.Notify(happening); }
  const char* ErrorText(int happening) const override { return sessions.ErrorText(happening); }
  void SetSessionSync(bool on) override { sessions.SetSessionSync(on); }
  bool SessionSyncEnabled() const override { return sessions.SessionSyncEnabled(); }
};

// What lives on the UI thread.
struct Instrument::Ui {
  std::thread thread;
  DWORD threadId = 0;
  HWND helper = nullptr;
  std::unique_ptr<torva::test::TempHome> home = std::make_unique<torva::test::TempHome>();
  std::optional<BrellStringParser> internal;
  // The simulated hardware, published in the test program's context.
  std::optional<AnaHw::HwControllersScope> hw;
};

Instrument& Instrument::Get() {
  if (!g_instrument) {
    g_instrument = new Instrument;
    ::testing::AddGlobalTestEnvironment(new InstrumentEnvironment);
  }
  return *g_instrument;
}

void Instrument::Shutdown() {
  delete g_instrument;
  g_instrument = nullptr;
}

Instrument::Instrument() : ports_(std::make_unique<Ports>()), ui_(std::make_unique<Ui>()) {
  home_ = ui_->home->Path();
  ui_->hw.emplace(BrellContext::Current(), true);
  // What the application posts for the sessions goes to the port manager,
  // and the SYSTem COMMunicate commands switch these pools, as the program
  // wires its ports.
  BrellContext::Current().sessions = ports_.get();
  BrellContext::Current().telnet = &ports_->telnet;
  BrellContext::Current().socket = &ports_->socket;
  BrellScpi::ResetExecutorRegistry();
  std::promise<void> ready;
  ui_->thread = std::thread([this, &ready] {
    ui_->threadId = GetCurrentThreadId();
    brell_conf_open();
    brell_ver_read_id_block(nullptr);  // no board: the serial number reads "----------"
    BrellStaticReg::RegisterAll(BrellContext::Current());  // as the program's start-up does
    RegisterTestRoots();
    InitScpiTree();
    BrellScpi::ScpiWnd executor;
    BrellScpi::PublishExecutor(executor.Create(nullptr));
    WNDCLASS wc{};
    wc.lpfnWndProc = &HelperProc;
    wc.lpszClassName = "CommonTestHelper";
    RegisterClass(&wc);
    ui_->helper = CreateWindowEx(0, "CommonTestHelper", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    ui_->internal.emplace(ports_->sessions, &BrellEvent::PostRqs);
    BrellContext::Current().internalScpi = ui_->internal->GetScpiHandle();
    ready.set_value();
    MSG msg;
    while (GetMessage(&msg, nullptr, 0, 0)) DispatchMessage(&msg);
    BrellScpi::WithdrawExecutor();
    BrellContext::Current().internalScpi = nullptr;
    ui_->internal.reset();
    DestroyWindow(ui_->helper);
    executor.Destroy();
    brell_conf_close();
  });
  ready.get_future().get();
  Reset();
}

// The pools go once the UI thread has ended: a session's command that
// still waits for it then fails at once.
Instrument::~Instrument() {
  ports_->socket.Disable();
  ports_->telnet.Disable();
  PostThreadMessage(ui_->threadId, WM_QUIT, 0, 0);
  ui_->thread.join();
  ui_.reset();
  BrellContext::Current().socket = nullptr;
  BrellContext::Current().telnet = nullptr;
  BrellContext::Current().sessions = nullptr;
  ports_.reset();
}

LanSessionPool& Instrument::Telnet() { return ports_->telnet; }
SocketPorts& Instrument::Socket() { return ports_->socket; }

void Instrument::Run(const std::function<void()>& work) {
  SendMessage(ui_->helper, WM_USER + 1, reinterpret_cast<WPARAM>(&work), 0);
}

std::string Instrument::Internal(const std::string& text) {
  std::optional<std::u16string> result;
  Run([&] { ui_->internal->Parse(Wide(text), &result); });
  return result ? Narrow(*result) : std::string();
}

void Instrument::Reset() {
  Run([this] {
    BrellContext::Current().host = nullptr;
    BrellContext::Current().gpib = nullptr;
    BrellContext::Current().usb = nullptr;
    BrellContext::Current().events = nullptr;
    BrellClock::InstrumentClock(BrellContext::Current()) = {};
    // The level can only be raised by its command; the program's own
    // record of the last level lets a test begin at NONE again.
    (ScpiLeafOnly("SYST:SEC:level_") << ScpiEnum(0L)).Command();
    (Scpi("SYST:SEC:LEV") << ScpiEnum(0L)).Command();
    (Scpi("SYST:KLOC:KBD") << false).Command();
    Scpi("IEEE4882:RST").Command();
    EnablePool(ports_->socket);
    EnablePool(ports_->telnet);
  });
  ScpiSessionMgr& sessions = ports_->sessions;
  sessions.SetSessionSync(false);
  sessions.Notify(BrellScpi::kGateOpen);
  // Conditions outlive a session's status reset: clear every condition a
  // test may have set (OPERation, BIT12, LIMit and the seven mode limits).
  for (int block : {shr_hapOperationClear, shr_hapBit12Clear, shr_hapLimitClear})
    for (int bit = 0; bit < 15; ++bit) sessions.Notify(block + bit);
  for (int mode = 0; mode < 7; ++mode)
    for (int bit = 0; bit < 15; ++bit) sessions.Notify(shr_hapLimitModeClear + 30 * mode + bit);
  socketPort_ = ports_->socket.ListeningPort();
  telnetPort_ = ports_->telnet.ListeningPort();
  Internal("*CLS");
}

void Instrument::SetSessionSync(bool on) { Get().ports_->sessions.SetSessionSync(on); }
void Instrument::Broadcast(int happening) { Get().ports_->sessions.Notify(happening); }

torva::test::LanClient SocketClient() {
  torva::test::LanClient c(Instrument::Get().SocketPort());
  EXPECT_EQ(c.Query("*IDN?\n").substr(0, 21), "Maxtrel Technologies,");
  return c;
}

torva::test::LanClient ControlOf(torva::test::LanClient& data) {
  const std::string answer = data.Query("SYST:COMM:LAN:CONT?\n");
  const int port = std::stoi(answer.substr(answer[0] == '+' ? 1 : 0));
  EXPECT_GT(port, 0) << answer;
  torva::test::LanClient control(port);
  EXPECT_EQ(control.Query("\n"), "\n");
  return control;
}

}  // namespace common_test
