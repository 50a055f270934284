// kelvo's device-control codes through CreateFileA and device-control
// requests, against the simulated downconverter; what went out on the bus
// is checked beside the answers.
#include <algorithm>
#include <atomic>
#include <thread>
#include <numeric>
#include <string>

#include "kelvo_rig.h"

namespace {

using kelvo_test::Bytes;
using kelvo_test::ControlRequest;
using kelvo_test::IsoRequest;
using kelvo_test::KelvoRig;
using kelvo_test::Long;
using kelvo_test::ReadLong;
using kelvo_test::SetupRecord;
using kelvo_test::VendorRequest;
using Data = std::vector<std::uint8_t>;

// Byte i is seed + 7 * i cut to eight bits: 1, 8, 15 and so on with seed 1. The values repeat
// every 256 bytes, so 64-byte pieces next to each other differ, but two neighbouring 512-byte
// blocks hold the same bytes and are told apart by address.
Data Pattern(size_t n, std::uint8_t seed = 1) {
  Data bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
  return bytes;
}

// The vendor writes (0xA0) that went out: address and data.
std::vector<std::pair<std::uint16_t, Data>> MemoryWrites(const std::vector<SetupRecord>& setups) {
  std::vector<std::pair<std::uint16_t, Data>> writes;
  // The recorder's order is kept, so index 0 is the earliest write. 0x40 is vendor, to the device,
  // addressed to the device itself; a read with the same request number would carry 0xC0 and is
  // skipped.
  for (const SetupRecord& s : setups)
    if (s.setup.bmRequestType == 0x40 && s.setup.bRequest == 0xA0) writes.emplace_back(s.setup.wValue, s.out);
  return writes;
}

// ---- lengths: each code checks its buffers before anything is sent ------------------

struct LengthCase {
  const char* name;
  ULONG code;
  Data in;
  // Size in bytes of the output buffer handed to the request; the input record above it is passed
  // separately.
  size_t out;
  // A few rows expect STATUS_SUCCESS although nothing goes out: a success from those codes does
  // not prove that data was sent.
  NTSTATUS expected;
};

class KelvoLengths : public ::testing::TestWithParam<LengthCase> {};

TEST_P(KelvoLengths, AreCheckedBeforeAnythingIsSent) {
  KelvoRig rig;
  rig.Open();
  // Starting the rig and opening the device may put traffic on the bus. Dropping it here makes the
  // emptiness check below speak for the one request under test.
  rig.recorder.Clear();
  const LengthCase& c = GetParam();
  const auto result = rig.Ioctl(c.code, c.in, c.out);
  EXPECT_EQ(result.status, c.expected);
  EXPECT_EQ(result.information, 0u);
  EXPECT_TRUE(rig.recorder.Urbs().empty()) << "no URB may go out";
}

// Most sizes sit just beside a limit. Interface information for four pipes takes 16 + 4 * 20 = 96
// bytes, so 95 is refused. Pipes 0 to 3 exist before another alternate is selected, so 4 is the
// first bad index. The address bytes F0 FF read as 0xFFF0, and 32 bytes from there would end at
// 0x10010, past 64 KiB; 0x10200 bytes from address zero are one 512-byte block too many.
const LengthCase kLengthCases[] = {
    {"ControlRecordOfNine", IOCTL_KELVO_CONTROL_REQUEST, Data(9), 1, STATUS_INVALID_PARAMETER},
    {"ControlRecordOfEleven", IOCTL_KELVO_CONTROL_REQUEST, Data(11), 1, STATUS_INVALID_PARAMETER},
    {"ControlRequestTypeZero", IOCTL_KELVO_CONTROL_REQUEST, ControlRequest(0, 0, 0, 1), 0, STATUS_INVALID_PARAMETER},
    {"ControlRecipientFour", IOCTL_KELVO_CONTROL_REQUEST, ControlRequest(0, 1, 4, 1), 0, STATUS_INVALID_PARAMETER},
    {"FeatureRecordOfThree", IOCTL_KELVO_SET_FEATURE, Data(3), 0, STATUS_INVALID_PARAMETER},
    {"FrameNumberIntoThree", IOCTL_KELVO_GET_FRAME_NUMBER, {}, 3, STATUS_INVALID_PARAMETER},
    {"UsbdStatusIntoThree", IOCTL_KELVO_GET_LAST_USBD_STATUS, {}, 3, STATUS_UNSUCCESSFUL},
    {"VersionIntoFive", IOCTL_KELVO_GET_DRIVER_VERSION, {}, 5, STATUS_UNSUCCESSFUL},
    {"StringIntoNothing", IOCTL_KELVO_GET_STRING_DESCRIPTOR, Data(4), 0, STATUS_INVALID_PARAMETER},
    {"StringRecordOfThree", IOCTL_KELVO_GET_STRING_DESCRIPTOR, Data(3), 10, STATUS_INVALID_PARAMETER},
    {"DeviceDescriptorIntoSeventeen", IOCTL_KELVO_GET_DEVICE_DESCRIPTOR, {}, 17, STATUS_INVALID_PARAMETER},
    {"InterfaceInfoIntoNinetyFive", IOCTL_KELVO_GET_INTERFACE_INFO, {}, 95, STATUS_INVALID_PARAMETER},
    {"VendorRecordOfNine", IOCTL_KELVO_VENDOR_REQUEST, Data(9), 0, STATUS_INVALID_PARAMETER},
    {"VendorInLongerThanOutput", IOCTL_KELVO_VENDOR_REQUEST, VendorRequest(0x40, 0, 8, 1), 4,
     STATUS_INVALID_PARAMETER},
    {"ResetPipeOfThree", IOCTL_KELVO_RESET_PIPE, Data(3), 0, STATUS_INVALID_PARAMETER},
    {"AbortPipeOfThree", IOCTL_KELVO_ABORT_PIPE, Data(3), 0, STATUS_INVALID_PARAMETER},
    {"BulkReadPipeOfThree", IOCTL_KELVO_BULK_READ, Data(3), 4, STATUS_INVALID_PARAMETER},
    {"BulkWritePipeOfThree", IOCTL_KELVO_BULK_WRITE, Data(3), 4, STATUS_INVALID_PARAMETER},
    {"BulkPipeEqualToCount", IOCTL_KELVO_BULK_READ, Long(4), 4, STATUS_INVALID_PARAMETER},
    {"BulkLongerThanThePipeAllows", IOCTL_KELVO_BULK_READ, Long(1), 65536, STATUS_INVALID_PARAMETER},
    {"SelectRecordOfOne", IOCTL_KELVO_SELECT_INTERFACE, Data(1), 0, STATUS_INVALID_PARAMETER},
    {"IsoRecordOfNineteen", IOCTL_KELVO_ISO_READ, Data(19), 64, STATUS_INVALID_PARAMETER},
    {"StreamStartRecordOfNineteen", IOCTL_KELVO_START_ISO_STREAM, Data(19), 0, STATUS_INVALID_PARAMETER},
    {"StreamReadRecordOfTwentyOne", IOCTL_KELVO_READ_ISO_STREAM, Data(21), 112, STATUS_INVALID_PARAMETER},
    {"StreamReadWithoutStream", IOCTL_KELVO_READ_ISO_STREAM, IsoRequest(4, 100, 20, 4, 2), 20 * 112,
     STATUS_UNSUCCESSFUL},
    {"IsoOnABulkPipe", IOCTL_KELVO_ISO_READ, IsoRequest(0, 64, 8, 4, 2), 8 * 76, STATUS_INVALID_PARAMETER},
    {"IsoPipeNotSelected", IOCTL_KELVO_ISO_READ, IsoRequest(4, 64, 8, 4, 2), 8 * 76, STATUS_INVALID_PARAMETER},
    {"DownloadAtAddressOfFourBytes", IOCTL_KELVO_DOWNLOAD_AT, Data(4), 8, STATUS_SUCCESS},
    {"DownloadAtNothing", IOCTL_KELVO_DOWNLOAD_AT, Data(2), 0, STATUS_SUCCESS},
    {"DownloadAtPastTheAddressSpace", IOCTL_KELVO_DOWNLOAD_AT, Data{0xF0, 0xFF}, 32, STATUS_INVALID_PARAMETER},
    {"BlockDownloadPastTheAddressSpace", IOCTL_KELVO_BLOCK_DOWNLOAD, Data(0x10200), 0, STATUS_INVALID_PARAMETER},
    {"UnknownCode", 0x222010, {}, 0, STATUS_INVALID_PARAMETER},
};

// The last argument turns a row into the suffix of its test's name. googletest wants these unique
// within the suite and made of letters, digits and underscores, which a new row has to respect.
INSTANTIATE_TEST_SUITE_P(Codes, KelvoLengths, ::testing::ValuesIn(kLengthCases),
                         kelvo_test::RowName());

// ---- the controller's memory ----------------------------------------------------------

TEST(KelvoCodes, DownloadsNeedAHandleOpenedForWriting) {
  KelvoRig rig;
  // Opened without write access, to show that both download codes look at the access the handle
  // was granted.
  HANDLE reader = rig.Open(GENERIC_READ);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  rig.recorder.Clear();
  Data none;
  EXPECT_EQ(rig.Ioctl(reader, IOCTL_KELVO_BLOCK_DOWNLOAD, Pattern(512), none).status, STATUS_ACCESS_DENIED);
  Data bytes = Pattern(8);
  EXPECT_EQ(rig.Ioctl(reader, IOCTL_KELVO_DOWNLOAD_AT, Data{0, 0x10}, bytes).status, STATUS_ACCESS_DENIED);
  EXPECT_TRUE(rig.recorder.Urbs().empty());
  // The same handle still gets its answer here, so the refusals above belong to the download codes
  // and not to the handle as a whole.
  Data version(6);
  EXPECT_EQ(rig.Ioctl(reader, IOCTL_KELVO_GET_DRIVER_VERSION, {}, version).status, STATUS_SUCCESS);

  HANDLE writer = rig.Open(GENERIC_WRITE);
  // The block refused above goes through unchanged on a handle with write access, and lands at
  // address zero.
  EXPECT_EQ(rig.Ioctl(writer, IOCTL_KELVO_BLOCK_DOWNLOAD, Pattern(512), none).status, STATUS_SUCCESS);
  EXPECT_EQ(rig.Accessory().Memory(0, 512), Pattern(512));
}

// 1,300 bytes are two blocks of 512 and a rest of 276. The rest is dropped without an error, so a
// caller that needs its whole image loaded has to pad it to a multiple of 512.
TEST(KelvoCodes, BlockDownloadSendsWholeBlocksFromAddressZero) {
  KelvoRig rig;
  const Data input = Pattern(1300);
  rig.recorder.Clear();
  const auto result = rig.Ioctl(IOCTL_KELVO_BLOCK_DOWNLOAD, input);
  EXPECT_EQ(result.status, STATUS_SUCCESS);
  // The count stays zero although 1,024 bytes went out; a caller cannot learn from it how much was
  // loaded.
  EXPECT_EQ(result.information, 0u);
  const auto writes = MemoryWrites(rig.recorder.Setups());
  ASSERT_EQ(writes.size(), 2u);
  // Both blocks hold equal bytes, because the pattern repeats every 256, so the addresses are what
  // shows that the second block went 512 further on.
  EXPECT_EQ(writes[0].first, 0x0000);
  EXPECT_EQ(writes[1].first, 0x0200);
  EXPECT_EQ(rig.Accessory().Memory(0, 1024), Data(input.begin(), input.begin() + 1024));
  EXPECT_EQ(rig.Accessory().Memory(1024, 276), Data(276)) << "the last 276 bytes are not sent";
}

TEST(KelvoCodes, DownloadAtSendsBlocksOfSixtyFourAndStopsAtTheFirstFailure) {
  KelvoRig rig;
  // For this code the data travels in the output buffer, while the input record holds just the
  // two-byte address, low byte first: 00 10 is 0x1000. 130 bytes split into 64, 64 and 2.
  Data bytes = Pattern(130, 9);
  rig.recorder.Clear();
  EXPECT_EQ(rig.Ioctl(IOCTL_KELVO_DOWNLOAD_AT, Data{0x00, 0x10}, bytes).status, STATUS_SUCCESS);
  auto writes = MemoryWrites(rig.recorder.Setups());
  ASSERT_EQ(writes.size(), 3u);
  const std::uint16_t addresses[] = {0x1000, 0x1040, 0x1080};
  const size_t lengths[] = {64, 64, 2};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(writes[i].first, addresses[i]);
    EXPECT_EQ(writes[i].second.size(), lengths[i]);
  }
  EXPECT_EQ(rig.Accessory().Memory(0x1000, 130), bytes);

