#include "gpib/gpib.h"

#include <atomic>
#include <thread>

#include "msgdev/far_side.h"
#include "stx/thread_name.h"

namespace gpib {
namespace {

using msgdev::Clock;

class Interface final : public msgdev::Endpoint {
 public:
  explicit Interface(int address) : Endpoint(msgdev::Rules{}), address_(address) {}
  ~Interface() override { Close(); }

  bool Open(const std::filesystem::path& path, std::string* error) {
    if (!far_.Listen(path, error)) return false;
    // The exchange closed from the port's side (the port is disabled) also
    // ends the serving thread's wait.
    device_->SetOutputListener([this] {
      if (device_->Closed()) far_.Wake();
    });
    thread_ = std::thread([this] { Serve(); });
    return true;
  }

  void SetAddress(int address) override { address_ = address; }
  int Address() const override { return address_; }

  void Close() override {
    stop_ = true;
    device_->Close();
    far_.Wake();
    if (thread_.joinable()) thread_.join();
    far_.Close();
  }

 private:
  void Serve() {
    stx::SetThreadName("gpib");
    msgdev::Frame frame;
    while (!stop_ && !device_->Closed()) {
      if (far_.Wait(-1, &frame) == msgdev::FarSide::Event::kFrame) Handle(frame);
    }
  }

  void Handle(const msgdev::Frame& frame) {
    const std::string& p = frame.payload;
    switch (frame.kind) {
      case kWrite: {
        if (p.empty()) break;
        const auto* data = reinterpret_cast<const uint8_t*>(p.data()) + 1;
        device_->Write({data, p.size() - 1}, (p[0] & kFlagEnd) != 0, Clock::time_point::max(), &stop_);
        return;
      }
      case kRead: {
        if (p.size() < 8) break;
        const uint32_t count = msgdev::GetU32(p, 0);
        const auto deadline = Clock::now() + std::chrono::milliseconds(msgdev::GetU32(p, 4));
        const msgdev::ReadResult r = device_->Read(count, -1, deadline, &stop_);
        far_.Send(kData, std::string(1, static_cast<char>(r.end ? kFlagEnd : 0)) + r.data);
        return;
      }
      case kPoll: far_.Send(kStatus, std::string(1, static_cast<char>(device_->SerialPoll()))); return;
      case kClear: device_->Clear(); return;
      case kTrigger: device_->Trigger(); return;
      default: break;
    }
    // Not a frame of this interface (or one too short): the controller
    // speaks something else and is let go.
    far_.DropConnection();
  }

  std::atomic<int> address_;
  std::atomic<bool> stop_{false};
  msgdev::FarSide far_;
  std::thread thread_;
};

}  // namespace

std::unique_ptr<msgdev::Endpoint> OpenInterface(const Setup& setup, std::string* error) {
  auto interface = std::make_unique<Interface>(setup.primaryAddress);
  if (!interface->Open(setup.socketPath, error)) return nullptr;
  return interface;
}

}  // namespace gpib
