// The USB stand-in: the USBD routines, the host controller and Plug and
// Play manager of the simulated bus, and the simulated accessory, driven
// with URBs sent straight to the physical device object.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "kernel/kelvox_accessory.h"
#include "kernel/system.h"
#include "kernel/usb.h"
#include "kernel/usb_bus.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// ---- USBD routines ------------------------------------------------------------------------

Bytes Configuration(std::initializer_list<Bytes> parts) {
  // The nine bytes are the descriptor header. The total length at offset 2 is filled in once the
  // parts are appended. Its high byte stays 0, so the parts may add up to at most 246 bytes.
  Bytes out{9, 2, 0, 0, 1, 1, 0, 0x80, 50};
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  out[2] = static_cast<std::uint8_t>(out.size());
  return out;
}
// The class defaults to 0xFF, so a test can give one interface another class and find it by that
// alone.
Bytes Interface(std::uint8_t number, std::uint8_t alternate, std::uint8_t endpoints, std::uint8_t cls = 0xFF) {
  return {9, 4, number, alternate, endpoints, cls, 0, 0, 0};
}
// The bytes 0, 2 are the little-endian packet size 0x0200, that is 512.
Bytes Endpoint(std::uint8_t address, std::uint8_t type) { return {7, 5, address, type, 0, 2, 0}; }

// The result points into the vector's own storage, so the vector must outlive it and must not grow
// while it is in use.
PUSB_CONFIGURATION_DESCRIPTOR AsConfig(Bytes& bytes) {
  return reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(bytes.data());
}

// The descriptors lie at fixed offsets: header 0, interface 0 setting 0 at 9, its endpoint at 18,
// interface 0 setting 1 at 25, its endpoints at 34 and 41, interface 1 at 48. The expected results
// below are these offsets.
TEST(Usbd, ParsingFindsTheInterfaceThatMatchesAndStopsAtMalformedDescriptors) {
  Bytes config = Configuration({Interface(0, 0, 1), Endpoint(0x81, 2), Interface(0, 1, 2), Endpoint(0x81, 2),
                                Endpoint(0x02, 2), Interface(1, 0, 0, 3)});
  PUSB_CONFIGURATION_DESCRIPTOR c = AsConfig(config);
  // Turns a result into its offset from the start of the configuration, with -1 for null, so a
  // failed search shows up as a number too.
  auto at = [&](PUSB_INTERFACE_DESCRIPTOR found) { return found ? reinterpret_cast<std::uint8_t*>(found) - config.data() : -1; };
  EXPECT_EQ(at(USBD_ParseConfigurationDescriptorEx(c, c, -1, -1, -1, -1, -1)), 9);
  EXPECT_EQ(at(USBD_ParseConfigurationDescriptorEx(c, c, 0, 1, -1, -1, -1)), 25);
  EXPECT_EQ(at(USBD_ParseConfigurationDescriptorEx(c, c, -1, -1, 3, -1, -1)), 48);
  EXPECT_EQ(at(USBD_ParseConfigurationDescriptorEx(c, c, 2, -1, -1, -1, -1)), -1);

  Bytes zeroLength = config;
  // 9 + 9 + 7 = 25 is the length byte of setting 1. A walk that steps by that length could not
  // move on from here, so the search has to give up instead of looping.
  zeroLength[9 + 9 + 7] = 0;  // the second interface descriptor claims no length
  EXPECT_EQ(USBD_ParseConfigurationDescriptorEx(AsConfig(zeroLength), AsConfig(zeroLength), 0, 1, -1, -1, -1), nullptr);
  Bytes pastEnd = config;
  // Setting 1 starts at 25 and needs 9 bytes, up to 34. With a total of 30 it is cut off and must
  // not be returned, although its bytes are still in the buffer.
  pastEnd[2] = 30;  // the total length ends inside the second interface
  EXPECT_EQ(USBD_ParseConfigurationDescriptorEx(AsConfig(pastEnd), AsConfig(pastEnd), 0, 1, -1, -1, -1), nullptr);
}

