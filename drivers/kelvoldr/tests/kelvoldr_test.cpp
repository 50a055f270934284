// kelvoldr: its images, the request sequence of one start, and how it
// goes on when requests fail.
#include <algorithm>
#include <mutex>
#include <string>

#include "kelvoldr/kelvoldr.h"
#include "kelvosim/kelvo_sim.h"
#include "support/bus_recorder.h"

namespace {

using kelvo_test::SetupRecord;
using KernelSim::UsbBus;

// ---- the images -------------------------------------------------------------------

struct ImageShape {
  // Becomes the case's name through RowName.
  const char* name;
  const KELVOLDR_IMAGE_RECORD* first;
  size_t records;  // with the end record
  size_t dataRecords;
  size_t dataBytes;
  unsigned lowest;
  unsigned highest;  // the last data byte's address
  // Data records that start above 0x1B3F, the ones sent with 0xA3.
  size_t aboveInternal;
};

class KelvoldrImage : public ::testing::TestWithParam<ImageShape> {};

// Walks the image as the driver does, up to the first record whose type is not 0, and compares the
// totals with the row.
TEST_P(KelvoldrImage, HasTheShippedShape) {
  const ImageShape& shape = GetParam();
  size_t dataRecords = 0, dataBytes = 0, above = 0;
  // Start at the opposite extremes, so the first record sets both.
  unsigned lowest = 0xFFFF, highest = 0;
  const KELVOLDR_IMAGE_RECORD* record = shape.first;
  for (; record->type == 0; ++record) {
    ASSERT_LE(record->length, 16u);
    ++dataRecords;
    dataBytes += record->length;
    lowest = std::min<unsigned>(lowest, record->address);
    // The last byte, not the one after it: the main image's final record has 14 bytes at 0x5F56,
    // which gives 0x5F63.
    highest = std::max<unsigned>(highest, record->address + record->length - 1u);
    if (record->address > 0x1B3F) ++above;
    EXPECT_EQ(record->padding, 0);
    EXPECT_EQ(record->padding2, 0);
  }
  EXPECT_EQ(record->type, 1) << "ends with an end-of-file record";
  EXPECT_EQ(record->length, 0);
  EXPECT_EQ(record->address, 0);
  // The pointer difference counts the data records; 1 is added for the end record, as in 1243 + 1
  // = 1244.
  EXPECT_EQ(static_cast<size_t>(record - shape.first) + 1, shape.records);
  EXPECT_EQ(shape.records * sizeof(KELVOLDR_IMAGE_RECORD), shape.records * 22);
  EXPECT_EQ(dataRecords, shape.dataRecords);
  EXPECT_EQ(dataBytes, shape.dataBytes);
  EXPECT_EQ(lowest, shape.lowest);
  EXPECT_EQ(highest, shape.highest);
  EXPECT_EQ(above, shape.aboveInternal);
}

INSTANTIATE_TEST_SUITE_P(
    Images, KelvoldrImage,
    ::testing::Values(
        ImageShape{"Main", kelvoldr_main_image, kKelvoldrMainImageRecords, 1243, 16240, 0x0000, 0x5F63, 1239},
        ImageShape{"Loader", kelvoldr_loader_image, kKelvoldrLoaderImageRecords, 58, 782, 0x0000, 0x0403, 0}),
    kelvo_test::RowName());

// The loader sends the high records before the low ones, so an address covered twice could end up
// with the bytes of the wrong record.
TEST(KelvoldrImage, RecordsDoNotOverlap) {
  for (const KELVOLDR_IMAGE_RECORD* image : {kelvoldr_main_image, kelvoldr_loader_image}) {
    // One flag for each 16-bit address, fresh for each image, because the two images both begin at
    // 0x0000 and do share addresses.
    std::vector<bool> used(0x10000);
    for (const KELVOLDR_IMAGE_RECORD* r = image; r->type == 0; ++r)
      for (unsigned i = 0; i < r->length; ++i) {
        EXPECT_FALSE(used[r->address + i]) << r->address + i;
        used[r->address + i] = true;
      }
  }
}

// ---- one start --------------------------------------------------------------------------

// The setup packets as runs of equal kind: request, and for reset writes
// the value written.
struct SetupRun {
  // "hold", "run", "a3" or "a0"; Runs drops "other".
  std::string kind;
  size_t count;
  bool operator==(const SetupRun&) const = default;
};

// Sorts a packet by request type, request and address. Reset writes use 0xA0 like ordinary
// records, so they are told apart by their address, which is in wValue.
std::string KindOf(const SetupRecord& s) {
  // 0x40 is a vendor request from host to device, addressed to the device itself.
  if (s.setup.bmRequestType != 0x40) return "other";
  const bool reset = s.setup.wValue == 0x7F92 || s.setup.wValue == 0xE600;
  // Only a data stage of exactly one byte 1 counts as a hold; anything else written to a reset
  // address counts as a run.
  if (s.setup.bRequest == 0xA0 && reset) return s.out == std::vector<std::uint8_t>{1} ? "hold" : "run";
  return s.setup.bRequest == 0xA3 ? "a3" : s.setup.bRequest == 0xA0 ? "a0" : "other";
}

// Neighbours of the same kind merge even when they come from different calls: two
// kelvoldr_cpu_reset calls with 1 in a row give one run of 4 holds.
std::vector<SetupRun> Runs(const std::vector<SetupRecord>& setups) {
  std::vector<SetupRun> runs;
  for (const SetupRecord& s : setups) {
    const std::string kind = KindOf(s);
    if (kind == "other") break;  // the downconverter's own start follows
    if (!runs.empty() && runs.back().kind == kind)
      ++runs.back().count;
    else
      runs.push_back(SetupRun{kind, 1});
  }
  return runs;
}

// Lets a failed comparison print its runs readably, such as "a3 x1239".
std::ostream& operator<<(std::ostream& out, const SetupRun& run) { return out << run.kind << " x" << run.count; }

// A bus with a recorder and a debug log attached. The member order matters: sim is declared last
// and so destroyed first, while the recorder, mutex and log that its observer and sink refer to
// still exist.
struct LoaderRig {
  LoaderRig() {
    sim.Bus().SetObserver(&recorder);
    sim.System().SetDebugSink([this](const std::string& line) {
      // Driver output can arrive on another thread than the test's.
      std::scoped_lock lock(mutex);
      debug.push_back(line);
    });
  }
  kelvo_test::BusRecorder recorder;
  std::mutex mutex;
  std::vector<std::string> debug;
  KelvoSim::SimulatedBus sim;
};

TEST(KelvoldrStart, WritesBothImagesAndTheDeviceComesBackAsTheDownconverter) {
  LoaderRig rig;
  const auto plugged = rig.sim.Plug();
  rig.sim.WaitIdle();
  const std::vector<SetupRun> expected{
      {"hold", 4},  // hold; then the hold between the loader image's two passes
      {"a0", 58},   // the loader image, all low
      {"run", 2},   // the loader runs
      {"a3", 1239},  // the main image's high records through the loader
      {"hold", 2},
      {"a0", 4},  // its low records
      {"hold", 2},
      {"run", 2},  // restart on the main image
  };
  EXPECT_EQ(Runs(rig.recorder.Setups()), expected);
  EXPECT_TRUE(plugged.accessory->IsDownconverter());
  EXPECT_EQ(rig.sim.DeviceNames(), std::vector<std::string>{"\\\\.\\Kelvo-0"});
  EXPECT_TRUE(rig.sim.Bus().State(plugged.port).started);
  EXPECT_EQ(rig.sim.Bus().State(plugged.port).product, KelvoxSim::kDownconverterProductId);
  // The load pass prints only when a record fails, so an empty log means that all the records went
  // out.
  EXPECT_TRUE(rig.debug.empty());
  // The records went where they belong, the high ones too.
  for (const KELVOLDR_IMAGE_RECORD* r = kelvoldr_main_image; r->type == 0; r += 97)
    EXPECT_EQ(plugged.accessory->Memory(r->address, r->length), std::vector<std::uint8_t>(r->data, r->data + r->length));
}

TEST(KelvoldrStart, AFailingLoaderRequestSkipsTheRestOfTheHighRecordsButNotTheLowOnesOrTheRestart) {
  LoaderRig rig;
  // AttachOnly leaves the device unstarted, so the failure can be set up before the first request
  // of the download.
  const auto plugged = rig.sim.Plug(false, UsbBus::Plugging::AttachOnly);
  rig.sim.WaitIdle();
  plugged.accessory->FailRequest(0xA3, 100);
  EXPECT_EQ(rig.sim.Bus().Start(plugged.port), STATUS_SUCCESS) << "the start itself succeeds";
  // The request that fails is recorded too: 100 good 0xA3 requests and the failing one make 101.
  // The remaining 1,138 high records are missing, yet all that follows the high pass is unchanged.
  const std::vector<SetupRun> expected{
      {"hold", 4}, {"a0", 58}, {"run", 2}, {"a3", 101}, {"hold", 2}, {"a0", 4}, {"hold", 2}, {"run", 2},
  };
  EXPECT_EQ(Runs(rig.recorder.Setups()), expected);
  // The main image is incomplete: the controller stays bare.
  rig.sim.WaitIdle();
  EXPECT_FALSE(plugged.accessory->IsDownconverter());
  EXPECT_TRUE(rig.sim.DeviceNames().empty());
  std::scoped_lock lock(rig.mutex);
  ASSERT_EQ(rig.debug.size(), 1u);
  // The printed number counts from the start of the image, including the 4 low records the high
  // pass steps over: 4 + 100 = 104.
  EXPECT_NE(rig.debug[0].find("kelvoldr: record 104"), std::string::npos) << rig.debug[0];
  EXPECT_NE(rig.debug[0].find("request 0xa3"), std::string::npos) << rig.debug[0];
  // STATUS_UNSUCCESSFUL, the status of the failed request.
  EXPECT_NE(rig.debug[0].find("0xc0000001"), std::string::npos) << rig.debug[0];
}

TEST(KelvoldrStart, AFailingLowRecordEndsItsImage) {
  LoaderRig rig;
  const auto plugged = rig.sim.Plug(false, UsbBus::Plugging::AttachOnly);
  rig.sim.WaitIdle();
  // Reset writes are 0xA0 too: the 4 holds, then the tenth loader record.
  plugged.accessory->FailRequest(0xA0, 4 + 9);
  EXPECT_EQ(rig.sim.Bus().Start(plugged.port), STATUS_SUCCESS);
  const auto runs = Runs(rig.recorder.Setups());
  // Stops the test here if the run read next does not exist.
  ASSERT_GE(runs.size(), 2u);
  // Nine records that went out and the tenth that failed; the other 48 of the loader image are not
  // sent.
  EXPECT_EQ(runs[1], (SetupRun{"a0", 10}));
  std::scoped_lock lock(rig.mutex);
  EXPECT_FALSE(rig.debug.empty());
}

TEST(KelvoldrStart, AnImageOfOnlyItsEndRecordSendsOnlyTheHold) {
  LoaderRig rig;
  const auto plugged = rig.sim.Plug(false, UsbBus::Plugging::AttachOnly);
  rig.sim.WaitIdle();
  // The loader's device object sits directly on the physical one, so it can be handed to
  // kelvoldr_load_image without a start.
  PDEVICE_OBJECT loader = rig.sim.Bus().PhysicalDevice(plugged.port)->AttachedDevice;
  ASSERT_NE(loader, nullptr);
  KELVOLDR_IMAGE_RECORD end{};
  end.type = 1;
  // Drops what was recorded while plugging, so that only the call below is counted.
  rig.recorder.Clear();
  // Neither pass finds a data record, so the result is the STATUS_SUCCESS that the first pass was
  // given. The hold between the passes does not depend on there being records.
  EXPECT_EQ(kelvoldr_load_image(loader, &end), STATUS_SUCCESS);
  EXPECT_EQ(Runs(rig.recorder.Setups()), (std::vector<SetupRun>{{"hold", 2}}));
}

TEST(KelvoldrStart, CapabilitiesAndRemovalOfTheLoadersDevice) {
  LoaderRig rig;
  const auto plugged = rig.sim.Plug(false, UsbBus::Plugging::AttachOnly);
  rig.sim.WaitIdle();
  // The fields after the size and version start at 0, so the 1 checked below was set while the
  // query was handled.
  DEVICE_CAPABILITIES capabilities{sizeof(DEVICE_CAPABILITIES), 1, 0, 0, 0, 0};
  EXPECT_EQ(rig.sim.Bus().QueryCapabilities(plugged.port, capabilities), STATUS_SUCCESS);
  EXPECT_EQ(capabilities.SurpriseRemovalOK, 1u);
  EXPECT_EQ(rig.sim.Bus().SetPower(plugged.port), STATUS_SUCCESS);
  // Taken with the stack still attached; the same count after the removal shows that no pool block
  // was left behind by it.
  const long pool = KernelSim::PoolBlocksInUse();
  EXPECT_EQ(rig.sim.Bus().Remove(plugged.port), STATUS_SUCCESS);
  EXPECT_FALSE(rig.sim.Bus().State(plugged.port).hasStack);
  EXPECT_EQ(KernelSim::PoolBlocksInUse(), pool);
  // With the stack gone there is nothing left to start.
  EXPECT_EQ(rig.sim.Bus().Start(plugged.port), STATUS_NO_SUCH_DEVICE);
}

}  // namespace
