/*
 * Turns USBTMC transfers into calls on an Instrument and its responses into queued frames, and
 * builds the descriptors and capabilities a host reads. Bulk-OUT bytes run through a state machine
 * that delivers data, triggers or starts a response; control transfers are answered or stalled at
 * once. A response needs both a request from bulk-OUT and a host read, in either order, so
 * FillBulkIn and SendBulkIn are tried when either arrives and when the output changes. Replies
 * collect in outgoing_ until TakeOutgoing hands them over.
 */
#include "usbdev/usbtmc.h"

#include <algorithm>
#include <utility>

namespace usbdev {
namespace {

constexpr uint8_t kDescriptorDevice = 1;
constexpr uint8_t kDescriptorConfiguration = 2;
constexpr uint8_t kDescriptorString = 3;
constexpr uint8_t kDescriptorInterface = 4;
constexpr uint8_t kDescriptorEndpoint = 5;
constexpr uint8_t kBulk = 2;
constexpr uint8_t kMaxPower = 50;  // 100 mA in units of 2 mA
// Must not exceed the size of Function's header_ array, which BulkOut fills up to this count.
constexpr size_t kHeaderSize = 12;

// Standard requests (USB 2.0, 9.4).
enum StandardRequest : uint8_t {
  kGetStatus = 0,
  kClearFeature = 1,
  kSetFeature = 3,
  kSetAddress = 5,
  kGetDescriptor = 6,
  kGetConfiguration = 8,
  kSetConfiguration = 9,
  kGetInterface = 10,
  kSetInterface = 11,
};
// USBTMC and USB488 class requests.
enum ClassRequest : uint8_t {
  kInitiateAbortBulkOut = 1,
  kCheckAbortBulkOutStatus = 2,
  kInitiateAbortBulkIn = 3,
  kCheckAbortBulkInStatus = 4,
  kInitiateClear = 5,
  kCheckClearStatus = 6,
  kGetCapabilities = 7,
  kIndicatorPulse = 64,
  kReadStatusByte = 128,
  kRenControl = 160,
  kGoToLocal = 161,
  kLocalLockout = 162,
};
constexpr uint8_t kRecipientDevice = 0;
constexpr uint8_t kRecipientInterface = 1;
constexpr uint8_t kRecipientEndpoint = 2;
constexpr uint16_t kEndpointHalt = 0;

// Low byte first, as USB fields are laid out: 0x0200 goes out as 00 02.
void Put16(std::string& s, uint16_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>(v >> 8));
}
void Put32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t* p) {
  // Each byte is widened to unsigned before the shift; a plain int would overflow for a top byte
  // of 0x80 or more.
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
std::string Bytes(std::initializer_list<uint8_t> bytes) { return std::string(bytes.begin(), bytes.end()); }
// Any nonzero value counts as set, so a description field of 5 still yields a single bit.
uint8_t Flag(uint8_t value, int bit) { return static_cast<uint8_t>((value ? 1 : 0) << bit); }

}  // namespace

// ---- Descriptors ------------------------------------------------------------------------------

std::string DeviceDescriptor(const DeviceDescription& d) {
  std::string s = Bytes({18, kDescriptorDevice});
  Put16(s, d.usbVersion);
  s += Bytes({0, 0, 0, kMaxPacket});  // the class is given by the interface
  Put16(s, d.vendorId);
  Put16(s, d.productId);
  Put16(s, d.deviceRelease);
  // String indexes 1, 2 and 3 must agree with the choice StringDescriptor makes.
  s += Bytes({1, 2, 3, static_cast<uint8_t>(d.configurations)});
  return s;
}

