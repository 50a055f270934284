// kelvo's isochronous transfers: the one-shot transfer, the stream with
// its rings, and the rings themselves.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <numeric>
#include <thread>

#include "kelvo/kelvo.h"
#include "kelvo_rig.h"

namespace {

using kelvo_test::IsoRequest;
using kelvo_test::KelvoRig;
using kelvo_test::ReadLong;
using Data = std::vector<std::uint8_t>;

// These indices exist only while alternate 1 is selected: pipe 4 is endpoint 0x86, to the host,
// and pipe 5 is endpoint 0x08, from it.
constexpr ULONG kIsoIn = 4;
constexpr ULONG kIsoOut = 5;

// A rig whose device has its isochronous pipes selected.
struct IsoRig : KelvoRig {
  // The selection is made through a handle of its own that is closed again, so it outlasts the
  // handle. The check is an EXPECT because googletest's ASSERT macros return from the function,
  // which a constructor does not allow.
  IsoRig() {
    HANDLE handle = Open();
    Data none;
    EXPECT_EQ(Ioctl(handle, IOCTL_KELVO_SELECT_INTERFACE, Data{0, 1}, none).status, STATUS_SUCCESS);
    Close(handle);
  }
};

TEST(KelvoIso, OneShotTransfersServeEveryTransferCountthGroup) {
  IsoRig rig;
  // Frames pass one by one, each after the completions of the last, so the
  // two transfers take turns.
  rig.sim.Bus().SetManualFrames(true);
  rig.recorder.Clear();
  // Each of the 32 packets needs 192 bytes of data and a 12-byte record: 6,528 bytes in all.
  Data buffer(32 * (192 + 12), 0xEE);
  // The request does not return until its transfers are done, and frames pass only when this
  // thread runs them, so the request needs a thread of its own.
  auto request = std::async(std::launch::async, [&] {
    return rig.Ioctl(IOCTL_KELVO_ISO_READ, IsoRequest(kIsoIn, 192, 32, 8, 2), buffer);
  });
  while (request.wait_for(std::chrono::seconds(0)) != std::future_status::ready) rig.sim.Bus().RunFrames(1);
  const auto result = request.get();
  ASSERT_EQ(result.status, STATUS_SUCCESS);
  // The count is zero even on success. The caller works out from its own request where data and
  // records lie.
  EXPECT_EQ(result.information, 0u);

  // Which request carried which packets: by the part of the caller's
  // buffer each URB was given.
  std::map<PIRP, std::vector<size_t>> groups;
  for (const auto& urb : rig.recorder.Urbs()) {
    if (urb.function != URB_FUNCTION_ISOCH_TRANSFER) continue;
    EXPECT_EQ(urb.isoPackets, 8u);
    // The URB points straight into the caller's buffer, so the distance from its start gives the
    // first packet: 3,072 / 192 = 16.
    groups[urb.irp].push_back(static_cast<size_t>(urb.isoBuffer - buffer.data()) / 192);
  }
  ASSERT_EQ(groups.size(), 2u);
  std::vector<std::vector<size_t>> firstPackets;
  for (const auto& [irp, firsts] : groups) firstPackets.push_back(firsts);
  // The map is ordered by request address, which says nothing about which transfer came first.
  std::sort(firstPackets.begin(), firstPackets.end());
  EXPECT_EQ(firstPackets[0], (std::vector<size_t>{0, 16})) << "transfer 0: packets 0-7 and 16-23";
  EXPECT_EQ(firstPackets[1], (std::vector<size_t>{8, 24})) << "transfer 1: packets 8-15 and 24-31";

  // The data first, each packet filled by the device with its number: a
  // group's packets are consecutive and every number comes once. The
  // records from offset 6,144, one per packet.
  std::vector<int> seen(32);
  for (size_t j = 0; j < 32; ++j) {
    // j / 8 * 8 rounds down to the first packet of the group: for j = 13 that is packet 8, whose
    // number plus 5 is expected.
    EXPECT_EQ(buffer[j * 192], buffer[j / 8 * 8 * 192] + j % 8) << j;
    EXPECT_EQ(buffer[j * 192 + 191], buffer[j * 192]) << j;
    // Keeps an unexpected byte from indexing past the 32 counters; the missing number then shows
    // in the comparison at the end.
    if (buffer[j * 192] < 32) seen[buffer[j * 192]]++;
    const size_t record = 6144 + 12 * j;
    // Offsets restart with each group of eight. Packet 13 has 5 * 192 = 960, to which a caller has
    // to add the start of its group, 1,536.
    EXPECT_EQ(ReadLong(buffer, record), (j % 8) * 192) << "offset within its URB";
    EXPECT_EQ(ReadLong(buffer, record + 4), 192u) << "length";
    EXPECT_EQ(ReadLong(buffer, record + 8), 0u) << "status";
  }
  EXPECT_EQ(seen, std::vector<int>(32, 1));
}

TEST(KelvoIso, OneShotWritesTakeTheCallersData) {
  IsoRig rig;
  Data buffer(16 * (64 + 12));
  // Fills the 1,024 data bytes, with values wrapping after 255. The 192 bytes for the records stay
  // zero, so the lengths found there below were written by the driver.
  std::iota(buffer.begin(), buffer.begin() + 16 * 64, 0);
  ASSERT_EQ(rig.Ioctl(IOCTL_KELVO_ISO_WRITE, IsoRequest(kIsoOut, 64, 16, 4, 2), buffer).status, STATUS_SUCCESS);
  for (size_t j = 0; j < 16; ++j) EXPECT_EQ(ReadLong(buffer, 16 * 64 + 12 * j + 4), 64u) << j;
}

struct OneShotCheck {
  const char* name;
  Data request;
  size_t out;
  NTSTATUS expected;
};

class KelvoIsoChecks : public ::testing::TestWithParam<OneShotCheck> {};

TEST_P(KelvoIsoChecks, RefuseBeforeAnythingIsSent) {
  IsoRig rig;
  rig.recorder.Clear();
  // The recorder was cleared after the interface selection, so a URB found below could come only
  // from this refused request.
  EXPECT_EQ(rig.Ioctl(IOCTL_KELVO_ISO_READ, GetParam().request, GetParam().out).status, GetParam().expected);
  EXPECT_TRUE(rig.recorder.Urbs().empty());
}

// An output that is too short gives STATUS_UNSUCCESSFUL, a bad record STATUS_INVALID_PARAMETER.
// The two oversized rows pass one byte of output and still expect the latter, so the size limit is
// tested first. 16,384 packets of 1,024 bytes are exactly 16 MiB before their records push them
// over. 0x40000000 * 8 is 2^33, which becomes zero in 32 bits and would slip under the limit.
INSTANTIATE_TEST_SUITE_P(
    Requests, KelvoIsoChecks,
    ::testing::Values(OneShotCheck{"CountNotAMultiple", IsoRequest(kIsoIn, 192, 30, 8, 2), 30 * 204,
                                   STATUS_INVALID_PARAMETER},
                      OneShotCheck{"OutputOneByteShort", IsoRequest(kIsoIn, 192, 32, 8, 2), 32 * 204 - 1,
                                   STATUS_UNSUCCESSFUL},
                      OneShotCheck{"PacketSizeZero", IsoRequest(kIsoIn, 0, 16, 8, 2), 16 * 12, STATUS_INVALID_PARAMETER},
                      OneShotCheck{"NoTransfers", IsoRequest(kIsoIn, 64, 16, 8, 0), 16 * 76, STATUS_INVALID_PARAMETER},
                      OneShotCheck{"AreaAboveSixteenMiB", IsoRequest(kIsoIn, 1024, 16384, 8, 2), 1, STATUS_INVALID_PARAMETER},
                      OneShotCheck{"SizesOverflowingThirtyTwoBits", IsoRequest(kIsoIn, 0x40000000, 8, 4, 2), 1,
                                   STATUS_INVALID_PARAMETER},
                      OneShotCheck{"BulkPipe", IsoRequest(1, 64, 16, 8, 2), 16 * 76, STATUS_INVALID_PARAMETER},
                      OneShotCheck{"PipeBeyondTheInterface", IsoRequest(6, 64, 16, 8, 2), 16 * 76,
                                   STATUS_INVALID_PARAMETER}),
    kelvo_test::RowName());

// ---- the stream -------------------------------------------------------------------------

// A rig whose frames pass only when the test runs them.
struct StreamRig : IsoRig {
  // Runs after the base class has selected the interface, so that selection still happens with the
  // clock running.
  StreamRig() { sim.Bus().SetManualFrames(true); }
  // The capacity is counted in packets, not bytes, and the rings get room for the data and records
  // of that many.
  NTSTATUS Start(ULONG packetSize, ULONG capacity, ULONG perTransfer, ULONG transfers) {
    return Ioctl(IOCTL_KELVO_START_ISO_STREAM, IsoRequest(kIsoIn, packetSize, capacity, perTransfer, transfers)).status;
  }
  kelvo_test::Result Read(ULONG packetSize, ULONG packets, Data& out) {
    // The driver wants exactly this size for a stream read, neither more nor less. Refilling with
    // 0xEE each time shows where the returned bytes end.
    out.assign(static_cast<size_t>(packets) * (packetSize + 12), 0xEE);
    return Ioctl(IOCTL_KELVO_READ_ISO_STREAM, IsoRequest(kIsoIn, packetSize, packets, 0, 0), out);
  }
};

TEST(KelvoIso, AStreamReadReturnsTheCompleteBlocksFollowedByTheirRecords) {
  StreamRig rig;
  ASSERT_EQ(rig.Start(100, 20, 4, 2), STATUS_SUCCESS);
  rig.sim.Bus().RunFrames(12);  // three blocks of four packets
  Data out;
  const auto result = rig.Read(100, 20, out);
  ASSERT_EQ(result.status, STATUS_SUCCESS);
  // The records follow directly behind the data returned, at 1,200 and not at the 2,000 a full
  // read would have. A caller finds the packets as 1,344 / 112 = 12 and the records at 12 * 100.
  EXPECT_EQ(result.information, 1344u) << "1,200 data bytes and 144 bytes of records";
  for (size_t packet = 0; packet < 12; ++packet) EXPECT_EQ(out[packet * 100], packet) << "blocks in order";
  for (size_t j = 0; j < 12; ++j) {
    EXPECT_EQ(ReadLong(out, 1200 + 12 * j), (j % 4) * 100);
    EXPECT_EQ(ReadLong(out, 1200 + 12 * j + 4), 100u);
  }
  EXPECT_EQ(out[1344], 0xEE) << "nothing written beyond";
  // The rings are empty now; a read takes nothing.
  EXPECT_EQ(rig.Read(100, 20, out).information, 0u);
  EXPECT_EQ(rig.Ioctl(IOCTL_KELVO_STOP_ISO_STREAM).status, STATUS_SUCCESS);
  // With manual frames nothing else completes the two outstanding transfers. Eight frames, four
  // packets for each, let the stream retire before the rig goes away.
  rig.sim.Bus().RunFrames(8);
}

TEST(KelvoIso, AFullRingDropsWholeBlocks) {
  StreamRig rig;
  ASSERT_EQ(rig.Start(100, 8, 4, 2), STATUS_SUCCESS);  // room for two blocks
  rig.sim.Bus().RunFrames(12);
  Data out;
  const auto result = rig.Read(100, 8, out);
  // Twelve packets arrived but the rings hold eight. The oldest blocks are kept and the newest is
  // lost, without an error in the read.
  EXPECT_EQ(result.information, 800u + 8 * 12);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[400], 4) << "the third block found no room";
  rig.Ioctl(IOCTL_KELVO_STOP_ISO_STREAM);
  rig.sim.Bus().RunFrames(8);
}

