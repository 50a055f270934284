// The command operations: push the parameters, run the exchange, pop the
// reply, unlock, throw a failure status.
#include "hw/analog/kelvo/CKelvoChannel.h"

#include <algorithm>
#include <cstring>

#include "hw/analog/kelvo/CKelvoTransport.h"
#include "hw/analog/kelvo/KelvoStatus.h"

namespace Kelvo {
namespace {

// Folds any nonzero channel to 1, so 2 or -1 is sent as 1.
std::uint8_t ChannelByte(int channel) { return channel ? 1 : 0; }

// An HRESULT is a failure only when negative; for zero or a positive one this returns normally, so
// callers can't rely on it to end their path.
void ThrowFailure(int status) {
  const HRESULT hr = KelvoStatusToHresult(static_cast<std::uint8_t>(status));
  if (hr < 0) throw KelvoError(hr);
}

}  // namespace

// One command under the transfer's lock; Done unlocks before a failure
// status is thrown, the destructor unlocks on any other way out.
class CKelvoChannel::Exchange {
 public:
  // A command is a fixed sequence: pushes, Run, pops, Done. The lock is held from here on, so
  // parameters and replies of two commands can't mix.
  explicit Exchange(IKelvoTransfer& transfer) : transfer_(transfer) { transfer_.Lock(); }
  // Covers exceptions thrown between lock and Done, and Bare, which reads the status without
  // calling Done.
  ~Exchange() {
    if (locked_) transfer_.Unlock();
  }
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;

  // sizeof(T) sets how many bytes are sent, so the argument's type is part of the command's
  // layout. Passing an int where a uint16_t belongs would shift the parameters that follow.
  template <class T>
  Exchange& Push(T value) {
    transfer_.PushParam(sizeof(T), &value);
    return *this;
  }
  void PushBytes(const std::uint8_t* bytes, int n) {
    for (int i = 0; i < n; ++i) transfer_.PushBulk(1, bytes + i);
  }
  // Only stores the status; nothing is thrown until Done, so replies are popped before a failure
  // is known. Commands that read no bulk data leave bulkIn at -1.
  void Run(std::uint8_t code, int bulkIn = -1) { status_ = transfer_.Execute(code, bulkIn); }
  template <class T>
  T Pop() {
    // Zeroed first, so the result is defined even if PopReply writes nothing.
    T value{};
    transfer_.PopReply(sizeof(T), &value);
    return value;
  }
  void PopBytes(std::uint8_t* bytes, int n) {
    for (int i = 0; i < n; ++i) transfer_.PopBulk(1, bytes + i);
  }
  std::uint16_t PopWord() {
    std::uint16_t word = 0;
    transfer_.PopBulk(2, &word);
    return word;
  }
  IKelvoTransfer& Transfer() { return transfer_; }
  // Unlocks, then throws a failure status.
  void Done() {
    transfer_.Unlock();
    // Cleared before the throw; otherwise the destructor would unlock a second time during
    // unwinding.
    locked_ = false;
    ThrowFailure(status_);
  }
  int Status() const { return status_; }

