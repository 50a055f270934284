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

}  // namespace
}  // namespace vxi11_port_impl

using namespace vxi11_port_impl;

// The session behind every link: runs as a LAN session does (the driver as
// the reporter's stream, the status preset, the parser until the input
// ends) and keeps its tee slot for its whole life.
class Vxi11Port::Session final : public ScpiPort {
 public:
  Session() : ScpiPort(kScratchSize, "VXI11") {
    if (!IsBuilt()) return;
    CreateWorker(runner_);
    AcquireTeeSlot(Reporter());
  }
  ~Session() override { StopWorker(); }

 private:
  // What the worker runs, whole until the destructor has stopped it.
  class Runner final : public PortRunner {
   public:
    explicit Runner(Session& session) : session_(session) {}
    uint32_t Run(uint32_t) override { return session_.RunSession(); }

   private:
    Session& session_;
  };

  uint32_t RunSession() {
    Kpx_PortDriver* driver = TakePendingDriver();
    if (!driver) return 0;
    Reporter()->Connect("stream", driver);
    ResetStatus();
    int result = 0;
    Parser()->Run(&result);
    Reporter()->Connect("stream", nullptr);
    return static_cast<uint32_t>(result);
  }

  Runner runner_{*this};
};

Vxi11Port& Vxi11Port::Get() {
  static Vxi11Port port;
  return port;
}

Vxi11Port::Vxi11Port() : session_(std::make_unique<Session>()) {}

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
  setup.corePort = static_cast<uint16_t>(listenPort_ > 0 ? listenPort_ : 0);
  setup.address = address_;
  std::unique_ptr<vxi11::Server> server = vxi11::Server::Open(setup, &problem_);
  if (!server) return false;
  vxi11::Server* opened = server.get();
  auto mapping = vxi11::PortMapping::Register(opened->CorePort());
  Kpx_PortDriver* driver = devports::DeviceDriver::Create(ScpiSessionMgr::Get().Memory(), std::move(server));
  if (!driver) {
    problem_ = "out of memory";
    return false;
  }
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
