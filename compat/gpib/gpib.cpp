/*
 * Turns the controller's frames into calls on the instrument's message exchange and sends back
 * what reads and polls return. Serve loops until it is told to stop and hands each frame to
 * Handle, which either completes the request and returns or breaks out of the switch to drop the
 * connection. OpenInterface gives the object out only once Open has succeeded.
 */
#include "gpib/gpib.h"

#include "msgdev/socket_endpoint.h"
#include "stx/thread_name.h"

namespace gpib {
namespace {

using msgdev::Clock;

class Interface final : public msgdev::SocketEndpoint {
 public:
  explicit Interface(int address) : SocketEndpoint(msgdev::Rules{}), address_(address) {}
  // Closed here because address_ and this Serve are already gone when the base destructor runs.
  ~Interface() override { Close(); }

  void SetAddress(int address) override { address_ = address; }
  int Address() const override { return address_; }

 private:
  void Serve() override {
    stx::SetThreadName("gpib");
    msgdev::Frame frame;
    while (!Stopping()) {
      if (Far().Wait(-1, &frame) == msgdev::FarSide::Event::kFrame) Handle(frame);
    }
  }

  void Handle(const msgdev::Frame& frame) {
    const std::string& p = frame.payload;
    switch (frame.kind) {
      case kWrite: {
        if (p.empty()) break;
        // The first byte holds the flags: payload 01 41 42 writes the two bytes 41 42 with the end
        // flag set. The empty check above keeps size() - 1 from wrapping.
        const auto* data = reinterpret_cast<const uint8_t*>(p.data()) + 1;
        device_->Write({data, p.size() - 1}, (p[0] & kFlagEnd) != 0, Clock::time_point::max(), StopFlag());
        return;
      }
      case kRead: {
        if (p.size() < 8) break;
        const uint32_t count = msgdev::GetU32(p, 0);
        const auto deadline = Clock::now() + std::chrono::milliseconds(msgdev::GetU32(p, 4));
        const msgdev::ReadResult r = device_->Read(count, -1, deadline, StopFlag());
        Far().Send(kData, std::string(1, static_cast<char>(r.end ? kFlagEnd : 0)) + r.data);
        return;
      }
      case kPoll: Far().Send(kStatus, std::string(1, static_cast<char>(device_->SerialPoll()))); return;
      case kClear: device_->Clear(); return;
      case kTrigger: device_->Trigger(); return;
      default: break;
    }
    // Not a frame of this interface (or one too short): the controller
    // speaks something else and is let go.
    Far().DropConnection();
  }

  std::atomic<int> address_;
};

}  // namespace

std::unique_ptr<msgdev::Endpoint> OpenInterface(const Setup& setup, std::string* error) {
  auto interface = std::make_unique<Interface>(setup.primaryAddress);
  if (!interface->Open(setup.socketPath, error)) return nullptr;
  return interface;
}

}  // namespace gpib
