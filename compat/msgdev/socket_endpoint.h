#pragma once
// An endpoint whose far side is a Unix socket (msgdev/far_side.h) served by
// one thread of its own: a bus interface stand-in. The subclass serves the
// frames; this base listens, runs the thread, and stops both on Close, also
// when the exchange is closed from the port's side.
//
// Thread: Open and Close on the owner's thread; Serve on the endpoint's.
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "msgdev/endpoint.h"
#include "msgdev/far_side.h"

namespace msgdev {

class SocketEndpoint : public Endpoint {
 public:
  using Endpoint::Endpoint;
  ~SocketEndpoint() override;
  // Listens at path and starts serving; false with the reason in *error.
  bool Open(const std::filesystem::path& path, std::string* error);
  void Close() override;

 protected:
  // Until Stopping(): waits for frames and answers them.
  virtual void Serve() = 0;
  bool Stopping() const { return stop_ || device_->Closed(); }
  // The flag that ends the controller side's waits at Close.
  const std::atomic<bool>* StopFlag() const { return &stop_; }
  FarSide& Far() { return far_; }

 private:
  std::atomic<bool> stop_{false};
  FarSide far_;
  std::thread thread_;
};

}  // namespace msgdev
