#pragma once
// kelvoldr, the firmware loader of the downconverter's USB controller.
// Its whole work happens inside the start request: it writes the loader
// image and the main image into the controller's memory over the default
// pipe and lets the controller's processor run the main image, after which
// the device comes back onto the bus as the downconverter. No name, no
// open, no device-control requests.
//
// Controller side: vendor request 0xA0 writes memory up to 0x1B3F (also
// while the processor is held); one byte written with it at 0x7F92 and
// then at 0xE600 holds (1) or runs (0) the processor; vendor request 0xA3,
// served by the running loader, writes any address. A record that fails to
// go out is reported on the debugger output.
//
// Version: file and product version "A.02.00.00" (2.0.0.0), "Kelvox
// Firmware Loader", internal name "kelvoldr", file "kelvoldr.sys".
//
// Thread: the Plug and Play manager's thread, at PASSIVE_LEVEL.
#include <type_traits>

#include "kelvo/kelvo_shared.h"
#include "kelvoldr/kelvoldr_images.h"

struct KELVOLDR_DEVICE_EXTENSION {
  KELVO_STACK_EXTENSION Stack;  // the shared routines' part
};
static_assert(std::is_trivially_default_constructible_v<KELVOLDR_DEVICE_EXTENSION> &&
              std::is_standard_layout_v<KELVOLDR_DEVICE_EXTENSION>);

NTSTATUS kelvoldr_driver_entry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath);
NTSTATUS kelvoldr_add_device(PDRIVER_OBJECT driver, PDEVICE_OBJECT physicalDevice);
NTSTATUS kelvoldr_dispatch_pnp(PDEVICE_OBJECT device, PIRP irp);
NTSTATUS kelvoldr_dispatch_power(PDEVICE_OBJECT device, PIRP irp);

// Writes the reset byte at 0x7F92, then at 0xE600; the second request's
// status (STATUS_NO_MEMORY, nothing sent, without a URB).
NTSTATUS kelvoldr_cpu_reset(PDEVICE_OBJECT device, UCHAR value);
// The records above 0x1B3F through the loader (0xA3), the processor held,
// then the others (0xA0); a failure ends its pass. The last request's status.
NTSTATUS kelvoldr_load_image(PDEVICE_OBJECT device, const KELVOLDR_IMAGE_RECORD* first);
// Loader image, main image, restart; always STATUS_SUCCESS.
NTSTATUS kelvoldr_download_firmware(PDEVICE_OBJECT device);