std::string ConfigurationDescriptor(const DeviceDescription& d) {
  // Configuration, interface and two endpoint descriptors go out as one block of 32 bytes. The
  // total is fixed here, so adding or dropping a descriptor below means changing this sum too.
  constexpr uint16_t kTotal = 9 + 9 + 7 + 7;
  std::string s = Bytes({9, kDescriptorConfiguration});
  Put16(s, kTotal);
  // Bit 7 is set in each case and bit 6 marks self power: 0x80 without it, 0xC0 with it.
  s += Bytes({1, d.configurationValue, 0, static_cast<uint8_t>(0x80 | Flag(d.selfPowered != 0, 6)), kMaxPower});
  s += Bytes({9, kDescriptorInterface, d.interfaceNumber, static_cast<uint8_t>(d.alternateSetting),
              static_cast<uint8_t>(d.endpoints), d.interfaceClass, d.interfaceSubClass, d.interfaceProtocol, 0});
  for (uint8_t address : {kBulkOut, kBulkIn}) {
    s += Bytes({7, kDescriptorEndpoint, address, kBulk});
    Put16(s, kMaxPacket);
    s.push_back(0);
  }
  return s;
}

// Texts go out as UTF-16LE, one unit per byte of the text, as much as fits
// the one-byte length.
std::optional<std::string> StringDescriptor(const DeviceDescription& d, uint8_t index) {
  if (index == 0) return Bytes({4, kDescriptorString, 0x09, 0x04});
  const std::string* text = index == 1 ? &d.manufacturer : index == 2 ? &d.product : index == 3 ? &d.serialNumber : nullptr;
  if (!text) return std::nullopt;
  // 126 units give a length byte of 2 + 252 = 254; one more would make 256, which wraps to 0.
  const size_t units = std::min<size_t>(text->size(), 126);
  std::string s = Bytes({static_cast<uint8_t>(2 + 2 * units), kDescriptorString});
  // The cast to uint8_t stops sign extension: byte 0xE9 becomes unit 0x00E9, not 0xFFE9.
  for (size_t i = 0; i < units; ++i) Put16(s, static_cast<uint8_t>((*text)[i]));
  return s;
}

// The reply has a fixed layout of 24 bytes, so the zero runs of 6 and 8 hold later fields in place
// and must keep their lengths.
std::string Capabilities(const DeviceDescription& d) {
  std::string s = Bytes({kStatusSuccess, 0});
  Put16(s, d.usbtmcVersion);
  s.push_back(static_cast<char>(Flag(d.indicatorPulse, 2) | Flag(d.talkOnly, 1) | Flag(d.listenOnly, 0)));
  s.push_back(static_cast<char>(Flag(d.termChar, 0)));
  s.append(6, '\0');
  Put16(s, d.usb488Version);
  s.push_back(static_cast<char>(Flag(d.usb4882Interface, 2) | Flag(d.renControl, 1) | Flag(d.trigger, 0)));
  s.push_back(
      static_cast<char>(Flag(d.scpi, 3) | Flag(d.serviceRequest, 2) | Flag(d.remoteLocal, 1) | Flag(d.deviceTrigger, 0)));
  s.append(8, '\0');
  return s;
}

// ---- Function ---------------------------------------------------------------------------------

Function::Function(const DeviceDescription& description, Instrument& instrument)
    : description_(description), instrument_(instrument) {}

// False means an unknown kind or a payload too short to parse. A well-formed frame that the
// function drops or stalls still returns true, so a refused request does not look like a broken
// connection.
bool Function::OnFrame(char kind, std::string_view payload) {
  if (kind == kFrameBulkOut) {
    BulkOut(payload);
    return true;
  }
  if (kind == kFrameBulkIn && payload.size() >= 4) {
    BulkInRead(Get32(reinterpret_cast<const uint8_t*>(payload.data())));
    return true;
  }
  if (kind == kFrameControl && payload.size() >= 8) {
    Control(payload);
    return true;
  }
  return false;
}

// The exchange leaves the queue empty, so a frame is handed out once.
std::vector<Function::Outgoing> Function::TakeOutgoing() { return std::exchange(outgoing_, {}); }

void Function::Reset() {
  // Goes first because it reads the request state to decide whether the instrument still has a
  // talk to end.
  EndBulkIn();
  hostRead_.reset();
  configuration_ = 0;
  outHalted_ = inHalted_ = false;
  outState_ = OutState::kHeader;
  headerFill_ = 0;
  outLeft_ = alignLeft_ = 0;
  abortInDone_ = clearDone_ = false;
  // Replies queued for the old state are dropped with it, so a new host does not receive them.
  outgoing_.clear();
}

