// The VXI-11 port.
#include "vxi11/Vxi11Port.h"

#include "Vxi11Server.h"
#include "devports/BusPort.h"
#include "devports/DeviceDriver.h"
#include "kpx/parser.h"
#include "kpx/portdriver.h"
#include "kpx/shr.h"
#include "portmap.h"
#include "portmgr/ScpiPort.h"
#include "portmgr/ScpiSessionMgr.h"

namespace vxi11_port_impl {
namespace {

constexpr size_t kScratchSize = 65536;

// The session behind every link runs as a LAN session does (the status
// preset, the parser until the input ends) and keeps its tee slot for its
// whole life.
constexpr SessionRun kVxi11Run{.presetStatus = true, .teeSlotForLife = true, .endOfRun = nullptr};

}  // namespace
}  // namespace vxi11_port_impl

using namespace vxi11_port_impl;

Vxi11Port::Vxi11Port(ScpiSessionMgr& sessions)
    : session_(std::make_unique<ScpiPort>(sessions, kScratchSize, "VXI11")) {
  // The session starts with the port, not in Enable: Enable and Disable only attach and detach a
  // driver, so one session serves every enabling.
  session_->StartSessions(kVxi11Run);
}

Vxi11Port::~Vxi11Port() { Disable(); }

void Vxi11Port::SetAddress(int address) {
  std::scoped_lock guard(lock_);
  devports::ChangeAddress(&address_, address, driver_);
}

int Vxi11Port::GetAddress() const {
  std::scoped_lock guard(lock_);
  return address_;
}

void Vxi11Port::SetListenPort(int port) {
  std::scoped_lock guard(lock_);
  // Read by Enable alone, so a change while the server runs counts only after Disable and a new
  // Enable.
  listenPort_ = port;
}

bool Vxi11Port::Enable() {
  std::scoped_lock guard(lock_);
  if (driver_) return true;
  problem_.clear();
  if (!session_->IsBuilt()) {
    problem_ = "the session could not be made";
    return false;
  }
  vxi11::ServerSetup setup;
  // Zero or a negative setting asks for a port the system chooses; ListeningPort then tells which
  // one it is.
  setup.corePort = static_cast<uint16_t>(listenPort_ > 0 ? listenPort_ : 0);
  setup.address = address_;
  std::unique_ptr<vxi11::Server> server = vxi11::Server::Open(setup, &problem_);
  if (!server) return false;
  // Ownership moves into the driver below; this plain pointer stays for StopListening and the port
  // number.
  vxi11::Server* opened = server.get();
  auto mapping = vxi11::PortMapping::Register(opened->CorePort());
  Kpx_PortDriver* driver = devports::DeviceDriver::Create(session_->Sessions().Memory(), std::move(server));
  if (!driver) {
    problem_ = "out of memory";
    return false;
  }
  // The mapping's note is kept although the port is up, so Problem can hold text after Enable
  // answered true.
  problem_ = mapping->Note();
  mapping_ = std::move(mapping);
  server_ = opened;
  driver_ = driver;
  session_->AttachDriver(driver);
  return true;
}

void Vxi11Port::Disable() {
  std::scoped_lock guard(lock_);
  if (!driver_) return;
  // Comes first, while server_ still points at the server: the ports close and operations under
  // way end before the session's input is terminated and the driver detached.
  server_->StopListening();
  mapping_.reset();
  server_ = nullptr;
  driver_ = nullptr;
  problem_.clear();
  session_->TerminateInput();
  session_->AttachDriver(nullptr);
}

bool Vxi11Port::IsEnabled() const {
  std::scoped_lock guard(lock_);
  return driver_ != nullptr;
}

int Vxi11Port::ListeningPort() const {
  std::scoped_lock guard(lock_);
  return server_ ? server_->CorePort() : 0;
}

std::string Vxi11Port::Problem() const {
  std::scoped_lock guard(lock_);
  return problem_;
}
