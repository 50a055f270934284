// The program's remote-control ports over one port manager.
#include "program/RemotePorts.h"

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "ScpiMgr/ScpiArgs.h"
#include "ScpiMgr/ScpiBridge.h"
#include "autogen/parser_table.h"
#include "autogen/scpi_executor.h"
#include "base/BrellAppEvents.h"
#include "base/CommonHost.h"
#include "base/ProgramContext.h"
#include "base/brell_ver.h"
#include "devports/GpibPort.h"
#include "devports/UsbPort.h"
#include "fs/home.h"
#include "kpx/parser.h"
#include "kpx/scum.h"
#include "portmgr/ScpiPort.h"
#include "portmgr/ScpiSessionMgr.h"
#include "portmgr/StringParser.h"
#include "telsock/LanPorts.h"
#include "ui/scpi/prog.h"
#include "ui/scpi/WexlHelper.h"
#include "vba/VbaWnd.h"
#include "vxi11/Vxi11Port.h"
#include "win/win.h"

namespace BrellPorts {
namespace {

constexpr int VersionOf400(const void*) { return 400; }
constexpr Kpx_Happening NoSecondVersion(const void*) { return hap_badArgument; }
// The unit manager's descriptor: version 4.00; the units themselves are in
// the keyword tables' parameter entries.
const Scum_UnitDescriptor kUnits{{VersionOf400, NoSecondVersion}};

// The sessions made here: the telnet and raw socket pools, then VXI-11,
// GPIB, USB and STRING, one each. Each of them, and the program's own runs,
// has a share of the macro runs that may wait, so that no session's RUNs
// can take another's.
constexpr size_t kProgramSessions = 2 * LanSessionPool::kSessions + 4;
static_assert(kProgramSessions + 1 <= brell_vba::VbaWnd::kSessionShares, "a session without its share of waiting runs");

// How often the UI thread looks for what the ending sessions send it.
constexpr std::chrono::milliseconds kServeInterval{5};

// The session of a command's list; null for lists made inside the program.
const Scpi_Parser* SessionOf(const ScpiArgs* args) {
  return args ? static_cast<const Scpi_Parser*>(args->context()) : nullptr;
}

// The ports' commands go to the UI thread as the bridges send them; what
// ends a macro run or asks for its state is sent urgent, so that it runs
// between the statements of a macro that never yields, where everything
// else waits for the macro to yield (DoEvents, a message box) or end.
// While a command waits for the UI thread its session gives up the command
// lock, so that a waiting command never holds back another session's stop.
int PortCommand(const char* header, ScpiArgs* args) {
  const ScpiCommandLockPause paused(SessionOf(args));
  return BrellProg::ReachesARunningMacro(header) ? SendUrgentScpiCmd(header, args) : SendScpiCmd(header, args);
}
int PortQuery(const char* header, ScpiArgs* args) {
  const ScpiCommandLockPause paused(SessionOf(args));
  return BrellProg::ReachesARunningMacro(header) ? SendUrgentScpiQry(header, args) : SendScpiQry(header, args);
}
constexpr autogen::ScpiExecutor kPortExecutor{&PortCommand, &PortQuery};

// Every port's parser stack runs the generated command table.
ScpiPortLanguage CommandLanguage() {
  ScpiPortLanguage language;
  language.commandTable = &autogen::CommandTable();
  language.units = &kUnits;
  language.commands = &autogen::CommandKeywords();
  language.common = &autogen::CommonKeywords();
  return language;
}

// Runs `work` on a thread of its own; meanwhile this thread runs what other
// threads send it, so that work waiting for a session's command (which
// waits for this thread) ends.
void RunServingSenders(const std::function<void()>& work) {
  std::packaged_task<void()> task(work);
  std::future<void> done = task.get_future();
  std::thread worker(std::move(task));
  MSG msg;
  do {
    PeekMessage(&msg, HWND_MESSAGE, 0, 0, PM_NOREMOVE);  // runs the sent messages, takes nothing
  } while (done.wait_for(kServeInterval) != std::future_status::ready);
  worker.join();
}

}  // namespace

// The GPIB and USB ports as the SYSTem COMMunicate commands see them.
class RemotePorts::GpibFace final : public BrellScpiHost::IGpibPort {
 public:
  explicit GpibFace(GpibPort& port) : port_(port) {}
  bool Enable() override { return port_.Enable(); }
  void Disable() override { port_.Disable(); }
  bool IsEnabled() override { return port_.IsEnabled(); }
  void SetAddress(int address) override { port_.SetAddress(address); }
  int GetAddress() override { return port_.GetAddress(); }

