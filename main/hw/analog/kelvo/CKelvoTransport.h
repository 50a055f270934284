#pragma once
// The host side of the downconverter's USB protocol, bottom up:
// - CKelvoDevice opens the kelvo driver's device ("\\.\Kelvo-0") and issues
//   its three control codes (bulk read, bulk write, vendor request);
// - CKelvoTransfer assembles one command packet (code and at most 63
//   parameter bytes, most significant byte first), moves the bulk data in
//   chunks of at most 0xFFC0 bytes and keeps the status reply; its buffers
//   live inside the object, so an exchange allocates nothing;
// - CKelvoChannel (CKelvoChannel.h) offers one operation per command.
//
// Pipes: 0 status reply (in), 1 bulk-in data, 2 command packet (out), 3
// bulk-out data.
//
// Thread: any. A transfer is used between Lock and Unlock by one thread at
// a time; the device's handle is opened and closed outside that lock by the
// channel's connection operations.
#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

namespace Kelvo {

class CKelvoDevice {
 public:
  explicit CKelvoDevice(const char* name);
  virtual ~CKelvoDevice();
  CKelvoDevice(const CKelvoDevice&) = delete;
  CKelvoDevice& operator=(const CKelvoDevice&) = delete;

  // Keeps at most 260 characters of name.
  virtual void SetName(const char* name);
  virtual bool IsOpen() const;
  // 0, or 0x82 when the device cannot be opened.
  virtual int Open();
  virtual int Close();
  // A vendor request on the default pipe with a data stage of length bytes
  // (direction non-zero: device to host). 0x82 when not open, 0x80 when the
  // driver call fails, else 0.
  virtual int VendorRequest(int direction, std::uint8_t request, std::uint16_t value, std::uint16_t index,
                            void* buffer, std::uint32_t length, std::uint32_t* bytesReturned);
  // One transfer on pipe 0 to 3; 0x82 when not open or the call fails.
  virtual int PipeTransfer(std::uint32_t pipe, void* buffer, std::uint32_t length, std::uint32_t* bytesReturned);

 private:
  std::string name_;
  void* handle_;
};

class IKelvoTransfer {
 public:
  virtual ~IKelvoTransfer() = default;
  virtual void SetDevice(CKelvoDevice* device) = 0;
  // Waits for the transfer's mutex and empties packet, reply and buffers.
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
  // One exchange: packet, bulk out, bulk in (bulkInLength bytes at most; -1
  // none), reply. Returns the status byte.
  virtual int Execute(std::uint8_t command, int bulkInLength) = 0;
  virtual int ReplyDataLength() const = 0;
  virtual int BulkInLength() const = 0;
  // The n bytes of the value at source, most significant first; false (and
  // nothing appended) when the packet would reach 64 bytes.
  virtual bool PushParam(int n, const void* source) = 0;
  // The next n reply bytes into the value at destination, most
  // significant first; false when the reply holds fewer.
  virtual bool PopReply(int n, void* destination) = 0;
  virtual bool PushBulk(int n, const void* source) = 0;
  virtual bool PopBulk(int n, void* destination) = 0;
};

inline constexpr std::size_t kKelvoPacketSize = 64;
inline constexpr std::size_t kKelvoBulkSize = 0x40000;
inline constexpr std::uint32_t kKelvoChunk = 0xFFC0;

class CKelvoTransfer final : public IKelvoTransfer {
 public:
  // device: borrowed, outlives the transfer.
  explicit CKelvoTransfer(CKelvoDevice* device) : device_(device) {}

  void SetDevice(CKelvoDevice* device) override { device_ = device; }
  void Lock() override;
  void Unlock() override { mutex_.unlock(); }
  int Execute(std::uint8_t command, int bulkInLength) override;
  int ReplyDataLength() const override { return replyLength_ - 1; }
  int BulkInLength() const override { return bulkInLength_; }
  bool PushParam(int n, const void* source) override;
  bool PopReply(int n, void* destination) override;
  bool PushBulk(int n, const void* source) override;
  bool PopBulk(int n, void* destination) override;

 private:
  int ReadBulkIn(int wanted);

  CKelvoDevice* device_;
  std::mutex mutex_;
  int paramCount_ = 0;
  int replyRead_ = 0;
  int replyLength_ = 0;
  int bulkOutCount_ = 0;
  int bulkInRead_ = 0;
  int bulkInLength_ = 0;
  std::array<std::uint8_t, kKelvoPacketSize> packet_{};
  std::array<std::uint8_t, kKelvoPacketSize> reply_{};
  std::array<std::uint8_t, kKelvoBulkSize> bulkOut_{};
  std::array<std::uint8_t, kKelvoBulkSize> bulkIn_{};
};

}  // namespace Kelvo
