// The USBD helper routines: URB field setters, the configuration
// descriptor parser and the select-configuration request builder.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "kernel/usb.h"

namespace KernelSim {
namespace {

// What the USBD routines report about the host's USB stack: the USBDI
// version (0x600 unless a test sets another). Atomic and
// constant-initialised.
// Thread: any thread.
struct UsbdState {
  std::atomic<ULONG> usbdiVersion{0x600};
};

// The state is constant-initialised, so it needs no construction at run time and holds its default
// even for a call made while other statics are still being set up.
UsbdState& Usbd() {
  static constinit UsbdState state;
  return state;
}

// The descriptors of a configuration descriptor's total length, one by one;
// stops at a descriptor that is too short or runs past the end.
class DescriptorWalk {
 public:
  // start may be the configuration descriptor itself or a descriptor further in, but it has to lie
  // in the same buffer, because the end is counted from config. The caller must hold all
  // wTotalLength bytes in memory: the walk has no other bound.
  DescriptorWalk(PUSB_CONFIGURATION_DESCRIPTOR config, const UCHAR* start)
      : at_(start), end_(reinterpret_cast<const UCHAR*>(config) + config->wTotalLength) {}
  const UCHAR* Next() {
    // The order of the tests matters: two bytes must remain before the length byte is read. A
    // length below 2 ends the walk, since 0 would leave at_ in place forever. With a total of 32
    // and descriptors of 9, 9, 7 and 7 bytes, the walk yields offsets 0, 9, 18 and 25, then stops
    // as 32 + 2 exceeds 32.
    if (at_ + 2 > end_ || at_[0] < 2 || at_ + at_[0] > end_) return nullptr;
    const UCHAR* here = at_;
    at_ += at_[0];
    return here;
  }

 private:
  const UCHAR* at_;
  const UCHAR* end_;
};

// Has to run before a builder sets its fields, as it wipes length bytes; what the builder does not
// set stays zero. length must cover the header and the request structure written afterwards.
void ClearUrb(PURB urb, USHORT length, USHORT function) {
  std::memset(urb, 0, length);
  urb->UrbHeader.Length = length;
  urb->UrbHeader.Function = function;
}

}  // namespace

void SetUsbdiVersion(ULONG version) { Usbd().usbdiVersion = version; }

}  // namespace KernelSim

void UsbBuildGetDescriptorRequest(PURB urb, USHORT length, UCHAR descriptorType, UCHAR index, USHORT languageId,
                                  PVOID transferBuffer, PMDL transferBufferMdl, ULONG transferBufferLength) {
  KernelSim::ClearUrb(urb, length, URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE);
  _URB_CONTROL_DESCRIPTOR_REQUEST& r = urb->UrbControlDescriptorRequest;
  r.TransferBufferLength = transferBufferLength;
  r.TransferBuffer = transferBuffer;
  r.TransferBufferMDL = transferBufferMdl;
  r.DescriptorType = descriptorType;
  r.Index = index;
  r.LanguageId = languageId;
}

void UsbBuildVendorRequest(PURB urb, USHORT function, USHORT length, ULONG transferFlags, UCHAR reservedBits,
                           UCHAR request, USHORT value, USHORT index, PVOID transferBuffer, PMDL transferBufferMdl,
                           ULONG transferBufferLength) {
  KernelSim::ClearUrb(urb, length, function);
  _URB_CONTROL_VENDOR_OR_CLASS_REQUEST& r = urb->UrbControlVendorClassRequest;
  r.TransferFlags = transferFlags;
  r.TransferBufferLength = transferBufferLength;
  r.TransferBuffer = transferBuffer;
  r.TransferBufferMDL = transferBufferMdl;
  r.RequestTypeReservedBits = reservedBits;
  r.Request = request;
  r.Value = value;
  r.Index = index;
}

void UsbBuildInterruptOrBulkTransferRequest(PURB urb, USHORT length, USBD_PIPE_HANDLE pipe, PVOID transferBuffer,
                                            PMDL transferBufferMdl, ULONG transferBufferLength,
                                            ULONG transferFlags) {
  KernelSim::ClearUrb(urb, length, URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER);
  _URB_BULK_OR_INTERRUPT_TRANSFER& r = urb->UrbBulkOrInterruptTransfer;
  r.PipeHandle = pipe;
  r.TransferFlags = transferFlags;
  r.TransferBufferLength = transferBufferLength;
  r.TransferBuffer = transferBuffer;
  r.TransferBufferMDL = transferBufferMdl;
}

// Takes no length, unlike the other builders: urb must have room for at least the feature request
// structure.
void UsbBuildFeatureRequest(PURB urb, USHORT function, USHORT featureSelector, USHORT index) {
  KernelSim::ClearUrb(urb, sizeof(_URB_CONTROL_FEATURE_REQUEST), function);
  urb->UrbControlFeatureRequest.FeatureSelector = featureSelector;
  urb->UrbControlFeatureRequest.Index = index;
}

