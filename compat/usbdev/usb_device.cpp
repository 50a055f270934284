#include "usbdev/usb_device.h"

#include <atomic>
#include <thread>

#include "msgdev/far_side.h"
#include "stx/thread_name.h"

namespace usbdev {
namespace {

using msgdev::Clock;

class Device final : public msgdev::Endpoint, private Function::Instrument {
 public:
  explicit Device(const DeviceDescription& description) : Endpoint(msgdev::Rules{}), function_(description, *this) {}
  ~Device() override { Close(); }

  bool Open(const std::filesystem::path& path, std::string* error) {
    if (!far_.Listen(path, error)) return false;
    device_->SetOutputListener([this] { far_.Wake(); });
    thread_ = std::thread([this] { Serve(); });
    return true;
  }

  void Close() override {
    stop_ = true;
    device_->Close();
    far_.Wake();
    if (thread_.joinable()) thread_.join();
    device_->SetOutputListener(nullptr);
    far_.Close();
  }

 private:
  // Transfers are answered in the order they come; a bulk-IN read that has
  // nothing yet is answered when the output changes.
  void Serve() {
    stx::SetThreadName("usbtmc");
    msgdev::Frame frame;
    uint64_t attachments = 0;
    while (!stop_ && !device_->Closed()) {
      const msgdev::FarSide::Event event = far_.Wait(-1, &frame);
      if (far_.Attachments() != attachments || !far_.Connected()) {
        attachments = far_.Attachments();
        function_.Reset();
      }
      if (event == msgdev::FarSide::Event::kFrame && !function_.OnFrame(frame.kind, frame.payload))
        far_.DropConnection();
      if (event == msgdev::FarSide::Event::kWoken) function_.OnOutputChanged();
      for (const Function::Outgoing& out : function_.TakeOutgoing()) far_.Send(out.kind, out.payload);
    }
  }

  // ---- Function::Instrument ----
  void Deliver(std::span<const uint8_t> data, bool end) override {
    device_->Write(data, end, Clock::time_point::max(), &stop_);
  }
  void Trigger() override { device_->Trigger(); }
  void Clear() override { device_->Clear(); }
  uint8_t SerialPoll() override { return device_->SerialPoll(); }
  void BeginTalk() override { device_->BeginTalk(); }
  void EndTalk() override { device_->EndTalk(); }
  Piece Take(size_t max, int termChar) override {
    msgdev::ReadResult r = device_->Take(max, termChar);
    return Piece{std::move(r.data), r.end, r.termChar};
  }

  Function function_;
  std::atomic<bool> stop_{false};
  msgdev::FarSide far_;
  std::thread thread_;
};

}  // namespace

std::unique_ptr<msgdev::Endpoint> usb_Open(const Setup& setup, std::string* error) {
  auto device = std::make_unique<Device>(setup.description);
  if (!device->Open(setup.socketPath, error)) return nullptr;
  return device;
}

}  // namespace usbdev
