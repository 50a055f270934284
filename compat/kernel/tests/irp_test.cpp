// The I/O manager stand-in: requests down and up a device stack, the
// user-mode calls and their buffers, names and links, events.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <string>
#include <vector>

#include "kernel/system.h"
#include "kernel/user_io.h"
#include "testing/asserts.h"

namespace {

// What the test drivers saw, in order.
std::vector<std::string> g_trace;

// ---- a two-device stack: "upper" above "lower" -----------------------------------------

struct StackRig {
  // Builds the stack from the bottom up: the attach needs both devices, and the link can be made
  // only once the lower device's name exists. The trace is cleared last, so each test starts with
  // an empty one although g_trace is global.
  StackRig() {
    lowerDriver = system.LoadDriver("lower", &LowerEntry);
    upperDriver = system.LoadDriver("upper", &UpperEntry);
    UNICODE_STRING name{};
    RtlInitUnicodeString(&name, u"\\Device\\Lower");
    EXPECT_EQ(IoCreateDevice(lowerDriver, 8, &name, FILE_DEVICE_UNKNOWN, 0, false, &lower), STATUS_SUCCESS);
    EXPECT_EQ(IoCreateDevice(upperDriver, sizeof(PDEVICE_OBJECT), nullptr, FILE_DEVICE_UNKNOWN, 0, false, &upper),
              STATUS_SUCCESS);
    *static_cast<PDEVICE_OBJECT*>(upper->DeviceExtension) = IoAttachDeviceToDeviceStack(upper, lower);
    UNICODE_STRING link{};
    RtlInitUnicodeString(&link, u"\\DosDevices\\Stack");
    EXPECT_EQ(IoCreateSymbolicLink(&link, &name), STATUS_SUCCESS);
    g_trace.clear();
  }

  // Valid for the upper device only, whose extension the constructor fills with the pointer
  // returned by the attach. The lower device's extension holds no such pointer.
  static PDEVICE_OBJECT Below(PDEVICE_OBJECT device) { return *static_cast<PDEVICE_OBJECT*>(device->DeviceExtension); }

  // lower: completes device-control requests by their code: 1 at once, 2
  // later (pending, completed by CompletePending), 3 with an error;
  // buffered codes write "abcdef" and report 3 bytes; direct codes write
  // into the caller's buffer through the MDL.
  static NTSTATUS LowerControl(PDEVICE_OBJECT, PIRP irp) {
    // The function number sits above the two method bits of a control code: function 3 with
    // METHOD_BUFFERED on FILE_DEVICE_UNKNOWN is 0x22000C, and shifting right by 2 and masking with
    // 0xFFF gives 3 again.
    PIO_STACK_LOCATION location = IoGetCurrentIrpStackLocation(irp);
    const ULONG code = location->Parameters.DeviceIoControl.IoControlCode;
    g_trace.push_back("lower " + std::to_string(code >> 2 & 0xFFF));
    if (METHOD_FROM_CTL_CODE(code) == METHOD_BUFFERED && irp->AssociatedIrp.SystemBuffer)
      std::memcpy(irp->AssociatedIrp.SystemBuffer, "abcdef", std::min<ULONG>(6, location->Parameters.DeviceIoControl.OutputBufferLength));
    if (METHOD_FROM_CTL_CODE(code) == METHOD_OUT_DIRECT && irp->MdlAddress)
      std::memcpy(MmGetSystemAddressForMdlSafe(irp->MdlAddress, NormalPagePriority), "xyz", 3);
    // Set before the switch so that a request left pending already carries its byte count; whoever
    // completes it later needs to fill in only the status.
    irp->IoStatus.Information = 3;
    switch (code >> 2 & 0xFFF) {
      case 2:
        // The mark must come before the request is published: once pending is set, the other
        // thread may complete it, and nothing here may touch it again.
        IoMarkIrpPending(irp);
        pending = irp;
        return STATUS_PENDING;
      case 3: irp->IoStatus.Status = STATUS_UNSUCCESSFUL; break;
      default: irp->IoStatus.Status = STATUS_SUCCESS;
    }
    // The status is copied out first, because the request may be freed by the time
    // IoCompleteRequest returns.
    const NTSTATUS status = irp->IoStatus.Status;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
  }
  // Serves both create and close, so one open and close of a handle leaves two "create" entries
  // with the same access words.
  static NTSTATUS LowerCreate(PDEVICE_OBJECT, PIRP irp) {
    const FILE_OBJECT* file = IoGetCurrentIrpStackLocation(irp)->FileObject;
    g_trace.push_back(std::string("create") + (file->ReadAccess ? " read" : "") + (file->WriteAccess ? " write" : ""));
    irp->IoStatus.Status = STATUS_SUCCESS;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_SUCCESS;
  }
  static NTSTATUS LowerEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
    driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = &LowerControl;
    driver->MajorFunction[IRP_MJ_CREATE] = &LowerCreate;
    driver->MajorFunction[IRP_MJ_CLOSE] = &LowerCreate;
    return STATUS_SUCCESS;
  }

