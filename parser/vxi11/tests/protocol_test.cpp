// The VXI-11 core and abort channels as a VISA library uses them, through
// libtirpc, against the port's server and the session behind it.
#include <cstring>
#include <future>

#include "test_language.h"
#include "vxi11_fixture.h"

namespace vxi11_test {
namespace {

using namespace std::chrono_literals;

constexpr int32_t kReasonRequestCount = 1, kReasonChar = 2, kReasonEnd = 4;
constexpr uint32_t kTrigger = 14, kClear = 15, kRemote = 16, kLocal = 17;

TEST_F(Vxi11Test, ALinkQueriesAndReadsTheEnd) {
  EXPECT_NE(link_.abortPort, 0u);
  EXPECT_EQ(link_.maxRecvSize, 1u << 20);
  const auto w = client_->Write(link_.lid, "*IDN?\n");
  EXPECT_EQ(w.error, 0);
  EXPECT_EQ(w.size, 6u);
  const auto r = client_->Read(link_.lid, 1000);
  EXPECT_EQ(r.error, 0);
  EXPECT_EQ(r.reason, kReasonEnd);
  EXPECT_EQ(r.data, "TORVA,SSA-TEST,0,1.00\n");
}

// A 1601-point REAL64 block read 1000 bytes at a time: REQCNT until the
// last piece, which has END.
TEST_F(Vxi11Test, ABlockIsReadInRequestedSizes) {
  std::string values;
  for (int i = 0; i < 1601; ++i) values += (i ? "," : "") + std::to_string(i * 0.25);
  ASSERT_EQ(client_->Write(link_.lid, "TEST:RLIS " + values + ";:FORM REAL64\n").error, 0);
  ASSERT_EQ(client_->Write(link_.lid, "TEST:RLIS?\n").error, 0);
  std::string block;
  for (;;) {
    const auto r = client_->Read(link_.lid, 1000);
    ASSERT_EQ(r.error, 0);
    block += r.data;
    if (r.reason & kReasonEnd) break;
    EXPECT_EQ(r.reason, kReasonRequestCount);
  }
  ASSERT_EQ(block.size(), 9u + 1601 * 8 + 1);
  EXPECT_EQ(block.substr(0, 9), "#70012808");
  uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits = (bits << 8) | static_cast<uint8_t>(block[9 + 8 * 1600 + i]);
  double last = 0;
  std::memcpy(&last, &bits, sizeof last);
  EXPECT_EQ(last, 400.0);
}

TEST_F(Vxi11Test, ATerminationCharacterEndsARead) {
  client_->Write(link_.lid, "*IDN?\n");
  const auto first = client_->Read(link_.lid, 1000, 10000, kTermCharSet, ',');
  EXPECT_EQ(first.data, "TORVA,");
  EXPECT_EQ(first.reason, kReasonChar);
  EXPECT_EQ(client_->Read(link_.lid, 1000).data, "SSA-TEST,0,1.00\n");
}

// A read with nothing to answer runs into its io_timeout: error 15, and
// nothing in the error queue.
TEST_F(Vxi11Test, AReadOfNothingTimesOut) {
  const auto r = client_->Read(link_.lid, 1000, 100);
  EXPECT_EQ(r.error, 15);
  EXPECT_EQ(r.data, "");
  EXPECT_EQ(client_->Query(link_.lid, "SYST:ERR?\n"), "+0,\"No error\"\n");
}

// Every link drives the one session: an error made on one is read on
// another, and a write over an unread response interrupts it.
TEST_F(Vxi11Test, AllLinksShareOneSession) {
  auto other = NewClient();
  const auto second = other->CreateLink("gpib0,17");
  ASSERT_EQ(second.error, 0);
  EXPECT_NE(second.lid, link_.lid);
  client_->Write(link_.lid, "NOSUCH\n");
  EXPECT_EQ(other->Query(second.lid, "SYST:ERR?\n"), "-113,\"Undefined header\"\n");
  client_->Write(link_.lid, "*IDN?\n");
  while (!(client_->ReadStb(link_.lid).stb & 0x10)) {
  }
  EXPECT_EQ(other->Query(second.lid, "SYST:ERR?\n"), "-410,\"Query INTERRUPTED\"\n");
}

TEST_F(Vxi11Test, DeviceNamesAreInst0AndGpib0AtTheAddress) {
  struct Row {
    const char* name;
    int32_t error;
  };
  const Row rows[] = {{"inst0", 0},     {"INST0", 0}, {"gpib0,17", 0}, {"GPIB0,17", 0}, {"gpib0,5", 3},
                      {"gpib0", 3},     {"inst1", 3}, {"", 3},         {"gpib0,017", 3}, {"gpib0,17,1", 3}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto link = client_->CreateLink(row.name);
    EXPECT_EQ(link.error, row.error);
    if (link.error == 0) {
      EXPECT_EQ(client_->DestroyLink(link.lid), 0);
    }
  }
  Vxi11().SetAddress(5);
  EXPECT_EQ(client_->CreateLink("gpib0,5").error, 0);
  EXPECT_EQ(client_->CreateLink("gpib0,17").error, 3);
}

TEST_F(Vxi11Test, LinksOfAnotherConnectionOrGoneAreInvalid) {
  auto other = NewClient();
  EXPECT_EQ(other->Write(link_.lid, "*CLS\n").error, 4);
  EXPECT_EQ(other->Read(link_.lid, 10).error, 4);
  EXPECT_EQ(other->ReadStb(link_.lid).error, 4);
  EXPECT_EQ(other->Lock(link_.lid), 4);
  const auto gone = client_->CreateLink("inst0");
  EXPECT_EQ(client_->DestroyLink(gone.lid), 0);
  EXPECT_EQ(client_->Generic(kTrigger, gone.lid), 4);
  EXPECT_EQ(client_->DestroyLink(gone.lid), 4);
}

// A lock keeps every other link out: at once without waitlock, after its
// lock_timeout with it; the lock goes with unlock, destroy_link and the
// owner's connection.
TEST_F(Vxi11Test, ALockedDeviceAnswersOtherLinksEleven) {
  auto other = NewClient();
  const auto second = other->CreateLink("inst0");
  EXPECT_EQ(other->Unlock(second.lid), 12);
  EXPECT_EQ(client_->Lock(link_.lid), 0);
  EXPECT_EQ(other->Write(second.lid, "*CLS\n").error, 11);
  EXPECT_EQ(other->Write(second.lid, "*CLS\n", kEnd | kWaitLock, 1000, 50).error, 11);
  EXPECT_EQ(other->Read(second.lid, 10, 100).error, 11);
  EXPECT_EQ(other->ReadStb(second.lid).error, 11);
  EXPECT_EQ(other->Generic(kClear, second.lid), 11);
  EXPECT_EQ(other->Lock(second.lid), 11);
  EXPECT_EQ(other->CreateLink("inst0", true, 50).error, 11);
  EXPECT_EQ(client_->Query(link_.lid, "*OPC?\n"), "+1\n");  // the owner goes on
  EXPECT_EQ(client_->Unlock(link_.lid), 0);
  EXPECT_EQ(other->Query(second.lid, "*OPC?\n"), "+1\n");

  EXPECT_EQ(other->Lock(second.lid), 0);
  EXPECT_EQ(other->DestroyLink(second.lid), 0);
  EXPECT_EQ(client_->Lock(link_.lid), 0);
  EXPECT_EQ(client_->Unlock(link_.lid), 0);
  const auto third = other->CreateLink("inst0", true, 0);
  EXPECT_EQ(third.error, 0);
  EXPECT_EQ(client_->Write(link_.lid, "*CLS\n").error, 11);
  other.reset();  // the connection ends
  EXPECT_EQ(client_->Lock(link_.lid, kWaitLock, 10000), 0);
}

TEST_F(Vxi11Test, AWaitingLinkGetsTheLockWhenItIsReleased) {
  EXPECT_EQ(client_->Lock(link_.lid), 0);
  auto other = NewClient();
  const auto second = other->CreateLink("inst0");
  auto waiting = std::async(std::launch::async, [&] {
    return other->Write(second.lid, "*CLS\n", kEnd | kWaitLock, 1000, 60000).error;
  });
  EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout);
  EXPECT_EQ(client_->Unlock(link_.lid), 0);
  EXPECT_EQ(waiting.get(), 0);
}

// device_abort on the abort channel ends the link's waiting read (23).
TEST_F(Vxi11Test, AbortEndsAWaitingRead) {
  auto reader = NewClient();
  const auto link = reader->CreateLink("inst0");
  auto read = std::async(std::launch::async, [&] { return reader->Read(link.lid, 100, 60000).error; });
  auto abort = AbortClient();
  ASSERT_TRUE(abort->Connected());
  while (read.wait_for(20ms) == std::future_status::timeout) EXPECT_EQ(abort->Abort(link.lid), 0);
  EXPECT_EQ(read.get(), 23);
  EXPECT_EQ(abort->Abort(9999), 4);
  EXPECT_EQ(client_->Query(link_.lid, "*OPC?\n"), "+1\n");
}

TEST_F(Vxi11Test, ReadStbTriggerClearRemoteAndLocal) {
  std::atomic<int> triggers{0};
  port_test::SetHandler(kpx_test::kTrgEntry, [&](Scpi_Parser*, const Se_CallRecord&, Kpx_Value* const*) {
    ++triggers;
    return Kpx_Happening{0};
  });
  EXPECT_EQ(client_->Generic(kTrigger, link_.lid), 0);
  EXPECT_EQ(client_->Query(link_.lid, "*OPC?\n"), "+1\n");
  EXPECT_EQ(triggers, 1);

  client_->Write(link_.lid, "*SRE 16;*IDN?\n");
  uint8_t stb = 0;
  while (!((stb = client_->ReadStb(link_.lid).stb) & 0x10)) {
  }
  EXPECT_EQ(stb, 0x50);
  EXPECT_EQ(client_->ReadStb(link_.lid).stb, 0x10);  // the request was served
  const int clears = port_test::DeviceClears();
  EXPECT_EQ(client_->Generic(kClear, link_.lid), 0);
  EXPECT_EQ(port_test::DeviceClears(), clears + 1);
  EXPECT_EQ(client_->ReadStb(link_.lid).stb, 0);  // the response went
  EXPECT_EQ(client_->Generic(kRemote, link_.lid), 0);
  EXPECT_EQ(client_->Generic(kLocal, link_.lid), 0);
  EXPECT_EQ(client_->Docmd(link_.lid, 0x20000), 8);
  EXPECT_EQ(client_->Query(link_.lid, "*SRE 0;SYST:ERR?\n"), "+0,\"No error\"\n");
}

}  // namespace
}  // namespace vxi11_test
