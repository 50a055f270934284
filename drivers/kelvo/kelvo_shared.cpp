// The routines both downconverter drivers share.
#include "kelvo/kelvo_shared.h"

namespace {

// Passes requests to the device below and keeps count of those in progress. This completion
// routine wakes kelvo_forward_and_wait through the event in context, and its return value halts
// further completion, so the request belongs to the waiting caller again, who must complete it.
// The other path, kelvo_call_lower, builds its own request and leaves its completion to the I/O
// manager. The counter starts at one on attachment and lets removal wait for the rest before the
// device is deleted.
NTSTATUS SignalForwardDone(PDEVICE_OBJECT, PIRP, PVOID context) {
  KeSetEvent(static_cast<PKEVENT>(context), 0, false);
  return STATUS_MORE_PROCESSING_REQUIRED;
}

}  // namespace

KELVO_STACK_EXTENSION& kelvo_stack(PDEVICE_OBJECT device) {
  return *static_cast<KELVO_STACK_EXTENSION*>(device->DeviceExtension);
}

bool kelvo_attach_device(PDEVICE_OBJECT device, PDEVICE_OBJECT physicalDevice) {
  KELVO_STACK_EXTENSION& stack = kelvo_stack(device);
  stack.PhysicalDeviceObject = physicalDevice;
  stack.LowerDeviceObject = IoAttachDeviceToDeviceStack(device, physicalDevice);
  if (!stack.LowerDeviceObject) return false;
  // This initial count keeps ordinary releases from reaching 0 and signalling RemoveEvent before
  // removal gives it back.
  stack.OutstandingRequests = 1;
  KeInitializeEvent(&stack.RemoveEvent, NotificationEvent, false);
  return true;
}

NTSTATUS kelvo_call_lower(PDEVICE_OBJECT device, ULONG code, PVOID argument) {
  KEVENT done;
  KeInitializeEvent(&done, NotificationEvent, false);
  IO_STATUS_BLOCK ioStatus{};
  PDEVICE_OBJECT lower = kelvo_stack(device).LowerDeviceObject;
  PIRP irp = IoBuildDeviceIoControlRequest(code, lower, nullptr, 0, nullptr, 0, true, &done, &ioStatus);
  if (!irp) return STATUS_INSUFFICIENT_RESOURCES;
  IoGetNextIrpStackLocation(irp)->Parameters.Others.Argument1 = argument;
  NTSTATUS status = IoCallDriver(lower, irp);
  // The I/O manager frees this request on completion, so the result is read from ioStatus and not
  // from irp. The wait has no timeout because done and ioStatus live on this stack and must
  // outlast the request.
  if (status == STATUS_PENDING) {
    KeWaitForSingleObject(&done, Executive, KernelMode, false, nullptr);
    status = ioStatus.Status;
  }
  return status;
}

NTSTATUS kelvo_send_urb(PDEVICE_OBJECT device, PURB urb) {
  return kelvo_call_lower(device, IOCTL_INTERNAL_USB_SUBMIT_URB, urb);
}

NTSTATUS kelvo_forward_and_wait(PDEVICE_OBJECT device, PIRP irp) {
  KEVENT done;
  KeInitializeEvent(&done, NotificationEvent, false);
  IoCopyCurrentIrpStackLocationToNext(irp);
  IoSetCompletionRoutine(irp, &SignalForwardDone, &done, true, true, true);
  NTSTATUS status = IoCallDriver(kelvo_stack(device).LowerDeviceObject, irp);
  if (status == STATUS_PENDING) {
    KeWaitForSingleObject(&done, Executive, KernelMode, false, nullptr);
    status = irp->IoStatus.Status;
  }
  return status;
}

NTSTATUS kelvo_pass_down(PDEVICE_OBJECT device, PIRP irp) {
  IoSkipCurrentIrpStackLocation(irp);
  return IoCallDriver(kelvo_stack(device).LowerDeviceObject, irp);
}

NTSTATUS kelvo_complete_request(PIRP irp, NTSTATUS status, ULONG_PTR information) {
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = information;
  IoCompleteRequest(irp, IO_NO_INCREMENT);
  return status;
}

BOOLEAN kelvo_acquire_request(PDEVICE_OBJECT device) {
  KELVO_STACK_EXTENSION& stack = kelvo_stack(device);
  // Counts first and tests second. The other way round, removal could begin and finish its wait
  // between the two steps and delete the device under this request.
  InterlockedIncrement(&stack.OutstandingRequests);
  if (!ReadBooleanAcquire(&stack.Removing)) return true;
  kelvo_release_request(device);
  return false;
}

void kelvo_release_request(PDEVICE_OBJECT device) {
  KELVO_STACK_EXTENSION& stack = kelvo_stack(device);
  if (InterlockedDecrement(&stack.OutstandingRequests) == 0) KeSetEvent(&stack.RemoveEvent, 0, false);
}

void kelvo_begin_removal(PDEVICE_OBJECT device) { WriteBooleanRelease(&kelvo_stack(device).Removing, true); }

void kelvo_wait_for_requests(PDEVICE_OBJECT device) {
  // An idle device stands at 2 here, the initial count and the remove request, so two releases
  // reach 0. With one more request running they stop at 1, and that request's own release signals
  // the event.
  kelvo_release_request(device);  // the remove request itself
  kelvo_release_request(device);  // the count AddDevice started with
  KeWaitForSingleObject(&kelvo_stack(device).RemoveEvent, Executive, KernelMode, false, nullptr);
}

NTSTATUS kelvo_detach_and_pass_remove(PDEVICE_OBJECT device, PIRP irp) {
  // Read before the deletion, since the stack part goes away with the device.
  PDEVICE_OBJECT lower = kelvo_stack(device).LowerDeviceObject;
  IoDetachDevice(lower);
  IoDeleteDevice(device);
  IoSkipCurrentIrpStackLocation(irp);
  return IoCallDriver(lower, irp);
}

NTSTATUS kelvo_pass_power_down(PDEVICE_OBJECT device, PIRP irp) {
  irp->IoStatus.Status = STATUS_SUCCESS;
  irp->IoStatus.Information = 0;
  IoCopyCurrentIrpStackLocationToNext(irp);
  PoStartNextPowerIrp(irp);
  // The request is not touched again: the lower driver may have completed
  // it already.
  return PoCallDriver(kelvo_stack(device).LowerDeviceObject, irp);
}

NTSTATUS kelvo_query_capabilities(PDEVICE_OBJECT device, PIRP irp) {
  PDEVICE_CAPABILITIES capabilities = IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceCapabilities.Capabilities;
  if (!capabilities || capabilities->Version < 1) return kelvo_pass_down(device, irp);
  const NTSTATUS status = kelvo_forward_and_wait(device, irp);
  // Set after the wait because the lower drivers fill the same structure and could overwrite an
  // earlier value.
  if (NT_SUCCESS(status)) capabilities->SurpriseRemovalOK = 1;
  return kelvo_complete_request(irp, status, irp->IoStatus.Information);
}
