#include "msgdev/socket_endpoint.h"

namespace msgdev {

// Subclasses close in their own destructor: by the time this one runs, the
// Serve their thread runs is gone.
SocketEndpoint::~SocketEndpoint() = default;

bool SocketEndpoint::Open(const std::filesystem::path& path, std::string* error) {
  if (!far_.Listen(path, error)) return false;
  // The far side hears of the output (a read that waits for it) and of the
  // exchange closed from the port's side, which ends the serving thread.
  device_->SetOutputListener([this] { far_.Wake(); });
  thread_ = std::thread([this] { Serve(); });
  return true;
}

void SocketEndpoint::Close() {
  stop_ = true;
  device_->Close();
  far_.Wake();
  if (thread_.joinable()) thread_.join();
  device_->SetOutputListener(nullptr);
  far_.Close();
}

}  // namespace msgdev
