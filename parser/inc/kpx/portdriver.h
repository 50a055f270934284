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
// Handle: "hapreporter", the session's happening reporter; other names -56.
//
// Thread: the parser's operations on the session's worker; the status-byte
// operations on any thread that posts a happening; the rest as each driver
// says.
#include <cstdint>
#include <string_view>

#include "kpx/driver.h"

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

class Kpx_PortDriver : public Kpx_Driver {
 public:
  virtual Kpx_Happening RegisterFunction(std::string_view name, Kpx_DriverFunction function, void* context) = 0;
  virtual Kpx_DriverFunction GetFunction(std::string_view name, void** context) const = 0;

  // Control and status items that carry an argument (a text or a number):
  // the plain Control(item) and Status(item) take none.
  virtual Kpx_Happening ControlWith(uint32_t item, intptr_t argument) = 0;
  // Text items (host name, address, prompt): the text, or null (error 8 for
  // an item the driver does not have).
  virtual const char* StatusText(uint32_t item) = 0;
};