  // One memory write is let through and the next one fails, which hits the block at 0x1040. The
  // memory still holds the bytes of the first download.
  rig.Accessory().FailRequest(0xA0, 1);
  rig.recorder.Clear();
  Data other = Pattern(130, 50);
  // The request still succeeds although two of its three blocks never arrived. A caller that must
  // be sure has to read the memory back.
  EXPECT_EQ(rig.Ioctl(IOCTL_KELVO_DOWNLOAD_AT, Data{0x00, 0x10}, other).status, STATUS_SUCCESS);
  EXPECT_EQ(MemoryWrites(rig.recorder.Setups()).size(), 2u) << "the failing second block ends it";
  EXPECT_EQ(rig.Accessory().Memory(0x1000, 64), Data(other.begin(), other.begin() + 64));
  // From 0x1040 on, the 66 bytes of the earlier download are untouched: neither the failed block
  // nor the two bytes after it were stored.
  EXPECT_EQ(rig.Accessory().Memory(0x1040, 66), Data(bytes.begin() + 64, bytes.end()));
}

TEST(KelvoCodes, VendorRequestMakesItsOwnOutDataAndReadsInDataIntoTheOutput) {
  KelvoRig rig;
  rig.recorder.Clear();
  // OUT: 0, 1, 2 for three bytes; the record's byte for one. The outcome is
  // not reported (0x01 stalls).
  EXPECT_EQ(rig.Ioctl(IOCTL_KELVO_VENDOR_REQUEST, VendorRequest(0x01, 7, 3, 0)).status, STATUS_SUCCESS);
  // Request 0xA0 writes the controller's memory and takes the value field as its address, so the
  // single byte can be looked up at 0x20 afterwards.
  EXPECT_EQ(rig.Ioctl(IOCTL_KELVO_VENDOR_REQUEST, VendorRequest(0xA0, 0x20, 1, 0, 0x5A)).status, STATUS_SUCCESS);
  const auto setups = rig.recorder.Setups();
  ASSERT_EQ(setups.size(), 2u);
  EXPECT_EQ(setups[0].setup.wValue, 7);
  EXPECT_EQ(setups[0].out, (Data{0, 1, 2}));
  EXPECT_EQ(setups[1].out, Data{0x5A});
  EXPECT_EQ(rig.Accessory().Memory(0x20, 1), Data{0x5A});

  // The buffer has room for ten bytes but the record asks for one, so the reported count must be
  // 1. The 0xEE filling shows whether the first byte was overwritten.
  Data in(10, 0xEE);
  const auto result = rig.Ioctl(IOCTL_KELVO_VENDOR_REQUEST, VendorRequest(0x40, 0, 1, 1), in);
  EXPECT_EQ(result.status, STATUS_SUCCESS);
  EXPECT_EQ(result.information, 1u);
  EXPECT_EQ(in[0], 0) << "the device's byte replaces the record";
}

