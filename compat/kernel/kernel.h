#pragma once
// The kernel-mode side of the I/O manager, as the downconverter's drivers
// use it: driver and device objects, device stacks, I/O request packets
// with their stack locations and completion routines, notification events,
// spin locks, interlocked counters, non-paged pool, memory descriptor lists
// and symbolic links. It runs in user space: a "driver" is a set of
// functions in this process, the object namespace and the Plug and Play
// manager belong to the running KernelSim::System (kernel/system.h), and
// the physical devices below the drivers are those of its simulated USB bus
// (kernel/usb_bus.h).
//
// Request rules as the drivers expect them:
// - IoCallDriver moves the request one stack location down and calls the
//   device's dispatch routine for the location's major function; a routine
//   a driver did not register completes with STATUS_INVALID_DEVICE_REQUEST.
// - IoCompleteRequest walks back up: each location's completion routine runs
//   (with the device of the location above), and one that answers
//   STATUS_MORE_PROCESSING_REQUIRED stops the walk: the request belongs to
//   that routine's driver again. A request that reaches the top is finished
//   by the I/O manager: a request it built (IoBuildDeviceIoControlRequest,
//   the user-mode calls of kernel/user_io.h) gets its status block copied,
//   its event set and is freed; one a driver allocated (IoAllocateIrp) must
//   be stopped by a completion routine and freed by its owner.
// - Nothing touches a request after handing it to IoCallDriver or
//   IoCompleteRequest.
//
// Levels: dispatch routines run at PASSIVE_LEVEL in the calling thread;
// completion routines of the USB stack run at DISPATCH_LEVEL on the host
// controller's threads; KeAcquireSpinLock raises the thread's level.
// Waiting on an event above PASSIVE_LEVEL is a broken invariant.
//
// Thread: any; each call says what it locks.
#include <cstddef>
#include <cstdint>

using UCHAR = std::uint8_t;
using USHORT = std::uint16_t;
using ULONG = std::uint32_t;
using LONG = std::int32_t;
using LONGLONG = std::int64_t;
using CHAR = char;
using CCHAR = char;
using BOOLEAN = std::uint8_t;
using ULONG_PTR = std::uintptr_t;
using SIZE_T = std::size_t;
using PVOID = void*;
using WCHAR = char16_t;
using PWSTR = WCHAR*;
using PCWSTR = const WCHAR*;
using KIRQL = UCHAR;
using NTSTATUS = std::int32_t;
using DEVICE_TYPE = ULONG;
using ACCESS_MASK = ULONG;
using KSPIN_LOCK = ULONG_PTR;
using PKSPIN_LOCK = KSPIN_LOCK*;

union LARGE_INTEGER {
  struct {
    ULONG LowPart;
    LONG HighPart;
  } u;
  LONGLONG QuadPart;
};

// ---- status codes -----------------------------------------------------------

constexpr NTSTATUS MakeNtStatus(std::uint32_t code) { return static_cast<NTSTATUS>(code); }
constexpr bool NT_SUCCESS(NTSTATUS status) { return status >= 0; }