TEST(Usbd, AConfigurationRequestHoldsItsInterfacesBackToBack) {
  Bytes config = Configuration({Interface(0, 0, 2), Endpoint(0x81, 2), Endpoint(0x02, 2), Interface(1, 0, 1),
                                Endpoint(0x83, 3)});
  PUSB_CONFIGURATION_DESCRIPTOR c = AsConfig(config);
  // The entry with the null descriptor ends the list. The Interface members start as null and are
  // filled in by the call.
  USBD_INTERFACE_LIST_ENTRY list[] = {{USBD_ParseConfigurationDescriptorEx(c, c, 0, 0, -1, -1, -1), nullptr},
                                      {USBD_ParseConfigurationDescriptorEx(c, c, 1, 0, -1, -1, -1), nullptr},
                                      {nullptr, nullptr}};
  // The count is compared with this starting value, so the check holds whatever the pool already
  // contains. One more block means that the URB and its interface records share a single
  // allocation.
  const long pool = KernelSim::PoolBlocksInUse();
  PURB urb = USBD_CreateConfigurationRequestEx(c, list);
  ASSERT_NE(urb, nullptr);
  EXPECT_EQ(KernelSim::PoolBlocksInUse(), pool + 1);
  EXPECT_EQ(urb->UrbHeader.Function, URB_FUNCTION_SELECT_CONFIGURATION);
  // The URB refers to the caller's descriptor by address, so the configuration bytes must stay
  // alive as long as the URB is in use.
  EXPECT_EQ(urb->UrbSelectConfiguration.ConfigurationDescriptor, c);
  EXPECT_EQ(list[0].Interface, &urb->UrbSelectConfiguration.Interface);
  EXPECT_EQ(list[0].Interface->Length, 16 + 2 * 20);
  // The first record is a 16-byte head and two pipes of 20 bytes, 56 in all, and the second
  // follows without a gap.
  EXPECT_EQ(reinterpret_cast<std::uint8_t*>(list[1].Interface) - reinterpret_cast<std::uint8_t*>(list[0].Interface), 56);
  EXPECT_EQ(list[1].Interface->InterfaceNumber, 1);
  EXPECT_EQ(UsbdPipe(list[1].Interface, 0)->MaximumTransferSize, USBD_DEFAULT_MAXIMUM_TRANSFER_SIZE);
  // Both Interface pointers in the list lead into this block, so they must not be used after this
  // call.
  ExFreePool(urb);
}

// ---- the bus -----------------------------------------------------------------------------------

// A driver that attaches above the bus's device and passes everything down.
struct PassExtension {
  PDEVICE_OBJECT lower;
};

// Forwards each request unchanged to the device below. For a remove request it first takes its own
// device off the stack and deletes it.
NTSTATUS PassDown(PDEVICE_OBJECT device, PIRP irp) {
  // Copied to a local because the extension goes away with the device, and the pointer is still
  // needed to forward the remove request.
  PDEVICE_OBJECT lower = static_cast<PassExtension*>(device->DeviceExtension)->lower;
  if (IoGetCurrentIrpStackLocation(irp)->MajorFunction == IRP_MJ_PNP &&
      IoGetCurrentIrpStackLocation(irp)->MinorFunction == IRP_MN_REMOVE_DEVICE) {
    IoDetachDevice(lower);
    IoDeleteDevice(device);
  }
  // No completion routine is set, so the lower device can reuse this stack location.
  IoSkipCurrentIrpStackLocation(irp);
  return IoCallDriver(lower, irp);
}

// The extension is sized for PassExtension, and the device that the attach returns is kept there
// for PassDown to use.
NTSTATUS PassAdd(PDRIVER_OBJECT driver, PDEVICE_OBJECT physical) {
  PDEVICE_OBJECT device = nullptr;
  const NTSTATUS status = IoCreateDevice(driver, sizeof(PassExtension), nullptr, FILE_DEVICE_UNKNOWN, 0, false, &device);
  if (!NT_SUCCESS(status)) return status;
  static_cast<PassExtension*>(device->DeviceExtension)->lower = IoAttachDeviceToDeviceStack(device, physical);
  return STATUS_SUCCESS;
}