// ---- requests on the default pipe ----------------------------------------------------------

struct ControlCase {
  const char* name;
  // Zero means to the device and any other value from it: the row with 9 expects the same top bit
  // as the rows with 1.
  UCHAR direction;
  UCHAR requestType;
  UCHAR recipient;
  // Expected first setup byte: direction in bit 7, request type from bit 5, recipient in the low
  // bits. Direction 1, type 1 and recipient 1 give 0x80 + 0x20 + 0x01 = 0xA1.
  std::uint8_t bmRequestType;
};

class KelvoControlRequest : public ::testing::TestWithParam<ControlCase> {};

TEST_P(KelvoControlRequest, GoesOutWithTheRequestTypeOfItsRecord) {
  KelvoRig rig;
  rig.recorder.Clear();
  const ControlCase& c = GetParam();
  Data stage(2);
  // The result is ignored on purpose of the check: the simulated device stalls class requests, yet
  // their setup packet still has to go out correctly formed.
  rig.Ioctl(IOCTL_KELVO_CONTROL_REQUEST, ControlRequest(c.direction, c.requestType, c.recipient, 0x33, 0x1234, 0x5678),
            stage);
  const auto setups = rig.recorder.Setups();
  ASSERT_EQ(setups.size(), 1u);
  EXPECT_EQ(setups[0].setup.bmRequestType, c.bmRequestType);
  EXPECT_EQ(setups[0].setup.bRequest, 0x33);
  EXPECT_EQ(setups[0].setup.wValue, 0x1234);
  EXPECT_EQ(setups[0].setup.wIndex, 0x5678);
  // The record has no length field; the size of the output buffer, two bytes here, becomes
  // wLength.
  EXPECT_EQ(setups[0].setup.wLength, 2);
}

