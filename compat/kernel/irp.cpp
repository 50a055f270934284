// I/O request packets: allocation, the walk down the stack with
// IoCallDriver and back up with IoCompleteRequest, and the requests the I/O
// manager builds itself.
#include <algorithm>
#include <cstring>
#include <limits>

#include "kernel/kernel_internal.h"
#include "stx/assert.h"

namespace KernelSim {
namespace {

// The I/O manager's request accounting: the requests allocated and not yet
// freed, for leak checks. Atomic and constant-initialised, so requests may
// come and go at any time.
// Thread: any thread.
struct IrpState {
  std::atomic<long> inUse{0};
};

// Constant initialisation makes the counter usable even from constructors that run before main.
IrpState& Irps() {
  static constinit IrpState state;
  return state;
}

// The three conditions are independent: a cancelled request that failed runs a routine registered
// for cancel alone. A warning status counts as an error here, since NT_SUCCESS is false for it.
bool Invokes(UCHAR control, NTSTATUS status, BOOLEAN cancel) {
  return (NT_SUCCESS(status) && (control & SL_INVOKE_ON_SUCCESS)) ||
         (!NT_SUCCESS(status) && (control & SL_INVOKE_ON_ERROR)) || (cancel && (control & SL_INVOKE_ON_CANCEL));
}

// A built request has reached the top: status and output back to the
// caller, buffers and request freed, the caller woken.
void FinishBuiltRequest(PIRP irp) {
  // By now CurrentLocation is past the top, so the top location is indexed directly. Completion
  // cleared only its routine and control bits, so the parameters are still there.
  const IO_STACK_LOCATION& top = irp->Stack[irp->StackCount - 1];
  const ULONG method = METHOD_FROM_CTL_CODE(top.Parameters.DeviceIoControl.IoControlCode);
  const ULONG outputLength = top.Parameters.DeviceIoControl.OutputBufferLength;
  // Output comes back unless the status is an error (a warning keeps it).
  const bool error = static_cast<std::uint32_t>(irp->IoStatus.Status) >> 30 == 3;
  if (method == METHOD_BUFFERED && irp->AssociatedIrp.SystemBuffer && irp->UserBuffer && !error) {
    // The driver's byte count is limited to the caller's buffer: Information 100 with an output
    // length of 16 copies 16 bytes.
    const ULONG_PTR copied = std::min<ULONG_PTR>(irp->IoStatus.Information, outputLength);
    std::memcpy(irp->UserBuffer, irp->AssociatedIrp.SystemBuffer, copied);
  }
  ExFreePool(irp->AssociatedIrp.SystemBuffer);
  // Takes back the MDL that BuildDeviceControlRequest released into the request and deletes it on
  // return.
  std::unique_ptr<MDL> mdl(irp->MdlAddress);
  if (irp->UserIosb) *irp->UserIosb = irp->IoStatus;
  // Read before the request is freed. The event is set last because the woken caller may at once
  // reuse its status block and output buffer.
  PKEVENT event = irp->UserEvent;
  IoFreeIrp(irp);
  if (event) KeSetEvent(event, 0, false);
}

}  // namespace

long IrpsInUse() { return Irps().inUse.load(); }

// Returns the request ready for IoCallDriver, or null when memory runs out. After that the request
// belongs to the completion path: FinishBuiltRequest frees it, so the caller must not.
PIRP BuildDeviceControlRequest(UCHAR major, ULONG code, PDEVICE_OBJECT device, PVOID input, ULONG inputLength,
                               PVOID output, ULONG outputLength, PKEVENT event, PIO_STATUS_BLOCK ioStatus) {
  PIRP irp = IoAllocateIrp(device->StackSize, false);
  if (!irp) return nullptr;
  const ULONG method = METHOD_FROM_CTL_CODE(code);
  // Buffered requests share one buffer for both directions, so it takes the larger length: 8 bytes
  // in and 32 out allocate 32. The direct methods buffer only the input, and METHOD_NEITHER passes
  // the caller's pointers through.
  const ULONG systemLength = method == METHOD_BUFFERED ? std::max(inputLength, outputLength)
                             : method == METHOD_NEITHER ? 0
                                                        : inputLength;
  if (systemLength) {
    irp->AssociatedIrp.SystemBuffer = ExAllocatePoolWithTag(NonPagedPool, systemLength, 0);
    if (!irp->AssociatedIrp.SystemBuffer) {
      IoFreeIrp(irp);
      return nullptr;
    }
    std::memset(irp->AssociatedIrp.SystemBuffer, 0, systemLength);
    if (input) std::memcpy(irp->AssociatedIrp.SystemBuffer, input, inputLength);
  }
  if ((method == METHOD_IN_DIRECT || method == METHOD_OUT_DIRECT) && output && outputLength)
    irp->MdlAddress = std::make_unique<MDL>(MDL{output, outputLength}).release();
  irp->UserBuffer = output;
  irp->UserEvent = event;
  irp->UserIosb = ioStatus;
  irp->Finisher = &FinishBuiltRequest;
  // In a fresh request the next location is the top one, which the first IoCallDriver makes
  // current.
  PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
  next->MajorFunction = major;
  next->Parameters.DeviceIoControl.IoControlCode = code;
  next->Parameters.DeviceIoControl.InputBufferLength = inputLength;
  next->Parameters.DeviceIoControl.OutputBufferLength = outputLength;
  next->Parameters.DeviceIoControl.Type3InputBuffer = method == METHOD_NEITHER ? input : nullptr;
  return irp;
}

}  // namespace KernelSim

