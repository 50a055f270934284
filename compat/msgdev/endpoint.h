#pragma once
// What serves an instrument's message exchange to its controllers: a bus
// interface (GPIB, device-side USB) or a network server (VXI-11). It owns
// the threads that talk to the far side and the MessageDevice they feed.
//
// Thread: Device() and SetAddress on any thread; Close on one that none of
// the endpoint's threads waits for (it waits for them to end).
#include <memory>

#include "msgdev/message_device.h"

namespace msgdev {

class Endpoint {
 public:
  explicit Endpoint(Rules rules) : device_(std::make_shared<MessageDevice>(rules)) {}
  virtual ~Endpoint() = default;
  Endpoint(const Endpoint&) = delete;
  Endpoint& operator=(const Endpoint&) = delete;

  MessageDevice& Device() { return *device_; }
  // The bus address the interface answers to; -1 for an interface without one.
  virtual void SetAddress(int) {}
  virtual int Address() const { return -1; }
  // Stops serving: the exchange ends (MessageDevice::Close) and the far
  // side's threads are gone when it returns. Called once.
  virtual void Close() = 0;

 protected:
  std::shared_ptr<MessageDevice> device_;
};

}  // namespace msgdev