inline constexpr NTSTATUS STATUS_SUCCESS = 0;
inline constexpr NTSTATUS STATUS_TIMEOUT = 0x102;
inline constexpr NTSTATUS STATUS_PENDING = 0x103;
inline constexpr NTSTATUS STATUS_DEVICE_BUSY = MakeNtStatus(0x80000011u);
inline constexpr NTSTATUS STATUS_UNSUCCESSFUL = MakeNtStatus(0xC0000001u);
inline constexpr NTSTATUS STATUS_INVALID_HANDLE = MakeNtStatus(0xC0000008u);
inline constexpr NTSTATUS STATUS_INVALID_PARAMETER = MakeNtStatus(0xC000000Du);
inline constexpr NTSTATUS STATUS_NO_SUCH_DEVICE = MakeNtStatus(0xC000000Eu);
inline constexpr NTSTATUS STATUS_INVALID_DEVICE_REQUEST = MakeNtStatus(0xC0000010u);
inline constexpr NTSTATUS STATUS_MORE_PROCESSING_REQUIRED = MakeNtStatus(0xC0000016u);
inline constexpr NTSTATUS STATUS_NO_MEMORY = MakeNtStatus(0xC0000017u);
inline constexpr NTSTATUS STATUS_ACCESS_DENIED = MakeNtStatus(0xC0000022u);
inline constexpr NTSTATUS STATUS_OBJECT_NAME_INVALID = MakeNtStatus(0xC0000033u);
inline constexpr NTSTATUS STATUS_OBJECT_NAME_NOT_FOUND = MakeNtStatus(0xC0000034u);
inline constexpr NTSTATUS STATUS_OBJECT_NAME_COLLISION = MakeNtStatus(0xC0000035u);
inline constexpr NTSTATUS STATUS_DELETE_PENDING = MakeNtStatus(0xC0000056u);
inline constexpr NTSTATUS STATUS_INSUFFICIENT_RESOURCES = MakeNtStatus(0xC000009Au);
inline constexpr NTSTATUS STATUS_NOT_SUPPORTED = MakeNtStatus(0xC00000BBu);
inline constexpr NTSTATUS STATUS_CANCELLED = MakeNtStatus(0xC0000120u);

// ---- control codes ------------------------------------------------------------

inline constexpr ULONG METHOD_BUFFERED = 0;
inline constexpr ULONG METHOD_IN_DIRECT = 1;
inline constexpr ULONG METHOD_OUT_DIRECT = 2;
inline constexpr ULONG METHOD_NEITHER = 3;
inline constexpr ULONG FILE_ANY_ACCESS = 0;
constexpr ULONG CTL_CODE(ULONG deviceType, ULONG function, ULONG method, ULONG access) {
  return deviceType << 16 | access << 14 | function << 2 | method;
}
constexpr ULONG METHOD_FROM_CTL_CODE(ULONG code) { return code & 3; }

// ---- objects ----------------------------------------------------------------

struct DRIVER_OBJECT;
struct DEVICE_OBJECT;
struct FILE_OBJECT;
struct IRP;
struct MDL;
struct KEVENT;
using PDRIVER_OBJECT = DRIVER_OBJECT*;
using PDEVICE_OBJECT = DEVICE_OBJECT*;
using PFILE_OBJECT = FILE_OBJECT*;
using PIRP = IRP*;
using PMDL = MDL*;
using PKEVENT = KEVENT*;

using PDRIVER_DISPATCH = NTSTATUS (*)(PDEVICE_OBJECT device, PIRP irp);
using PDRIVER_ADD_DEVICE = NTSTATUS (*)(PDRIVER_OBJECT driver, PDEVICE_OBJECT physicalDevice);
using PDRIVER_UNLOAD = void (*)(PDRIVER_OBJECT driver);
using PIO_COMPLETION_ROUTINE = NTSTATUS (*)(PDEVICE_OBJECT device, PIRP irp, PVOID context);

inline constexpr UCHAR IRP_MJ_CREATE = 0x00;
inline constexpr UCHAR IRP_MJ_CLOSE = 0x02;
inline constexpr UCHAR IRP_MJ_DEVICE_CONTROL = 0x0E;
inline constexpr UCHAR IRP_MJ_INTERNAL_DEVICE_CONTROL = 0x0F;
inline constexpr UCHAR IRP_MJ_POWER = 0x16;
inline constexpr UCHAR IRP_MJ_PNP = 0x1B;
inline constexpr UCHAR IRP_MJ_MAXIMUM_FUNCTION = 0x1B;

inline constexpr UCHAR IRP_MN_START_DEVICE = 0x00;
inline constexpr UCHAR IRP_MN_QUERY_REMOVE_DEVICE = 0x01;
inline constexpr UCHAR IRP_MN_REMOVE_DEVICE = 0x02;
inline constexpr UCHAR IRP_MN_CANCEL_REMOVE_DEVICE = 0x03;
inline constexpr UCHAR IRP_MN_STOP_DEVICE = 0x04;
inline constexpr UCHAR IRP_MN_QUERY_STOP_DEVICE = 0x05;
inline constexpr UCHAR IRP_MN_QUERY_CAPABILITIES = 0x09;
inline constexpr UCHAR IRP_MN_SURPRISE_REMOVAL = 0x17;
inline constexpr UCHAR IRP_MN_SET_POWER = 0x02;