// Plug and Play and power requests are the ones routed to PassDown. The tests send their URBs to
// the physical device itself, so this driver needs no dispatch entry for them.
NTSTATUS PassEntry(PDRIVER_OBJECT driver, PUNICODE_STRING) {
  driver->MajorFunction[IRP_MJ_PNP] = &PassDown;
  driver->MajorFunction[IRP_MJ_POWER] = &PassDown;
  driver->DriverExtension->AddDevice = &PassAdd;
  return STATUS_SUCCESS;
}

// A URB sent to the bus's device; wait for it with Wait.
struct Submission {
  // The request holds the addresses of this event and of the status block, so a Submission has to
  // stay in place until the request has completed.
  KEVENT done;
  IO_STATUS_BLOCK io{};
  Submission(PDEVICE_OBJECT pdo, URB& urb) {
    // A notification event stays signalled once set, so a test can call Done and then Wait on the
    // same submission.
    KeInitializeEvent(&done, NotificationEvent, false);
    PIRP irp = IoBuildDeviceIoControlRequest(IOCTL_INTERNAL_USB_SUBMIT_URB, pdo, nullptr, 0, nullptr, 0, true, &done, &io);
    // An internal control request carries its URB as a pointer in the next stack location, the one
    // the called driver reads. The URB is not passed through the input or output buffers, which
    // are empty here.
    IoGetNextIrpStackLocation(irp)->Parameters.Others.Argument1 = &urb;
    EXPECT_EQ(IoCallDriver(pdo, irp), STATUS_PENDING) << "the controller completes on its threads";
  }
  bool Done() { return KeReadStateEvent(&done) != 0; }
  NTSTATUS Wait() {
    // There is no timeout: with manual frames, a transfer that still needs frames must get them,
    // or be cancelled, before this is called. The status is read after the event because it is not
    // valid earlier.
    KeWaitForSingleObject(&done, Executive, KernelMode, false, nullptr);
    return io.Status;
  }
};

// The temporary lives to the end of the full expression, so its event and status block outlast the
// wait.
NTSTATUS Submit(PDEVICE_OBJECT pdo, URB& urb) { return Submission(pdo, urb).Wait(); }

// The data is taken by value, so callers can pass literals. For an IN request the device's bytes
// land in this copy and are dropped; callers get just the URB status.
USBD_STATUS Vendor(PDEVICE_OBJECT pdo, std::uint8_t request, std::uint16_t value, Bytes data, bool in = false) {
  URB urb{};
  UsbBuildVendorRequest(&urb, URB_FUNCTION_VENDOR_DEVICE, sizeof urb.UrbControlVendorClassRequest,
                        in ? USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK : 0, 0, request, value, 0, data.data(),
                        nullptr, static_cast<ULONG>(data.size()));
  const NTSTATUS status = Submit(pdo, urb);
  EXPECT_EQ(NT_SUCCESS(status), USBD_SUCCESS(urb.UrbHeader.Status)) << "the request fails with its URB";
  return urb.UrbHeader.Status;
}

// Loads the pass-through driver and binds it to both product identities before anything is plugged
// in, so the accessory has a driver both as the bare controller and after it comes back as the
// downconverter.
struct BusRig {
  BusRig() {
    driver = system.LoadDriver("pass", &PassEntry);
    Bus().BindDriver(KelvoxSim::kVendorId, KelvoxSim::kBareProductId, driver);
    Bus().BindDriver(KelvoxSim::kVendorId, KelvoxSim::kDownconverterProductId, driver);
  }
  KernelSim::UsbBus& Bus() { return system.Bus(); }
  int Plug(const std::shared_ptr<KelvoxSim::Accessory>& accessory) {
    const int port = Bus().Plug(accessory);
    // Waits for the bus to settle, so that the device is started before a test asks for its state
    // or its physical device.
    Bus().WaitIdle();
    return port;
  }
  PDEVICE_OBJECT Pdo(int port) { return Bus().PhysicalDevice(port); }

  KernelSim::System system;
  PDRIVER_OBJECT driver = nullptr;
};