TEST(KelvoIso, ASecondStreamIsRefusedUntilTheFirstHasRetired) {
  StreamRig rig;
  // Both counts are taken with the interface selected and no stream running, so the later
  // comparison covers just what the stream allocated.
  const long pool = KernelSim::PoolBlocksInUse();
  const long irps = KernelSim::IrpsInUse();
  ASSERT_EQ(rig.Start(64, 16, 4, 2), STATUS_SUCCESS);
  EXPECT_EQ(rig.Start(64, 16, 4, 2), STATUS_DEVICE_BUSY);
  rig.sim.Bus().RunFrames(4);
  EXPECT_EQ(rig.Ioctl(IOCTL_KELVO_STOP_ISO_STREAM).status, STATUS_SUCCESS);
  // Stopping: the rings still hold what came; a new start is refused.
  Data out;
  // One block of four packets came in before the stop, and it stays readable until the stream has
  // retired: 4 * 76 = 304 bytes.
  EXPECT_EQ(rig.Read(64, 16, out).information, 4u * (64 + 12));
  EXPECT_EQ(rig.Start(64, 16, 4, 2), STATUS_DEVICE_BUSY);
  rig.sim.Bus().RunFrames(8);  // each transfer completes once more and retires
  // A read without a stream fails, whereas a read from a running stream with empty rings succeeds
  // with zero bytes. A reader can tell the two apart.
  EXPECT_EQ(rig.Read(64, 16, out).status, STATUS_UNSUCCESSFUL);
  EXPECT_EQ(KernelSim::PoolBlocksInUse(), pool) << "the stream's memory is freed";
  EXPECT_EQ(KernelSim::IrpsInUse(), irps);
  EXPECT_EQ(rig.Start(64, 16, 4, 2), STATUS_SUCCESS);
  rig.Ioctl(IOCTL_KELVO_STOP_ISO_STREAM);
  rig.sim.Bus().RunFrames(8);
}

