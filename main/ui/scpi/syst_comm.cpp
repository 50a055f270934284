// SYSTem:COMMunicate: the remote-control ports on and off, the GPIB and
// KLIO-LAN addresses, and a socket client's control port. GPIB and USB
// enables act on the running program only; the GPIB address and the telnet
// and socket states act at once and are also stored in the settings file;
// the KLIO-LAN state and address are only stored and take effect at the
// next start. Every query reads the live state from the port or the store.
// None of these leaves takes part in presets or state files.
#include "syst_comm.h"

#include <cstdio>

#include "ScpiMgr/ScpiArgs.h"
#include "base/CommonHost.h"
#include "base/ProgramContext.h"
#include "base/brell_conf.h"
#include "base/brell_ver.h"
#include "telsock/LanPorts.h"
#include "ui/scpi/WexlHelper.h"
#include "ui/scpi/brell_ScpiVar.h"

namespace {

using BrellScpiHost::GpibPort;
using BrellScpiHost::UsbPort;

// The program's LAN pools (the program context's); null without them.
LanSessionPool* TelnetPool() { return BrellContext::Current().telnet; }
SocketPorts* SocketPool() { return BrellContext::Current().socket; }

// A BOOL leaf whose value is a port's or the store's state: Apply sends the
// value, Update reads the state back.
class CommSwitch : public brell_ScpiVar<ScpiVar_BOOL> {
 public:
  struct Ops {
    bool initial;
    void (*apply)(bool on);
    bool (*read)();
  };
  CommSwitch(const char* help, const Ops& ops) : help_(help), ops_(ops) {}
  void Init() override {
    SetDescription(help_);
    SetDiscrete(ops_.initial);
    SetNoPreset();
    SetNoSave();
  }
  void Apply() override { ops_.apply(value_); }
  void Update() override { value_ = ops_.read(); }

 private:
  const char* help_;
  const Ops& ops_;
};

// An address 1..30; values outside are clipped into it.
class CommAddress : public brell_ScpiVar<ScpiVar_INT> {
 public:
  CommAddress(const char* help, void (*apply)(int), int (*read)()) : help_(help), apply_(apply), read_(read) {}
  void Init() override {
    SetDescription(help_);
    min_ = 1;
    max_ = 30;
    clip_ = true;
    SetNoPreset();
    SetNoSave();
  }
  void Apply() override { apply_(static_cast<int>(value_)); }
  void Update() override { value_ = read_(); }