// ---- Bulk-OUT ---------------------------------------------------------------------------------

void Function::BulkOut(std::string_view transfer) {
  // Dropped without a stall frame; the host can learn of the halt through GET_STATUS on the
  // endpoint.
  if (!Configured() || outHalted_) return;
  if (outState_ == OutState::kAlignment) outState_ = OutState::kHeader;  // a new transfer ends them
  const auto* p = reinterpret_cast<const uint8_t*>(transfer.data());
  size_t at = 0;
  // Header, data and alignment may be split over transfers at any byte, and one transfer may hold
  // several messages. For a size of 5, a 20-byte transfer is 12 header bytes, 5 data bytes and 3
  // skipped ones. For a size of 100, a 64-byte transfer gives 52 data bytes and leaves outLeft_ at
  // 48 for the next. A header that halts the endpoint ends the loop, and the rest of the transfer
  // is discarded.
  while (at < transfer.size() && !outHalted_) {
    const size_t left = transfer.size() - at;
    if (outState_ == OutState::kHeader) {
      const size_t take = std::min(kHeaderSize - headerFill_, left);
      std::copy(p + at, p + at + take, header_ + headerFill_);
      headerFill_ += take;
      at += take;
      if (headerFill_ == kHeaderSize) {
        // Cleared before the header is acted on, so gathering the next one starts from the first
        // byte.
        headerFill_ = 0;
        Header(header_);
      }
    } else if (outState_ == OutState::kData) {
      const size_t take = std::min<size_t>(outLeft_, left);
      outLeft_ -= static_cast<uint32_t>(take);
      outReceived_ += static_cast<uint32_t>(take);
      if (outLeft_ == 0) outState_ = alignLeft_ ? OutState::kAlignment : OutState::kHeader;
      // END goes with the last data byte, and only if the header carried EOM; otherwise the
      // instrument's message continues in the next DEV_DEP_MSG_OUT.
      instrument_.Deliver({p + at, take}, outEom_ && outLeft_ == 0);
      at += take;
    } else {
      const size_t skip = std::min<size_t>(alignLeft_, left);
      alignLeft_ -= static_cast<uint32_t>(skip);
      at += skip;
      if (alignLeft_ == 0) outState_ = OutState::kHeader;
    }
  }
}

void Function::Header(const uint8_t* h) {
  const uint8_t id = h[0];
  const uint8_t tag = h[1];
  const uint32_t size = Get32(h + 4);
  // A tag and its complement XOR to 0xFF: 0x05 pairs with 0xFA. Zero is refused even with a
  // matching inverse.
  const bool tagValid = tag != 0 && static_cast<uint8_t>(tag ^ h[2]) == 0xFF;
  // Both sized messages need a nonzero size. BulkOut and FillBulkIn rely on this: there is at
  // least one byte to deliver or to ask for.
  const bool sized = id != kDevDepMsgOut && id != kRequestDevDepMsgIn ? true : size != 0;
  if (!tagValid || !sized || (id != kDevDepMsgOut && id != kRequestDevDepMsgIn && id != kTriggerMsg)) {
    outHalted_ = true;
    outState_ = OutState::kHeader;
    return;
  }
  if (id == kDevDepMsgOut) {
    outTag_ = tag;
    outEom_ = (h[8] & 0x01) != 0;
    outLeft_ = size;
    outReceived_ = 0;
    // The outer remainder turns 4 into 0: size 5 gives 3, size 8 gives 0.
    alignLeft_ = (4 - size % 4) % 4;
    outState_ = OutState::kData;
  } else if (id == kRequestDevDepMsgIn) {
    // A new request replaces the old one, whose talk must end before the next BeginTalk. A waiting
    // host read is kept and is served by the new request below.
    EndBulkIn();
    inRequested_ = true;
    inTag_ = tag;
    inSize_ = size;
    // The character is ignored if the host does not enable it or the description lacks the
    // capability. As a byte it lies in 0 to 255, so -1 cannot be mistaken for one.
    inTermChar_ = (h[8] & 0x02) && description_.termChar ? h[9] : -1;
    instrument_.BeginTalk();
    // Output that is ready now goes out at once if a read is already waiting; otherwise
    // OnOutputChanged or the next read tries again.
    FillBulkIn();
    SendBulkIn();
  } else {
    instrument_.Trigger();
  }
}

