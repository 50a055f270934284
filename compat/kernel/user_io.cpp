// The user-mode device calls: handles to opened devices and the I/O
// manager's open, close and device-control requests.
#include "kernel/user_io.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "kernel/kernel_internal.h"

namespace KernelSim {
namespace {

// One value per thread. The calls below set it when they fail and leave it alone on success, so it
// means something only right after a failure.
thread_local DWORD t_lastError = 0;

// Sends a request the I/O manager builds to the top of the device's stack
// and waits for it; its final status.
NTSTATUS SendAndWait(PDEVICE_OBJECT device, PIRP irp, PFILE_OBJECT file, KEVENT& done, IO_STATUS_BLOCK& ioStatus) {
  // The file object must be in the next stack location before the call, because that location
  // becomes the one the top driver reads. The result is taken from ioStatus, not from
  // IoCallDriver, whose answer may only be STATUS_PENDING.
  IoGetNextIrpStackLocation(irp)->FileObject = file;
  if (IoCallDriver(device, irp) == STATUS_PENDING) KeWaitForSingleObject(&done, Executive, UserMode, false, nullptr);
  return ioStatus.Status;
}

// An open handle. The close request goes out when the last user of the
// handle lets go (CloseHandle, or a request still running on it).
class FileHandle {
 public:
  FileHandle(PDEVICE_OBJECT device, DWORD access)
      : file_{device, (access & GENERIC_READ) ? BOOLEAN{1} : BOOLEAN{0},
              (access & GENERIC_WRITE) ? BOOLEAN{1} : BOOLEAN{0}, nullptr} {}
  // A close request goes out only if the create request succeeded; the device reference is given
  // back in both cases, and after the close, which still needs the device.
  ~FileHandle() {
    if (opened_) Send(IRP_MJ_CLOSE, 0);
    DereferenceDevice(file_.DeviceObject);
  }
  // A copy would send a second close and drop the device reference twice. The address of file_
  // also serves as the handle value, so the object must stay where it is.
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  NTSTATUS Open(DWORD access) {
    const NTSTATUS status = Send(IRP_MJ_CREATE, access);
    opened_ = NT_SUCCESS(status);
    return status;
  }
  PFILE_OBJECT File() { return &file_; }
  // Looked up anew for each request, so a device attached to the stack after the open is reached
  // as well.
  PDEVICE_OBJECT Top() { return IoGetAttachedDevice(file_.DeviceObject); }

 private:
  // Serves both create and close. done and ioStatus live on this stack frame, which is why the
  // request has to be finished before returning.
  NTSTATUS Send(UCHAR major, DWORD access) {
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, false);
    IO_STATUS_BLOCK ioStatus{};
    PDEVICE_OBJECT top = Top();
    PIRP irp = BuildDeviceControlRequest(major, 0, top, nullptr, 0, nullptr, 0, &done, &ioStatus);
    if (!irp) return STATUS_INSUFFICIENT_RESOURCES;
    IoGetNextIrpStackLocation(irp)->Parameters.Create.DesiredAccess = access;
    return SendAndWait(top, irp, &file_, done, ioStatus);
  }

  FILE_OBJECT file_;
  bool opened_ = false;
};

// The process's handle table of opened devices. mutex guards handles; no
// request is sent under it (a handle's close request goes out when its
// last user lets go, outside the lock).
// Thread: any thread.
struct UserIoState {
  std::mutex mutex;
  std::map<HANDLE, std::shared_ptr<FileHandle>> handles;
};

UserIoState& UserIo() {
  static UserIoState state;
  return state;
}

// Hands out a shared reference, so a CloseHandle on another thread cannot destroy the handle while
// the caller is still using it.
std::shared_ptr<FileHandle> Lookup(HANDLE handle) {
  UserIoState& io = UserIo();
  std::scoped_lock lock(io.mutex);
  const auto found = io.handles.find(handle);
  return found == io.handles.end() ? nullptr : found->second;
}

}  // namespace
}  // namespace KernelSim

DWORD GetLastError() { return KernelSim::t_lastError; }
void SetLastError(DWORD error) { KernelSim::t_lastError = error; }

// Several statuses share one error, so the mapping cannot be reversed: STATUS_ACCESS_DENIED and
// STATUS_DELETE_PENDING both give ERROR_ACCESS_DENIED. A status not in the table becomes
// ERROR_GEN_FAILURE.
DWORD RtlNtStatusToDosError(NTSTATUS status) {
  static const std::map<NTSTATUS, std::int32_t> kErrors = {
      {STATUS_SUCCESS, ERROR_SUCCESS},
      {STATUS_UNSUCCESSFUL, ERROR_GEN_FAILURE},
      {STATUS_INVALID_HANDLE, ERROR_INVALID_HANDLE},
      {STATUS_INVALID_PARAMETER, ERROR_INVALID_PARAMETER},
      {STATUS_NO_SUCH_DEVICE, ERROR_FILE_NOT_FOUND},
      {STATUS_OBJECT_NAME_NOT_FOUND, ERROR_FILE_NOT_FOUND},
      {STATUS_INVALID_DEVICE_REQUEST, ERROR_INVALID_FUNCTION},
      {STATUS_NO_MEMORY, ERROR_NOT_ENOUGH_MEMORY},
      {STATUS_ACCESS_DENIED, ERROR_ACCESS_DENIED},
      {STATUS_DELETE_PENDING, ERROR_ACCESS_DENIED},
      {STATUS_INSUFFICIENT_RESOURCES, ERROR_NO_SYSTEM_RESOURCES},
      {STATUS_DEVICE_BUSY, ERROR_BUSY},
      {STATUS_CANCELLED, ERROR_OPERATION_ABORTED},
  };
  const auto found = kErrors.find(status);
  return static_cast<DWORD>(found != kErrors.end() ? found->second : ERROR_GEN_FAILURE);
}

