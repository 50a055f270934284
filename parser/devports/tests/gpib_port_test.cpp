// The GPIB port end to end: a controller on the interface's socket and the
// session's parser stack over the port test kit's tree.
#include <cstring>

#include "bus_fixture.h"
#include "kpx/portdriver.h"
#include "test_language.h"

namespace bus_port_test {
namespace {

constexpr uint8_t kMav = 0x10;
constexpr uint8_t kRqs = 0x40;

class GpibPortTest : public BusPortTest {
 protected:
  void SetUp() override {
    BusPortTest::SetUp();
    ASSERT_TRUE(Gpib().Enable());
    gpib_ = std::make_unique<bus_test::GpibController>(GpibSocket());
    ASSERT_TRUE(gpib_->Connected());
    ASSERT_EQ(gpib_->Query("*CLS;*SRE 0;*ESE 0;*OPC?\n"), "+1\n");  // power on reported: cleared
  }
  void TearDown() override {
    gpib_.reset();
    BusPortTest::TearDown();
  }
  // Polls until the message-available bit is up: the response is there.
  uint8_t PollUntilAvailable() {
    for (;;) {
      const auto stb = gpib_->Poll();
      if (!stb || (*stb & kMav)) return stb.value_or(0);
    }
  }

  std::unique_ptr<bus_test::GpibController> gpib_;
};

TEST_F(GpibPortTest, AControllerQueriesAndReadsTheEnd) {
  gpib_->Write("*IDN?\n");
  const auto reply = gpib_->Read(1000, 5000);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->data, "TORVA,SSA-TEST,0,1.00\n");
  EXPECT_TRUE(reply->end);
  EXPECT_EQ(gpib_->Query("TEST:REAL 2.5;REAL?\n"), "+2.50000000000E+000\n");
}

// A REAL64 trace read in pieces of 1000 bytes: only the last has END.
TEST_F(GpibPortTest, ABlockIsReadInPieces) {
  std::string values;
  for (int i = 0; i < 1601; ++i) values += (i ? "," : "") + std::to_string(i * 0.5);
  gpib_->Write("TEST:RLIS " + values + ";:FORM REAL64\n");
  gpib_->Write("TEST:RLIS?\n");
  std::string block;
  for (;;) {
    const auto piece = gpib_->Read(1000, 5000);
    ASSERT_TRUE(piece);
    block += piece->data;
    if (piece->end) break;
    EXPECT_EQ(piece->data.size(), 1000u);
  }
  ASSERT_EQ(block.size(), 9u + 1601 * 8 + 1);
  EXPECT_EQ(block.substr(0, 9), "#70012808");
  for (int i : {0, 1, 800, 1600}) {
    uint8_t bytes[8];
    std::memcpy(bytes, block.data() + 9 + 8 * i, 8);
    uint64_t bits = 0;
    for (uint8_t b : bytes) bits = (bits << 8) | b;  // most significant byte first
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    EXPECT_EQ(value, i * 0.5);
  }
}

// IEEE 488.2 message exchange: talking with nothing to say, and a new
// message over an unread response.
TEST_F(GpibPortTest, ExchangeErrorsReachTheQueue) {
  const auto empty = gpib_->Read(100, 200);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->data, "");
  EXPECT_FALSE(empty->end);
  EXPECT_EQ(gpib_->Query("SYST:ERR?\n"), "-420,\"Query UNTERMINATED\"\n");

  gpib_->Write("*IDN?\n");
  PollUntilAvailable();
  gpib_->Write("SYST:ERR?\n");
  EXPECT_EQ(gpib_->Read(1000, 5000)->data, "-410,\"Query INTERRUPTED\"\n");
  EXPECT_EQ(gpib_->Query("SYST:ERR?\n"), "+0,\"No error\"\n");
}

// The poll reads the request once; the summary stays until the response
// is read.
TEST_F(GpibPortTest, SerialPollServesTheServiceRequest) {
  gpib_->Write("*SRE 16\n");
  EXPECT_EQ(gpib_->Poll(), 0);
  gpib_->Write("*IDN?\n");
  EXPECT_EQ(PollUntilAvailable(), kMav | kRqs);
  EXPECT_EQ(gpib_->Poll(), kMav);
  EXPECT_EQ(gpib_->Read(1000, 5000)->data, "TORVA,SSA-TEST,0,1.00\n");
  EXPECT_EQ(gpib_->Poll(), 0);
  EXPECT_EQ(gpib_->Query("*STB?\n"), "+0\n");
}