// Request type 0 and recipient 4 are absent because the driver refuses them before sending;
// kLengthCases covers both.
INSTANTIATE_TEST_SUITE_P(Kinds, KelvoControlRequest,
                         ::testing::Values(ControlCase{"VendorDeviceOut", 0, 2, 0, 0x40},
                                           ControlCase{"VendorDeviceIn", 1, 2, 0, 0xC0},
                                           ControlCase{"VendorInterface", 0, 2, 1, 0x41},
                                           ControlCase{"VendorEndpoint", 0, 2, 2, 0x42},
                                           ControlCase{"VendorOther", 9, 2, 3, 0xC3},
                                           ControlCase{"ClassDevice", 0, 1, 0, 0x20},
                                           ControlCase{"ClassInterface", 1, 1, 1, 0xA1},
                                           ControlCase{"ClassOther", 0, 1, 3, 0x23}),
                         kelvo_test::RowName());

TEST(KelvoCodes, ControlRequestReportsTheBytesMovedAndTheDevicesRefusal) {
  KelvoRig rig;
  Data stage(4, 0xEE);
  auto result = rig.Ioctl(IOCTL_KELVO_CONTROL_REQUEST, ControlRequest(1, 2, 0, 0x40), stage);
  EXPECT_EQ(result.status, STATUS_SUCCESS);
  EXPECT_EQ(result.information, 1u) << "a short answer is accepted";
  EXPECT_EQ(stage[0], 0);
  // Here the stall reaches the caller. IOCTL_KELVO_VENDOR_REQUEST differs: it reports success even
  // when the device stalls.
  result = rig.Ioctl(IOCTL_KELVO_CONTROL_REQUEST, ControlRequest(1, 1, 1, 0x40), stage);
  EXPECT_EQ(result.status, STATUS_UNSUCCESSFUL) << "the device stalls class requests";
}