  // upper: passes device control down with a completion routine; when the
  // routine's context says so, it takes the request back.
  static NTSTATUS UpperCompletion(PDEVICE_OBJECT device, PIRP irp, PVOID context) {
    g_trace.push_back(std::string("upper completion ") + (device ? "with device" : "without device") +
                      (irp->PendingReturned ? " pending" : ""));
    // The context is only a flag here: UpperControl passes the request itself or null. Returning
    // STATUS_MORE_PROCESSING_REQUIRED halts the completion walk, and the request then belongs to
    // whoever picks it up from taken.
    if (context) {
      taken = irp;
      return STATUS_MORE_PROCESSING_REQUIRED;
    }
    // Passes the lower driver's pending mark on to this driver's own location. UpperControl
    // returned the lower STATUS_PENDING unchanged, and the mark has to agree with that answer.
    if (irp->PendingReturned) IoMarkIrpPending(irp);
    return STATUS_SUCCESS;
  }
  // A request it takes back is not finished when the call returns: it
  // answers pending.
  static NTSTATUS UpperControl(PDEVICE_OBJECT device, PIRP irp) {
    g_trace.push_back("upper");
    IoCopyCurrentIrpStackLocationToNext(irp);
    // The three flags ask for the routine on success, on error and on cancel. Only the error flag
    // varies, through errorsToo.
    IoSetCompletionRoutine(irp, &UpperCompletion, takeBack ? irp : nullptr, true, errorsToo, true);
    if (!takeBack) return IoCallDriver(Below(device), irp);
    // The mark is set before the request goes down, while this driver still owns it. After
    // IoCallDriver another thread may already have finished it, so the result is ignored and
    // STATUS_PENDING is returned without looking at irp.
    IoMarkIrpPending(irp);
    IoCallDriver(Below(device), irp);
    return STATUS_PENDING;
  }
  static NTSTATUS UpperEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
    driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = &UpperControl;
    driver->MajorFunction[IRP_MJ_CREATE] = [](PDEVICE_OBJECT device, PIRP irp) {
      // Skipping hands the lower driver this same stack location, so LowerCreate sees the original
      // file object and its access flags. No completion routine is set, and the upper driver
      // leaves no trace of opens and closes.
      IoSkipCurrentIrpStackLocation(irp);
      return IoCallDriver(Below(device), irp);
    };
    driver->MajorFunction[IRP_MJ_CLOSE] = driver->MajorFunction[IRP_MJ_CREATE];
    return STATUS_SUCCESS;
  }

  NTSTATUS Send(HANDLE handle, ULONG function, ULONG method, std::vector<std::uint8_t>& out,
                ULONG_PTR* information = nullptr) {
    // Sends four input bytes and the whole of out as output buffer, so the size of out decides how
    // much the lower driver may write. The returned status is the final one even for a pending
    // request, as the pending test expects.
    IO_STATUS_BLOCK io{};
    std::uint8_t in[4] = {1, 2, 3, 4};
    const NTSTATUS status = NtDeviceIoControlFile(handle, nullptr, nullptr, nullptr, &io,
                                                  CTL_CODE(FILE_DEVICE_UNKNOWN, function, method, FILE_ANY_ACCESS),
                                                  in, sizeof in, out.data(), static_cast<ULONG>(out.size()));
    if (information) *information = io.Information;
    return status;
  }

  // Requests handed to the test's other thread.
  static inline std::atomic<PIRP> pending{nullptr};
  // These four are static because the dispatch routines are plain functions without access to the
  // rig. They outlive each rig, so a test that changes one must restore it or later tests inherit
  // the value.
  static inline std::atomic<PIRP> taken{nullptr};
  static inline bool takeBack = false;
  static inline bool errorsToo = true;
  KernelSim::System system;
  PDRIVER_OBJECT lowerDriver = nullptr;
  PDRIVER_OBJECT upperDriver = nullptr;
  PDEVICE_OBJECT lower = nullptr;
  PDEVICE_OBJECT upper = nullptr;
};

