#pragma once
// The remote-control ports as the program's start-up, its SYSTem
// COMMunicate commands and its shutdown drive them: GPIB, the device-side
// USB port, the telnet and socket pools and VXI-11, over the port manager
// of the parser library.
//
// Thread: the UI thread.

namespace BrellPorts {

void SetGpibAddress(long address);
long GetGpibAddress();
void EnableGpib(bool on);
bool IsGpibEnabled();
void EnableUsb(bool on);
bool IsUsbEnabled();
void EnableTelnet(bool on);
bool IsTelnetEnabled();
void EnableSocket(bool on);
bool IsSocketEnabled();
void SetVxi11Address(long address);
void EnableVxi11(bool on);
bool IsVxi11Enabled();

// Every port off, in the shutdown's order: GPIB, USB, telnet, socket,
// VXI-11.
void DisableAll();

}  // namespace BrellPorts