 private:
  GpibPort& port_;
};

class RemotePorts::UsbFace final : public BrellScpiHost::IUsbPort {
 public:
  explicit UsbFace(UsbPort& port) : port_(port) {}
  bool Enable(const std::string& model, const std::string& serial, unsigned productId) override {
    return port_.Enable(model, serial, static_cast<uint16_t>(productId));
  }
  void Disable() override { port_.Disable(); }
  bool IsEnabled() override { return port_.IsEnabled(); }

 private:
  UsbPort& port_;
};

RemotePorts::RemotePorts(BrellContext::ProgramContext& context, const ListenPorts& listen)
    : context_(context),
      sessions_(std::make_unique<ScpiSessionMgr>(CommandLanguage())),
      telnet_(std::make_unique<TelnetPorts>(*sessions_)),
      socket_(std::make_unique<SocketPorts>(*sessions_)),
      vxi11_(std::make_unique<Vxi11Port>(*sessions_)),
      gpib_(std::make_unique<GpibPort>(*sessions_)),
      usb_(std::make_unique<UsbPort>(*sessions_, brell_ver_get_company(), brell_ver_get_usb_vendor_id())),
      gpibFace_(std::make_unique<GpibFace>(*gpib_)),
      usbFace_(std::make_unique<UsbFace>(*usb_)) {
  if (listen.telnet >= 0) telnet_->SetListenPort(listen.telnet);
  if (listen.socket >= 0) socket_->SetListenPort(listen.socket);
  if (listen.vxi11 >= 0) vxi11_->SetListenPort(listen.vxi11);
  context_.sessions = this;
  // A test's own executor stays.
  const autogen::ScpiExecutor* none = nullptr;
  context_.scpiExecutor.compare_exchange_strong(none, &kPortExecutor);
  context_.gpib = gpibFace_.get();
  context_.usb = usbFace_.get();
  context_.telnet = telnet_.get();
  context_.socket = socket_.get();
}

RemotePorts::~RemotePorts() {
  CloseStringPort();
  context_.socket = nullptr;
  context_.telnet = nullptr;
  context_.usb = nullptr;
  context_.gpib = nullptr;
  context_.sessions = nullptr;
  RunServingSenders([this] {
    usb_.reset();
    gpib_.reset();
    vxi11_.reset();
    socket_.reset();
    telnet_.reset();
  });
  const autogen::ScpiExecutor* ours = &kPortExecutor;
  context_.scpiExecutor.compare_exchange_strong(ours, nullptr);
}

void RemotePorts::SetVxi11Address(long address) { vxi11_->SetAddress(static_cast<int>(address)); }

void RemotePorts::EnableVxi11(bool on) {
  Vxi11Port& port = *vxi11_;
  if (!on) {
    port.Disable();
    return;
  }
  if (port.IsEnabled()) return;
  if (!port.Enable()) {
    std::fprintf(stderr, "SCPI VXI-11 server could not start listening: %s\n", port.Problem().c_str());
    return;
  }
  std::printf("SCPI VXI-11 server listening on port %d\n", port.ListeningPort());
  if (port.Problem().empty()) {
    // How VISA and lxi-tools reach it, through the port mapper on port 111.
    std::printf(
        "VISA resource: TCPIP::127.0.0.1::INSTR (or TCPIP::127.0.0.1::gpib0,%d::INSTR; from another computer "
        "with this one's address)\n"
        "lxi-tools: lxi scpi -a 127.0.0.1 '*IDN?' (lxi discover finds it too)\n",
        port.GetAddress());
  }
  std::fflush(stdout);
  if (!port.Problem().empty())
    std::fprintf(stderr, "VXI-11 clients need rpcbind to find the server: %s\n", port.Problem().c_str());
}

bool RemotePorts::IsVxi11Enabled() const { return vxi11_->IsEnabled(); }

void RemotePorts::AnnounceAtStart() const {
  struct Server {
    const char* name;
    bool on;
    const char* setting;
  };
  const Server servers[] = {{"telnet", telnet_->IsEnabled(), "telnet_stat"},
                            {"socket", socket_->IsEnabled(), "socket_stat"},
                            {"VXI-11", vxi11_->IsEnabled(), "vxi11_stat"}};
  for (const Server& s : servers)
    if (!s.on) std::printf("SCPI %s server off: \"torva_conf %s=1\" turns it on for the next start\n", s.name, s.setting);
  const std::filesystem::path run = torva_fs::InstrumentHome() / "run";
  if (gpib_->IsEnabled())
    std::printf("GPIB port at address %d; its controller side is %s\n", gpib_->GetAddress(), (run / "gpib").c_str());
  if (usb_->IsEnabled()) std::printf("USB device port on; its host side is %s\n", (run / "usbtmc").c_str());
  std::fflush(stdout);
}

void RemotePorts::DisableAll() {
  gpib_->Disable();
  usb_->Disable();
  telnet_->Disable();
  socket_->Disable();
  EnableVxi11(false);
}

// The commands the program runs itself come through no port: they belong
// to the STRING port (its status registers and error queue) for as long
// as it is open.
void RemotePorts::OpenStringPort() {
  if (stringPort_) return;
  stringPort_ = std::make_unique<BrellStringParser>(*sessions_, &BrellEvent::PostRqs);
  context_.internalScpi = stringPort_->GetScpiHandle();
  context_.stringPortErrors = this;
}

void RemotePorts::ReportError(int code) {
  if (stringPort_) stringPort_->ReportError(code);
}

void RemotePorts::CloseStringPort() {
  if (!stringPort_) return;
  context_.internalScpi = nullptr;
  context_.stringPortErrors = nullptr;
  stringPort_.reset();
}

void RemotePorts::Notify(int happening) { sessions_->Notify(happening); }
const char* RemotePorts::ErrorText(int happening) const { return sessions_->ErrorText(happening); }
void RemotePorts::SetSessionSync(bool on) { sessions_->SetSessionSync(on); }
bool RemotePorts::SessionSyncEnabled() const { return sessions_->SessionSyncEnabled(); }
uint64_t RemotePorts::MessageMark(const ScpiSession* session) { return sessions_->MessageMark(session); }
bool RemotePorts::NoticeMessageEnd(const ScpiSession* session, uint64_t mark, BrellEvent::MessageNotice notice,
                                   void* user) {
  return sessions_->NoticeMessageEnd(session, mark, notice, user);
}
uint64_t RemotePorts::ClientOf(const ScpiSession* session) { return sessions_->ClientOf(session); }

HRESULT ParseText(BrellStringParser& port, BSTR command, BSTR* response) {
  std::optional<std::u16string> answer;
  const HRESULT hr = port.Parse(std::u16string_view(command ? command : u"", SysStringLen(command)), &answer);
  if (FAILED(hr)) return hr;
  *response = answer ? SysAllocStringLen(answer->data(), static_cast<UINT>(answer->size())) : nullptr;
  return hr;
}

}  // namespace BrellPorts
