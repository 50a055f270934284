#pragma once
// The instrument's USB function as its host sees it: a full-speed device
// with one USBTMC interface (class 0xFE, subclass 3, USB488 protocol), a
// bulk-OUT endpoint (0x01) and a bulk-IN endpoint (0x82), and no
// interrupt-IN endpoint, so that READ_STATUS_BYTE answers the status byte
// in its control transfer.
//
// Function turns the host's transfers into the instrument's message
// exchange and back, with no I/O of its own: the far side hands it each
// transfer and sends what it queues.
//   Bulk-OUT: DEV_DEP_MSG_OUT (data, EOM), REQUEST_DEV_DEP_MSG_IN (size,
//     termination character) and the USB488 TRIGGER. Each header's bTag
//     must be 1..255 with bTagInverse its complement, and a message's data
//     is followed by 0 to 3 alignment bytes up to a multiple of 4 (a
//     transfer that ends sooner ends them). A header that breaks these
//     rules halts the endpoint (it drops transfers until CLEAR_FEATURE).
//   Bulk-IN: once a REQUEST_DEV_DEP_MSG_IN has come, a DEV_DEP_MSG_IN
//     message (header with the request's bTag, data, alignment bytes) with
//     the response up to the requested size, its END (EOM) or the
//     termination character; a host read takes as much of it as it asks
//     for. A read with no message ready waits (the host's transfer stays
//     pending).
//   Control: the standard requests of a device in the configured state
//     (descriptors, status, features, configuration, interface), the
//     USBTMC requests (abort bulk-OUT and bulk-IN, clear, capabilities) and
//     USB488 READ_STATUS_BYTE; anything else stalls.
// Bulk transfers need the configured state (SET_CONFIGURATION 1).
//
// Thread: one thread at a time.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace usbdev {

// What the instrument presents: identity, the interface's class codes and
// the USBTMC and USB488 capabilities, one flag per capability.
struct DeviceDescription {
  uint16_t usbVersion = 0x0200;
  uint16_t vendorId = 0;
  uint16_t productId = 0;
  uint16_t deviceRelease = 0x0100;
  std::string manufacturer;
  std::string product;
  std::string serialNumber;
  uint32_t configurations = 1;
  uint32_t selfPowered = 0;
  uint8_t configurationValue = 1;
  uint8_t interfaceNumber = 0;
  uint8_t interfaceClass = 0xFE;
  uint8_t interfaceSubClass = 3;
  uint8_t interfaceProtocol = 1;
  uint16_t endpoints = 2;
  uint16_t alternateSetting = 0;
  uint16_t usbtmcVersion = 0x0100;
  uint8_t indicatorPulse = 0;
  uint8_t talkOnly = 0;
  uint8_t listenOnly = 0;
  uint8_t termChar = 1;
  uint16_t usb488Version = 0x0100;
  uint8_t usb4882Interface = 1;
  uint8_t renControl = 0;
  uint8_t trigger = 1;
  uint8_t scpi = 1;
  uint8_t serviceRequest = 1;
  uint8_t remoteLocal = 0;
  uint8_t deviceTrigger = 1;
};

// Descriptors as GET_DESCRIPTOR returns them (before wLength cuts them).
std::string DeviceDescriptor(const DeviceDescription& d);
std::string ConfigurationDescriptor(const DeviceDescription& d);
// String 0 is the language list (US English); 1 manufacturer, 2 product,
// 3 serial number; nullopt for any other.
std::optional<std::string> StringDescriptor(const DeviceDescription& d, uint8_t index);
std::string Capabilities(const DeviceDescription& d);

inline constexpr uint8_t kBulkOut = 0x01;
inline constexpr uint8_t kBulkIn = 0x82;
inline constexpr uint16_t kMaxPacket = 64;

// USBTMC message ids and status values.
inline constexpr uint8_t kDevDepMsgOut = 1;
inline constexpr uint8_t kRequestDevDepMsgIn = 2;
inline constexpr uint8_t kDevDepMsgIn = 2;
inline constexpr uint8_t kTriggerMsg = 128;
inline constexpr uint8_t kStatusSuccess = 0x01;
inline constexpr uint8_t kStatusPending = 0x02;
inline constexpr uint8_t kStatusFailed = 0x80;
inline constexpr uint8_t kStatusTransferNotInProgress = 0x81;