// ---- Bulk-IN ----------------------------------------------------------------------------------

void Function::BulkInRead(uint32_t length) {
  if (!Configured() || inHalted_) {
    outgoing_.push_back({kFrameStall, {}});
    return;
  }
  // The read is remembered even with no response ready; SendBulkIn clears it when it answers.
  hostRead_ = length;
  FillBulkIn();
  SendBulkIn();
}

void Function::OnOutputChanged() {
  FillBulkIn();
  SendBulkIn();
}

// Gathers the response for the request until it is complete, then makes
// the DEV_DEP_MSG_IN message of it.
void Function::FillBulkIn() {
  // A finished message blocks further gathering until it has been sent in full, so output beyond
  // it stays with the instrument.
  if (!inRequested_ || !inMessage_.empty()) return;
  // The limit is at least 1 here, since reaching inSize_ would already have made the message.
  Instrument::Piece piece = instrument_.Take(inSize_ - inData_.data.size(), inTermChar_);
  inData_.data += piece.data;
  // Overwriting the flags loses nothing: an earlier piece with either one set would have completed
  // the message.
  inData_.end = piece.end;
  inData_.termChar = piece.termChar;
  if (!inData_.end && !inData_.termChar && inData_.data.size() < inSize_) return;
  // From here a nonempty inMessage_ means the talk is over, which is how EndBulkIn avoids ending
  // it twice.
  instrument_.EndTalk();
  const auto size = static_cast<uint32_t>(inData_.data.size());
  inMessage_ = Bytes({kDevDepMsgIn, inTag_, static_cast<uint8_t>(~inTag_), 0});
  // The size counts data bytes without the padding. A 7-byte response with END makes a message of
  // 12 + 7 + 1 = 20 bytes with a size of 7.
  Put32(inMessage_, size);
  inMessage_ += Bytes({static_cast<uint8_t>(Flag(inData_.end, 0) | Flag(inData_.termChar, 1)), 0, 0, 0});
  inMessage_ += inData_.data;
  inMessage_.append((4 - size % 4) % 4, '\0');
  inSent_ = 0;
}

void Function::SendBulkIn() {
  if (!hostRead_ || inMessage_.empty()) return;
  // A message may take several reads: 20 bytes read 16 at a time go out as 16, then 4.
  const size_t n = std::min<size_t>(*hostRead_, inMessage_.size() - inSent_);
  outgoing_.push_back({kFrameBulkIn, inMessage_.substr(inSent_, n)});
  inSent_ += n;
  // One read gets one frame, even a short one; the remainder waits for the next read.
  hostRead_.reset();
  if (inSent_ == inMessage_.size()) {
    // Must be cleared together with inMessage_, because a request with an empty message stands for
    // a talk still open.
    inRequested_ = false;
    inMessage_.clear();
    inData_ = {};
    inSent_ = 0;
  }
}

// Drops the request and whatever was gathered or not yet sent for it.
void Function::EndBulkIn() {
  // The talk is open exactly while a request has no message yet; once FillBulkIn has built one, it
  // has already ended the talk.
  if (inRequested_ && inMessage_.empty()) instrument_.EndTalk();
  inRequested_ = false;
  inMessage_.clear();
  inData_ = {};
  inSent_ = 0;
}

// ---- Control ----------------------------------------------------------------------------------