// ---- bulk pipes ----------------------------------------------------------------------------

TEST(KelvoCodes, BulkTransfersCarryCommandsAndRepliesAndTheEndpointGivesTheDirection) {
  KelvoRig rig;
  Data command{0};  // connect
  // Pipes are named by their index in the interface, not by endpoint address: commands go to pipe
  // 2 and replies come back on pipe 0. The bytes to write are taken from the output buffer.
  auto result = rig.Ioctl(IOCTL_KELVO_BULK_WRITE, Long(2), command);
  EXPECT_EQ(result.status, STATUS_SUCCESS);
  EXPECT_EQ(result.information, 1u);
  Data reply(64, 0xEE);
  result = rig.Ioctl(IOCTL_KELVO_BULK_READ, Long(0), reply);
  EXPECT_EQ(result.status, STATUS_SUCCESS);
  EXPECT_EQ(result.information, 1u) << "a short read is the reply's length";
  EXPECT_EQ(reply[0], 0);

  Data other{0x30};  // a code the firmware does not know: not implemented
  rig.Ioctl(IOCTL_KELVO_BULK_WRITE, Long(2), other);
  Data readByWriteCode(64);
  // Pipe 0 is an IN endpoint, so the write code fetches the waiting reply just as the read code
  // did. Choosing the wrong code is therefore not reported as an error.
  result = rig.Ioctl(IOCTL_KELVO_BULK_WRITE, Long(0), readByWriteCode);
  EXPECT_EQ(result.status, STATUS_SUCCESS);
  EXPECT_EQ(result.information, 1u);
  EXPECT_EQ(readByWriteCode[0], 0x85);
  // Nothing left: a zero-length packet.
  EXPECT_EQ(rig.Ioctl(IOCTL_KELVO_BULK_READ, Long(0), reply).information, 0u);
}