// CurrentLocation counts from 1, and StackCount + 1 means no driver has the request yet. With
// three locations it starts at 4: the next location is Stack[2], and there is no current one until
// IoCallDriver lowers it to 3.
PIO_STACK_LOCATION IoGetCurrentIrpStackLocation(PIRP irp) { return &irp->Stack[irp->CurrentLocation - 1]; }
PIO_STACK_LOCATION IoGetNextIrpStackLocation(PIRP irp) { return &irp->Stack[irp->CurrentLocation - 2]; }

// Cancels the decrement in the following IoCallDriver, so the next driver sees this same location.
// A driver that skips must not set a completion routine, as that would overwrite the one its
// caller stored here.
void IoSkipCurrentIrpStackLocation(PIRP irp) { irp->CurrentLocation++; }

void IoCopyCurrentIrpStackLocationToNext(PIRP irp) {
  PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
  *next = *IoGetCurrentIrpStackLocation(irp);
  // The copied routine belongs to the driver above; left in place, it would run once for each of
  // the two locations.
  next->CompletionRoutine = nullptr;
  next->Context = nullptr;
  next->Control = 0;
}

// The routine is stored in the lower driver's location, so it must be set after any copy to that
// location and before IoCallDriver.
void IoSetCompletionRoutine(PIRP irp, PIO_COMPLETION_ROUTINE routine, PVOID context, BOOLEAN onSuccess,
                            BOOLEAN onError, BOOLEAN onCancel) {
  PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
  next->CompletionRoutine = routine;
  next->Context = context;
  next->Control = static_cast<UCHAR>((onSuccess ? SL_INVOKE_ON_SUCCESS : 0) | (onError ? SL_INVOKE_ON_ERROR : 0) |
                                     (onCancel ? SL_INVOKE_ON_CANCEL : 0));
}

void IoMarkIrpPending(PIRP irp) { IoGetCurrentIrpStackLocation(irp)->Control |= SL_PENDING_RETURNED; }

NTSTATUS IoCallDriver(PDEVICE_OBJECT device, PIRP irp) {
  if (!STX_VERIFY_MSG(irp->CurrentLocation > 1, "no stack location left for the next driver"))
    return STATUS_INVALID_PARAMETER;
  irp->CurrentLocation--;
  PIO_STACK_LOCATION location = IoGetCurrentIrpStackLocation(irp);
  location->DeviceObject = device;
  // Keeps the index within the dispatch table; a larger major code goes to the last entry.
  const UCHAR major = std::min(location->MajorFunction, IRP_MJ_MAXIMUM_FUNCTION);
  return device->DriverObject->MajorFunction[major](device, irp);
}