struct StreamCheck {
  const char* name;
  ULONG code;
  Data request;
  size_t out;
  NTSTATUS expected;
};

class KelvoStreamChecks : public ::testing::TestWithParam<StreamCheck> {};

TEST_P(KelvoStreamChecks, RefuseBadRequests) {
  StreamRig rig;
  // A stream is running in every case. The bad start requests still expect
  // STATUS_INVALID_PARAMETER and not STATUS_DEVICE_BUSY, so the record is checked before the
  // running stream.
  ASSERT_EQ(rig.Start(100, 20, 4, 2), STATUS_SUCCESS);
  EXPECT_EQ(rig.Ioctl(GetParam().code, GetParam().request, GetParam().out).status, GetParam().expected);
  rig.Ioctl(IOCTL_KELVO_STOP_ISO_STREAM);
  rig.sim.Bus().RunFrames(8);
}

// For 20 packets of 100 bytes a read must offer exactly 20 * 112 = 2,240 bytes. The oversized ring
// would need 20,000 * 1,024 = 20,480,000 bytes for data alone, above 16 MiB.
INSTANTIATE_TEST_SUITE_P(
    Requests, KelvoStreamChecks,
    ::testing::Values(
        StreamCheck{"ReadOneByteLonger", IOCTL_KELVO_READ_ISO_STREAM, IsoRequest(kIsoIn, 100, 20, 0, 0), 20 * 112 + 1,
                    STATUS_INVALID_PARAMETER},
        StreamCheck{"ReadOneByteShorter", IOCTL_KELVO_READ_ISO_STREAM, IsoRequest(kIsoIn, 100, 20, 0, 0),
                    20 * 112 - 1, STATUS_INVALID_PARAMETER},
        StreamCheck{"ReadPacketSizeZero", IOCTL_KELVO_READ_ISO_STREAM, IsoRequest(kIsoIn, 0, 20, 0, 0), 20 * 12,
                    STATUS_INVALID_PARAMETER},
        StreamCheck{"StartPacketSizeZero", IOCTL_KELVO_START_ISO_STREAM, IsoRequest(kIsoIn, 0, 20, 4, 2), 0,
                    STATUS_INVALID_PARAMETER},
        StreamCheck{"StartRingAboveSixteenMiB", IOCTL_KELVO_START_ISO_STREAM, IsoRequest(kIsoIn, 1024, 20000, 4, 2),
                    0, STATUS_INVALID_PARAMETER}),
    kelvo_test::RowName());