TEST(KelvoCodes, ResetAndAbortPipeCheckTheirPipeAndResetPortDropsPendingReplies) {
  KelvoRig rig;
  rig.recorder.Clear();
  EXPECT_EQ(rig.Ioctl(IOCTL_KELVO_RESET_PIPE, Long(0)).status, STATUS_SUCCESS);
  const auto setups = rig.recorder.Setups();
  ASSERT_EQ(setups.size(), 1u);
  EXPECT_EQ(setups[0].setup.bmRequestType, 0x02) << "clear an endpoint's halt";
  // Index 0 has been turned into its endpoint address, 0x81, which the device needs in wIndex.
  EXPECT_EQ(setups[0].setup.wIndex, 0x81);
  EXPECT_EQ(rig.Ioctl(IOCTL_KELVO_RESET_PIPE, Long(4)).status, STATUS_INVALID_PARAMETER);
  // Pipe 3 is the last of the four, and aborting it succeeds with no transfer pending on it.
  EXPECT_EQ(rig.Ioctl(IOCTL_KELVO_ABORT_PIPE, Long(3)).status, STATUS_SUCCESS);
  EXPECT_EQ(rig.Ioctl(IOCTL_KELVO_ABORT_PIPE, Long(4)).status, STATUS_INVALID_PARAMETER);

  Data command{1};
  // The command leaves a reply waiting on pipe 0. The port is reset before anyone reads it, so the
  // read below gets zero bytes instead of that reply.
  rig.Ioctl(IOCTL_KELVO_BULK_WRITE, Long(2), command);
  EXPECT_EQ(rig.Ioctl(IOCTL_KELVO_RESET_PORT).status, STATUS_SUCCESS);
  Data reply(64);
  EXPECT_EQ(rig.Ioctl(IOCTL_KELVO_BULK_READ, Long(0), reply).information, 0u);
}

TEST(KelvoCodes, PipeRequestsUseTheShortHeaderOnTheOldestUsbStacks) {
  KelvoRig rig;
  // Evaluated anew at each call over what the recorder holds at that moment, so the recorder has
  // to be cleared before each pair of requests. The lengths come back in sending order: reset,
  // then abort.
  auto headerLengths = [&] {
    std::vector<USHORT> lengths;
    for (const auto& urb : rig.recorder.Urbs())
      if (urb.function == URB_FUNCTION_RESET_PIPE || urb.function == URB_FUNCTION_ABORT_PIPE)
        lengths.push_back(urb.length);
    return lengths;
  };
  rig.recorder.Clear();
  rig.Ioctl(IOCTL_KELVO_RESET_PIPE, Long(1));
  rig.Ioctl(IOCTL_KELVO_ABORT_PIPE, Long(1));
  EXPECT_EQ(headerLengths(), (std::vector<USHORT>{24, 24}));
  // The rig is already running when the reported version drops, so the shorter header is expected
  // from a driver that takes the version into account after it has started.
  KernelSim::SetUsbdiVersion(0x100);
  rig.recorder.Clear();
  rig.Ioctl(IOCTL_KELVO_RESET_PIPE, Long(1));
  rig.Ioctl(IOCTL_KELVO_ABORT_PIPE, Long(1));
  // The version is set on KernelSim and not on this rig, so it is put back before the check, for
  // the tests that run later.
  KernelSim::SetUsbdiVersion(0x600);
  EXPECT_EQ(headerLengths(), (std::vector<USHORT>{20, 20}));
}

