#pragma once
// The routines the firmware loader shares with kelvo, written once and
// built into both drivers: synchronous URB submission, forward-and-wait,
// pass-down, request completion, the outstanding-request counter with the
// removal wait, the power pass-down and the capabilities query. They act
// on the device's stack part (KELVO_STACK_EXTENSION), the first member of
// each driver's device extension. Pool memory through the helpers below
// carries the drivers' tag.
//
// Thread: dispatch routines at PASSIVE_LEVEL (the waiting routines say so);
// kelvo_send_urb and the counter also from completion routines except
// where they wait.
#include <memory>
#include <new>
#include <utility>

#include "kernel/kernel.h"
#include "kernel/usb.h"

// The pool tag of both drivers: "Wdm ".
inline constexpr ULONG KELVO_POOL_TAG = 0x206D6457;

struct KELVO_STACK_EXTENSION {
  PDEVICE_OBJECT PhysicalDeviceObject;  // AddDevice's argument
  PDEVICE_OBJECT LowerDeviceObject;     // where requests go down
  LONG OutstandingRequests;             // interlocked; 1 after AddDevice
  KEVENT RemoveEvent;                   // signalled when the count reaches 0
  BOOLEAN Removing;                     // the remove request has arrived
};

KELVO_STACK_EXTENSION& kelvo_stack(PDEVICE_OBJECT device);

// Attaches the new device above physicalDevice and sets up the counter;
// false (nothing attached) when the stack below is gone.
bool kelvo_attach_device(PDEVICE_OBJECT device, PDEVICE_OBJECT physicalDevice);

// An internal device-control request (argument in Argument1) to the device
// below, waited for (PASSIVE_LEVEL); its status.
NTSTATUS kelvo_call_lower(PDEVICE_OBJECT device, ULONG code, PVOID argument);
// Sends the URB down and waits for it (PASSIVE_LEVEL); the request's own
// status, the URB's status stays in its header.
NTSTATUS kelvo_send_urb(PDEVICE_OBJECT device, PURB urb);
// Sends the current request down and waits until it comes back
// (PASSIVE_LEVEL); the caller completes it afterwards.
NTSTATUS kelvo_forward_and_wait(PDEVICE_OBJECT device, PIRP irp);
// Hands the request down unchanged; the lower driver's result.
NTSTATUS kelvo_pass_down(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS kelvo_complete_request(PIRP irp, NTSTATUS status, ULONG_PTR information);

// Counts a request in; false (the count unchanged) once removal began.
BOOLEAN kelvo_acquire_request(PDEVICE_OBJECT device);
void kelvo_release_request(PDEVICE_OBJECT device);

// Removal in three steps: refuse new requests; release this request and
// the initial count and wait until every counted request has finished
// (PASSIVE_LEVEL); detach, delete the device and pass the remove request
// to the device below, whose result is returned.
void kelvo_begin_removal(PDEVICE_OBJECT device);
void kelvo_wait_for_requests(PDEVICE_OBJECT device);
NTSTATUS kelvo_detach_and_pass_remove(PDEVICE_OBJECT device, PIRP irp);

// A power request goes down unchanged.
NTSTATUS kelvo_pass_power_down(PDEVICE_OBJECT device, PIRP irp);
// IRP_MN_QUERY_CAPABILITIES: the lower drivers answer first; surprise
// removal is declared safe on success.
NTSTATUS kelvo_query_capabilities(PDEVICE_OBJECT device, PIRP irp);

namespace Kelvo {

// Pool memory of the drivers' tag, owned.
struct PoolFree {
  void operator()(void* block) const { ExFreePool(block); }
};
template <class T>
using PoolBlock = std::unique_ptr<T, PoolFree>;

// size bytes of pool seen as T (a URB, a descriptor, a byte buffer); empty
// when the pool is exhausted.
template <class T = UCHAR>
PoolBlock<T> PoolAllocate(SIZE_T size) {
  return PoolBlock<T>(static_cast<T*>(ExAllocatePoolWithTag(NonPagedPool, size, KELVO_POOL_TAG)));
}

// An object constructed in pool memory and destroyed back into it.
template <class T>
struct PoolDelete {
  void operator()(T* object) const {
    if (!object) return;
    object->~T();
    ExFreePool(object);
  }
};
template <class T>
using PoolPtr = std::unique_ptr<T, PoolDelete<T>>;

template <class T, class... Args>
PoolPtr<T> PoolNew(Args&&... args) {
  void* block = ExAllocatePoolWithTag(NonPagedPool, sizeof(T), KELVO_POOL_TAG);
  return PoolPtr<T>(block ? new (block) T(std::forward<Args>(args)...) : nullptr);
}

// A request the driver allocated itself.
struct IrpFree {
  void operator()(PIRP irp) const { IoFreeIrp(irp); }
};
using IrpPtr = std::unique_ptr<IRP, IrpFree>;

}  // namespace Kelvo