// A loader of one span and a main image with a low and a high span.
KelvoxSim::Firmware SmallFirmware() {
  // The loader span and the main span at 0x0010 lie in the low memory that request 0xA0 can write.
  // The span at 0x2000 lies above it and needs request 0xA3, which works while the loader runs.
  return KelvoxSim::Firmware{{{0x0000, {1, 2, 3}}}, {{0x0010, {9}}, {0x2000, {7, 7}}}};
}

TEST(UsbBus, TheBareControllerWritesLowMemoryAndRunsTheLoaderThenComesBackAsTheDownconverter) {
  BusRig rig;
  auto accessory = std::make_shared<KelvoxSim::Accessory>(SmallFirmware(), "S1");
  const int port = rig.Plug(accessory);
  EXPECT_EQ(rig.Bus().State(port).product, KelvoxSim::kBareProductId);
  EXPECT_TRUE(rig.Bus().State(port).started);
  PDEVICE_OBJECT pdo = rig.Pdo(port);
  ASSERT_NE(pdo, nullptr);

  // Four bytes from 0x1B3C end at 0x1B3F, the last address accepted. One byte further on, the same
  // write ends at 0x1B40 and stalls.
  EXPECT_EQ(Vendor(pdo, 0xA0, 0x1B3C, {5, 5, 5, 5}), USBD_STATUS_SUCCESS) << "up to 0x1B3F";
  EXPECT_EQ(Vendor(pdo, 0xA0, 0x1B3D, {5, 5, 5, 5}), USBD_STATUS_STALL_PID) << "beyond it";
  EXPECT_EQ(Vendor(pdo, 0xA3, 0x2000, {7, 7}), USBD_STATUS_STALL_PID) << "no loader runs";
  // The request succeeds without releasing the processor; the 0xA3 write after it still stalls,
  // which proves that no loader was started.
  EXPECT_EQ(Vendor(pdo, 0xA0, 0x7F92, {0}), USBD_STATUS_SUCCESS) << "the old reset address is ignored";
  EXPECT_EQ(Vendor(pdo, 0xA3, 0x2000, {7, 7}), USBD_STATUS_STALL_PID);
  EXPECT_EQ(Vendor(pdo, 0x40, 0, {0xEE}, true), USBD_STATUS_STALL_PID) << "a downconverter request";

  EXPECT_EQ(Vendor(pdo, 0xA0, 0x0000, {1, 2, 3}), USBD_STATUS_SUCCESS);
  EXPECT_EQ(Vendor(pdo, 0xA0, 0xE600, {0}), USBD_STATUS_SUCCESS) << "the loader runs";
  EXPECT_EQ(Vendor(pdo, 0xA3, 0x2000, {7, 7}), USBD_STATUS_SUCCESS);
  // Writing 1 to 0xE600 holds the processor and writing 0 lets it run. The main image's low span
  // is written while it is held.
  EXPECT_EQ(Vendor(pdo, 0xA0, 0xE600, {1}), USBD_STATUS_SUCCESS);
  EXPECT_EQ(Vendor(pdo, 0xA3, 0x2002, {1}), USBD_STATUS_STALL_PID) << "held: the loader stopped";
  EXPECT_EQ(Vendor(pdo, 0xA0, 0x0010, {9}), USBD_STATUS_SUCCESS);
  // Both main spans are in memory by now, but the identity changes when the processor is released,
  // not when the last byte arrives.
  EXPECT_FALSE(accessory->IsDownconverter());
  EXPECT_EQ(Vendor(pdo, 0xA0, 0xE600, {0}), USBD_STATUS_SUCCESS) << "runs the main image";
  // The change of identity goes on after the request has completed, so the bus must settle before
  // the new product is checked.
  rig.Bus().WaitIdle();
  EXPECT_TRUE(accessory->IsDownconverter());
  EXPECT_EQ(rig.Bus().State(port).product, KelvoxSim::kDownconverterProductId);
  EXPECT_TRUE(rig.Bus().State(port).started);
  EXPECT_EQ(accessory->Memory(0x2000, 2), (Bytes{7, 7}));
}