inline constexpr DEVICE_TYPE FILE_DEVICE_UNKNOWN = 0x22;

// Device object flags.
inline constexpr ULONG DO_BUFFERED_IO = 0x0004;
inline constexpr ULONG DO_DIRECT_IO = 0x0010;
inline constexpr ULONG DO_DEVICE_INITIALIZING = 0x0080;
inline constexpr ULONG DO_POWER_PAGABLE = 0x2000;

struct DRIVER_EXTENSION {
  PDRIVER_ADD_DEVICE AddDevice;
};

struct DRIVER_OBJECT {
  PDRIVER_DISPATCH MajorFunction[IRP_MJ_MAXIMUM_FUNCTION + 1];
  PDRIVER_UNLOAD DriverUnload;
  DRIVER_EXTENSION* DriverExtension;
  DRIVER_EXTENSION Extension;  // where DriverExtension points
};

namespace KernelSim {
struct DeviceObjectState;  // the object manager's part of a device object
}

struct DEVICE_OBJECT {
  PDRIVER_OBJECT DriverObject;
  PDEVICE_OBJECT AttachedDevice;  // the device attached directly above, or null
  ULONG Flags;
  ULONG Characteristics;
  DEVICE_TYPE DeviceType;
  CCHAR StackSize;  // stack locations a request sent to this device needs
  PVOID DeviceExtension;  // zero-filled storage of the size given at creation
  KernelSim::DeviceObjectState* Object;  // stand-in bookkeeping, not for drivers
};

// An open handle's object: the device it was opened on and the access that
// was granted.
struct FILE_OBJECT {
  PDEVICE_OBJECT DeviceObject;
  BOOLEAN ReadAccess;
  BOOLEAN WriteAccess;
  PVOID FsContext;
};

// A buffer described for direct I/O: here the caller's memory itself.
struct MDL {
  PVOID StartVa;
  ULONG ByteCount;
};

struct IO_STATUS_BLOCK {
  NTSTATUS Status;
  ULONG_PTR Information;
};
using PIO_STATUS_BLOCK = IO_STATUS_BLOCK*;

// What a Plug and Play capabilities query fills in (the fields the drivers
// and the bus use).
struct DEVICE_CAPABILITIES {
  USHORT Size;
  USHORT Version;
  ULONG Removable : 1;
  ULONG SurpriseRemovalOK : 1;
  ULONG Address;
  ULONG UINumber;
};
using PDEVICE_CAPABILITIES = DEVICE_CAPABILITIES*;

// Stack location control bits.
inline constexpr UCHAR SL_PENDING_RETURNED = 0x01;
inline constexpr UCHAR SL_INVOKE_ON_CANCEL = 0x20;
inline constexpr UCHAR SL_INVOKE_ON_SUCCESS = 0x40;
inline constexpr UCHAR SL_INVOKE_ON_ERROR = 0x80;

struct IO_STACK_LOCATION {
  UCHAR MajorFunction;
  UCHAR MinorFunction;
  UCHAR Flags;
  UCHAR Control;
  union {
    struct {
      ACCESS_MASK DesiredAccess;
    } Create;
    struct {
      ULONG OutputBufferLength;
      ULONG InputBufferLength;
      ULONG IoControlCode;
      PVOID Type3InputBuffer;
    } DeviceIoControl;
    struct {
      PDEVICE_CAPABILITIES Capabilities;
    } DeviceCapabilities;
    struct {
      ULONG Type;
      ULONG State;
    } Power;
    struct {
      PVOID Argument1;
      PVOID Argument2;
      PVOID Argument3;
      PVOID Argument4;
    } Others;
  } Parameters;
  PDEVICE_OBJECT DeviceObject;
  PFILE_OBJECT FileObject;
  PIO_COMPLETION_ROUTINE CompletionRoutine;
  PVOID Context;
};
using PIO_STACK_LOCATION = IO_STACK_LOCATION*;

