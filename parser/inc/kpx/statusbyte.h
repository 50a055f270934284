#pragma once
// The IEEE 488.2 status byte of one session as a driver holds it: the
// summary bits the happening reporter sets and clears, the service request
// enable, and the service request itself. Bit 6 is never stored: it reads
// as the master summary (a bit set in both the status byte and the enable),
// and a service request is raised each time that summary rises, once.
//
// Thread: any thread; the request function runs outside the object's lock.
#include <cstdint>
#include <mutex>

class Kpx_StatusByte {
 public:
  using RequestFunction = void (*)(void* user);

  static constexpr uint8_t kRequestService = 0x40;

  void SetRequestFunction(RequestFunction function, void* user);

  void Set(uint8_t mask);
  void Clear(uint8_t mask);
  // The stored bits with bit 6 as the master summary.
  uint8_t Read() const;
  void SetEnable(uint8_t mask);
  uint8_t Enable() const;

 private:
  // Updates the summary and tells whether it has just risen.
  bool Update();

  mutable std::mutex mutex_;
  uint8_t bits_ = 0;
  uint8_t enable_ = 0;
  bool summary_ = false;
  RequestFunction request_ = nullptr;
  void* requestUser_ = nullptr;
};