// ---- interface, descriptors and the rest ------------------------------------------------------

TEST(KelvoCodes, SelectingAlternateOneAddsTheIsochronousPipes) {
  KelvoRig rig;
  Data before(200);
  // Kept for comparing pipe handles after the selection.
  rig.Ioctl(IOCTL_KELVO_GET_INTERFACE_INFO, {}, before);
  rig.recorder.Clear();
  EXPECT_EQ(rig.Ioctl(IOCTL_KELVO_SELECT_INTERFACE, Data{0, 1}).status, STATUS_SUCCESS);
  const auto setups = rig.recorder.Setups();
  ASSERT_FALSE(setups.empty());
  // 11 is the standard SET_INTERFACE request, whose value field carries the alternate setting.
  EXPECT_EQ(setups.back().setup.bRequest, 11);
  EXPECT_EQ(setups.back().setup.wValue, 1);

  Data after(200);
  ASSERT_EQ(rig.Ioctl(IOCTL_KELVO_GET_INTERFACE_INFO, {}, after).information, 16u + 6 * 20);
  EXPECT_EQ(after[3], 1) << "alternate setting";
  // A 16-byte head is followed by 20 bytes per pipe. Pipe 4 starts at 16 + 4 * 20 = 96, with its
  // endpoint address at 98, its type at 100 and its handle at 104.
  EXPECT_EQ(after[16 + 4 * 20 + 2], 0x86);
  EXPECT_EQ(after[16 + 5 * 20 + 2], 0x08);
  EXPECT_EQ(ReadLong(after, 16 + 4 * 20 + 4), static_cast<ULONG>(UsbdPipeTypeIsochronous));
  // Pipe 0 exists in both alternates, yet its handle changes too: a handle kept from before a
  // selection must not be used after it.
  EXPECT_NE(ReadLong(after, 16 + 8), ReadLong(before, 16 + 8)) << "new pipe handles";

  // An alternate the device lacks changes nothing and still succeeds.
  rig.recorder.Clear();
  // Success does not prove that the switch took place; the interface information read below tells
  // which alternate is in force.
  EXPECT_EQ(rig.Ioctl(IOCTL_KELVO_SELECT_INTERFACE, Data{0, 2}).status, STATUS_SUCCESS);
  for (const auto& s : rig.recorder.Setups()) EXPECT_NE(s.setup.bRequest, 11);
  Data unchanged(200);
  EXPECT_EQ(rig.Ioctl(IOCTL_KELVO_GET_INTERFACE_INFO, {}, unchanged).information, 16u + 6 * 20);
}

TEST(KelvoCodes, DescriptorsComeFromTheDevice) {
  KelvoRig rig;
  Data device(18);
  auto result = rig.Ioctl(IOCTL_KELVO_GET_DEVICE_DESCRIPTOR, {}, device);
  EXPECT_EQ(result.information, 18u);
  EXPECT_EQ(device[0], 18);
  // The shift binds tighter than the OR, so this joins the low byte at 8 with the high byte at 9.
  EXPECT_EQ(device[8] | device[9] << 8, KelvoxSim::kVendorId);
  EXPECT_EQ(device[10] | device[11] << 8, KelvoxSim::kDownconverterProductId);

  Data head(9);
  EXPECT_EQ(rig.Ioctl(IOCTL_KELVO_GET_CONFIG_DESCRIPTOR, {}, head).information, 9u);
  Data whole(300);
  // Byte 2 is the low half of the descriptor's total length, which is enough while the
  // configuration stays below 256 bytes. The 300-byte buffer is larger, so the count is the
  // descriptor's own length.
  EXPECT_EQ(rig.Ioctl(IOCTL_KELVO_GET_CONFIG_DESCRIPTOR, {}, whole).information, static_cast<ULONG>(head[2]));

  Data text(64);
  // String index 2, then the language 0x0409, both low byte first.
  result = rig.Ioctl(IOCTL_KELVO_GET_STRING_DESCRIPTOR, Data{2, 0, 0x09, 0x04}, text);
  ASSERT_EQ(result.status, STATUS_SUCCESS);
  std::string product;
  // The text starts after the two-byte head and has two bytes per character. Taking the low one is
  // enough for ASCII.
  for (size_t i = 2; i < result.information; i += 2) product += static_cast<char>(text[i]);
  EXPECT_EQ(product, "Kelvox Downconverter");
  EXPECT_EQ(rig.Ioctl(IOCTL_KELVO_GET_STRING_DESCRIPTOR, Data{9, 0, 0x09, 0x04}, text).status, STATUS_UNSUCCESSFUL);
}

