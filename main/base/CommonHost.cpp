/*
 * Each accessor looks up the current program context anew and falls back to an object held inside
 * that same context, so callers get a reference to use without testing for null.
 */
#include "base/CommonHost.h"

#include "base/ProgramContext.h"

namespace BrellScpiHost {

ICommonHost& CommonHost() {
  BrellContext::ProgramContext& context = BrellContext::Current();
  return context.host ? *context.host : context.nullHost;
}

bool HasCommonHost() { return BrellContext::Current().host != nullptr; }

IGpibPort& GpibPort() {
  BrellContext::ProgramContext& context = BrellContext::Current();
  return context.gpib ? *context.gpib : context.standInGpib;
}

IUsbPort& UsbPort() {
  BrellContext::ProgramContext& context = BrellContext::Current();
  return context.usb ? *context.usb : context.standInUsb;
}

}  // namespace BrellScpiHost