namespace KernelSim {
// How the I/O manager finishes a request it built, once it has reached the
// top of its stack.
using IrpFinisher = void (*)(PIRP irp);
}  // namespace KernelSim

struct IRP {
  PMDL MdlAddress;  // the caller's output buffer for direct I/O
  struct {
    PVOID SystemBuffer;  // buffered I/O, and the input of direct I/O
  } AssociatedIrp;
  IO_STATUS_BLOCK IoStatus;
  BOOLEAN PendingReturned;
  BOOLEAN Cancel;
  CCHAR StackCount;
  CCHAR CurrentLocation;  // StackCount + 1 before the first IoCallDriver
  PIO_STATUS_BLOCK UserIosb;
  PKEVENT UserEvent;
  PVOID UserBuffer;
  // Stand-in bookkeeping: the locations (StackCapacity allocated, the
  // first StackCount in use, index 0 the lowest) and the I/O manager's
  // finisher for a request it built.
  IO_STACK_LOCATION* Stack;
  CCHAR StackCapacity;
  KernelSim::IrpFinisher Finisher;
};

// ---- requests ---------------------------------------------------------------

// Sends the request to the device's dispatch routine (one location down).
NTSTATUS IoCallDriver(PDEVICE_OBJECT device, PIRP irp);
// Runs the completion routines upwards from the current location; see above.
void IoCompleteRequest(PIRP irp, CCHAR priorityBoost);
inline constexpr CCHAR IO_NO_INCREMENT = 0;

PIO_STACK_LOCATION IoGetCurrentIrpStackLocation(PIRP irp);
PIO_STACK_LOCATION IoGetNextIrpStackLocation(PIRP irp);
// The next driver gets this driver's location unchanged.
void IoSkipCurrentIrpStackLocation(PIRP irp);
// The next location becomes a copy of this one without its completion routine.
void IoCopyCurrentIrpStackLocationToNext(PIRP irp);
void IoSetCompletionRoutine(PIRP irp, PIO_COMPLETION_ROUTINE routine, PVOID context, BOOLEAN onSuccess,
                            BOOLEAN onError, BOOLEAN onCancel);
void IoMarkIrpPending(PIRP irp);

// A request with stackSize locations (null when the pool is exhausted); the
// owner frees it with IoFreeIrp.
PIRP IoAllocateIrp(CCHAR stackSize, BOOLEAN chargeQuota);
// Makes a request allocated for at least stackSize locations new again.
void IoInitializeIrp(PIRP irp, USHORT packetSize, CCHAR stackSize);
USHORT IoSizeOfIrp(CCHAR stackSize);
void IoFreeIrp(PIRP irp);

// A device-control request for device's stack: the I/O manager finishes it
// (status into ioStatus, event set, request freed). Buffers follow the
// code's method as for user-mode requests.
PIRP IoBuildDeviceIoControlRequest(ULONG code, PDEVICE_OBJECT device, PVOID inputBuffer, ULONG inputLength,
                                   PVOID outputBuffer, ULONG outputLength, BOOLEAN internal, PKEVENT event,
                                   PIO_STATUS_BLOCK ioStatus);

// ---- devices, stacks and names ------------------------------------------------

// A counted string of wide characters; Length and MaximumLength in bytes.
struct UNICODE_STRING {
  USHORT Length;
  USHORT MaximumLength;
  PWSTR Buffer;
};
using PUNICODE_STRING = UNICODE_STRING*;
void RtlInitUnicodeString(PUNICODE_STRING target, PCWSTR source);

// A device object with a zero-filled extension. A name that exists already
// gives STATUS_OBJECT_NAME_COLLISION; name may be null.
NTSTATUS IoCreateDevice(PDRIVER_OBJECT driver, ULONG extensionSize, PUNICODE_STRING name, DEVICE_TYPE type,
                        ULONG characteristics, BOOLEAN exclusive, PDEVICE_OBJECT* device);
