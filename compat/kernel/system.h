#pragma once
// The running kernel stand-in: the object namespace (device names and
// symbolic links), the loaded drivers, the pool's bookkeeping, the debug
// output sink and the simulated USB bus with its Plug and Play manager.
//
// One System runs at a time; the kernel calls of kernel/kernel.h and the
// user-mode calls of kernel/user_io.h act on it. Its destructor takes every
// device off the bus (the drivers see the removal), stops the bus's threads
// and unloads the drivers.
//
// Thread: construction and destruction on one thread; the rest from any.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kernel/kernel.h"

namespace KernelSim {

class UsbBus;

using DriverEntry = NTSTATUS (*)(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath);
// Receives each line of debugger output (DbgPrint), without its line end.
using DebugSink = std::function<void(const std::string& line)>;

class System {
 public:
  System();
  ~System();
  System(const System&) = delete;
  System& operator=(const System&) = delete;

  // The running system, or null.
  static System* Running();

  // Creates the driver object and runs its entry; null (and the object
  // dropped) when the entry fails. The object lives as long as the system.
  PDRIVER_OBJECT LoadDriver(const std::string& name, DriverEntry entry);

  UsbBus& Bus();

  // The sink for DbgPrint; none by default (the text is dropped).
  void SetDebugSink(DebugSink sink);
  void DebugLine(const std::string& line);

  // The symbolic links that exist, in the order they were made.
  std::vector<std::u16string> SymbolicLinks() const;
  // The device a link leads to, as the user-mode open resolves it
  // ("\DosDevices\X" or "\??\X"), with one reference held for the caller;
  // null when there is none.
  PDEVICE_OBJECT ReferenceLinkedDevice(const std::u16string& link) const;


  struct Impl;
  Impl& State() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
  std::unique_ptr<UsbBus> bus_;
};

// The top of the stack that device belongs to.
PDEVICE_OBJECT IoGetAttachedDevice(PDEVICE_OBJECT device);
// A device object stays allocated while references to it exist (its
// creation, each open handle, each request the I/O manager sends).
void ReferenceDevice(PDEVICE_OBJECT device);
void DereferenceDevice(PDEVICE_OBJECT device);
// Whether IoDeleteDevice has been called.
bool IsDeviceDeleted(PDEVICE_OBJECT device);

// Pool blocks and requests allocated and not yet freed, in this process.
long PoolBlocksInUse();
long IrpsInUse();

// Text of a wide name (ASCII only), for messages.
std::string Narrow(const std::u16string& text);
std::u16string Widen(const std::string& text);

}  // namespace KernelSim