void Function::Control(std::string_view payload) {
  const auto* p = reinterpret_cast<const uint8_t*>(payload.data());
  const uint8_t type = p[0];
  const uint8_t request = p[1];
  const uint16_t value = Get16(p + 2);
  const uint16_t index = Get16(p + 4);
  const uint16_t length = Get16(p + 6);
  // No value means a stall, while an empty string is a successful reply without data.
  std::optional<std::string> answer;
  // Bits 5 and 6 of the type select standard or class requests; other types leave the answer unset
  // and stall.
  if ((type & 0x60) == 0x00) answer = Standard(type, request, value, index);
  if ((type & 0x60) == 0x20) answer = ClassRequest(type, request, value, index);
  if (!answer) {
    outgoing_.push_back({kFrameStall, {}});
    return;
  }
  if (!(type & 0x80)) answer->clear();  // host to device: the status stage only
  // The host's length caps the reply: asking for 8 bytes of the 18-byte device descriptor returns
  // the first 8.
  if (answer->size() > length) answer->resize(length);
  outgoing_.push_back({kFrameControl, std::move(*answer)});
}

std::optional<std::string> Function::Standard(uint8_t type, uint8_t request, uint16_t value, uint16_t index) {
  const uint8_t recipient = type & 0x1F;
  const bool in = (type & 0x80) != 0;
  const uint8_t endpoint = static_cast<uint8_t>(index & 0xFF);
  switch (request) {
    case kGetStatus:
      if (!in) return std::nullopt;
      if (recipient == kRecipientDevice) return Bytes({Flag(description_.selfPowered != 0, 0), 0});
      if (recipient == kRecipientInterface && Configured() && index == description_.interfaceNumber)
        return Bytes({0, 0});
      if (recipient == kRecipientEndpoint) {
        if (endpoint == 0 || endpoint == 0x80) return Bytes({0, 0});
        if (endpoint == kBulkOut && Configured()) return Bytes({Flag(outHalted_, 0), 0});
        if (endpoint == kBulkIn && Configured()) return Bytes({Flag(inHalted_, 0), 0});
      }
      return std::nullopt;
    case kClearFeature:
    case kSetFeature:
      if (in || recipient != kRecipientEndpoint || value != kEndpointHalt || !Configured()) return std::nullopt;
      if (endpoint == kBulkOut) {
        // Setting and clearing the halt share this path, and both discard a partly gathered
        // header. After a bad header the host clears the halt, and its next transfer is read from
        // a header start.
        outHalted_ = request == kSetFeature;
        outState_ = OutState::kHeader;
        headerFill_ = 0;
      } else if (endpoint == kBulkIn) {
        inHalted_ = request == kSetFeature;
      } else if (endpoint != 0) {
        return std::nullopt;
      }
      return std::string();
    case kSetAddress: return in ? std::nullopt : std::optional<std::string>(std::string());
    case kGetDescriptor: {
      if (!in || recipient != kRecipientDevice) return std::nullopt;
      const uint8_t kind = static_cast<uint8_t>(value >> 8);
      const uint8_t number = static_cast<uint8_t>(value & 0xFF);
      if (kind == kDescriptorDevice) return DeviceDescriptor(description_);
      if (kind == kDescriptorConfiguration && number == 0) return ConfigurationDescriptor(description_);
      if (kind == kDescriptorString) return StringDescriptor(description_, number);
      return std::nullopt;
    }
    case kGetConfiguration: return in ? std::optional<std::string>(Bytes({configuration_})) : std::nullopt;
    case kSetConfiguration:
      if (in || (value != 0 && value != description_.configurationValue)) return std::nullopt;
      // Reset also zeroes configuration_, so the new value must be stored after it. Choosing the
      // current configuration again still ends transfers and lifts both halts; value 0 leaves the
      // device unconfigured.
      Reset();
      configuration_ = static_cast<uint8_t>(value);
      return std::string();
    case kGetInterface:
      if (!in || !Configured() || index != description_.interfaceNumber) return std::nullopt;
      return Bytes({static_cast<uint8_t>(description_.alternateSetting)});
    case kSetInterface:
      if (in || !Configured() || index != description_.interfaceNumber || value != description_.alternateSetting)
        return std::nullopt;
      return std::string();
    default: return std::nullopt;
  }
}