void UsbBuildSelectConfigurationRequest(PURB urb, USHORT length, PUSB_CONFIGURATION_DESCRIPTOR descriptor) {
  KernelSim::ClearUrb(urb, length, URB_FUNCTION_SELECT_CONFIGURATION);
  urb->UrbSelectConfiguration.ConfigurationDescriptor = descriptor;
}

// Returns the first interface descriptor at or after start that meets all five criteria, as a
// pointer into the caller's buffer, or null. To find a further match, pass a start beyond the one
// returned, since the descriptor at start is examined too.
PUSB_INTERFACE_DESCRIPTOR USBD_ParseConfigurationDescriptorEx(PUSB_CONFIGURATION_DESCRIPTOR descriptor, PVOID start,
                                                              LONG interfaceNumber, LONG alternateSetting,
                                                              LONG interfaceClass, LONG interfaceSubClass,
                                                              LONG interfaceProtocol) {
  if (!descriptor || !start) return nullptr;
  KernelSim::DescriptorWalk walk(descriptor, static_cast<const UCHAR*>(start));
  // -1 accepts any value. The wanted values are LONG, so -1 stays distinct from a descriptor byte
  // of 255.
  auto matches = [](LONG wanted, UCHAR value) { return wanted == -1 || wanted == value; };
  while (const UCHAR* at = walk.Next()) {
    // An interface descriptor shorter than its structure is skipped, not treated as the end, so
    // the fields read below lie within the descriptor.
    if (at[1] != USB_INTERFACE_DESCRIPTOR_TYPE || at[0] < sizeof(USB_INTERFACE_DESCRIPTOR)) continue;
    auto* found = reinterpret_cast<PUSB_INTERFACE_DESCRIPTOR>(const_cast<UCHAR*>(at));
    if (matches(interfaceNumber, found->bInterfaceNumber) && matches(alternateSetting, found->bAlternateSetting) &&
        matches(interfaceClass, found->bInterfaceClass) && matches(interfaceSubClass, found->bInterfaceSubClass) &&
        matches(interfaceProtocol, found->bInterfaceProtocol))
      return found;
  }
  return nullptr;
}

// Works in two passes over the list, which ends at the entry with a null InterfaceDescriptor: one
// adds up the size, the other fills the entries. The caller owns the returned pool block and has
// to free it.
PURB USBD_CreateConfigurationRequestEx(PUSB_CONFIGURATION_DESCRIPTOR descriptor,
                                       PUSBD_INTERFACE_LIST_ENTRY interfaceList) {
  if (!descriptor || !interfaceList) return nullptr;
  SIZE_T size = offsetof(_URB_SELECT_CONFIGURATION, Interface);
  for (auto* entry = interfaceList; entry->InterfaceDescriptor; ++entry)
    size += UsbdInterfaceInformationSize(entry->InterfaceDescriptor->bNumEndpoints);
  // A short list could need less than a whole URB; the minimum keeps the block valid for code that
  // treats it as the full union.
  size = std::max(size, sizeof(URB));
  auto* urb = static_cast<PURB>(ExAllocatePoolWithTag(NonPagedPool, size, 0));
  if (!urb) return nullptr;
  UsbBuildSelectConfigurationRequest(urb, static_cast<USHORT>(size), descriptor);
  auto* info = &urb->UrbSelectConfiguration.Interface;
  for (auto* entry = interfaceList; entry->InterfaceDescriptor; ++entry) {
    const UCHAR pipes = entry->InterfaceDescriptor->bNumEndpoints;
    info->Length = static_cast<USHORT>(UsbdInterfaceInformationSize(pipes));
    info->InterfaceNumber = entry->InterfaceDescriptor->bInterfaceNumber;
    info->AlternateSetting = entry->InterfaceDescriptor->bAlternateSetting;
    info->NumberOfPipes = pipes;
    // The request was zeroed as a whole, so the transfer limit needs a value here; the pipe
    // handles stay zero.
    for (ULONG i = 0; i < pipes; ++i) UsbdPipe(info, i)->MaximumTransferSize = USBD_DEFAULT_MAXIMUM_TRANSFER_SIZE;
    // Gives the caller a pointer into the URB itself, so it is valid only as long as the URB is.
    entry->Interface = info;
    info = reinterpret_cast<PUSBD_INTERFACE_INFORMATION>(reinterpret_cast<UCHAR*>(info) + info->Length);
  }
  return urb;
}

void USBD_GetUSBDIVersion(USBD_VERSION_INFORMATION* version) {
  version->USBDI_Version = KernelSim::Usbd().usbdiVersion;
  version->Supported_USB_Version = 0x200;
}
