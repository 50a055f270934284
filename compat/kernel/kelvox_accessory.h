#pragma once
// The simulated downconverter accessory on the USB bus.
//
// It comes onto the bus as a bare USB controller without firmware (vendor
// kVendorId, product kBareProductId), with one interface and no endpoints:
// - vendor request 0xA0 (OUT) writes its memory at wValue for addresses up
//   to 0x1B3F, and a byte written at 0xE600 is its processor's reset
//   control (bit 0 set holds the processor, clear lets it run); a write at
//   0x7F92, the older controllers' reset address, is accepted and ignored;
// - when the processor is let run and the memory holds the loader image,
//   the loader runs and serves vendor request 0xA3 (OUT), which writes the
//   memory at any address;
// - when the processor is let run and the memory holds the complete main
//   image, the accessory leaves the bus and comes back as the downconverter
//   (product kDownconverterProductId).
// The images it recognises are given at construction (the firmware
// supplied with the device).
//
// As the downconverter it has one configuration with interface 0: in
// alternate setting 0 the bulk pipes 0 (IN 0x81, status replies), 1 (IN
// 0x82, bulk-in data), 2 (OUT 0x02, command packets) and 3 (OUT 0x04,
// bulk-out data); alternate setting 1 adds the isochronous pipes 4 (IN
// 0x86) and 5 (OUT 0x08). It answers command packets 0 to 3 (connect,
// start, reset, disconnect) with status 0 and the others through the
// command handler (status 0x85 without one), and vendor request 0x40 (IN)
// with one byte 0. A bulk IN pipe with nothing to send answers with a
// zero-length packet. Isochronous IN packets are filled with the low byte
// of their number on the pipe (0, 1, 2 ...); OUT packets are taken whole.
//
// Any control request it does not serve stalls (USBD_STATUS_STALL_PID).
//
// Thread: the host controller's threads, several at once; the test seams
// from any thread.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "kernel/usb_bus.h"

namespace KelvoxSim {

inline constexpr std::uint16_t kVendorId = 0x4B56;
inline constexpr std::uint16_t kBareProductId = 0x0100;
inline constexpr std::uint16_t kDownconverterProductId = 0x0200;

// Bytes at consecutive addresses of the controller's memory.
struct MemorySpan {
  std::uint16_t address;
  std::vector<std::uint8_t> bytes;
};
using MemoryImage = std::vector<MemorySpan>;

struct Firmware {
  MemoryImage loader;
  MemoryImage main;
};

// What the firmware answers to one command.
struct CommandAnswer {
  std::vector<std::uint8_t> reply;   // status reply for pipe 0, status byte first (at most 64 bytes)
  std::vector<std::uint8_t> bulkIn;  // data for pipe 1, sent before the reply is read
};

// The downconverter firmware's commands beyond the connection commands.
// Called with the accessory's lock held, one command at a time.
class ICommandHandler {
 public:
  virtual ~ICommandHandler() = default;
  // The bytes of bulk-out data (pipe 3) the command waits for before it is
  // answered; 0 answers it at once.
  virtual std::size_t BulkOutLength(std::span<const std::uint8_t> packet) = 0;
  virtual CommandAnswer Answer(std::span<const std::uint8_t> packet, std::span<const std::uint8_t> bulkOut) = 0;
};

class Accessory final : public KernelSim::IUsbDevice {
 public:
  // A bare controller; programmed, one that already runs the main image
  // (as if loaded before it was plugged in) and comes onto the bus as the
  // downconverter.
  Accessory(Firmware firmware, std::string serialNumber, bool programmed = false);

  // Commands other than 0 to 3 go to handler (null: status 0x85).
  void SetCommandHandler(std::shared_ptr<ICommandHandler> handler);
  // Control requests with this bRequest stall once `after` more of them
  // have been served (and every time after that).
  void FailRequest(std::uint8_t request, int after);
  // While held, control and bulk transfers wait inside the device.
  void Hold(bool on);
  // Waits until count transfers wait in the hold.
  void WaitHeld(int count);
  bool IsDownconverter() const;
  // Bytes of its memory.
  std::vector<std::uint8_t> Memory(std::uint16_t address, std::size_t length) const;

  // IUsbDevice
  void Connected(KernelSim::IUsbHub& hub, int port) override;
  KernelSim::UsbResult Control(const KernelSim::SetupPacket& setup, std::span<std::uint8_t> data) override;
  KernelSim::UsbResult Transfer(std::uint8_t endpoint, std::span<std::uint8_t> data) override;
  KernelSim::UsbResult IsoPacket(std::uint8_t endpoint, ULONG frame, std::span<std::uint8_t> data) override;
  void PortReset() override;

 private:
  enum class Running { Nothing, Loader, Main };

  void WaitWhileHeld(std::unique_lock<std::mutex>& lock);
  KernelSim::UsbResult Standard(const KernelSim::SetupPacket& setup, std::span<std::uint8_t> data);
  KernelSim::UsbResult Descriptor(const KernelSim::SetupPacket& setup, std::span<std::uint8_t> data);
  KernelSim::UsbResult Vendor(const KernelSim::SetupPacket& setup, std::span<std::uint8_t> data);
  KernelSim::UsbResult WriteMemory(std::uint16_t address, std::span<const std::uint8_t> data);
  // Holds or lets run the processor; let run, it runs the image its
  // memory holds.
  void SetReset(bool hold);
  bool Holds(const MemoryImage& image) const;
  void Command(std::span<const std::uint8_t> packet);
  void Answer(std::span<const std::uint8_t> bulkOut);
  void ClearPipes();

  const Firmware firmware_;
  const std::string serial_;
  mutable std::mutex mutex_;
  std::condition_variable holdChanged_;
  bool hold_ = false;
  int waiting_ = 0;
  KernelSim::IUsbHub* hub_ = nullptr;
  int port_ = 0;
  bool downconverter_ = false;
  bool processorHeld_ = true;
  Running running_ = Running::Nothing;
  std::vector<std::uint8_t> memory_ = std::vector<std::uint8_t>(0x10000);
  std::uint16_t configuration_ = 0;
  std::uint16_t alternate_ = 0;
  std::map<std::uint8_t, int> failAfter_;
  std::shared_ptr<ICommandHandler> handler_;
  std::deque<std::vector<std::uint8_t>> replies_;
  std::deque<std::uint8_t> bulkIn_;
  std::vector<std::uint8_t> pendingCommand_;  // waits for its bulk-out data
  std::vector<std::uint8_t> bulkOut_;
  std::size_t bulkOutWanted_ = 0;
  std::map<std::uint8_t, std::uint32_t> isoPackets_;  // served per endpoint
};

}  // namespace KelvoxSim
