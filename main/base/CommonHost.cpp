#include "base/CommonHost.h"

namespace BrellScpiHost {
namespace {

// A GPIB port without a driver: the settings only.
class StandInGpib final : public IGpibPort {
 public:
  bool Enable() override { return enabled_ = true; }
  void Disable() override { enabled_ = false; }
  bool IsEnabled() override { return enabled_; }
  void SetAddress(int address) override {
    if (address >= 0 && address <= 30) address_ = address;
  }
  int GetAddress() override { return address_; }

 private:
  bool enabled_ = false;
  int address_ = 17;
};

class StandInUsb final : public IUsbPort {
 public:
  bool Enable(const std::string&, const std::string&, unsigned) override { return enabled_ = true; }
  void Disable() override { enabled_ = false; }
  bool IsEnabled() override { return enabled_; }

 private:
  bool enabled_ = false;
};

NullCommonHost g_noHost;
ICommonHost* g_host = nullptr;
StandInGpib g_standInGpib;
StandInUsb g_standInUsb;
IGpibPort* g_gpib = nullptr;
IUsbPort* g_usb = nullptr;

}  // namespace

void SetCommonHost(ICommonHost* host) { g_host = host; }
ICommonHost& CommonHost() { return g_host ? *g_host : g_noHost; }
bool HasCommonHost() { return g_host != nullptr; }

void SetGpibPort(IGpibPort* port) { g_gpib = port; }
void SetUsbPort(IUsbPort* port) { g_usb = port; }
IGpibPort& GpibPort() { return g_gpib ? *g_gpib : g_standInGpib; }
IUsbPort& UsbPort() { return g_usb ? *g_usb : g_standInUsb; }

}  // namespace BrellScpiHost