// The downconverter configured through the bus's device, with the pipes
// of its alternate setting 1.
struct DownconverterRig : BusRig {
  DownconverterRig() {
    // No firmware is uploaded in this rig; with the last argument true the accessory serves as the
    // downconverter from the start.
    accessory = std::make_shared<KelvoxSim::Accessory>(SmallFirmware(), "S2", true);
    port = Plug(accessory);
    pdo = Pdo(port);
    Bytes config(200);
    URB read{};
    UsbBuildGetDescriptorRequest(&read, sizeof read.UrbControlDescriptorRequest, USB_CONFIGURATION_DESCRIPTOR_TYPE, 0,
                                 0, config.data(), nullptr, 200);
    EXPECT_EQ(Submit(pdo, read), STATUS_SUCCESS);
    PUSB_CONFIGURATION_DESCRIPTOR c = AsConfig(config);
    USBD_INTERFACE_LIST_ENTRY list[] = {{USBD_ParseConfigurationDescriptorEx(c, c, 0, 1, -1, -1, -1), nullptr},
                                        {nullptr, nullptr}};
    URB* select = USBD_CreateConfigurationRequestEx(c, list);
    EXPECT_EQ(Submit(pdo, *select), STATUS_SUCCESS);
    EXPECT_EQ(list[0].Interface->NumberOfPipes, 6u);
    // The handles are copied out before the URB is freed, because the pipe records are part of it.
    for (ULONG i = 0; i < list[0].Interface->NumberOfPipes; ++i) pipes.push_back(UsbdPipe(list[0].Interface, i)->PipeHandle);
    ExFreePool(select);
  }

  std::shared_ptr<KelvoxSim::Accessory> accessory;
  int port = 0;
  PDEVICE_OBJECT pdo = nullptr;
  // In the order the tests use them: 0 replies in, 1 bulk data in, 2 commands out, 3 bulk data
  // out, 4 isochronous in, 5 isochronous out.
  std::vector<USBD_PIPE_HANDLE> pipes;
};

// An isochronous URB for n packets of size bytes on a pipe.
struct IsoUrb {
  IsoUrb(USBD_PIPE_HANDLE pipe, ULONG n, ULONG size, bool in) : data(n * size), storage(GET_ISO_URB_SIZE(n)) {
    auto& r = Urb().UrbIsochronousTransfer;
    // The storage has one 64-bit element for each byte of the URB, so its element count is the
    // byte length the header needs.
    Urb().UrbHeader.Length = static_cast<USHORT>(storage.size());
    Urb().UrbHeader.Function = URB_FUNCTION_ISOCH_TRANSFER;
    r.PipeHandle = pipe;
    r.TransferFlags = (in ? USBD_TRANSFER_DIRECTION_IN : 0) | USBD_SHORT_TRANSFER_OK | USBD_START_ISO_TRANSFER_ASAP;
    r.TransferBufferLength = n * size;
    r.TransferBuffer = data.data();
    r.NumberOfPackets = n;
    // The packets lie back to back in the buffer: with a size of 16 they start at 0, 16, 32 and
    // 48. Length goes in as the room for a packet and comes back as the bytes moved.
    for (ULONG i = 0; i < n; ++i) *UsbdIsoPacket(&Urb(), i) = USBD_ISO_PACKET_DESCRIPTOR{i * size, size, 0};
  }
  URB& Urb() { return *reinterpret_cast<URB*>(storage.data()); }
  USBD_ISO_PACKET_DESCRIPTOR& Packet(ULONG i) { return *UsbdIsoPacket(&Urb(), i); }
  // The URB keeps a raw pointer into this buffer, so a copied IsoUrb would still transfer to or
  // from the original's data.
  Bytes data;
  std::vector<std::uint64_t> storage;  // aligned for the URB's pointers
};