HANDLE CreateFileA(const char* name, DWORD desiredAccess, DWORD, SECURITY_ATTRIBUTES*, DWORD, DWORD, HANDLE) {
  const std::string text = name ? name : "";
  const std::string prefix = "\\\\.\\";
  KernelSim::System* system = KernelSim::System::Running();
  PDEVICE_OBJECT device = nullptr;
  // The name must have at least one character after the four-character prefix. That rest is looked
  // up under \DosDevices\, so \\.\Cam0 becomes \DosDevices\Cam0. Without a running system no name
  // is found.
  if (system && text.size() > prefix.size() && text.rfind(prefix, 0) == 0)
    device = system->ReferenceLinkedDevice(u"\\DosDevices\\" + KernelSim::Widen(text.substr(prefix.size())));
  if (!device) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  // From here on the FileHandle holds the device reference, so a failed open releases it when
  // handle goes out of scope, without sending a close.
  auto handle = std::make_shared<KernelSim::FileHandle>(device, desiredAccess);
  const NTSTATUS status = handle->Open(desiredAccess);
  if (!NT_SUCCESS(status)) {
    SetLastError(RtlNtStatusToDosError(status));
    return INVALID_HANDLE_VALUE;
  }
  KernelSim::UserIoState& io = KernelSim::UserIo();
  std::scoped_lock lock(io.mutex);
  // Read before the move below empties handle.
  HANDLE key = handle->File();
  io.handles[key] = std::move(handle);
  return key;
}

BOOL CloseHandle(HANDLE handle) {
  // Declared outside the locked block so that it outlives the lock: if this was the last
  // reference, the close request is sent with the mutex free, and a driver may take its time over
  // it.
  std::shared_ptr<KernelSim::FileHandle> closing;
  {
    KernelSim::UserIoState& io = KernelSim::UserIo();
    std::scoped_lock lock(io.mutex);
    const auto found = io.handles.find(handle);
    if (found == io.handles.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return 0;
    }
    closing = std::move(found->second);
    io.handles.erase(found);
  }
  return 1;  // the close request goes out as closing lets go
}

// Always waits for the request to finish; the event and the two pointers after it are ignored. On
// the early error returns *ioStatus is left untouched.
NTSTATUS NtDeviceIoControlFile(HANDLE device, HANDLE, void*, void*, IO_STATUS_BLOCK* ioStatus, ULONG code,
                               void* inBuffer, ULONG inLength, void* outBuffer, ULONG outLength) {
  // Held until the function returns, so the file object stays valid for the driver even if the
  // handle is closed meanwhile.
  std::shared_ptr<KernelSim::FileHandle> handle = KernelSim::Lookup(device);
  if (!handle) return STATUS_INVALID_HANDLE;
  // A null buffer is accepted when its length is 0.
  if ((inLength && !inBuffer) || (outLength && !outBuffer) || !ioStatus) return STATUS_INVALID_PARAMETER;
  KEVENT done;
  KeInitializeEvent(&done, NotificationEvent, false);
  IO_STATUS_BLOCK local{};
  PDEVICE_OBJECT top = handle->Top();
  PIRP irp = KernelSim::BuildDeviceControlRequest(IRP_MJ_DEVICE_CONTROL, code, top, inBuffer, inLength, outBuffer,
                                                  outLength, &done, &local);
  if (!irp) return STATUS_INSUFFICIENT_RESOURCES;
  KernelSim::SendAndWait(top, irp, handle->File(), done, local);
  *ioStatus = local;
  return local.Status;
}

BOOL DeviceIoControl(HANDLE device, DWORD code, void* inBuffer, DWORD inLength, void* outBuffer, DWORD outLength,
                     DWORD* bytesReturned, OVERLAPPED*) {
  IO_STATUS_BLOCK ioStatus{};
  const NTSTATUS status =
      NtDeviceIoControlFile(device, nullptr, nullptr, nullptr, &ioStatus, code, inBuffer, inLength, outBuffer, outLength);
  // A failed request reports 0 bytes, even if the driver put a count in Information.
  if (bytesReturned) *bytesReturned = NT_SUCCESS(status) ? static_cast<DWORD>(ioStatus.Information) : 0;
  if (NT_SUCCESS(status)) return 1;
  SetLastError(RtlNtStatusToDosError(status));
  return 0;
}