// Climbs from the completing driver's location to the top, running completion routines on the way.
// A routine that returns STATUS_MORE_PROCESSING_REQUIRED takes the request back, and a later call
// resumes from the location above.
void IoCompleteRequest(PIRP irp, CCHAR) {
  STX_ASSERT(irp->IoStatus.Status != STATUS_PENDING);
  while (irp->CurrentLocation <= irp->StackCount) {
    PIO_STACK_LOCATION location = IoGetCurrentIrpStackLocation(irp);
    irp->PendingReturned = (location->Control & SL_PENDING_RETURNED) != 0;
    const PIO_COMPLETION_ROUTINE routine = location->CompletionRoutine;
    const PVOID context = location->Context;
    const UCHAR control = location->Control;
    // Cleared before the routine runs, so that completing the request again cannot call it twice.
    location->CompletionRoutine = nullptr;
    location->Control = 0;
    // Moved up before the routine is called, so that the routine finds its own driver's location
    // as the current one.
    irp->CurrentLocation++;
    const bool above = irp->CurrentLocation <= irp->StackCount;
    if (routine && KernelSim::Invokes(control, irp->IoStatus.Status, irp->Cancel)) {
      PDEVICE_OBJECT upper = above ? IoGetCurrentIrpStackLocation(irp)->DeviceObject : nullptr;
      // The routine may have freed the request, so it is not touched after this return.
      if (routine(upper, irp, context) == STATUS_MORE_PROCESSING_REQUIRED) return;
    } else if (irp->PendingReturned && above) {
      // With no routine run, the pending mark is carried up here; a routine that does run has to
      // pass it on itself. Above the top there is no location to mark.
      IoMarkIrpPending(irp);
    }
  }
  if (irp->Finisher) irp->Finisher(irp);
}

PIRP IoAllocateIrp(CCHAR stackSize, BOOLEAN) {
  if (!STX_VERIFY(stackSize > 0)) return nullptr;
  auto stack = std::make_unique<IO_STACK_LOCATION[]>(static_cast<size_t>(stackSize));
  auto irp = std::make_unique<IRP>();
  // The stack and its capacity must be in place first, because IoInitializeIrp checks against the
  // capacity and carries both over.
  irp->Stack = stack.release();
  irp->StackCapacity = stackSize;
  IoInitializeIrp(irp.get(), IoSizeOfIrp(stackSize), stackSize);
  KernelSim::Irps().inUse++;
  return irp.release();
}

// Resets a request for reuse, with fewer locations if wanted but never more than were allocated.
// Everything else is wiped, including the finisher and buffer pointers, so whatever those own must
// be released beforehand.
void IoInitializeIrp(PIRP irp, USHORT, CCHAR stackSize) {
  if (!STX_VERIFY(stackSize > 0 && stackSize <= irp->StackCapacity)) return;
  IO_STACK_LOCATION* stack = irp->Stack;
  const CCHAR capacity = irp->StackCapacity;
  *irp = IRP{};
  irp->Stack = stack;
  irp->StackCapacity = capacity;
  for (CCHAR i = 0; i < capacity; ++i) stack[static_cast<size_t>(i)] = IO_STACK_LOCATION{};
  irp->StackCount = stackSize;
  irp->CurrentLocation = static_cast<CCHAR>(stackSize + 1);
}

USHORT IoSizeOfIrp(CCHAR stackSize) {
  const size_t size = sizeof(IRP) + static_cast<size_t>(stackSize) * sizeof(IO_STACK_LOCATION);
  // Held at 65535 instead of wrapping when the size does not fit a USHORT.
  return static_cast<USHORT>(std::min<size_t>(size, std::numeric_limits<USHORT>::max()));
}

// Frees only the request and its stack; the system buffer and MDL are released by
// FinishBuiltRequest before it calls this.
void IoFreeIrp(PIRP irp) {
  if (!irp) return;
  KernelSim::Irps().inUse--;
  std::unique_ptr<IO_STACK_LOCATION[]> stack(irp->Stack);
  std::unique_ptr<IRP> owned(irp);
}

PIRP IoBuildDeviceIoControlRequest(ULONG code, PDEVICE_OBJECT device, PVOID inputBuffer, ULONG inputLength,
                                   PVOID outputBuffer, ULONG outputLength, BOOLEAN internal, PKEVENT event,
                                   PIO_STATUS_BLOCK ioStatus) {
  return KernelSim::BuildDeviceControlRequest(internal ? IRP_MJ_INTERNAL_DEVICE_CONTROL : IRP_MJ_DEVICE_CONTROL,
                                              code, device, inputBuffer, inputLength, outputBuffer, outputLength,
                                              event, ioStatus);
}

void PoStartNextPowerIrp(PIRP) {}
NTSTATUS PoCallDriver(PDEVICE_OBJECT device, PIRP irp) { return IoCallDriver(device, irp); }
