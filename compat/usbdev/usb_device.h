#pragma once
// The instrument's device-side USB port, standing in for the device-side USB
// library: it presents the instrument to a USB host as the test-and-
// measurement device that its description names (usbdev/usbtmc.h) and
// serves the instrument's message exchange (msgdev::MessageDevice).
//
// The host is whatever connects to the Unix stream socket at the setup's
// path (<home>/run/usbtmc in the program); connecting plugs the cable in
// (the device starts unconfigured), closing pulls it. Frames
// (msgdev/far_side.h):
//   'O' data                   a bulk-OUT transfer to endpoint 0x01
//   'I' u32 length             a bulk-IN read of endpoint 0x82, answered by
//   'I' data                   the transfer, once the device has one
//                              (answered 'X' on a halted endpoint)
//   'K' setup (8 bytes), data  a control transfer, answered by
//   'K' data                   its IN data (empty for an OUT request) or
//   'X'                        a stall
// Frames of any other kind end the connection.
//
// Thread: usb_Open on any thread; the device serves the far side on a
// thread of its own.
#include <filesystem>
#include <memory>
#include <string>

#include "msgdev/endpoint.h"
#include "usbdev/usbtmc.h"

namespace usbdev {

struct Setup {
  std::filesystem::path socketPath;
  DeviceDescription description;
};

// The device serving at setup.socketPath; null with the reason in *error
// when it cannot listen there.
std::unique_ptr<msgdev::Endpoint> usb_Open(const Setup& setup, std::string* error);

}  // namespace usbdev
