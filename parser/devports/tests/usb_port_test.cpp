// The device-side USB port end to end: a USB host on the port's socket
// enumerates the device and drives the session with USBTMC/USB488
// transfers over the port test kit's tree.
#include "bus_fixture.h"
#include "test_language.h"

namespace bus_port_test {
namespace {

using namespace std::chrono_literals;

std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

std::string Utf16(const std::string& text) {
  std::string s;
  for (char c : text) s += std::string{c, 0};
  return s;
}

// A bulk-OUT header with the given id, tag and tag inverse.
std::string Header(int id, int tag, int inverse, uint32_t size, int attributes = 1) {
  return Bytes({id, tag, inverse, 0}) + bus_test::U32(size) + Bytes({attributes, 0, 0, 0});
}

constexpr uint8_t kIn = 0x80, kClassInterface = 0xA1, kClassEndpoint = 0xA2;

class UsbPortTest : public BusPortTest {
 protected:
  void SetUp() override {
    BusPortTest::SetUp();
    ASSERT_TRUE(EnableUsb());
    usb_ = UsbClient();
    ASSERT_EQ(usb_->Query("*CLS;*SRE 0;*ESE 0;*OPC?\n"), "+1\n");  // power on reported: cleared
  }
  void TearDown() override {
    usb_.reset();
    BusPortTest::TearDown();
  }
  std::optional<std::string> StatusByte(int tag) { return usb_->Control(kClassInterface, 128, tag, 0, 3); }
  // The status byte once the message-available bit is up.
  uint8_t UntilAvailable() {
    for (;;) {
      const auto answer = StatusByte(2);
      if (!answer || answer->size() != 3 || ((*answer)[2] & 0x10)) return answer ? (*answer)[2] : 0;
    }
  }