 private:
  IKelvoTransfer& transfer_;
  bool locked_ = true;
  int status_ = 0;
};

// The transfer is built from device_.get(), so device_ must be declared ahead of transfer_ in the
// class: members are initialised in declaration order.
CKelvoChannel::CKelvoChannel(const char* deviceName)
    : device_(std::make_unique<CKelvoDevice>(deviceName)), transfer_(std::make_unique<CKelvoTransfer>(device_.get())) {}

// Takes a ready-made pair and points the transfer at the device now owned here. Neither the
// transfer nor its order after the moves is optional: SetDevice is called on it at once.
CKelvoChannel::CKelvoChannel(std::unique_ptr<CKelvoDevice> device, std::unique_ptr<IKelvoTransfer> transfer)
    : device_(std::move(device)), transfer_(std::move(transfer)) {
  transfer_->SetDevice(device_.get());
}

// The transfer was given a raw pointer to the device, so it goes first.
CKelvoChannel::~CKelvoChannel() {
  transfer_.reset();
  device_.reset();
}

// Returns the status instead of throwing it, which lets Connect, Start and Disconnect close the
// device before they report a failure.
int CKelvoChannel::Bare(std::uint8_t code) {
  Exchange x(*transfer_);
  x.Run(code);
  return x.Status();
}

void CKelvoChannel::Connect() {
  if (device_->Open() != 0) throw KelvoError(kE_ACCESSDENIED);
  const int status = Bare(0);
  if (status != 0) {
    device_->Close();
    ThrowFailure(status);
    // Needed because ThrowFailure may return: without it a nonzero status that maps to no failure
    // would mark the closed device as open.
    return;
  }
  open_ = true;
}

void CKelvoChannel::Start() {
  const int status = Bare(1);
  if (status != 0) {
    // The result of this command is dropped, so the caller sees the status that made the start
    // fail.
    Bare(3);
    device_->Close();
    ThrowFailure(status);
    return;
  }
  started_ = true;
  ResetDevice();
}

void CKelvoChannel::ResetDevice() {
  Exchange x(*transfer_);
  x.Run(2);
  x.Done();
}

void CKelvoChannel::Disconnect() {
  // The flags are cleared before anything can throw, and the status is kept until the device is
  // closed.
  open_ = false;
  started_ = false;
  const int status = Bare(3);
  device_->Close();
  ThrowFailure(status);
}

// Works with or without an open session, and a failing Disconnect doesn't stop the reset. The
// device is closed again at the end, so Connect and Start must follow before further commands.
void CKelvoChannel::UsbReset() {
  if (open_) {
    try {
      Disconnect();
    } catch (...) {
    }
  }
  if (device_->Open() != 0) throw KelvoError(kE_ACCESSDENIED);
  std::uint8_t data = 0;
  const int status = device_->VendorRequest(1, 0x40, 0, 0, &data, 1, nullptr);
  device_->Close();
  if (status != 0) throw KelvoError(kE_FAIL);
}

std::string CKelvoChannel::GetFirmwareRevision() {
  Exchange x(*transfer_);
  x.Run(4, 64);
  const int length = x.Pop<std::uint8_t>();
  std::string text;
  // Bounded by both the announced length and BulkInLength(): with 70 announced and 64 received, 64
  // bytes are read.
  for (int i = 0; i < std::min(length, x.Transfer().BulkInLength()); ++i) {
    std::uint8_t byte = 0;
    x.PopBytes(&byte, 1);
    text.push_back(static_cast<char>(byte));
  }
  x.Done();
  // Cuts at the first NUL, so five bytes holding three characters and two NULs give a text of
  // length 3.
  if (const auto nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
  return text;
}

void CKelvoChannel::WriteRegister(std::uint8_t address, std::uint8_t value) {
  Exchange x(*transfer_);
  x.Push(address).Push(value).Run(5);
  x.Done();
}

std::uint8_t CKelvoChannel::ReadRegister(std::uint8_t address) {
  Exchange x(*transfer_);
  x.Push(address).Run(6);
  // Popped before Done, because Done releases the lock and the reply belongs to this exchange only
  // while it is held.
  const auto value = x.Pop<std::uint8_t>();
  x.Done();
  return value;
}

// Value and mask travel in a single exchange, so no other command can come between a read and a
// write as it could with ReadRegister followed by WriteRegister.
void CKelvoChannel::ModifyRegister(std::uint8_t address, std::uint8_t value, std::uint8_t mask) {
  Exchange x(*transfer_);
  x.Push(address).Push(value).Push(mask).Run(7);
  x.Done();
}

void CKelvoChannel::WriteRegisters(int count, const std::uint8_t* addresses, const std::uint8_t* values) {
  const auto n = static_cast<std::uint16_t>(count);
  // Checked before the Exchange exists, so a refused call neither locks nor sends.
  if (n == 0) throw KelvoError(kE_INVALIDARG);
  Exchange x(*transfer_);
  x.Push(n);
  // Address and value alternate: addresses {16, 17} with values {1, 2} go out as 16, 1, 17, 2.
  for (int i = 0; i < n; ++i) {
    x.PushBytes(addresses + i, 1);
    x.PushBytes(values + i, 1);
  }
  x.Run(8);
  x.Done();
}

void CKelvoChannel::TransferBytes(int count, const std::uint8_t* out, std::uint8_t* in) {
  const auto n = static_cast<std::uint16_t>(count);
  if (n < 1 || n > 256) throw KelvoError(kE_INVALIDARG);
  Exchange x(*transfer_);
  x.Push(n);
  x.PushBytes(out, n);
  x.Run(9, n);
  // The buffer is filled before the status is checked, so after a throw its contents mean nothing.
  x.PopBytes(in, n);
  x.Done();
}

void CKelvoChannel::ModifyRegisters(int count, const std::uint8_t* addresses, const std::uint8_t* values,
                                    const std::uint8_t* masks) {
  const auto n = static_cast<std::uint16_t>(count);
  if (n == 0) throw KelvoError(kE_INVALIDARG);
  Exchange x(*transfer_);
  x.Push(n);
  // Same interleaving as WriteRegisters, in groups of three: address, value, mask.
  for (int i = 0; i < n; ++i) {
    x.PushBytes(addresses + i, 1);
    x.PushBytes(values + i, 1);
    x.PushBytes(masks + i, 1);
  }
  x.Run(10);
  x.Done();
}

// Shared by WriteBlock and WriteEeprom, which differ only in the command code. Address and length
// go as parameters, the data as bulk bytes.
void CKelvoChannel::WriteArea(std::uint8_t code, std::uint16_t address, std::uint16_t length,
                              const std::uint8_t* bytes) {
  Exchange x(*transfer_);
  x.Push(address).Push(length).PushBytes(bytes, length);
  x.Run(code);
  x.Done();
}

void CKelvoChannel::ReadArea(std::uint8_t code, std::uint16_t address, std::uint16_t length, std::uint8_t* bytes) {
  Exchange x(*transfer_);
  // The length is sent to the device and also given to Execute as the bulk count to expect; bytes
  // must have room for all of it.
  x.Push(address).Push(length).Run(code, length);
  x.PopBytes(bytes, length);
  x.Done();
}

void CKelvoChannel::WriteBlock(std::uint16_t address, std::uint16_t length, const std::uint8_t* bytes) {
  WriteArea(13, address, length, bytes);
}
void CKelvoChannel::ReadBlock(std::uint16_t address, std::uint16_t length, std::uint8_t* bytes) {
  ReadArea(14, address, length, bytes);
}
void CKelvoChannel::WriteEeprom(std::uint16_t address, std::uint16_t length, const std::uint8_t* bytes) {
  WriteArea(15, address, length, bytes);
}
void CKelvoChannel::ReadEeprom(std::uint16_t address, std::uint16_t length, std::uint8_t* bytes) {
  ReadArea(16, address, length, bytes);
}

void CKelvoChannel::SetA12Dac(std::uint8_t dac, std::uint16_t value) {
  Exchange x(*transfer_);
  x.Push(dac).Push(value).Run(17);
  x.Done();
}

std::uint16_t CKelvoChannel::GetA12Dac(std::uint8_t dac) {
  Exchange x(*transfer_);
  x.Push(dac).Run(18);
  const auto value = x.Pop<std::uint16_t>();
  x.Done();
  return value;
}

void CKelvoChannel::MeasureA12Fbus(std::uint8_t source, double& frequency, bool& overflow) {
  Exchange x(*transfer_);
  x.Push(source).Run(19);
  const auto count = x.Pop<std::uint32_t>();
  const auto flag = x.Pop<std::uint8_t>();
  x.Done();
  // Set only after Done, so a failure leaves both outputs untouched. The double factor keeps large
  // counts exact: 5,000,000 gives 5e9, which 32 bits could not hold.
  frequency = count * 1000.0;
  overflow = flag != 0;
}

void CKelvoChannel::StartDcbusMeasure(int period, int points) {
  // Rounds up to units of ten: 10 gives 1, 11 gives 2, 25 gives 3. Zero is raised to 1, and
  // anything above 2550 is held at 255. The sum is done in int, so adding 9 can't wrap.
  const int code = std::clamp((static_cast<std::uint16_t>(period) + 9) / 10, 1, 255);
  // Zero points become 1 and 5000 become 4096, the most that ReadDcbusData can fetch.
  const auto n = static_cast<std::uint16_t>(std::clamp<int>(static_cast<std::uint16_t>(points), 1, 4096));
  Exchange x(*transfer_);
  x.Push(static_cast<std::uint8_t>(code)).Push(n).Run(20);
  x.Done();
}

int CKelvoChannel::ReadDcbusData(std::uint16_t* samples) {
  Exchange x(*transfer_);
  // 0x2000 is 8192 bytes, room for 4096 two-byte samples.
  x.Push(std::uint16_t{0x2000}).Run(21, 0x2000);
  // The reply counts bytes: 200 means 100 samples, and an odd last byte is dropped.
  const int count = x.Pop<std::uint16_t>() >> 1;
  // The second bound protects the caller's 4096-sample buffer if the reply announces more than was
  // asked for.
  for (int i = 0; i < count && i < 4096; ++i) samples[i] = x.PopWord();
  x.Done();
  return std::min(count, 4096);
}

std::uint8_t CKelvoChannel::GetStatusFlags() {
  Exchange x(*transfer_);
  x.Run(22);
  const auto flags = x.Pop<std::uint8_t>();
  x.Done();
  return flags;
}

void CKelvoChannel::UnmaskStatusFlags(std::uint8_t mask) {
  Exchange x(*transfer_);
  x.Push(mask).Run(23);
  x.Done();
}

void CKelvoChannel::MaskStatusFlags(std::uint8_t mask) {
  Exchange x(*transfer_);
  x.Push(mask).Run(24);
  x.Done();
}

void CKelvoChannel::WriteAuxByte(std::uint8_t value) {
  Exchange x(*transfer_);
  x.Push(value).Run(25);
  x.Done();
}

int CKelvoChannel::ReadAuxFlag() {
  Exchange x(*transfer_);
  x.Run(26);
  const auto flag = x.Pop<std::uint8_t>();
  x.Done();
  // Any nonzero reply byte is reported as 1.
  return flag ? 1 : 0;
}

void CKelvoChannel::ReadAuxBytes(std::uint8_t& a, std::uint8_t& b, std::uint8_t& c) {
  Exchange x(*transfer_);
  x.Run(27);
  // Read into locals in reply order and handed over after Done, so a failure leaves a, b and c
  // unchanged.
  const auto first = x.Pop<std::uint8_t>();
  const auto second = x.Pop<std::uint8_t>();
  const auto third = x.Pop<std::uint8_t>();
  x.Done();
  a = first;
  b = second;
  c = third;
}

// The whole image goes out in one exchange, and the lock is held until the device has answered.
void CKelvoChannel::LoadProgram(const std::uint8_t* image, std::uint32_t size) {
  Exchange x(*transfer_);
  x.Push(size).PushBytes(image, static_cast<int>(size));
  x.Run(28);
  x.Done();
}

void CKelvoChannel::SetA4Dac(int channel, std::uint8_t dac, std::uint16_t value) {
  Exchange x(*transfer_);
  // Four parameter bytes in all: channel, DAC index and a two-byte value.
  x.Push(ChannelByte(channel)).Push(dac).Push(value).Run(29);
  x.Done();
}

std::uint16_t CKelvoChannel::GetA4Dac(int channel, std::uint8_t dac) {
  Exchange x(*transfer_);
  x.Push(ChannelByte(channel)).Push(dac).Run(30);
  const auto value = x.Pop<std::uint16_t>();
  x.Done();
  return value;
}

namespace {

// The order here and the member types of LoSequenceFields form the command's layout; moving or
// resizing one field shifts all that follow. Both LO commands rely on it.
template <class X>
void PushFields(X& x, const LoSequenceFields& f) {
  x.Push(f.samplerIf).Push(f.polarity).Push(f.loopGain).Push(f.zeroFreq);
  x.Push(f.samplerAtt).Push(f.outputAtt1).Push(f.outputAtt2);
  x.Push(f.pretuneDac).Push(f.pfdGainDac).Push(f.samplerLevelDac).Push(f.att1Dac).Push(f.att2Dac);
}

}  // namespace

void CKelvoChannel::SetLoSequence(int channel, const LoSequenceFields& fields, std::uint32_t yigWait,
                                  std::uint32_t pllWait) {
  Exchange x(*transfer_);
  x.Push(ChannelByte(channel));
  PushFields(x, fields);
  x.Push(yigWait).Push(pllWait).Run(31);
  x.Done();
}

// No channel byte is sent: the position of each set tells the channels apart, fields[0] first. The
// two waits are sent once and serve both.
void CKelvoChannel::SetLoSequenceBoth(const LoSequenceFields fields[2], std::uint32_t yigWait,
                                      std::uint32_t pllWait) {
  Exchange x(*transfer_);
  PushFields(x, fields[0]);
  PushFields(x, fields[1]);
  x.Push(yigWait).Push(pllWait).Run(32);
  x.Done();
}

void CKelvoChannel::SetA5Dac(int channel, std::uint8_t dac, std::uint16_t value) {
  Exchange x(*transfer_);
  x.Push(ChannelByte(channel)).Push(dac).Push(value).Run(33);
  x.Done();
}

std::uint16_t CKelvoChannel::GetA5Dac(int channel, std::uint8_t dac) {
  Exchange x(*transfer_);
  x.Push(ChannelByte(channel)).Push(dac).Run(34);
  const auto value = x.Pop<std::uint16_t>();
  x.Done();
  return value;
}

void CKelvoChannel::ClearA5PllUnlock(int channel) {
  Exchange x(*transfer_);
  x.Push(ChannelByte(channel)).Run(35);
  x.Done();
}

// Unlike the A4 and A5 setters, this has no DAC index; the channel alone selects the target.
void CKelvoChannel::SetA6Idac(int channel, std::uint16_t value) {
  Exchange x(*transfer_);
  x.Push(ChannelByte(channel)).Push(value).Run(36);
  x.Done();
}

std::uint16_t CKelvoChannel::GetA6Idac(int channel) {
  Exchange x(*transfer_);
  x.Push(ChannelByte(channel)).Run(37);
  const auto value = x.Pop<std::uint16_t>();
  x.Done();
  return value;
}

void CKelvoChannel::ClearDcbus() {
  Exchange x(*transfer_);
  x.Run(38);
  // Required even without a reply to read: the destructor would unlock but silently lose a failure
  // status.
  x.Done();
}

}  // namespace Kelvo