 private:
  const char* help_;
  void (*apply_)(int);
  int (*read_)();
};

// A server that starts listening says on which port (the program's
// output tells users where to connect); one that cannot (its port is taken)
// says so on the error stream, with the port and the system's reason.
void ApplyPool(LanSessionPool* pool, bool on, const char* name) {
  if (!pool) return;
  if (!on) {
    pool->Disable();
    return;
  }
  const bool wasEnabled = pool->IsEnabled();
  if (!pool->Enable()) {
    std::fprintf(stderr, "SCPI %s server could not start listening on %s\n", name, pool->Problem().c_str());
    return;
  }
  if (wasEnabled) return;
  std::printf("SCPI %s server listening on port %d\n", name, pool->ListeningPort());
  std::fflush(stdout);
}

bool PoolEnabled(const LanSessionPool* pool) { return pool && pool->IsEnabled(); }

const CommSwitch::Ops kGpibEnable{
    true, [](bool on) { on ? static_cast<void>(GpibPort().Enable()) : GpibPort().Disable(); },
    [] { return GpibPort().IsEnabled(); }};
const CommSwitch::Ops kUsbEnable{false,
                                 [](bool on) {
                                   if (on)
                                     UsbPort().Enable(brell_ver_get_model(), brell_ver_get_usb_serial(),
                                                      brell_ver_get_usb_product_id());
                                   else
                                     UsbPort().Disable();
                                 },
                                 [] { return UsbPort().IsEnabled(); }};
const CommSwitch::Ops kTelnetEnable{true,
                                    [](bool on) {
                                      ApplyPool(TelnetPool(), on, "telnet");
                                      brell_conf_set_telnet_stat(on);
                                    },
                                    [] { return PoolEnabled(TelnetPool()); }};
const CommSwitch::Ops kSocketEnable{true,
                                    [](bool on) {
                                      ApplyPool(SocketPool(), on, "socket");
                                      brell_conf_set_socket_stat(on);
                                    },
                                    [] { return PoolEnabled(SocketPool()); }};
const CommSwitch::Ops kVxi11Enable{false, [](bool on) { brell_conf_set_vxi11_stat(on); },
                                   [] { return brell_conf_get_vxi11_stat(); }};

void ApplyGpibAddress(int address) {
  GpibPort().SetAddress(address);
  brell_conf_set_gpib_addr(address);
}
int ReadGpibAddress() { return GpibPort().GetAddress(); }
void ApplyVxi11Address(int address) { brell_conf_set_vxi11_addr(address); }

// The control port of the socket session that sent the query; 0 for any
// other session.
class LanControl : public brell_ScpiVar<ScpiVar_INT> {
  void Init() override {
    SetDescription("Get control port number of socket connection");
    SetQueryOnly();
    SetNoPreset();
    SetNoSave();
  }
  void Query(ScpiArgs& args) override {
    const SocketPorts* pool = SocketPool();
    args << static_cast<long>(pool ? pool->GetControlPort(WexlHelper::GetScpiHandle(args)) : 0);
  }
};

// One remote-control port: its node holds SELF, which holds the enable
// switch and, for a port with an address, the address.
struct PortRow {
  const char* name;
  bool hidden;
  const char* enableHelp;
  const CommSwitch::Ops& enable;
  const char* addressHelp;  // null: the port has no address
  void (*applyAddress)(int);
  int (*readAddress)();
};

const PortRow kPorts[] = {
    {"GPIB", true, "Enable the talker/listener GPIB port of the instrument", kGpibEnable,
     "Sets the GPIB address of the instrument", &ApplyGpibAddress, &ReadGpibAddress},
    {"dusb", false, "Enable the device-side USB port of the instrument", kUsbEnable, nullptr, nullptr, nullptr},
    {"telnet", false, "Enable the telnet-SCPI port (5024) of the instrument", kTelnetEnable, nullptr, nullptr, nullptr},
    {"socket", false, "Enable the socket-SCPI port (5025) of the instrument", kSocketEnable, nullptr, nullptr, nullptr},
    {"vxi11", false, "Enable the KLIO-LAN of the instrument.\nIt will be effective after power cycle.", kVxi11Enable,
     "Sets the KLIO-LAN address of the instrument.\nIt will be effective after FW restart.", &ApplyVxi11Address,
     &brell_conf_get_vxi11_addr},
};

class SelfNode : public ScpiNode {
 public:
  explicit SelfNode(const PortRow& port) : port_(port) {}
  void Init() override {
    Add<CommSwitch>("enable", port_.enableHelp, port_.enable);
    if (port_.addressHelp) Add<CommAddress>("address", port_.addressHelp, port_.applyAddress, port_.readAddress);
  }

 private:
  const PortRow& port_;
};

class PortNode : public ScpiNode {
 public:
  explicit PortNode(const PortRow& port) : port_(port) {}
  void Init() override { Add<SelfNode>("SELF", port_); }

 private:
  const PortRow& port_;
};

class LanNode : public ScpiNode {
  void Init() override { Add<LanControl>("CONTrol"); }
};

}  // namespace

class SCPI_COMMunicate : public ScpiNode {
  void Init() override {
    SetNoPreset();
    SetNoSave();
    for (const PortRow& port : kPorts) {
      auto& node = Add<PortNode>(port.name, port);
      if (port.hidden) node.SetHidden();
    }
    Add<LanNode>("LAN");
  }
};

std::unique_ptr<ScpiNode> BrellScpiCommon::CreateSystCommunicate() { return std::make_unique<SCPI_COMMunicate>(); }
