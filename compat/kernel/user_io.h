#pragma once
// The user-mode calls through which a program opens a driver's device and
// sends it device-control requests, served by the running
// KernelSim::System's I/O manager on the calling thread.
//
// CreateFileA opens "\\.\NAME" through the symbolic link "\DosDevices\NAME"
// (the request goes to the top of the linked device's stack, with the
// access asked for). A device-control request carries the buffers as its
// code's method says: METHOD_BUFFERED copies the input into a system buffer
// of the larger length and copies back as many bytes as the driver reports;
// the direct methods put the input into a system buffer and hand the output
// buffer itself to the driver through an MDL; METHOD_NEITHER passes both
// pointers. The call returns when the driver has completed the request.
//
// NtDeviceIoControlFile gives the request's NTSTATUS and Information;
// DeviceIoControl the Win32 form of the same (FALSE and GetLastError).
//
// Thread: any; the last error is per thread.
#include "kernel/kernel.h"
#include "win/winerror.h"

using BOOL = int;
using DWORD = std::uint32_t;
using HANDLE = void*;

inline const HANDLE INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(~std::uintptr_t{0});

inline constexpr DWORD GENERIC_READ = 0x80000000u;
inline constexpr DWORD GENERIC_WRITE = 0x40000000u;
inline constexpr DWORD FILE_SHARE_READ = 1;
inline constexpr DWORD FILE_SHARE_WRITE = 2;
inline constexpr DWORD OPEN_EXISTING = 3;


struct SECURITY_ATTRIBUTES {
  DWORD nLength;
  void* lpSecurityDescriptor;
  BOOL bInheritHandle;
};
struct OVERLAPPED;

// INVALID_HANDLE_VALUE when the name leads to no device
// (ERROR_FILE_NOT_FOUND) or the driver refuses the open (its status as a
// Win32 error).
HANDLE CreateFileA(const char* name, DWORD desiredAccess, DWORD shareMode, SECURITY_ATTRIBUTES* security,
                   DWORD creationDisposition, DWORD flags, HANDLE templateFile);
// Sends the close request and lets go of the device.
BOOL CloseHandle(HANDLE handle);
BOOL DeviceIoControl(HANDLE device, DWORD code, void* inBuffer, DWORD inLength, void* outBuffer, DWORD outLength,
                     DWORD* bytesReturned, OVERLAPPED* overlapped);
// The same request with the driver's own status; event and APC are not
// supported (null).
NTSTATUS NtDeviceIoControlFile(HANDLE device, HANDLE event, void* apcRoutine, void* apcContext,
                               IO_STATUS_BLOCK* ioStatus, ULONG code, void* inBuffer, ULONG inLength,
                               void* outBuffer, ULONG outLength);

DWORD GetLastError();
void SetLastError(DWORD error);
// The Win32 error that stands for a driver's status.
DWORD RtlNtStatusToDosError(NTSTATUS status);