// The far side's frames (see usb_device.h).
inline constexpr char kFrameBulkOut = 'O';
inline constexpr char kFrameBulkIn = 'I';
inline constexpr char kFrameControl = 'K';
inline constexpr char kFrameStall = 'X';

class Function {
 public:
  // What the function asks of the instrument.
  class Instrument {
   public:
    // Program message bytes; END with the last of them.
    virtual void Deliver(std::span<const uint8_t> data, bool end) = 0;
    virtual void Trigger() = 0;
    virtual void Clear() = 0;
    virtual uint8_t SerialPoll() = 0;
    // The host asks for a response (a talk request) until EndTalk; the
    // instrument may end it itself in the Take that hands over the
    // response's END (EndTalk then does nothing).
    virtual void BeginTalk() = 0;
    virtual void EndTalk() = 0;
    // Response bytes available now, up to max, END or the termination
    // character (-1 for none).
    struct Piece {
      std::string data;
      bool end = false;
      bool termChar = false;
    };
    virtual Piece Take(size_t max, int termChar) = 0;

   protected:
    ~Instrument() = default;
  };

  struct Outgoing {
    char kind;
    std::string payload;
  };

  Function(const DeviceDescription& description, Instrument& instrument);

  // A frame from the host: 'O' a bulk-OUT transfer, 'I' a bulk-IN read
  // (u32 length), 'K' a control transfer (8-byte setup, then the OUT data).
  // Frames of other kinds, or too short, are ignored (false).
  bool OnFrame(char kind, std::string_view payload);
  // The instrument's output changed: a waiting read may complete.
  void OnOutputChanged();
  // The host went away or came anew: back to the default state.
  void Reset();
  // Frames to send ('I' bulk-IN data, 'K' control IN data, 'X' stall).
  std::vector<Outgoing> TakeOutgoing();

  bool Configured() const { return configuration_ != 0; }
  bool BulkOutHalted() const { return outHalted_; }

 private:
  void BulkOut(std::string_view transfer);
  void Header(const uint8_t* h);
  void BulkInRead(uint32_t length);
  void FillBulkIn();
  void SendBulkIn();
  void EndBulkIn();
  void Control(std::string_view payload);
  std::optional<std::string> Standard(uint8_t type, uint8_t request, uint16_t value, uint16_t index);
  std::optional<std::string> ClassRequest(uint8_t type, uint8_t request, uint16_t value, uint16_t index);
  std::optional<std::string> AbortBulkOut(uint8_t tag);
  std::optional<std::string> AbortBulkIn(uint8_t tag);

  const DeviceDescription description_;
  Instrument& instrument_;
  std::vector<Outgoing> outgoing_;

  uint8_t configuration_ = 0;
  bool outHalted_ = false;
  bool inHalted_ = false;

  // Bulk-OUT: the header being gathered, then the data and alignment bytes
  // of a DEV_DEP_MSG_OUT.
  enum class OutState { kHeader, kData, kAlignment };
  OutState outState_ = OutState::kHeader;
  uint8_t header_[12] = {};
  size_t headerFill_ = 0;
  uint8_t outTag_ = 0;
  bool outEom_ = false;
  uint32_t outLeft_ = 0;
  uint32_t alignLeft_ = 0;
  uint32_t outReceived_ = 0;  // data bytes of the message in progress
  uint32_t abortedOutBytes_ = 0;

  // Bulk-IN: the request, the data gathered for it, the message being sent
  // and the host's read waiting for it.
  bool inRequested_ = false;
  uint8_t inTag_ = 0;
  uint32_t inSize_ = 0;
  int inTermChar_ = -1;
  Instrument::Piece inData_;
  std::string inMessage_;
  size_t inSent_ = 0;
  std::optional<uint32_t> hostRead_;
  bool abortInDone_ = false;
  uint32_t abortedInBytes_ = 0;
  bool clearDone_ = false;
};

}  // namespace usbdev
