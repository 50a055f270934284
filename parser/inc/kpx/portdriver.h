#pragma once
// The drivers of the remote-control ports (LAN sessions, VXI-11, GPIB, USB):
// a stream driver that also keeps the session's status byte, tells its port
// about device clears and service requests, and answers the port's control
// and status items.
//
// Functions a port registers by name (other names: -56):
//   "DCASNotify"   a device clear arrived; called on the driver's own thread
//                  (value and text unused)
//   "SRQCNotify"   the request-service bit was raised (value 1) or served or
//                  withdrawn (value 0)
//   "ErrorNotify"  a transport error: value is its number, text the report
//   "InputWaitNotify" the parser has read all the input that has come and
//                  is about to wait for more; called on the parser's thread,
//                  with no lock of the driver held (value and text unused).
//                  A driver that cannot tell never calls it.
// Handle: "hapreporter", the session's happening reporter; other names -56.
//
// Thread: the parser's operations on the session's worker; the status-byte
// operations on any thread that posts a happening; the registered functions
// and the reporter handle on any thread; the rest as each driver says.
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <string_view>
#include <vector>

#include "kpx/driver.h"

class Kpx_HappeningSink;

using Kpx_DriverFunction = void (*)(void* context, int32_t value, const char* text);

// Items of Control() and Status() shared by the port drivers.
enum Kpx_DriverItem : uint32_t {
  kpx_statusInputCount = 0,  // input bytes the parser has not read yet
  kpx_statusBusAddress = 3,  // GPIB and VXI-11: the address the interface answers to
  kpx_statusKind = 5,        // the driver's kind (2 socket, 3 telnet)
  kpx_statusUserValue = 6,   // the value of control item 11
  kpx_statusDriver = 7,      // the driver's state word
  kpx_statusHostName = 8,    // text: the peer's host name
  kpx_statusAddress = 9,     // text: the peer's address
  kpx_statusControlPort = 10,  // the socket session's control port number
  kpx_statusPrompt = 11,     // text: the telnet prompt
  kpx_statusEchoMode = 12,   // the telnet echo mode
  kpx_statusNewlineIsEnd = 13,  // 1 where a line feed ends a message as END does (LAN, VXI-11)

  kpx_controlClearInput = 0,
  kpx_controlClearOutput = 1,
  kpx_controlBusAddress = 3,  // GPIB and VXI-11: a new address (the argument)
  // 6 (kpx_controlInputReset), 7 and 8 are the parser's (kpx/driver.h).
  kpx_controlTerminateInput = 10,
  kpx_controlUserValue = 11,
  kpx_controlReset = 12,
  kpx_controlPrompt = 13,
  kpx_controlEchoMode = 14,
  kpx_controlDeviceClear = 15,
  kpx_controlFlush = 16,
};

// What every port driver shares on top of a stream driver: the functions
// its port registers (by the names the driver takes), the session's
// reporter handle, Control as ControlWith without an argument, no text
// items (null) and no Open of its own (-56: a port driver is opened by its
// port). A driver overrides only what it does differently.
class Kpx_PortDriver : public Kpx_StreamDriver {
 public:
  // Keeps the function under one of the driver's names; -56 for another.
  virtual Kpx_Happening RegisterFunction(std::string_view name, Kpx_DriverFunction function, void* context);
  // The function kept under the name (null for none), with its context.
  Kpx_DriverFunction GetFunction(std::string_view name, void** context) const;

  // Control and status items that carry an argument (a text or a number):
  // the plain Control(item) and Status(item) take none.
  virtual Kpx_Happening ControlWith(uint32_t item, intptr_t argument) = 0;
  Kpx_Happening Control(uint32_t item) override { return ControlWith(item, 0); }
  // Text items (host name, address, prompt): the text, or null (error 8 for
  // an item the driver does not have).
  virtual const char* StatusText(uint32_t) { return nullptr; }
  Kpx_Happening Open() override { return hap_notSupported; }

  // "hapreporter" only; other names -56.
  Kpx_Happening Connect(std::string_view name, Kpx_Module* handle) override;
  Kpx_Module* Get(std::string_view name) const override;

 protected:
  // `functions`: the names RegisterFunction takes (texts that outlive the
  // driver).
  Kpx_PortDriver(Kpx_MemMgr& mm, std::initializer_list<std::string_view> functions);
  ~Kpx_PortDriver() override = default;
  // Calls the function kept under the name, if any, on the calling thread.
  void Notify(std::string_view name, int32_t value, const char* text) const;
  Kpx_HappeningSink* Reporter() const;

 private:
  struct Kept {
    std::string_view name;
    Kpx_DriverFunction function = nullptr;
    void* context = nullptr;
  };
  mutable std::mutex lock_;  // the kept functions and the reporter handle
  std::vector<Kept> functions_;
  Kpx_Module* reporter_ = nullptr;
};