  std::unique_ptr<bus_test::UsbHost> usb_;
};

TEST_F(UsbPortTest, DescriptorsPresentTheInstrumentAsAUsbtmcDevice) {
  EXPECT_EQ(usb_->Control(kIn, 6, 0x0100, 0, 64),
            Bytes({18, 1, 0x00, 0x02, 0, 0, 0, 64, 0x34, 0x12, 0x09, 0x0E, 0x00, 0x01, 1, 2, 3, 1}));
  const auto config = usb_->Control(kIn, 6, 0x0200, 0, 255);
  EXPECT_EQ(config, Bytes({9, 2, 32, 0, 1, 1, 0, 0x80, 50,                    // configuration
                           9, 4, 0, 0, 2, 0xFE, 3, 1, 0,                     // USBTMC, USB488
                           7, 5, 0x01, 2, 64, 0, 0, 7, 5, 0x82, 2, 64, 0, 0}));  // bulk OUT, bulk IN
  EXPECT_EQ(usb_->Control(kIn, 6, 0x0200, 0, 9)->size(), 9u);  // wLength cuts it
  struct Row {
    int index;
    std::optional<std::string> text;
  };
  const Row strings[] = {{0, Bytes({4, 3, 0x09, 0x04})},
                         {1, Bytes({34, 3}) + Utf16("Torva Test Works")},
                         {2, Bytes({18, 3}) + Utf16("SSA-TEST")},
                         {3, Bytes({14, 3}) + Utf16("SN0042")},
                         {4, std::nullopt}};
  for (const Row& row : strings) {
    SCOPED_TRACE(row.index);
    EXPECT_EQ(usb_->Control(kIn, 6, static_cast<uint16_t>(0x0300 | row.index), 0x0409, 255), row.text);
  }
  EXPECT_EQ(usb_->Control(kIn, 6, 0x0600, 0, 10), std::nullopt);  // no device qualifier: full speed only
}

TEST_F(UsbPortTest, CapabilitiesNameTheUsb488Interface) {
  EXPECT_EQ(usb_->Control(kClassInterface, 7, 0, 0, 24),
            Bytes({1, 0, 0x00, 0x01, 0, 1, 0, 0, 0, 0, 0, 0, 0x00, 0x01, 5, 13, 0, 0, 0, 0, 0, 0, 0, 0}));
}

// DEV_DEP_MSG_IN answers with the request's bTag, the data size and
// alignment bytes up to a multiple of 4.
TEST_F(UsbPortTest, MessagesGoOutAndComeBackWithTagAndAlignment) {
  usb_->Send("*IDN?\n");
  const auto m = usb_->Receive(1000);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->data, "TORVA,SSA-TEST,0,1.00\n");
  EXPECT_EQ(m->size, 22u);
  EXPECT_EQ(m->attributes, 1);  // EOM
  EXPECT_EQ(m->transferLength, 36u);
  EXPECT_EQ(m->tag, usb_->LastTag());
  // A message sent in two parts (EOM on the second), and one whose data
  // and alignment bytes span two transfers.
  usb_->Send("TEST:REAL 3;", false);
  usb_->Send("REAL?\n");
  EXPECT_EQ(usb_->Receive(1000)->data, "+3.00000000000E+000\n");
  const std::string text = "TEST:REAL?\n";
  usb_->BulkOut(Header(1, 77, 255 - 77, static_cast<uint32_t>(text.size())) + text.substr(0, 4));
  usb_->BulkOut(text.substr(4) + std::string(1, '\0'));
  EXPECT_EQ(usb_->Receive(1000)->data, "+3.00000000000E+000\n");
}

// A response longer than the requested size comes in several messages;
// only the last has EOM.
TEST_F(UsbPortTest, ALongResponseComesInRequestedSizes) {
  std::string values;
  for (int i = 0; i < 1601; ++i) values += (i ? "," : "") + std::to_string(i);
  usb_->Send("TEST:RLIS " + values + ";:FORM REAL64\n");
  usb_->Send("TEST:RLIS?\n");
  std::string block;
  for (;;) {
    const auto m = usb_->Receive(5000);
    ASSERT_TRUE(m);
    block += m->data;
    if (m->attributes & 1) break;
    EXPECT_EQ(m->size, 5000u);
  }
  EXPECT_EQ(block.size(), 9u + 1601 * 8 + 1);
  EXPECT_EQ(block.substr(0, 9), "#70012808");
}

TEST_F(UsbPortTest, TheTerminationCharacterEndsAMessage) {
  usb_->Send("*IDN?\n");
  const auto first = usb_->Receive(100, ',');
  ASSERT_TRUE(first);
  EXPECT_EQ(first->data, "TORVA,");
  EXPECT_EQ(first->attributes, 2);  // the termination character, no EOM
  EXPECT_EQ(usb_->Receive(100)->data, "SSA-TEST,0,1.00\n");
}

// A header whose bTag is 0 or whose bTagInverse does not match halts the
// bulk-OUT endpoint; its message is not delivered until the host clears
// the halt.
TEST_F(UsbPortTest, ABadTagHaltsTheBulkOutEndpoint) {
  EXPECT_EQ(usb_->Query("TEST:REAL 1;REAL?\n"), "+1.00000000000E+000\n");
  const std::string set = "TEST:REAL 9\n";
  for (const auto& [tag, inverse] : {std::pair{5, 5}, std::pair{0, 255}}) {
    SCOPED_TRACE(tag);
    usb_->BulkOut(Header(1, tag, inverse, static_cast<uint32_t>(set.size())) + set);
    EXPECT_EQ(usb_->Control(0x82, 0, 0, 0x01, 2), Bytes({1, 0}));
    usb_->Send(set);  // dropped while halted
    EXPECT_EQ(usb_->Control(0x02, 1, 0, 0x01, 0), "");
    EXPECT_EQ(usb_->Control(0x82, 0, 0, 0x01, 2), Bytes({0, 0}));
    EXPECT_EQ(usb_->Query("TEST:REAL?\n"), "+1.00000000000E+000\n");
  }
}

TEST_F(UsbPortTest, ReadStatusByteAnswersInTheControlTransfer) {
  EXPECT_EQ(StatusByte(2), Bytes({1, 2, 0}));
  usb_->Send("*SRE 16;*IDN?\n");
  EXPECT_EQ(UntilAvailable(), 0x50);
  EXPECT_EQ(StatusByte(127), Bytes({1, 127, 0x10}));  // the request was served
  for (int tag : {0, 1, 128}) EXPECT_EQ(StatusByte(tag), Bytes({0x80, tag, 0}));
  EXPECT_EQ(usb_->Receive(100)->data, "TORVA,SSA-TEST,0,1.00\n");
  EXPECT_EQ(StatusByte(3), Bytes({1, 3, 0}));
}

TEST_F(UsbPortTest, InitiateClearClearsTheDevice) {
  const int clears = port_test::DeviceClears();
  usb_->Send("*IDN?\n");
  UntilAvailable();
  EXPECT_EQ(usb_->Control(kClassInterface, 5, 0, 0, 1), Bytes({1}));
  EXPECT_EQ(usb_->Control(kClassInterface, 6, 0, 0, 2), Bytes({1, 0}));
  EXPECT_EQ(port_test::DeviceClears(), clears + 1);
  EXPECT_EQ(StatusByte(2), Bytes({1, 2, 0}));
  EXPECT_EQ(usb_->Query("SYST:ERR?\n"), "+0,\"No error\"\n");
}

// Asking for a response with none to come: the read waits, the instrument
// reports -420, and aborting the bulk-IN transfer ends the read with a
// short packet.
TEST_F(UsbPortTest, AnAbortedReadOfNothingLeavesQueryUnterminated) {
  const uint8_t tag = usb_->Request(100);
  EXPECT_EQ(usb_->BulkIn(64, 200ms), std::nullopt);
  EXPECT_EQ(usb_->Control(kClassEndpoint, 3, tag, 0x82, 2), Bytes({1, tag}));
  const auto shortPacket = usb_->PendingBulkIn(10s);
  ASSERT_TRUE(shortPacket);
  EXPECT_EQ(shortPacket->kind, 'I');
  EXPECT_EQ(shortPacket->payload, "");
  EXPECT_EQ(usb_->Control(kClassEndpoint, 4, 0, 0x82, 8), Bytes({1, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(usb_->Control(kClassEndpoint, 3, tag, 0x82, 2), Bytes({0x81, tag}));  // nothing in progress
  EXPECT_EQ(usb_->Query("SYST:ERR?\n"), "-420,\"Query UNTERMINATED\"\n");
}

TEST_F(UsbPortTest, TheTriggerMessageTriggers) {
  std::atomic<int> triggers{0};
  port_test::SetHandler(kpx_test::kTrgEntry, [&](Scpi_Parser*, const Se_CallRecord&, Kpx_Value* const*) {
    ++triggers;
    return Kpx_Happening{0};
  });
  usb_->BulkOut(Header(128, 9, 255 - 9, 0, 0));
  EXPECT_EQ(usb_->Query("*OPC?\n"), "+1\n");
  EXPECT_EQ(triggers, 1);
}

// Bulk transfers need the configured state; a configuration the device
// does not have stalls.
TEST_F(UsbPortTest, AnUnconfiguredDeviceStallsBulkReads) {
  usb_.reset();  // unplugged
  bus_test::UsbHost host(UsbSocket());
  EXPECT_EQ(host.Control(kIn, 8, 0, 0, 1), Bytes({0}));
  const auto stall = host.BulkIn(64, 10s);
  ASSERT_TRUE(stall);
  EXPECT_EQ(stall->kind, 'X');
  EXPECT_EQ(host.Control(0x00, 9, 2, 0, 0), std::nullopt);
  EXPECT_TRUE(host.Configure());
  EXPECT_EQ(host.Control(kIn, 8, 0, 0, 1), Bytes({1}));
  EXPECT_EQ(host.Query("*IDN?\n"), "TORVA,SSA-TEST,0,1.00\n");
}

TEST_F(UsbPortTest, DisablingUnplugsTheDevice) {
  EXPECT_TRUE(EnableUsb());  // already open: nothing changes
  EXPECT_EQ(usb_->Query("*OPC?\n"), "+1\n");
  Usb().Disable();
  EXPECT_FALSE(Usb().IsEnabled());
  EXPECT_TRUE(usb_->Link().ClosedByPeer(10s));
  EXPECT_FALSE(std::filesystem::exists(UsbSocket()));
  Usb().Disable();
  ASSERT_TRUE(EnableUsb());
  EXPECT_EQ(UsbClient()->Query("*IDN?\n"), "TORVA,SSA-TEST,0,1.00\n");
}

}  // namespace
}  // namespace bus_port_test