// A clear runs the instrument's clear, drops the unfinished message and an
// unread response.
TEST_F(GpibPortTest, DeviceClearDropsInputAndOutput) {
  const int clears = port_test::DeviceClears();
  EXPECT_EQ(gpib_->Query("TEST:REAL 1;REAL?\n"), "+1.00000000000E+000\n");
  gpib_->Write("*IDN?\n");
  PollUntilAvailable();
  gpib_->Clear();
  EXPECT_EQ(gpib_->Poll(), 0);
  gpib_->Write("TEST:REAL 7", false);
  gpib_->Clear();
  EXPECT_EQ(gpib_->Poll(), 0);
  EXPECT_EQ(port_test::DeviceClears(), clears + 2);
  EXPECT_EQ(gpib_->Query("TEST:REAL?\n"), "+1.00000000000E+000\n");
  EXPECT_EQ(gpib_->Query("SYST:ERR?\n"), "+0,\"No error\"\n");
}

TEST_F(GpibPortTest, GroupExecuteTriggerRunsTheTrigger) {
  std::atomic<int> triggers{0};
  port_test::SetHandler(kpx_test::kTrgEntry, [&](Scpi_Parser*, const Se_CallRecord&, Kpx_Value* const*) {
    ++triggers;
    return Kpx_Happening{0};
  });
  gpib_->Trigger();
  gpib_->Trigger();
  EXPECT_EQ(gpib_->Query("*OPC?\n"), "+1\n");
  EXPECT_EQ(triggers, 2);
}

TEST_F(GpibPortTest, AddressChangesReachTheInterface) {
  EXPECT_EQ(gpib_->Query("*OPC?\n"), "+1\n");  // the session runs over the driver
  Kpx_PortDriver* driver = Gpib().Driver();
  ASSERT_NE(driver, nullptr);
  EXPECT_EQ(driver->Status(kpx_statusBusAddress), GpibPort::kDefaultAddress);
  struct Row {
    int sent;
    int address;
  };
  for (const Row& row : {Row{5, 5}, Row{31, 5}, Row{-1, 5}, Row{0, 0}, Row{30, 30}}) {
    SCOPED_TRACE(row.sent);
    Gpib().SetAddress(row.sent);
    EXPECT_EQ(Gpib().GetAddress(), row.address);
    EXPECT_EQ(driver->Status(kpx_statusBusAddress), row.address);
  }
  Gpib().SetAddress(GpibPort::kDefaultAddress);
}

// Enabling an open port changes nothing; disabling lets the controller go
// and removes the socket; enabling again serves a new one.
TEST_F(GpibPortTest, EnableAndDisableOpenAndCloseTheInterface) {
  EXPECT_TRUE(Gpib().Enable());
  EXPECT_EQ(gpib_->Query("*OPC?\n"), "+1\n");
  Gpib().Disable();
  EXPECT_FALSE(Gpib().IsEnabled());
  EXPECT_TRUE(gpib_->Link().ClosedByPeer(std::chrono::seconds(10)));
  EXPECT_FALSE(std::filesystem::exists(GpibSocket()));
  Gpib().Disable();
  ASSERT_TRUE(Gpib().Enable());
  bus_test::GpibController again(GpibSocket());
  EXPECT_EQ(again.Query("*IDN?\n"), "TORVA,SSA-TEST,0,1.00\n");
}

TEST_F(GpibPortTest, AFrameOfAnotherKindEndsTheConnectionOnly) {
  gpib_->Link().Send('Z', "?");
  EXPECT_TRUE(gpib_->Link().ClosedByPeer(std::chrono::seconds(10)));
  bus_test::GpibController next(GpibSocket());
  EXPECT_EQ(next.Query("*IDN?\n"), "TORVA,SSA-TEST,0,1.00\n");
}

}  // namespace
}  // namespace bus_port_test
