/*
 * Connects a USBTMC Function to a socket endpoint and to the instrument behind it. One loop waits
 * for a frame or a wake-up, passes it to the Function and sends whatever frames that queued. The
 * Function calls back through its Instrument interface on the same thread, and those calls go on
 * to device_.
 */
#include "usbdev/usb_device.h"

#include "msgdev/socket_endpoint.h"
#include "stx/thread_name.h"

namespace usbdev {
namespace {

using msgdev::Clock;

class Device final : public msgdev::SocketEndpoint, private Function::Instrument {
 public:
  explicit Device(const DeviceDescription& description)
      : SocketEndpoint(msgdev::Rules{}), function_(description, *this) {}
  // Close runs here while function_ and the Serve override still exist; by the time a base
  // destructor runs, both are gone.
  ~Device() override { Close(); }

 private:
  // Transfers are answered in the order they come; a bulk-IN read that has
  // nothing yet is answered when the output changes.
  void Serve() override {
    stx::SetThreadName("usbtmc");
    msgdev::Frame frame;
    uint64_t attachments = 0;
    while (!Stopping()) {
      const msgdev::FarSide::Event event = Far().Wait(-1, &frame);
      // The reset comes before the frame is handled, so the first frame of a new attachment meets
      // an unconfigured function.
      if (Far().Attachments() != attachments || !Far().Connected()) {
        attachments = Far().Attachments();
        function_.Reset();
      }
      if (event == msgdev::FarSide::Event::kFrame && !function_.OnFrame(frame.kind, frame.payload))
        Far().DropConnection();
      if (event == msgdev::FarSide::Event::kWoken) function_.OnOutputChanged();
      for (const Function::Outgoing& out : function_.TakeOutgoing()) Far().Send(out.kind, out.payload);
    }
  }

  // ---- Function::Instrument ----
  void Deliver(std::span<const uint8_t> data, bool end) override {
    // Runs inside OnFrame on the serving loop, so no further frame is handled until Write returns.
    device_->Write(data, end, Clock::time_point::max(), StopFlag());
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
};

}  // namespace

std::unique_ptr<msgdev::Endpoint> usb_Open(const Setup& setup, std::string* error) {
  auto device = std::make_unique<Device>(setup.description);
  if (!device->Open(setup.socketPath, error)) return nullptr;
  return device;
}

}  // namespace usbdev