// Removes the name and the device from its driver; the object itself stays
// until the last open handle and request are gone (requests on open handles
// still reach the driver, which refuses them).
void IoDeleteDevice(PDEVICE_OBJECT device);
// Attaches source on top of target's stack; returns the device it now sits
// on (the top before), or null when target is gone.
PDEVICE_OBJECT IoAttachDeviceToDeviceStack(PDEVICE_OBJECT source, PDEVICE_OBJECT target);
void IoDetachDevice(PDEVICE_OBJECT lower);
// "\DosDevices\X" (also "\??\X") to a device name; STATUS_OBJECT_NAME_COLLISION
// when the link exists, STATUS_OBJECT_NAME_NOT_FOUND when the device does not.
NTSTATUS IoCreateSymbolicLink(PUNICODE_STRING link, PUNICODE_STRING deviceName);
NTSTATUS IoDeleteSymbolicLink(PUNICODE_STRING link);

// ---- power --------------------------------------------------------------------

void PoStartNextPowerIrp(PIRP irp);
NTSTATUS PoCallDriver(PDEVICE_OBJECT device, PIRP irp);

// ---- events, spin locks, levels -------------------------------------------------

inline constexpr KIRQL PASSIVE_LEVEL = 0;
inline constexpr KIRQL DISPATCH_LEVEL = 2;
KIRQL KeGetCurrentIrql();

enum EVENT_TYPE { NotificationEvent, SynchronizationEvent };
enum KWAIT_REASON { Executive };
enum KPROCESSOR_MODE : CCHAR { KernelMode, UserMode };

// An event is plain data (it may live in zero-filled storage); waiting and
// setting meet in a table of locks keyed by its address, so a waiter that
// frees the event after its wait never races the setter.
struct KEVENT {
  LONG SignalState;
  LONG Type;
};

void KeInitializeEvent(PKEVENT event, EVENT_TYPE type, BOOLEAN state);
// Signals the event and wakes its waiters; the previous state.
LONG KeSetEvent(PKEVENT event, LONG increment, BOOLEAN wait);
void KeClearEvent(PKEVENT event);
LONG KeReadStateEvent(PKEVENT event);
// Waits until the event is signalled (a synchronisation event is cleared
// again for its one waiter). timeout null waits for ever; otherwise a
// negative value is relative, in units of 100 ns. STATUS_SUCCESS or
// STATUS_TIMEOUT.
NTSTATUS KeWaitForSingleObject(PVOID object, KWAIT_REASON reason, KPROCESSOR_MODE mode, BOOLEAN alertable,
                               LARGE_INTEGER* timeout);

void KeInitializeSpinLock(PKSPIN_LOCK lock);
void KeAcquireSpinLock(PKSPIN_LOCK lock, KIRQL* oldIrql);
void KeReleaseSpinLock(PKSPIN_LOCK lock, KIRQL oldIrql);

LONG InterlockedIncrement(LONG* value);
LONG InterlockedDecrement(LONG* value);
LONG InterlockedExchange(LONG* target, LONG value);
LONG InterlockedCompareExchange(LONG* target, LONG exchange, LONG comparand);
// Atomic reads and writes of a flag that other threads change.
BOOLEAN ReadBooleanAcquire(const BOOLEAN* source);
void WriteBooleanRelease(BOOLEAN* target, BOOLEAN value);
LONG ReadLongAcquire(const LONG* source);

// ---- memory -----------------------------------------------------------------------

enum POOL_TYPE { NonPagedPool, PagedPool };
// Uninitialised memory (null when the pool is exhausted); a size of 0 still
// gives a distinct block.
PVOID ExAllocatePoolWithTag(POOL_TYPE type, SIZE_T size, ULONG tag);
void ExFreePool(PVOID block);

enum MM_PAGE_PRIORITY { LowPagePriority, NormalPagePriority = 16, HighPagePriority = 32 };
PVOID MmGetSystemAddressForMdlSafe(PMDL mdl, MM_PAGE_PRIORITY priority);
ULONG MmGetMdlByteCount(PMDL mdl);

// ---- debugger output ------------------------------------------------------------

// printf-style text to the running system's debug sink (KernelSim::System).
void DbgPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