TEST(KelvoIso, RemovalEndsARunningStreamAndWaitsForIt) {
  IsoRig rig;  // the clock runs
  const long pool = KernelSim::PoolBlocksInUse();
  const long irps = KernelSim::IrpsInUse();
  ASSERT_EQ(rig.Ioctl(IOCTL_KELVO_START_ISO_STREAM, IsoRequest(kIsoIn, 64, 32, 2, 3)).status, STATUS_SUCCESS);
  Data out(32 * 76);
  HANDLE handle = rig.Open();
  rig.Ioctl(handle, IOCTL_KELVO_READ_ISO_STREAM, IsoRequest(kIsoIn, 64, 32, 0, 0), out);
  // No handle keeps the device's memory: a transfer that outlived the
  // device would touch freed memory.
  rig.Close(handle);
  // The removal waits for the three transfers, which can finish because frames pass on their own
  // here; with manual frames this thread would be stuck in the call.
  EXPECT_EQ(rig.sim.Bus().Remove(rig.Port()), STATUS_SUCCESS);
  // Retired before the removal ended: its requests and memory are gone,
  // with the device's descriptor and interface copies.
  EXPECT_EQ(KernelSim::IrpsInUse(), irps);
  EXPECT_EQ(KernelSim::PoolBlocksInUse(), pool - 2);
}