std::optional<std::string> Function::ClassRequest(uint8_t type, uint8_t request, uint16_t value, uint16_t index) {
  if (!Configured()) return std::nullopt;
  const uint8_t tag = static_cast<uint8_t>(value & 0xFF);
  // 0xA2 is device to host, class, endpoint; 0xA1 below is the same for the interface. Other
  // combinations stall.
  if (type == 0xA2) {  // endpoint requests
    const uint8_t endpoint = static_cast<uint8_t>(index & 0xFF);
    std::string status;
    switch (request) {
      case kInitiateAbortBulkOut: return endpoint == kBulkOut ? AbortBulkOut(tag) : std::nullopt;
      case kInitiateAbortBulkIn: return endpoint == kBulkIn ? AbortBulkIn(tag) : std::nullopt;
      case kCheckAbortBulkOutStatus:
        if (endpoint != kBulkOut) return std::nullopt;
        status = Bytes({kStatusSuccess, 0, 0, 0});
        // The reply is 8 bytes: status, three zeros and a 32-bit count. 52 received bytes read 01
        // 00 00 00 34 00 00 00.
        Put32(status, abortedOutBytes_);
        return status;
      case kCheckAbortBulkInStatus:
        if (endpoint != kBulkIn) return std::nullopt;
        status = Bytes({abortInDone_ ? kStatusSuccess : kStatusFailed, 0, 0, 0});
        Put32(status, abortedInBytes_);
        return status;
      default: return std::nullopt;
    }
  }
  if (type != 0xA1 || index != description_.interfaceNumber) return std::nullopt;
  switch (request) {
    case kInitiateClear:
      // Every transfer in progress ends; a host read that waits gets a
      // short packet. The instrument's clear runs now.
      EndBulkIn();
      // Queued before Control adds its own reply, so the waiting read completes ahead of the clear
      // request.
      if (hostRead_) outgoing_.push_back({kFrameBulkIn, {}});
      hostRead_.reset();
      outState_ = OutState::kHeader;
      headerFill_ = 0;
      instrument_.Clear();
      // Clear has returned by now, so the status check can report success without a pending state.
      clearDone_ = true;
      return Bytes({kStatusSuccess});
    case kCheckClearStatus: return Bytes({clearDone_ ? kStatusSuccess : kStatusFailed, 0});
    case kGetCapabilities: return Capabilities(description_);
    case kIndicatorPulse: return description_.indicatorPulse ? std::optional(Bytes({kStatusSuccess})) : std::nullopt;
    case kReadStatusByte:
      // Tags outside 2 to 127 fail without polling the instrument: tag 1 returns 80 01 00.
      if (tag < 2 || tag > 127) return Bytes({kStatusFailed, tag, 0});
      return Bytes({kStatusSuccess, tag, instrument_.SerialPoll()});
    case kRenControl:
    case kGoToLocal:
    case kLocalLockout: return description_.renControl ? std::optional(Bytes({kStatusSuccess})) : std::nullopt;
    default: return std::nullopt;
  }
}

// A message can be aborted only while some of its data is still due, and only by its own tag.
// Bytes already delivered stay with the instrument, which has had no END for them. With 52 of 100
// bytes received, 52 is kept for the status check and the next bytes are read as a header.
std::optional<std::string> Function::AbortBulkOut(uint8_t tag) {
  if (outState_ != OutState::kData) return Bytes({kStatusTransferNotInProgress, tag});
  if (tag != outTag_) return Bytes({kStatusFailed, tag});
  abortedOutBytes_ = outReceived_;
  outState_ = OutState::kHeader;
  outLeft_ = 0;
  return Bytes({kStatusSuccess, tag});
}

std::optional<std::string> Function::AbortBulkIn(uint8_t tag) {
  // The request stays active until the last message byte is handed over, so a partly sent response
  // can still be aborted.
  if (!inRequested_) return Bytes({kStatusTransferNotInProgress, tag});
  if (tag != inTag_) return Bytes({kStatusFailed, tag});
  abortedInBytes_ = static_cast<uint32_t>(inSent_);
  EndBulkIn();
  // The request this read was waiting on is gone, so an empty frame completes it instead of
  // leaving it pending.
  if (hostRead_) outgoing_.push_back({kFrameBulkIn, {}});
  hostRead_.reset();
  abortInDone_ = true;
  return Bytes({kStatusSuccess, tag});
}

}  // namespace usbdev
