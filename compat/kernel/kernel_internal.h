#pragma once
// What the parts of the kernel stand-in share among themselves: the
// object manager's state of a device object and of the System, the
// thread's level, and the I/O manager's requests with caller buffers.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "kernel/kernel.h"
#include "kernel/system.h"

namespace KernelSim {

struct DeviceObjectState {
  DEVICE_OBJECT device{};
  std::atomic<long> references{1};
  std::atomic<bool> deleted{false};
  std::u16string name;  // its key in the namespace, empty when unnamed
  std::unique_ptr<std::byte[]> extension;  // new[] aligns it for any fundamental type
  PDEVICE_OBJECT lower = nullptr;  // the device it is attached to
};

struct System::Impl {
  mutable std::mutex mutex;
  // Device names (folded to upper case) and links in creation order.
  std::map<std::u16string, PDEVICE_OBJECT> names;
  std::vector<std::pair<std::u16string, std::u16string>> links;
  std::unordered_map<DeviceObjectState*, std::unique_ptr<DeviceObjectState>> devices;
  std::vector<std::unique_ptr<DRIVER_OBJECT>> drivers;
  DebugSink debugSink;
};

// Raises the thread's level for a scope (the host controller runs the
// completion routines at DISPATCH_LEVEL).
class IrqlScope {
 public:
  explicit IrqlScope(KIRQL level);
  ~IrqlScope();
  IrqlScope(const IrqlScope&) = delete;
  IrqlScope& operator=(const IrqlScope&) = delete;

 private:
  KIRQL previous_;
};

// Case-folded key of an object name.
std::u16string FoldName(const std::u16string& name);

// A device-control request built by the I/O manager for device's stack,
// with its buffers set up for the code's method; finished (status and
// output copied, event set, buffers and request freed) when it reaches the
// top. Null when the pool is exhausted.
PIRP BuildDeviceControlRequest(UCHAR major, ULONG code, PDEVICE_OBJECT device, PVOID input, ULONG inputLength,
                               PVOID output, ULONG outputLength, PKEVENT event, PIO_STATUS_BLOCK ioStatus);

}  // namespace KernelSim