TEST(KelvoCodes, VersionFrameNumberAndFeature) {
  KelvoRig rig;
  Data version(6);
  const auto result = rig.Ioctl(IOCTL_KELVO_GET_DRIVER_VERSION, {}, version);
  EXPECT_EQ(result.information, 6u);
  EXPECT_EQ(version, (Data{2, 0, 0, 0, 0, 0}));

  Data frame(4);
  ASSERT_EQ(rig.Ioctl(IOCTL_KELVO_GET_FRAME_NUMBER, {}, frame).status, STATUS_SUCCESS);
  // The buffer starts out zeroed, so a nonzero number shows that the driver filled it.
  EXPECT_NE(ReadLong(frame, 0), 0u);

  // The set-feature request's own result: remote wake-up is served, test
  // mode is not.
  EXPECT_EQ(rig.Ioctl(IOCTL_KELVO_SET_FEATURE, Bytes(KELVO_FEATURE_REQUEST{1, 0})).status, STATUS_SUCCESS);
  EXPECT_EQ(rig.Ioctl(IOCTL_KELVO_SET_FEATURE, Bytes(KELVO_FEATURE_REQUEST{2, 0})).status, STATUS_UNSUCCESSFUL);
}

// The interface information is replaced while other requests read it: each
// reader sees one whole record, of one alternate or the other.
TEST(KelvoCodes, InterfaceSelectionsAndRequestsReadingThePipesMayRunAtOnce) {
  KelvoRig rig;
  HANDLE selector = rig.Open();
  HANDLE reader = rig.Open();
  std::atomic<bool> done{false};
  std::thread reading([&] {
    Data info(200);
    Data reply(64);
    while (!done) {
      const auto result = rig.Ioctl(reader, IOCTL_KELVO_GET_INTERFACE_INFO, {}, info);
      EXPECT_TRUE(result.information == 16 + 4 * 20 || result.information == 16 + 6 * 20) << result.information;
      // The first byte is the low half of the record's length. Both possible sizes, 96 and 136,
      // fit into one byte, so it can be compared with the whole count.
      EXPECT_EQ(info[0], result.information);
      // The pipe count at offset 12 must agree with the size: 4 for 96 bytes, 6 for 136. A record
      // mixed from two alternates would break one of these checks.
      EXPECT_EQ(ReadLong(info, 12), (result.information - 16) / 20);
      // Uses a pipe's handle while the selector may be replacing it. The outcome is left
      // unchecked, since the selection can get in between.
      rig.Ioctl(reader, IOCTL_KELVO_BULK_READ, Long(0), reply);
    }
  });
  Data none;
  // Checks that do not leave the function are needed here: an early return would destroy a thread
  // that is still joinable, which ends the whole program.
  for (int i = 0; i < 200; ++i)
    EXPECT_EQ(rig.Ioctl(selector, IOCTL_KELVO_SELECT_INTERFACE, Data{0, static_cast<std::uint8_t>(i % 2)}, none).status,
              STATUS_SUCCESS);
  // Has to come before the join, since the reader leaves its loop on nothing else.
  done = true;
  reading.join();
}

}  // namespace
