// The simulated downconverter accessory: its two identities, its memory and
// processor, its pipes and the connection commands of its firmware.
#include "kernel/kelvox_accessory.h"

#include <algorithm>
#include <cstring>

namespace KelvoxSim {
namespace {

using KernelSim::SetupPacket;
using KernelSim::UsbResult;

constexpr std::uint16_t kResetRegister = 0xE600;
constexpr std::uint16_t kOldResetRegister = 0x7F92;
constexpr std::uint32_t kInternalMemoryEnd = 0x1B40;  // 0xA0 writes below this
constexpr std::uint8_t kStatusNotImplemented = 0x85;
constexpr std::uint16_t kBulkPacket = 512;
constexpr std::uint16_t kIsoPacket = 1024;

constexpr UsbResult kStall{USBD_STATUS_STALL_PID, 0};
constexpr UsbResult kDone{USBD_STATUS_SUCCESS, 0};

struct Endpoint {
  std::uint8_t address;
  std::uint8_t attributes;
  std::uint16_t maxPacket;
};
constexpr Endpoint kBulkEndpoints[] = {
    {0x81, USB_ENDPOINT_TYPE_BULK, kBulkPacket},
    {0x82, USB_ENDPOINT_TYPE_BULK, kBulkPacket},
    {0x02, USB_ENDPOINT_TYPE_BULK, kBulkPacket},
    {0x04, USB_ENDPOINT_TYPE_BULK, kBulkPacket},
};
constexpr Endpoint kIsoEndpoints[] = {
    {0x86, USB_ENDPOINT_TYPE_ISOCHRONOUS, kIsoPacket},
    {0x08, USB_ENDPOINT_TYPE_ISOCHRONOUS, kIsoPacket},
};

// Low byte first, as USB descriptors require: 0x0200 is stored as 00 02.
void Put16(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

// The last bytes are the string indexes 1, 2 and 3, which must match the order of texts in
// Descriptor, and the number of configurations. The bare controller gives 0 for each index,
// meaning it has no strings.
std::vector<std::uint8_t> DeviceDescriptor(bool downconverter) {
  std::vector<std::uint8_t> d{18, USB_DEVICE_DESCRIPTOR_TYPE};
  Put16(d, 0x0200);
  d.insert(d.end(), {0xFF, 0xFF, 0xFF, 64});
  Put16(d, kVendorId);
  Put16(d, downconverter ? kDownconverterProductId : kBareProductId);
  Put16(d, downconverter ? 0x0200 : 0x0001);
  d.insert(d.end(), {static_cast<std::uint8_t>(downconverter ? 1 : 0), static_cast<std::uint8_t>(downconverter ? 2 : 0),
                     static_cast<std::uint8_t>(downconverter ? 3 : 0), 1});
  return d;
}

void AddInterface(std::vector<std::uint8_t>& out, std::uint8_t alternate, std::span<const Endpoint> bulk,
                  std::span<const Endpoint> iso) {
  out.insert(out.end(), {9, USB_INTERFACE_DESCRIPTOR_TYPE, 0, alternate,
                         static_cast<std::uint8_t>(bulk.size() + iso.size()), 0xFF, 0, 0, 0});
  for (std::span<const Endpoint> group : {bulk, iso}) {
    for (const Endpoint& e : group) {
      out.insert(out.end(), {7, USB_ENDPOINT_DESCRIPTOR_TYPE, e.address, e.attributes});
      Put16(out, e.maxPacket);
      out.push_back(e.attributes == USB_ENDPOINT_TYPE_ISOCHRONOUS ? 1 : 0);
    }
  }
}

std::vector<std::uint8_t> ConfigurationDescriptor(bool downconverter) {
  std::vector<std::uint8_t> c{9, USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, 0, 1, 1, 0, 0xA0, 50};
  if (downconverter) {
    AddInterface(c, 0, kBulkEndpoints, {});
    AddInterface(c, 1, kBulkEndpoints, kIsoEndpoints);
  } else {
    AddInterface(c, 0, {}, {});
  }
  // The total length is known only now, so it is patched into the header. As the downconverter it
  // is 9 + (9 + 4 * 7) + (9 + 6 * 7) = 97 bytes; bare, it is 18.
  c[2] = static_cast<std::uint8_t>(c.size());
  c[3] = static_cast<std::uint8_t>(c.size() >> 8);
  return c;
}

std::vector<std::uint8_t> StringDescriptor(const std::string& text) {
  std::vector<std::uint8_t> s{static_cast<std::uint8_t>(2 + 2 * text.size()), USB_STRING_DESCRIPTOR_TYPE};
  // Each character becomes a 16-bit unit; the cast keeps those above 0x7F from being
  // sign-extended.
  for (char c : text) Put16(s, static_cast<std::uint8_t>(c));
  return s;
}

// A short request gets the beginning only: asking for 9 bytes of the 97-byte configuration returns
// its header, from which the host learns the full length.
UsbResult CopyOut(std::span<std::uint8_t> data, const std::vector<std::uint8_t>& bytes) {
  const std::size_t n = std::min(data.size(), bytes.size());
  std::copy_n(bytes.begin(), n, data.begin());
  return UsbResult{USBD_STATUS_SUCCESS, n};
}

bool IsIn(const SetupPacket& setup) { return setup.bmRequestType & 0x80; }

}  // namespace

Accessory::Accessory(Firmware firmware, std::string serialNumber, bool programmed)
    : firmware_(std::move(firmware)), serial_(std::move(serialNumber)) {
  if (!programmed) return;
  // The image is really placed in memory, so that a later hold and release of the processor finds
  // it and runs it again.
  for (const MemorySpan& span : firmware_.main)
    std::copy(span.bytes.begin(), span.bytes.end(), memory_.begin() + span.address);
  downconverter_ = true;
  processorHeld_ = false;
  running_ = Running::Main;
}

void Accessory::SetCommandHandler(std::shared_ptr<ICommandHandler> handler) {
  std::scoped_lock lock(mutex_);
  handler_ = std::move(handler);
}

void Accessory::FailRequest(std::uint8_t request, int after) {
  std::scoped_lock lock(mutex_);
  failAfter_[request] = after;
}

void Accessory::Hold(bool on) {
  std::scoped_lock lock(mutex_);
  hold_ = on;
  // One condition variable serves both the held transfers and WaitHeld, so every waiter is woken
  // to test its own condition.
  holdChanged_.notify_all();
}

void Accessory::WaitHeld(int count) {
  std::unique_lock lock(mutex_);
  holdChanged_.wait(lock, [&] { return waiting_ >= count; });
}

bool Accessory::IsDownconverter() const {
  std::scoped_lock lock(mutex_);
  return downconverter_;
}

std::vector<std::uint8_t> Accessory::Memory(std::uint16_t address, std::size_t length) const {
  std::scoped_lock lock(mutex_);
  // Cut off at the end of memory; a 16-bit address is always below its 0x10000 bytes, so the
  // subtraction cannot wrap.
  const std::size_t n = std::min(length, memory_.size() - address);
  return std::vector<std::uint8_t>(memory_.begin() + address, memory_.begin() + address + static_cast<long>(n));
}

void Accessory::Connected(KernelSim::IUsbHub& hub, int port) {
  std::scoped_lock lock(mutex_);
  hub_ = &hub;
  port_ = port;
}

// Called with the lock held, but waiting releases it, so other calls can change the state
// meanwhile. Callers therefore come here before they look at any of it.
void Accessory::WaitWhileHeld(std::unique_lock<std::mutex>& lock) {
  if (!hold_) return;
  ++waiting_;
  holdChanged_.notify_all();
  holdChanged_.wait(lock, [&] { return !hold_; });
  --waiting_;
}

UsbResult Accessory::Control(const SetupPacket& setup, std::span<std::uint8_t> data) {
  bool comeBack = false;
  UsbResult result;
  KernelSim::IUsbHub* hub = nullptr;
  int port = 0;
  {
    std::unique_lock lock(mutex_);
    WaitWhileHeld(lock);
    auto fail = failAfter_.find(setup.bRequest);
    // With after = 2 the count goes 2, 1, 0: two requests pass and the third stalls. It is
    // negative from then on, so later ones stall too.
    if (fail != failAfter_.end() && fail->second-- <= 0) return kStall;
    // Bits 5 and 6 give the request type: 0x00 is standard and 0x40 vendor. Class requests stall.
    switch (setup.bmRequestType & 0x60) {
      case 0x00: result = Standard(setup, data); break;
      case 0x40: {
        const bool wasRunningMain = running_ == Running::Main;
        result = Vendor(setup, data);
        // True only for the request that starts the main image on a bare controller, so the
        // accessory reconnects once.
        comeBack = !downconverter_ && running_ == Running::Main && !wasRunningMain;
        if (comeBack) {
          // Copied so that Reconnect can be called without the lock; Connected and PortReset take
          // the same mutex and would deadlock if the hub called them from there.
          hub = hub_;
          port = port_;
          // The identity changes before the reconnect, so the host that enumerates it again reads
          // the downconverter's descriptors and finds it unconfigured.
          downconverter_ = true;
          configuration_ = 0;
          alternate_ = 0;
        }
        break;
      }
      default: result = kStall;
    }
  }
  // Leaves the bus after this request has been answered.
  if (comeBack && hub) hub->Reconnect(port);
  return result;
}

UsbResult Accessory::Standard(const SetupPacket& setup, std::span<std::uint8_t> data) {
  const bool hasAlternate = downconverter_;
  switch (setup.bRequest) {
    case 6: return IsIn(setup) ? Descriptor(setup, data) : kStall;
    case 9:  // SET_CONFIGURATION
      // Value 0 is allowed and returns the device to the unconfigured state, in which the pipes
      // stall.
      if (setup.wValue > 1) return kStall;
      configuration_ = setup.wValue;
      alternate_ = 0;
      ClearPipes();
      return kDone;
    case 11:  // SET_INTERFACE
      // The bare controller has only alternate setting 0. Changing the setting keeps queued bulk
      // data, as both settings have the bulk pipes.
      if (configuration_ != 1 || setup.wIndex != 0 || setup.wValue > (hasAlternate ? 1 : 0)) return kStall;
      alternate_ = setup.wValue;
      return kDone;
    case 3:  // SET_FEATURE: remote wake-up only
      return setup.bmRequestType == 0x00 && setup.wValue == 1 ? kDone : kStall;
    case 1:  // CLEAR_FEATURE: an endpoint's halt
      return setup.bmRequestType == 0x02 && setup.wValue == 0 && configuration_ == 1 ? kDone : kStall;
    default: return kStall;
  }
}

UsbResult Accessory::Descriptor(const SetupPacket& setup, std::span<std::uint8_t> data) {
  // The high byte of wValue is the descriptor type and the low byte its index: 0x0302 asks for
  // string 2.
  const std::uint8_t index = static_cast<std::uint8_t>(setup.wValue);
  switch (setup.wValue >> 8) {
    case USB_DEVICE_DESCRIPTOR_TYPE: return CopyOut(data, DeviceDescriptor(downconverter_));
    case USB_CONFIGURATION_DESCRIPTOR_TYPE:
      return index == 0 ? CopyOut(data, ConfigurationDescriptor(downconverter_)) : kStall;
    case USB_STRING_DESCRIPTOR_TYPE: {
      if (!downconverter_ || index > 3) return kStall;
      if (index == 0) return CopyOut(data, {4, USB_STRING_DESCRIPTOR_TYPE, 0x09, 0x04});
      const std::string texts[] = {"", "Kelvox", "Kelvox Downconverter", serial_};
      return CopyOut(data, StringDescriptor(texts[index]));
    }
    default: return kStall;
  }
}

UsbResult Accessory::Vendor(const SetupPacket& setup, std::span<std::uint8_t> data) {
  if (setup.bRequest == 0xA0 && !IsIn(setup) && setup.wIndex == 0) {
    // Both reset addresses lie above kInternalMemoryEnd, so they have to be tested before the
    // range check.
    if (setup.wValue == kOldResetRegister && data.size() == 1) return kDone;
    if (setup.wValue == kResetRegister && data.size() == 1) {
      SetReset(data[0] & 1);
      return kDone;
    }
    // The end is exclusive: 16 bytes at 0x1B30 fit, 17 stall and write nothing.
    if (setup.wValue + data.size() > kInternalMemoryEnd) return kStall;
    return WriteMemory(setup.wValue, data);
  }
  if (setup.bRequest == 0xA3 && !IsIn(setup) && running_ == Running::Loader && !downconverter_)
    return setup.wValue + data.size() <= memory_.size() ? WriteMemory(setup.wValue, data) : kStall;
  if (setup.bRequest == 0x40 && IsIn(setup) && downconverter_ && !data.empty()) {
    data[0] = 0;
    return UsbResult{USBD_STATUS_SUCCESS, 1};
  }
  return kStall;
}

// Does no range check; callers must have made sure that the data ends within memory_.
UsbResult Accessory::WriteMemory(std::uint16_t address, std::span<const std::uint8_t> data) {
  std::copy(data.begin(), data.end(), memory_.begin() + address);
  return UsbResult{USBD_STATUS_SUCCESS, data.size()};
}

// Only the change from held to running starts an image, so clearing the bit twice does not restart
// it. The main image is tried before the loader and wins if memory holds both. Holding the
// processor leaves memory and the downconverter identity as they are.
void Accessory::SetReset(bool hold) {
  const bool released = processorHeld_ && !hold;
  processorHeld_ = hold;
  if (hold) running_ = Running::Nothing;
  if (released)
    running_ = Holds(firmware_.main) ? Running::Main : Holds(firmware_.loader) ? Running::Loader : Running::Nothing;
}

bool Accessory::Holds(const MemoryImage& image) const {
  // An empty image would otherwise match any memory and start at the first release.
  if (image.empty()) return false;
  for (const MemorySpan& span : image)
    if (span.address + span.bytes.size() > memory_.size() ||
        !std::equal(span.bytes.begin(), span.bytes.end(), memory_.begin() + span.address))
      return false;
  return true;
}

UsbResult Accessory::Transfer(std::uint8_t endpoint, std::span<std::uint8_t> data) {
  std::unique_lock lock(mutex_);
  WaitWhileHeld(lock);
  if (!downconverter_ || configuration_ != 1) return kStall;
  switch (endpoint) {
    case 0x02: Command(data); return UsbResult{USBD_STATUS_SUCCESS, data.size()};
    case 0x04:
      if (bulkOutWanted_ > bulkOut_.size()) {
        // Takes only what the command still needs. If it wants 1000 bytes and two 512-byte
        // transfers come, 512 and 488 are kept, the command is answered, and the last 24 are
        // dropped. Data that no command waits for is accepted and dropped as well.
        const std::size_t n = std::min(data.size(), bulkOutWanted_ - bulkOut_.size());
        bulkOut_.insert(bulkOut_.end(), data.begin(), data.begin() + static_cast<long>(n));
        if (bulkOut_.size() == bulkOutWanted_) Answer(bulkOut_);
      }
      return UsbResult{USBD_STATUS_SUCCESS, data.size()};
    case 0x81: {
      if (replies_.empty()) return kDone;  // a zero-length packet
      const std::vector<std::uint8_t> reply = std::move(replies_.front());
      replies_.pop_front();
      // One read consumes one whole reply; what does not fit in data is lost.
      return CopyOut(data, reply);
    }
    case 0x82: {
      // Unlike the replies, this pipe is a byte stream: with 700 bytes queued, 512-byte reads
      // return 512, then 188, then nothing.
      const std::size_t n = std::min(data.size(), bulkIn_.size());
      std::copy_n(bulkIn_.begin(), n, data.begin());
      bulkIn_.erase(bulkIn_.begin(), bulkIn_.begin() + static_cast<long>(n));
      return UsbResult{USBD_STATUS_SUCCESS, n};
    }
    default: return kStall;
  }
}

// A new command replaces one still waiting for its bulk-out data, which then never gets an answer.
// Commands 0 to 3 are answered at once without asking the handler.
void Accessory::Command(std::span<const std::uint8_t> packet) {
  pendingCommand_.assign(packet.begin(), packet.end());
  bulkOut_.clear();
  bulkOutWanted_ = 0;
  if (!packet.empty() && packet[0] > 3 && handler_) bulkOutWanted_ = handler_->BulkOutLength(packet);
  if (bulkOutWanted_ == 0) Answer({});
}

void Accessory::Answer(std::span<const std::uint8_t> bulkOut) {
  CommandAnswer answer;
  if (pendingCommand_.empty()) return;
  if (pendingCommand_[0] <= 3)
    answer.reply = {0};
  else if (handler_)
    answer = handler_->Answer(pendingCommand_, bulkOut);
  else
    answer.reply = {kStatusNotImplemented};
  // Both queues are filled under the lock, so a host that has read the reply finds the data
  // already there.
  bulkIn_.insert(bulkIn_.end(), answer.bulkIn.begin(), answer.bulkIn.end());
  if (answer.reply.size() > 64) answer.reply.resize(64);
  if (!answer.reply.empty()) replies_.push_back(std::move(answer.reply));
  pendingCommand_.clear();
  // Cleared only now, because the bulkOut span passed to the handler points into this vector.
  bulkOut_.clear();
  bulkOutWanted_ = 0;
}

UsbResult Accessory::IsoPacket(std::uint8_t endpoint, ULONG, std::span<std::uint8_t> data) {
  std::scoped_lock lock(mutex_);
  if (!downconverter_ || configuration_ != 1 || alternate_ != 1) return kStall;
  if (endpoint == 0x08) return UsbResult{USBD_STATUS_SUCCESS, std::min<std::size_t>(data.size(), kIsoPacket)};
  if (endpoint != 0x86) return kStall;
  const std::size_t n = std::min<std::size_t>(data.size(), kIsoPacket);
  // The value repeats after 256 packets. ClearPipes does not reset the count, so it runs on across
  // port resets and new configurations.
  std::fill_n(data.begin(), n, static_cast<std::uint8_t>(isoPackets_[endpoint]++));
  return UsbResult{USBD_STATUS_SUCCESS, n};
}

void Accessory::PortReset() {
  std::scoped_lock lock(mutex_);
  ClearPipes();
}

// The caller must hold mutex_. A command waiting for its bulk-out data is dropped without a reply.
void Accessory::ClearPipes() {
  replies_.clear();
  bulkIn_.clear();
  pendingCommand_.clear();
  bulkOut_.clear();
  bulkOutWanted_ = 0;
}

}  // namespace KelvoxSim