// Completions on several threads append while a reader takes and the
// stream is stopped and started again; every read is whole blocks with
// their records.
TEST(KelvoIso, ReadsStayInStepWithTheBlocksWhileTransfersCompleteOnSeveralThreads) {
  IsoRig rig;
  HANDLE reader = rig.Open();
  std::atomic<bool> done{false};
  // Guards against a run in which every read came back empty and the check on whole records was
  // never reached.
  std::atomic<int> readsWithData{0};
  std::thread taker([&] {
    Data out(16 * 76);
    while (!done) {
      const auto r = rig.Ioctl(reader, IOCTL_KELVO_READ_ISO_STREAM, IsoRequest(kIsoIn, 64, 16, 0, 0), out);
      // Between two streams a read fails, and right after a start it may find nothing; neither
      // says anything about the rings staying in step.
      if (r.status != STATUS_SUCCESS || r.information == 0) continue;
      // The division drops a broken remainder, which the next check then exposes: 152 bytes give
      // 128 + 24 = 152, but 150 would give 64 + 12 = 76.
      const ULONG_PTR data = r.information / 76 * 64;
      EXPECT_EQ(r.information, data + data / 64 * 12) << "records for each packet of data";
      readsWithData++;
    }
  });
  // A start right after a stop finds the old stream still retiring.
  auto startWhenFree = [&] {
    NTSTATUS status = STATUS_DEVICE_BUSY;
    // Only STATUS_DEVICE_BUSY is retried. Any other failure ends the loop and reaches the caller's
    // check instead of spinning forever.
    while ((status = rig.Ioctl(IOCTL_KELVO_START_ISO_STREAM, IsoRequest(kIsoIn, 64, 16, 1, 4)).status) ==
           STATUS_DEVICE_BUSY)
      std::this_thread::yield();
    return status;
  };
  for (int round = 0; round < 20; ++round) {
    ASSERT_EQ(startWhenFree(), STATUS_SUCCESS);
    // Lets 24 frames pass per round, enough for the four one-packet transfers to complete several
    // times over while the reader is taking.
    const ULONG until = rig.sim.Bus().CurrentFrame() + 24;
    while (rig.sim.Bus().CurrentFrame() < until) std::this_thread::yield();
    rig.Ioctl(IOCTL_KELVO_STOP_ISO_STREAM);
  }
  done = true;
  taker.join();
  EXPECT_GT(readsWithData.load(), 0);
  // The last stream may still be retiring when the removal starts, so this also covers removal
  // during a stop.
  EXPECT_EQ(rig.sim.Bus().Remove(rig.Port()), STATUS_SUCCESS);
}

// ---- the rings ------------------------------------------------------------------------------

struct RingDelete {
  // Frees the ring through the driver's own function; unique_ptr does not call it for a null
  // pointer.
  void operator()(KELVO_RING_BUFFER* ring) const { kelvo_ring_free(ring); }
};
using Ring = std::unique_ptr<KELVO_RING_BUFFER, RingDelete>;

TEST(KelvoRing, AFullRingRefusesABlockEntirelyAndKeepsWhatItHolds) {
  Ring ring(kelvo_ring_create(1000));
  ASSERT_TRUE(ring);
  const Data held(900, 7);
  EXPECT_EQ(kelvo_ring_write(ring.get(), held.data(), 900), 900u);
  const Data more(200, 9);
  // 100 bytes are free, but the ring does not take part of a block: a partial write would put data
  // and records out of step.
  EXPECT_EQ(kelvo_ring_write(ring.get(), more.data(), 200), 0u);
  EXPECT_EQ(kelvo_ring_fill(ring.get()), 900u);
  Data out(1000);
  EXPECT_EQ(kelvo_ring_read(ring.get(), out.data(), 1000), 900u) << "cut to what it holds";
  EXPECT_EQ(Data(out.begin(), out.begin() + 900), held);
}

TEST(KelvoRing, WrapsAroundItsEndAndRefusesReadsLargerThanItself) {
  Ring ring(kelvo_ring_create(10));
  Data out(16);
  const Data first{1, 2, 3, 4, 5, 6, 7};
  const Data second{8, 9, 10, 11, 12};
  EXPECT_EQ(kelvo_ring_write(ring.get(), first.data(), 7), 7u);
  EXPECT_EQ(kelvo_ring_read(ring.get(), out.data(), 5), 5u);
  // The first write filled places 0 to 6 and the read freed 0 to 4, so these five bytes go to 7,
  // 8, 9, 0 and 1.
  EXPECT_EQ(kelvo_ring_write(ring.get(), second.data(), 5), 5u) << "runs past the end";
  // A request above the capacity gets nothing although seven bytes are held, while the next one,
  // for ten, is cut to those seven.
  EXPECT_EQ(kelvo_ring_read(ring.get(), out.data(), 11), 0u) << "more than the capacity";
  EXPECT_EQ(kelvo_ring_read(ring.get(), out.data(), 10), 7u);
  EXPECT_EQ(Data(out.begin(), out.begin() + 7), (Data{6, 7, 8, 9, 10, 11, 12}));
  EXPECT_EQ(kelvo_ring_read(ring.get(), out.data(), 10), 0u) << "empty";
  EXPECT_EQ(kelvo_ring_create(0), nullptr);
}

}  // namespace
