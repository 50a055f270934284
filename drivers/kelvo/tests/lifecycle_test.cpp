// kelvo's device lifecycle: naming, start, stop, removal while requests
// run, capabilities, power, and the failures of the start.
#include <chrono>
#include <future>
#include <thread>

#include "kelvo_rig.h"

namespace {

using kelvo_test::ControlRequest;
using kelvo_test::KelvoRig;
using kelvo_test::ReadLong;
using kelvo_test::SetupRecord;
using KernelSim::UsbBus;

// The arguments follow the order of the fields in the packet. Bytes sent along with the packet are
// not compared.
bool SameSetup(const SetupRecord& record, std::uint8_t type, std::uint8_t request, std::uint16_t value,
               std::uint16_t index, std::uint16_t length) {
  const KernelSim::SetupPacket& s = record.setup;
  return s.bmRequestType == type && s.bRequest == request && s.wValue == value && s.wIndex == index &&
         s.wLength == length;
}

// Sends a no-op until the driver refuses it; its last result.
NTSTATUS NopUntilRefused(KelvoRig& rig, HANDLE handle) {
  // The limit turns a driver that keeps accepting requests into a STATUS_SUCCESS result, which
  // fails the caller's comparison instead of hanging the test.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  NTSTATUS status = STATUS_SUCCESS;
  std::vector<std::uint8_t> none;
  while (status == STATUS_SUCCESS && std::chrono::steady_clock::now() < limit) {
    status = rig.Ioctl(handle, IOCTL_KELVO_NOP, {}, none).status;
    // Gives the thread that removes the device a chance to run between two accepted no-ops.
    if (status == STATUS_SUCCESS) std::this_thread::yield();
  }
  return status;
}

// AttachOnly leaves the device named but not started, so the test can walk through start, stop and
// restart itself and try an open in the states between them.
TEST(KelvoLifecycle, OpenFailsBeforeTheStartAndWorksAfterItAndAfterAStop) {
  KelvoRig rig(1, UsbBus::Plugging::AttachOnly);
  ASSERT_EQ(rig.sim.DeviceNames(), std::vector<std::string>{"\\\\.\\Kelvo-0"});
  EXPECT_EQ(rig.Open(), INVALID_HANDLE_VALUE);
  // The name exists and the open itself is refused. An unknown name gives ERROR_FILE_NOT_FOUND
  // instead, as the numbering test shows.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_GEN_FAILURE));

  ASSERT_EQ(rig.sim.Bus().Start(rig.Port()), STATUS_SUCCESS);
  EXPECT_NE(rig.Open(), INVALID_HANDLE_VALUE);

  // Drops the packets of the start, so that the single packet expected below can only come from
  // the stop.
  rig.recorder.Clear();
  ASSERT_EQ(rig.sim.Bus().Stop(rig.Port()), STATUS_SUCCESS);
  const auto setups = rig.recorder.Setups();
  ASSERT_EQ(setups.size(), 1u);
  EXPECT_TRUE(SameSetup(setups[0], 0x00, 9, 0, 0, 0)) << "the stop unconfigures the device";
  EXPECT_NE(rig.Open(), INVALID_HANDLE_VALUE);
  // A start after the stop configures it again.
  rig.recorder.Clear();
  ASSERT_EQ(rig.sim.Bus().Start(rig.Port()), STATUS_SUCCESS);
  // Only the last packet is compared, because a start reads the descriptors before it selects
  // configuration 1.
  EXPECT_TRUE(SameSetup(rig.recorder.Setups().back(), 0x00, 9, 1, 0, 0));
}

TEST(KelvoLifecycle, TheStartReadsTheWholeConfigurationAndSelectsItsFirstInterface) {
  KelvoRig rig;
  const auto setups = rig.recorder.Setups();
  ASSERT_EQ(setups.size(), 4u);
  EXPECT_TRUE(SameSetup(setups[0], 0x80, 6, 0x0100, 0, 18));
  EXPECT_TRUE(SameSetup(setups[1], 0x80, 6, 0x0200, 0, 9));
  // The configuration is 97 bytes long, so the third read asks for 113, which kelvoctl's log shows
  // as 0071.
  EXPECT_TRUE(SameSetup(setups[2], 0x80, 6, 0x0200, 0, 97 + 16)) << "wTotalLength + 16";
  EXPECT_TRUE(SameSetup(setups[3], 0x00, 9, 1, 0, 0));

  // The interface information: a 16-byte head and 20 bytes per pipe.
  std::vector<std::uint8_t> info(200);
  // The buffer is larger than the answer, so the byte count checked below is the driver's own
  // figure: 16 + 4 * 20 = 96.
  const auto result = rig.Ioctl(IOCTL_KELVO_GET_INTERFACE_INFO, {}, info);
  ASSERT_EQ(result.status, STATUS_SUCCESS);
  ASSERT_EQ(result.information, 16u + 4 * 20);
  EXPECT_EQ(info[0], 96);           // Length
  EXPECT_EQ(ReadLong(info, 12), 4u);  // NumberOfPipes
  // Bit 7 of an endpoint address marks the IN direction: the first two pipes read from the device,
  // the last two write to it.
  const std::uint8_t endpoints[] = {0x81, 0x82, 0x02, 0x04};
  for (int pipe = 0; pipe < 4; ++pipe) {
    // Pipe 2, for example, starts at 16 + 40 = 56, with its endpoint address at 58, its type at
    // 60, its handle at 64 and its maximum transfer size at 68.
    const size_t at = 16 + 20 * pipe;
    EXPECT_EQ(info[at + 2], endpoints[pipe]);
    EXPECT_EQ(ReadLong(info, at + 4), static_cast<ULONG>(UsbdPipeTypeBulk));
    EXPECT_NE(ReadLong(info, at + 8), 0u) << "pipe handle";
    EXPECT_EQ(ReadLong(info, at + 12), 0xFFFFu) << "maximum transfer size";
  }
}

TEST(KelvoLifecycle, DevicesAreNumberedInTheOrderAddedAndANinthIsRefused) {
  KelvoRig rig(9);
  std::vector<std::string> expected;
  for (int n = 0; n < 8; ++n) expected.push_back("\\\\.\\Kelvo-" + std::to_string(n));
  EXPECT_EQ(rig.sim.DeviceNames(), expected);
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(rig.sim.Bus().State(rig.Port(i)).started) << i;
  // The ninth accessory is on the bus, but adding its device failed, so its port has no driver
  // stack that could be started.
  const KernelSim::PortState ninth = rig.sim.Bus().State(rig.Port(8));
  EXPECT_FALSE(ninth.hasStack);
  EXPECT_EQ(ninth.addStatus, STATUS_OBJECT_NAME_COLLISION);
  // Each name reaches its own device.
  EXPECT_NE(rig.Open(GENERIC_READ, "\\\\.\\Kelvo-7"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(rig.Open(GENERIC_READ, "\\\\.\\Kelvo-8"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(KelvoLifecycle, RemovalWaitsForARunningRequestAndRefusesLaterOnes) {
  KelvoRig rig;
  HANDLE handle = rig.Open();
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  // The accessory keeps the control request unanswered until Hold(false), which gives the removal
  // something to wait for.
  rig.Accessory().Hold(true);
  auto running = std::async(std::launch::async, [&] {
    std::vector<std::uint8_t> out(1, 0xEE);
    // This thread passes the handle explicitly: the overloads without one look at the rig's handle
    // list, which is not guarded against use from two threads.
    const auto result = rig.Ioctl(handle, IOCTL_KELVO_CONTROL_REQUEST, ControlRequest(1, 2, 0, 0x40), out);
    return std::make_pair(result, out[0]);
  });
  // The removal may begin only once the request has reached the accessory. Otherwise the request
  // itself could be the one refused.
  rig.Accessory().WaitHeld(1);
  auto removal = std::async(std::launch::async, [&] { return rig.sim.Bus().Remove(rig.Port()); });

  // The refusal proves that the removal has begun, so the check after it does not pass merely
  // because the other thread has yet to run. Use no ASSERT before Hold(false): an early return
  // would destroy the futures, whose destructors wait for a request that is still held.
  EXPECT_EQ(NopUntilRefused(rig, handle), STATUS_DELETE_PENDING);
  EXPECT_EQ(removal.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
      << "the device stays while a request runs";
  rig.Accessory().Hold(false);
  const auto [result, byte] = running.get();
  EXPECT_EQ(result.status, STATUS_SUCCESS);
  EXPECT_EQ(result.information, 1u);
  // The buffer was filled with 0xEE, so a zero shows that the held request still delivered its
  // byte.
  EXPECT_EQ(byte, 0);
  EXPECT_EQ(removal.get(), STATUS_SUCCESS);

  EXPECT_TRUE(rig.sim.DeviceNames().empty());
  EXPECT_EQ(rig.Open(), INVALID_HANDLE_VALUE);
  std::vector<std::uint8_t> none;
  // The handle is still open after the removal, so the request gets the device's refusal and not
  // an invalid handle error.
  EXPECT_EQ(rig.Ioctl(handle, IOCTL_KELVO_GET_DRIVER_VERSION, {}, none).status, STATUS_DELETE_PENDING);
}

TEST(KelvoLifecycle, AHandleOutlivesItsUnpluggedDevice) {
  KelvoRig rig;
  HANDLE handle = rig.Open();
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  rig.sim.Bus().Unplug(rig.Port());
  EXPECT_FALSE(rig.sim.Bus().State(rig.Port()).present);
  std::vector<std::uint8_t> version(6);
  EXPECT_EQ(rig.Ioctl(handle, IOCTL_KELVO_GET_DRIVER_VERSION, {}, version).status, STATUS_DELETE_PENDING);
  // Close also takes the handle off the rig's list, so the rig's destructor does not close it a
  // second time.
  rig.Close(handle);
  EXPECT_EQ(CloseHandle(handle), 0) << "closed once only";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(KelvoLifecycle, CapabilitiesDeclareSurpriseRemovalSafeOnlyForVersionOneOrLater) {
  KelvoRig rig;
  // The second field is the version, on which the driver's answer depends; the rest starts at
  // zero.
  DEVICE_CAPABILITIES capabilities{sizeof(DEVICE_CAPABILITIES), 1, 0, 0, 0, 0};
  EXPECT_EQ(rig.sim.Bus().QueryCapabilities(rig.Port(), capabilities), STATUS_SUCCESS);
  EXPECT_EQ(capabilities.SurpriseRemovalOK, 1u);
  EXPECT_EQ(capabilities.Address, static_cast<ULONG>(rig.Port())) << "the bus answered first";

  DEVICE_CAPABILITIES old{sizeof(DEVICE_CAPABILITIES), 0, 0, 0, 0, 0};
  EXPECT_EQ(rig.sim.Bus().QueryCapabilities(rig.Port(), old), STATUS_SUCCESS);
  EXPECT_EQ(old.SurpriseRemovalOK, 0u) << "passed down untouched";
  // The address is filled in for version 0 too, so the request did reach the bus.
  EXPECT_EQ(old.Address, static_cast<ULONG>(rig.Port()));
}

TEST(KelvoLifecycle, PowerRequestsGoDownToTheBus) {
  KelvoRig rig;
  EXPECT_EQ(rig.sim.Bus().SetPower(rig.Port()), STATUS_SUCCESS);
  std::vector<std::uint8_t> version(6);
  // No handle was opened before, so this call opens one. It shows that the device still takes
  // opens and requests after the power request.
  EXPECT_EQ(rig.Ioctl(IOCTL_KELVO_GET_DRIVER_VERSION, {}, version).status, STATUS_SUCCESS);
}

// The start fails when any of its reads or the selection fails (the first,
// 9-byte configuration read included), and opens keep failing. The
// accessory was enumerated before the failure is armed.
struct StartFailure {
  const char* name;
  // The bRequest value to fail: 6 for a descriptor read, 9 for the selection of the configuration.
  std::uint8_t request;
  // How many such requests succeed first. With request 6 and 2, the device descriptor and the
  // 9-byte head are read and the read of the whole configuration fails.
  int after;
};

class KelvoStartFailure : public ::testing::TestWithParam<StartFailure> {};

TEST_P(KelvoStartFailure, LeavesTheDeviceUnopenable) {
  KelvoRig rig(1, UsbBus::Plugging::AttachOnly);
  rig.Accessory().FailRequest(GetParam().request, GetParam().after);
  EXPECT_EQ(rig.sim.Bus().Start(rig.Port()), STATUS_UNSUCCESSFUL);
  EXPECT_FALSE(rig.sim.Bus().State(rig.Port()).started);
  EXPECT_EQ(rig.Open(), INVALID_HANDLE_VALUE);
}

// The rows follow the four packets of a start in order. The selection is the first request 9, so
// its count begins again at 0.
INSTANTIATE_TEST_SUITE_P(Reads, KelvoStartFailure,
                         ::testing::Values(StartFailure{"DeviceDescriptor", 6, 0},
                                           StartFailure{"ConfigurationHead", 6, 1},
                                           StartFailure{"WholeConfiguration", 6, 2},
                                           StartFailure{"Selection", 9, 0}),
                         kelvo_test::RowName());

TEST(KelvoLifecycle, AFailedUrbLeavesItsUsbdStatusReadableAndTheRequestUnsuccessful) {
  KelvoRig rig;
  std::vector<std::uint8_t> none;
  // The caller sees only the general failure here; the more specific USBD status has to be fetched
  // with a second request.
  EXPECT_EQ(rig.Ioctl(IOCTL_KELVO_CONTROL_REQUEST, ControlRequest(0, 2, 0, 0x77), none).status, STATUS_UNSUCCESSFUL);
  std::vector<std::uint8_t> usbd(4);
  const auto result = rig.Ioctl(IOCTL_KELVO_GET_LAST_USBD_STATUS, {}, usbd);
  EXPECT_EQ(result.status, STATUS_SUCCESS);
  EXPECT_EQ(result.information, 4u);
  EXPECT_EQ(ReadLong(usbd, 0), 0xC0000004u);
  // Reading does not clear it, and a later success does not either.
  EXPECT_EQ(rig.Ioctl(IOCTL_KELVO_NOP).status, STATUS_SUCCESS);
  EXPECT_EQ(rig.Ioctl(IOCTL_KELVO_GET_LAST_USBD_STATUS, {}, usbd).status, STATUS_SUCCESS);
  EXPECT_EQ(ReadLong(usbd, 0), 0xC0000004u);
}

}  // namespace