TEST(UsbBus, IsochronousPacketsGoOnePerFrameAndAnAbortCancelsWhatWaits) {
  DownconverterRig rig;
  ASSERT_EQ(rig.pipes.size(), 6u);
  // Set before the submissions, so that no packet moves until RunFrames is called and the frame
  // arithmetic below is exact.
  rig.Bus().SetManualFrames(true);
  const ULONG frame = rig.Bus().CurrentFrame();
  IsoUrb first(rig.pipes[4], 4, 16, true);
  IsoUrb second(rig.pipes[4], 4, 16, true);
  Submission a(rig.pdo, first.Urb());
  Submission b(rig.pdo, second.Urb());
  // Three frames carry three of the four packets, so the first URB is still pending; the fourth
  // frame completes it.
  rig.Bus().RunFrames(3);
  EXPECT_FALSE(a.Done());
  rig.Bus().RunFrames(1);
  ASSERT_TRUE(a.Done());
  EXPECT_EQ(a.Wait(), STATUS_SUCCESS);
  EXPECT_EQ(first.Urb().UrbIsochronousTransfer.StartFrame, frame + 1);
  for (ULONG i = 0; i < 4; ++i) {
    EXPECT_EQ(first.Packet(i).Length, 16u);
    EXPECT_EQ(first.Packet(i).Status, USBD_STATUS_SUCCESS);
    EXPECT_EQ(first.data[i * 16], i) << "the device numbers its packets";
  }
  EXPECT_EQ(rig.Bus().CurrentFrame(), frame + 4);

  // The second URB waited behind the first on the same pipe, so this fifth frame carries its
  // packet 0 and leaves packets 1 to 3 for the abort to cancel.
  rig.Bus().RunFrames(1);  // one packet of the second
  URB abort{};
  abort.UrbHeader.Length = sizeof abort.UrbPipeRequest;
  abort.UrbHeader.Function = URB_FUNCTION_ABORT_PIPE;
  abort.UrbPipeRequest.PipeHandle = rig.pipes[4];
  EXPECT_EQ(Submit(rig.pdo, abort), STATUS_SUCCESS);
  EXPECT_EQ(b.Wait(), STATUS_CANCELLED);
  EXPECT_EQ(second.Urb().UrbHeader.Status, USBD_STATUS_CANCELED);
  // A cancelled URB keeps the result of each packet that already went, so packet status has to be
  // read separately from the URB status.
  EXPECT_EQ(second.Packet(0).Status, USBD_STATUS_SUCCESS);
  EXPECT_EQ(second.Packet(1).Status, USBD_STATUS_CANCELED);
}

TEST(UsbBus, AnUnpluggedDeviceFailsWhatWaitsForIt) {
  DownconverterRig rig;
  // No frame is run in this test, so the unplugging is what ends the transfer.
  rig.Bus().SetManualFrames(true);
  IsoUrb waiting(rig.pipes[5], 2, 8, false);
  Submission pending(rig.pdo, waiting.Urb());
  rig.Bus().Unplug(rig.port);
  EXPECT_EQ(pending.Wait(), STATUS_NO_SUCH_DEVICE);
  EXPECT_EQ(waiting.Urb().UrbHeader.Status, USBD_STATUS_DEVICE_GONE);
  EXPECT_FALSE(rig.Bus().State(rig.port).present);
  EXPECT_EQ(rig.Bus().PhysicalDevice(rig.port), nullptr);
}

// A command that waits for three bytes of bulk-out data and answers with
// two bulk-in bytes and a reply that counts them.
class CountingHandler final : public KelvoxSim::ICommandHandler {
 public:
  // Reads the first byte unchecked, so a command packet must not be empty. Commands other than
  // 0x10 need no bulk-out data and can be answered at once.
  std::size_t BulkOutLength(std::span<const std::uint8_t> packet) override { return packet[0] == 0x10 ? 3 : 0; }
  KelvoxSim::CommandAnswer Answer(std::span<const std::uint8_t> packet, std::span<const std::uint8_t> bulkOut) override {
    // The first list is the reply and the second the bulk-in data. The command {0x10, 1} with
    // three bytes of data gives the reply {0, 0x10, 3}.
    return KelvoxSim::CommandAnswer{{0, packet[0], static_cast<std::uint8_t>(bulkOut.size())}, {0xAB, 0xCD}};
  }
};

