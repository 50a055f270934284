/*
 * Keeps status bits and an enable mask under a mutex, and calls a request function when their
 * overlap changes from empty to not empty.
 */
#include "kpx/statusbyte.h"

void Kpx_StatusByte::SetRequestFunction(RequestFunction function, void* user) {
  std::scoped_lock guard(mutex_);
  request_ = function;
  requestUser_ = user;
}

// The caller must hold the mutex. With enable 0x20, setting bit 0x20 returns true once; setting it
// again returns false until the summary has dropped.
bool Kpx_StatusByte::Update() {
  const bool summary = (bits_ & enable_) != 0;
  const bool rose = summary && !summary_;
  summary_ = summary;
  return rose;
}

void Kpx_StatusByte::Set(uint8_t mask) {
  RequestFunction request = nullptr;
  void* user = nullptr;
  {
    std::scoped_lock guard(mutex_);
    bits_ |= static_cast<uint8_t>(mask & ~kRequestService);
    if (Update()) {
      request = request_;
      user = requestUser_;
    }
  }
  // Called after the mutex is released, so the function may itself use this object without a
  // deadlock.
  if (request) request(user);
}

void Kpx_StatusByte::Clear(uint8_t mask) {
  std::scoped_lock guard(mutex_);
  bits_ &= static_cast<uint8_t>(~mask);
  Update();
}

uint8_t Kpx_StatusByte::Read() const {
  std::scoped_lock guard(mutex_);
  return static_cast<uint8_t>(bits_ | (summary_ ? kRequestService : 0));
}

void Kpx_StatusByte::SetEnable(uint8_t mask) {
  RequestFunction request = nullptr;
  void* user = nullptr;
  {
    std::scoped_lock guard(mutex_);
    enable_ = static_cast<uint8_t>(mask & ~kRequestService);
    if (Update()) {
      request = request_;
      user = requestUser_;
    }
  }
  if (request) request(user);
}

uint8_t Kpx_StatusByte::Enable() const {
  std::scoped_lock guard(mutex_);
  return enable_;
}
