// The remote-control ports over the port manager. Kept out of unity
// batches: the parser's headers and the SCPI tree's declare the parser
// handle differently.
#include "app/RemotePorts.h"

#include <mutex>
#include <optional>
#include <string>

#include "ScpiMgr/ScpiBridge.h"
#include "app/BrellAppEvents.h"
#include "app/BrellEventHost.h"
#include "autogen/parser_table.h"
#include "kpx/scum.h"
#include "portmgr/ScpiSessionMgr.h"
#include "portmgr/StringParser.h"
#include "telsock/LanPorts.h"
#include "ui/scpi/CommonHost.h"
#include "ui/scpi/WexlHelper.h"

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
  });
}

SessionHooks::SessionHooks() {
  BrellEvent::SetSessionStatusHooks(&ScpiSessionNotify, &ScpiErrorText);
  BrellScpi::SetSessionNotifyHook(&ScpiSessionNotify);
}

SessionHooks::~SessionHooks() {
  BrellScpi::SetSessionNotifyHook(nullptr);
  BrellEvent::SetSessionStatusHooks(nullptr, nullptr);
}

void SetListenPorts(int telnet, int socket) {
  g_telnetPort = telnet;
  g_socketPort = socket;
}

void SetVxi11Address(long) {}
void EnableVxi11(bool) {}
bool IsVxi11Enabled() { return false; }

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
  WexlHelper::SetInternalScpiHandle(port_->GetScpiHandle());
}

ProgramStringPort::~ProgramStringPort() { WexlHelper::SetInternalScpiHandle(nullptr); }

HRESULT ParseText(BrellStringParser& port, BSTR command, BSTR* response) {
  std::optional<std::u16string> answer;
  const HRESULT hr = port.Parse(std::u16string_view(command ? command : u"", SysStringLen(command)), &answer);
  if (FAILED(hr)) return hr;
  *response = answer ? SysAllocStringLen(answer->data(), static_cast<UINT>(answer->size())) : nullptr;
  return hr;
}

}  // namespace BrellPorts