TEST(KernelRequests, OpenGoesToTheTopOfTheLinkedStackWithTheAccessAskedFor) {
  StackRig rig;
  // The link names the lower device, yet the open has to arrive at the upper one. The stack size
  // is 2 because the attach adds one to the lower device's 1.
  EXPECT_EQ(KernelSim::IoGetAttachedDevice(rig.lower), rig.upper);
  EXPECT_EQ(rig.upper->StackSize, 2);
  HANDLE handle = CreateFileA("\\\\.\\stack", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE) << "names compare without case";
  EXPECT_EQ(CloseHandle(handle), 1);
  // The first entry is the open and the second the close, both recorded by LowerCreate with write
  // access only.
  EXPECT_EQ(g_trace, (std::vector<std::string>{"create write", "create write"}));
  EXPECT_EQ(CreateFileA("\\\\.\\Other", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(KernelRequests, CompletionRoutinesRunUpwardsWithTheDeviceAboveAndBufferedOutputComesBack) {
  StackRig rig;
  HANDLE handle = CreateFileA("\\\\.\\Stack", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  // Drops the entry the open left, so the comparison below covers the control request alone.
  g_trace.clear();
  std::vector<std::uint8_t> out(6, '.');
  ULONG_PTR information = 0;
  // The lower driver writes "abcdef" into the system buffer but reports 3 bytes, so just "abc" is
  // copied back and the dots after it stay.
  EXPECT_EQ(rig.Send(handle, 1, METHOD_BUFFERED, out, &information), STATUS_SUCCESS);
  EXPECT_EQ(information, 3u);
  EXPECT_EQ(std::string(out.begin(), out.end()), "abc...") << "only the reported bytes come back";
  EXPECT_EQ(g_trace, (std::vector<std::string>{"upper", "lower 1", "upper completion with device"}));

  // Direct output: the driver writes into the caller's buffer itself.
  std::vector<std::uint8_t> direct(6, '.');
  EXPECT_EQ(rig.Send(handle, 1, METHOD_OUT_DIRECT, direct), STATUS_SUCCESS);
  EXPECT_EQ(std::string(direct.begin(), direct.end()), "xyz...");

  // An error status brings no buffered output back.
  std::vector<std::uint8_t> failed(6, '.');
  // Function 3 also writes "abcdef" and reports 3 bytes before it fails, so the untouched dots
  // show that the copy depends on the status, not on the count.
  EXPECT_EQ(rig.Send(handle, 3, METHOD_BUFFERED, failed), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(std::string(failed.begin(), failed.end()), "......");
  CloseHandle(handle);
}

TEST(KernelRequests, APendingRequestCompletesLaterAndMarksItsCallersLocationPending) {
  StackRig rig;
  HANDLE handle = CreateFileA("\\\\.\\Stack", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  g_trace.clear();
  std::vector<std::uint8_t> out(4);
  // Runs beside Send, which blocks this thread until the request completes. Taking the pointer
  // with exchange also resets the static for the next test.
  std::thread completer([&] {
    while (!StackRig::pending) std::this_thread::yield();
    PIRP irp = StackRig::pending.exchange(nullptr);
    irp->IoStatus.Status = STATUS_SUCCESS;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
  });
  EXPECT_EQ(rig.Send(handle, 2, METHOD_BUFFERED, out), STATUS_SUCCESS);
  // Joined before the trace is read, since the completion routine appends to it on that thread.
  completer.join();
  EXPECT_EQ(g_trace.back(), "upper completion with device pending");
  CloseHandle(handle);
}

TEST(KernelRequests, ARoutineThatTakesTheRequestBackStopsTheWalkUntilItCompletesAgain) {
  StackRig rig;
  HANDLE handle = CreateFileA("\\\\.\\Stack", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  // Set only for the first request and read by UpperControl when it is dispatched. The lower
  // driver completes function 1 at once, but the upper routine keeps the request, so Send can
  // return only after the other thread completes it a second time.
  StackRig::takeBack = true;
  std::vector<std::uint8_t> out(4);
  std::thread finisher([&] {
    while (!StackRig::taken) std::this_thread::yield();
    IoCompleteRequest(StackRig::taken.exchange(nullptr), IO_NO_INCREMENT);
  });
  EXPECT_EQ(rig.Send(handle, 1, METHOD_BUFFERED, out), STATUS_SUCCESS);
  finisher.join();
  // Back to false before the next request, or no thread would be left to complete it.
  StackRig::takeBack = false;

  // A routine set for success only does not run on an error.
  StackRig::errorsToo = false;
  g_trace.clear();
  EXPECT_EQ(rig.Send(handle, 3, METHOD_BUFFERED, out), STATUS_UNSUCCESSFUL);
  StackRig::errorsToo = true;
  // No "upper completion" entry follows: the walk passes the upper driver's location by, and the
  // error status still reaches the caller.
  EXPECT_EQ(g_trace, (std::vector<std::string>{"upper", "lower 3"}));
  CloseHandle(handle);
}

TEST(KernelRequests, UnservedRequestsAndBadHandlesAreRefused) {
  StackRig rig;
  HANDLE handle = CreateFileA("\\\\.\\Stack", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  // The upper driver serves no internal device control.
  KEVENT done;
  // Starts unsignalled, so the value 1 read below can come only from the request's completion.
  KeInitializeEvent(&done, NotificationEvent, false);
  IO_STATUS_BLOCK io{};
  PIRP irp = IoBuildDeviceIoControlRequest(0x220003, rig.upper, nullptr, 0, nullptr, 0, true, &done, &io);
  // The request is completed inside this call by the default routine, which fills io and sets the
  // event before the call returns. No wait is needed, and irp must not be used afterwards.
  EXPECT_EQ(IoCallDriver(rig.upper, irp), STATUS_INVALID_DEVICE_REQUEST);
  EXPECT_EQ(io.Status, STATUS_INVALID_DEVICE_REQUEST);
  EXPECT_EQ(KeReadStateEvent(&done), 1);

  std::vector<std::uint8_t> out(4);
  // The address of a local vector stands in for a handle that was never opened.
  EXPECT_EQ(rig.Send(reinterpret_cast<HANDLE>(&out), 1, METHOD_BUFFERED, out), STATUS_INVALID_HANDLE);
  // Starts at 7 so that the 0 checked below proves the call wrote it. The lower driver reported 3
  // bytes, but a failed request returns none.
  DWORD returned = 7;
  EXPECT_EQ(DeviceIoControl(handle, CTL_CODE(FILE_DEVICE_UNKNOWN, 3, METHOD_BUFFERED, 0), nullptr, 0, out.data(), 4,
                            &returned, nullptr),
            0);
  EXPECT_EQ(returned, 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_GEN_FAILURE));
  CloseHandle(handle);
}

// ---- names ---------------------------------------------------------------------------------

TEST(KernelNames, NamesAndLinksAreUniqueAndALinkNeedsItsDevice) {
  KernelSim::System system;
  PDRIVER_OBJECT driver = system.LoadDriver("names", [](PDRIVER_OBJECT, PUNICODE_STRING) { return STATUS_SUCCESS; });
  UNICODE_STRING name{}, link{}, missing{};
  RtlInitUnicodeString(&name, u"\\Device\\Thing");
  RtlInitUnicodeString(&link, u"\\??\\Thing");
  RtlInitUnicodeString(&missing, u"\\Device\\Missing");
  PDEVICE_OBJECT first = nullptr, second = nullptr;
  ASSERT_EQ(IoCreateDevice(driver, 0, &name, FILE_DEVICE_UNKNOWN, 0, false, &first), STATUS_SUCCESS);
  EXPECT_EQ(IoCreateDevice(driver, 0, &name, FILE_DEVICE_UNKNOWN, 0, false, &second), STATUS_OBJECT_NAME_COLLISION);
  EXPECT_EQ(second, nullptr);
  // The refused link leaves no entry behind, so the same name can be used in the next call.
  EXPECT_EQ(IoCreateSymbolicLink(&link, &missing), STATUS_OBJECT_NAME_NOT_FOUND);
  EXPECT_EQ(IoCreateSymbolicLink(&link, &name), STATUS_SUCCESS);
  UNICODE_STRING same{};
  RtlInitUnicodeString(&same, u"\\DosDevices\\THING");
  EXPECT_EQ(IoCreateSymbolicLink(&same, &name), STATUS_OBJECT_NAME_COLLISION) << "\\?? and \\DosDevices are one";
  EXPECT_EQ(system.SymbolicLinks(), std::vector<std::u16string>{u"\\??\\Thing"});
  // Deletes through the other prefix and case; both spellings fold to "\DOSDEVICES\THING", so the
  // one link goes.
  EXPECT_EQ(IoDeleteSymbolicLink(&same), STATUS_SUCCESS);
  EXPECT_TRUE(system.SymbolicLinks().empty());
  IoDeleteDevice(first);
  EXPECT_EQ(IoCreateDevice(driver, 0, &name, FILE_DEVICE_UNKNOWN, 0, false, &second), STATUS_SUCCESS)
      << "the name is free again";
  EXPECT_EQ(system.LoadDriver("refusing", [](PDRIVER_OBJECT, PUNICODE_STRING) { return STATUS_UNSUCCESSFUL; }),
            nullptr);
}

TEST(KernelNames, ADeviceExtensionStartsZeroFilled) {
  KernelSim::System system;
  PDRIVER_OBJECT driver = system.LoadDriver("zero", [](PDRIVER_OBJECT, PUNICODE_STRING) { return STATUS_SUCCESS; });
  for (ULONG size : {1u, 31u, 32u, 40u, 1000u}) {
    PDEVICE_OBJECT device = nullptr;
    ASSERT_EQ(IoCreateDevice(driver, size, nullptr, FILE_DEVICE_UNKNOWN, 0, false, &device), STATUS_SUCCESS);
    const auto* bytes = static_cast<const std::uint8_t*>(device->DeviceExtension);
    // Checks the whole extension, not just its start: the count of zero bytes must equal the
    // requested size.
    EXPECT_EQ(std::count(bytes, bytes + size, 0), static_cast<long>(size)) << size;
    std::memset(device->DeviceExtension, 0xFF, size);  // the next one may reuse this memory
    // Drops the only reference, so the object and its extension are freed before the next size is
    // tried.
    IoDeleteDevice(device);
  }
}

// ---- events and levels -----------------------------------------------------------------------

TEST(KernelEvents, WaitsEndWhenSignalledOrTimedOut) {
  KEVENT event;
  KeInitializeEvent(&event, NotificationEvent, false);
  LARGE_INTEGER now{};
  // A timeout of zero polls: the state is checked once and the call returns without sleeping.
  EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, false, &now), STATUS_TIMEOUT);
  LARGE_INTEGER brief{};
  brief.QuadPart = -10000;  // 1 ms
  EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, false, &brief), STATUS_TIMEOUT);
  // The setter may run before or after the wait begins. Either order works, because the wait
  // checks the signal state before it sleeps.
  std::thread setter([&] { KeSetEvent(&event, 0, false); });
  EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, false, nullptr), STATUS_SUCCESS);
  setter.join();
  EXPECT_EQ(KeReadStateEvent(&event), 1) << "a notification event stays set";
  // KeSetEvent returns the state before the call, which is 1 as the wait did not clear it.
  EXPECT_EQ(KeSetEvent(&event, 0, false), 1);

  KEVENT once;
  // Starts signalled, so the wait returns at once without a setter, and clearing the event is left
  // as its visible effect.
  KeInitializeEvent(&once, SynchronizationEvent, true);
  EXPECT_EQ(KeWaitForSingleObject(&once, Executive, KernelMode, false, nullptr), STATUS_SUCCESS);
  EXPECT_EQ(KeReadStateEvent(&once), 0) << "a synchronisation event wakes one waiter and clears";
}

TEST(KernelEvents, ASpinLockRaisesTheLevelAndWaitingAbovePassiveIsABrokenInvariant) {
  KSPIN_LOCK lock;
  KeInitializeSpinLock(&lock);
  KIRQL old;
  KeAcquireSpinLock(&lock, &old);
  EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL);
  KEVENT event;
  // Signalled from the start, so the wait made above PASSIVE_LEVEL returns after its check fails
  // instead of blocking the test for good.
  KeInitializeEvent(&event, NotificationEvent, true);
  {
    torva::test::ExpectAsserts expected;
    KeWaitForSingleObject(&event, Executive, KernelMode, false, nullptr);
    EXPECT_EQ(expected.Count(), 1);
  }
  // Restores the level saved by the acquire. The level is kept per thread, so leaving it raised
  // would make later waits on this thread fail their check.
  KeReleaseSpinLock(&lock, old);
  EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
}

}  // namespace