// Pipes 0 and 1 are read with short transfers allowed, the others are written. The buffer keeps
// its size, so after a read only its first moved bytes are meaningful.
USBD_STATUS Bulk(DownconverterRig& rig, int pipe, Bytes& data, ULONG& moved) {
  URB urb{};
  UsbBuildInterruptOrBulkTransferRequest(&urb, sizeof urb.UrbBulkOrInterruptTransfer, rig.pipes[pipe], data.data(),
                                         nullptr, static_cast<ULONG>(data.size()),
                                         pipe < 2 ? USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK : 0);
  Submit(rig.pdo, urb);
  moved = urb.UrbBulkOrInterruptTransfer.TransferBufferLength;
  return urb.UrbHeader.Status;
}

TEST(UsbBus, TheDownconvertersCommandsWaitForTheirBulkOutDataAndAnswerThroughTheHandler) {
  DownconverterRig rig;
  rig.accessory->SetCommandHandler(std::make_shared<CountingHandler>());
  ULONG moved = 0;
  Bytes command{0x10, 1};
  EXPECT_EQ(Bulk(rig, 2, command, moved), USBD_STATUS_SUCCESS);
  Bytes reply(64);
  EXPECT_EQ(Bulk(rig, 0, reply, moved), USBD_STATUS_SUCCESS);
  EXPECT_EQ(moved, 0u) << "no reply before the bulk-out data";
  // One byte and then two make up the three that the handler asked for, so the data may arrive
  // split over several transfers.
  Bytes part1{1}, part2{2, 3};
  Bulk(rig, 3, part1, moved);
  Bulk(rig, 3, part2, moved);
  Bytes in(8);
  EXPECT_EQ(Bulk(rig, 1, in, moved), USBD_STATUS_SUCCESS);
  EXPECT_EQ(Bytes(in.begin(), in.begin() + moved), (Bytes{0xAB, 0xCD}));
  EXPECT_EQ(Bulk(rig, 0, reply, moved), USBD_STATUS_SUCCESS);
  EXPECT_EQ(Bytes(reply.begin(), reply.begin() + moved), (Bytes{0, 0x10, 3}));
  // A short read without USBD_SHORT_TRANSFER_OK is an underrun.
  URB strict{};
  Bytes room(4);
  UsbBuildInterruptOrBulkTransferRequest(&strict, sizeof strict.UrbBulkOrInterruptTransfer, rig.pipes[0], room.data(),
                                         nullptr, 4, USBD_TRANSFER_DIRECTION_IN);
  // Command 0 needs no bulk-out data, so its three-byte reply is ready for the strict read. Three
  // bytes in a buffer of four are the short read that the test wants.
  Bytes connect{0};
  Bulk(rig, 2, connect, moved);
  EXPECT_EQ(Submit(rig.pdo, strict), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(strict.UrbHeader.Status, USBD_STATUS_DATA_UNDERRUN);
}

TEST(UsbBus, AStaleOrForeignPipeHandleIsRefused) {
  DownconverterRig rig;
  Bytes data(4);
  URB urb{};
  UsbBuildInterruptOrBulkTransferRequest(&urb, sizeof urb.UrbBulkOrInterruptTransfer, 0x7777, data.data(), nullptr, 4,
                                         0);
  // 0x7777 is not a handle the configuration gave out, so the URB fails on the handle itself.
  EXPECT_EQ(Submit(rig.pdo, urb), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(urb.UrbHeader.Status, USBD_STATUS_INVALID_PIPE_HANDLE);
  // Isochronous pipes take no bulk transfers.
  UsbBuildInterruptOrBulkTransferRequest(&urb, sizeof urb.UrbBulkOrInterruptTransfer, rig.pipes[4], data.data(),
                                         nullptr, 4, 0);
  // This handle is valid but its pipe has the wrong type, which gives a different status from an
  // unknown handle.
  EXPECT_EQ(Submit(rig.pdo, urb), STATUS_UNSUCCESSFUL);
  EXPECT_EQ(urb.UrbHeader.Status, USBD_STATUS_INVALID_PARAMETER);
}

}  // namespace
