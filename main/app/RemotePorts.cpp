// The remote-control ports before the port manager is linked in: no port
// serves, and the GPIB address is only remembered.
#include "app/RemotePorts.h"

namespace BrellPorts {
namespace {

long g_gpibAddress = 17;

}  // namespace

void SetGpibAddress(long address) { g_gpibAddress = address; }
long GetGpibAddress() { return g_gpibAddress; }
void EnableGpib(bool) {}
bool IsGpibEnabled() { return false; }
void EnableUsb(bool) {}
bool IsUsbEnabled() { return false; }
void EnableTelnet(bool) {}
bool IsTelnetEnabled() { return false; }
void EnableSocket(bool) {}
bool IsSocketEnabled() { return false; }
void SetVxi11Address(long) {}
void EnableVxi11(bool) {}
bool IsVxi11Enabled() { return false; }
void DisableAll() {}

}  // namespace BrellPorts
