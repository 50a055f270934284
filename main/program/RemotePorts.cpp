// The remote-control ports over the port manager. Kept out of unity
// batches: the parser's headers and the SCPI tree's declare the parser
// handle differently.
#include "program/RemotePorts.h"

#include <cstdio>
#include <mutex>
#include <optional>
#include <string>

#include "ScpiMgr/ScpiBridge.h"
#include "autogen/parser_table.h"
#include "base/BrellAppEvents.h"
#include "base/BrellEventHost.h"
#include "base/CommonHost.h"
#include "base/ProgramContext.h"
#include "base/brell_ver.h"
#include "devports/GpibPort.h"
#include "devports/UsbPort.h"
#include "kpx/scum.h"
#include "portmgr/ScpiSessionMgr.h"
#include "portmgr/StringParser.h"
#include "telsock/LanPorts.h"
#include "ui/scpi/WexlHelper.h"
#include "vxi11/Vxi11Port.h"

namespace BrellPorts {
namespace {

constexpr int VersionOf400(const void*) { return 400; }
constexpr Kpx_Happening NoSecondVersion(const void*) { return hap_badArgument; }
// The unit manager's descriptor: version 4.00; the units themselves are in
// the keyword tables' parameter entries.
const Scum_UnitDescriptor kUnits{{VersionOf400, NoSecondVersion}};

// The ports asked for on the command line, given to the pools once they
// may be made (their sessions are built over the language).
int g_telnetPort = -1;
int g_socketPort = -1;
int g_vxi11Port = -1;

// The GPIB and USB ports as the SYSTem COMMunicate commands see them.
class ProgramGpibPort final : public BrellScpiHost::IGpibPort {
 public:
  bool Enable() override { return GpibPort::Get().Enable(); }
  void Disable() override { GpibPort::Get().Disable(); }
  bool IsEnabled() override { return GpibPort::Get().IsEnabled(); }
  void SetAddress(int address) override { GpibPort::Get().SetAddress(address); }
  int GetAddress() override { return GpibPort::Get().GetAddress(); }
};

class ProgramUsbPort final : public BrellScpiHost::IUsbPort {
 public:
  bool Enable(const std::string& model, const std::string& serial, unsigned productId) override {
    return UsbPort::Get().Enable(model, serial, static_cast<uint16_t>(productId));
  }
  void Disable() override { UsbPort::Get().Disable(); }
  bool IsEnabled() override { return UsbPort::Get().IsEnabled(); }
};

ProgramGpibPort g_gpib;
ProgramUsbPort g_usb;

}  // namespace

void UseCommandLanguage() {
  static std::once_flag once;
  std::call_once(once, [] {
    ScpiPortLanguage language;
    language.commandTable = &autogen::CommandTable();
    language.units = &kUnits;
    language.commands = &autogen::CommandKeywords();
    language.common = &autogen::CommonKeywords();
    ScpiSetPortLanguage(language);
    ScpiSessionMgr::Get();
    if (g_telnetPort >= 0) TelnetPorts::Get().SetListenPort(g_telnetPort);
    if (g_socketPort >= 0) SocketPorts::Get().SetListenPort(g_socketPort);
    if (g_vxi11Port >= 0) Vxi11Port::Get().SetListenPort(g_vxi11Port);
    UsbPort::Get().SetMaker(brell_ver_get_company(), brell_ver_get_usb_vendor_id());
  });
}

SessionHooks::SessionHooks(BrellContext::ProgramContext& context) : context_(context) {
  context_.sessionNotify = &ScpiSessionNotify;
  context_.sessionErrorText = &ScpiErrorText;
  context_.gpib = &g_gpib;
  context_.usb = &g_usb;
  BrellScpi::SetSessionNotifyHook(&ScpiSessionNotify);
}

SessionHooks::~SessionHooks() {
  BrellScpi::SetSessionNotifyHook(nullptr);
  context_.usb = nullptr;
  context_.gpib = nullptr;
  context_.sessionErrorText = nullptr;
  context_.sessionNotify = nullptr;
}

void SetListenPorts(int telnet, int socket, int vxi11) {
  g_telnetPort = telnet;
  g_socketPort = socket;
  g_vxi11Port = vxi11;
}

void SetVxi11Address(long address) { Vxi11Port::Get().SetAddress(static_cast<int>(address)); }

void EnableVxi11(bool on) {
  Vxi11Port& port = Vxi11Port::Get();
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
  std::fflush(stdout);
  if (!port.Problem().empty())
    std::fprintf(stderr, "VXI-11 clients need rpcbind to find the server: %s\n", port.Problem().c_str());
}

bool IsVxi11Enabled() { return Vxi11Port::Get().IsEnabled(); }

void DisableAll() {
  BrellScpiHost::GpibPort().Disable();
  BrellScpiHost::UsbPort().Disable();
  TelnetPorts::Get().Disable();
  SocketPorts::Get().Disable();
  EnableVxi11(false);
}

// The commands the program runs itself come through no port: they belong
// to the STRING port (its status registers and error queue) for as long
// as it exists.
ProgramStringPort::ProgramStringPort() : port_(std::make_unique<BrellStringParser>(&BrellEvent::PostRqs)) {
  BrellContext::Current().internalScpi = port_->GetScpiHandle();
}

ProgramStringPort::~ProgramStringPort() { BrellContext::Current().internalScpi = nullptr; }

HRESULT ParseText(BrellStringParser& port, BSTR command, BSTR* response) {
  std::optional<std::u16string> answer;
  const HRESULT hr = port.Parse(std::u16string_view(command ? command : u"", SysStringLen(command)), &answer);
  if (FAILED(hr)) return hr;
  *response = answer ? SysAllocStringLen(answer->data(), static_cast<UINT>(answer->size())) : nullptr;
  return hr;
}

}  // namespace BrellPorts
