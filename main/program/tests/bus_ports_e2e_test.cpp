// The real program's GPIB and device-side USB ports: a GPIB controller and
// a USB host on the sockets in the home drive the instrument as a
// controller on the bus and a computer on the USB connector would.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>

#include "bus_clients.h"
#include "testing/program_fixtures.h"

namespace {

constexpr const char* kIdn = "Maxtrel Technologies,Torvax,----------,A.03.04\n";

using BusPortsTest = torva::test::ProgramTest;

TEST_F(BusPortsTest, AGpibControllerExchangesMessagesPollsClearsAndTriggers) {
  Start();
  bus_test::GpibController gpib(home_ / "run" / "gpib");
  ASSERT_TRUE(gpib.Connected());
  EXPECT_EQ(gpib.Query("*IDN?\n"), kIdn);
  // Talking with nothing to say, and a new message over an unread response.
  EXPECT_EQ(gpib.Read(100, 200)->data, "");
  EXPECT_EQ(gpib.Query("SYST:ERR?\n"), "-420,\"Query UNTERMINATED\"\n");
  gpib.Write("*SRE 16;*IDN?\n");
  uint8_t stb = 0;
  while (!((stb = gpib.Poll().value_or(0xFF)) & 0x10)) {
  }
  EXPECT_EQ(stb, 0x50);
  EXPECT_EQ(gpib.Poll(), 0x10);
  gpib.Write("SYST:ERR?\n");
  EXPECT_EQ(gpib.Read(1000, 10000)->data, "-410,\"Query INTERRUPTED\"\n");
  gpib.Write("*IDN?\n");
  while (!(gpib.Poll().value_or(0xFF) & 0x10)) {
  }
  gpib.Clear();
  EXPECT_EQ(gpib.Poll(), 0);
  gpib.Trigger();  // reaches the instrument, which was not waiting for one
  EXPECT_EQ(gpib.Query("*SRE 0;SYST:ERR?\n"), "-211,\"Trigger ignored\"\n");
}

TEST_F(BusPortsTest, AUsbHostSeesTheInstrumentsIdentityAndQueriesIt) {
  Start();
  bus_test::UsbHost usb(home_ / "run" / "usbtmc");
  ASSERT_TRUE(usb.Connected());
  const auto device = usb.Control(0x80, 6, 0x0100, 0, 18);
  ASSERT_TRUE(device && device->size() == 18);
  EXPECT_EQ(device->substr(8, 4), std::string("\x7E\x1A\x09\x0E", 4));  // vendor and product id
  auto text = [&](int index) {
    const auto s = usb.Control(0x80, 6, static_cast<uint16_t>(0x0300 | index), 0x0409, 255);
    std::string ascii;
    for (size_t i = 2; s && i < s->size(); i += 2) ascii += (*s)[i];
    return ascii;
  };
  EXPECT_EQ(text(1), "Maxtrel Technologies");
  EXPECT_EQ(text(2), "Torvax");
  EXPECT_EQ(text(3), "----------");
  ASSERT_TRUE(usb.Configure());
  EXPECT_EQ(usb.Query("*IDN?\n"), kIdn);
  usb.Send("*SRE 16;*IDN?\n");
  std::optional<std::string> status;
  while ((status = usb.Control(0xA1, 128, 2, 0, 3)) && status->size() == 3 && !((*status)[2] & 0x10)) {
  }
  EXPECT_EQ(status, std::string("\x01\x02\x50", 3));
  EXPECT_EQ(usb.Receive(1000)->data, kIdn);
  EXPECT_EQ(usb.Query("*SRE 0;SYST:ERR?\n"), "+0,\"No error\"\n");
}

// -ng and -nu keep the ports off: no controller finds them.
TEST_F(BusPortsTest, TheCommandLineSwitchesTheBusPortsOff) {
  Start({"-ng", "-nu"});
  EXPECT_FALSE(std::filesystem::exists(home_ / "run" / "gpib"));
  EXPECT_FALSE(std::filesystem::exists(home_ / "run" / "usbtmc"));
}

// A controller on one of the bus ports, as the exchange tests drive both.
class BusController {
 public:
  virtual ~BusController() = default;
  virtual bool Connected() const = 0;
  virtual void Send(std::string_view message) = 0;
  // The next whole response, up to its END.
  virtual std::string Receive() = 0;
  std::string Query(std::string_view message) {
    Send(message);
    return Receive();
  }
};

class GpibBus final : public BusController {
 public:
  explicit GpibBus(const std::filesystem::path& home) : gpib_(home / "run" / "gpib") {}
  bool Connected() const override { return gpib_.Connected(); }
  void Send(std::string_view message) override { gpib_.Write(message); }
  std::string Receive() override {
    const auto reply = gpib_.Read(1 << 20, 10000);
    return reply ? reply->data : "<no reply>";
  }

 private:
  bus_test::GpibController gpib_;
};

class UsbBus final : public BusController {
 public:
  explicit UsbBus(const std::filesystem::path& home) : usb_(home / "run" / "usbtmc") {
    configured_ = usb_.Connected() && usb_.Configure();
  }
  bool Connected() const override { return configured_; }
  void Send(std::string_view message) override { usb_.Send(message); }
  std::string Receive() override {
    std::string answer;
    for (;;) {
      const auto m = usb_.Receive(1 << 20);
      if (!m) return answer + "<no reply>";
      answer += m->data;
      if (m->attributes & 1) return answer;
    }
  }

 private:
  bus_test::UsbHost usb_;
  bool configured_ = false;
};

struct BusRow {
  const char* name;
  std::function<std::unique_ptr<BusController>(const std::filesystem::path& home)> open;
};

void PrintTo(const BusRow& row, std::ostream* os) { *os << row.name; }

const BusRow kBuses[] = {
    {"Gpib", [](const std::filesystem::path& home) { return std::make_unique<GpibBus>(home); }},
    {"Usb", [](const std::filesystem::path& home) { return std::make_unique<UsbBus>(home); }},
};

class BusExchangeTest : public torva::test::ProgramTest, public ::testing::WithParamInterface<BusRow> {
 protected:
  void SetUp() override {
    Start();
    bus_ = GetParam().open(home_.Path());
    ASSERT_TRUE(bus_->Connected());
  }
  std::unique_ptr<BusController> bus_;
};

// A second message before the first one's answer was read interrupts that
// answer however far the instrument has got with it: the read gets the
// second answer, and the first is -410 in the error queue, every time.
TEST_P(BusExchangeTest, ANewMessageInterruptsTheUnreadAnswerWhateverTheTiming) {
  const std::string interrupted = "-410,\"Query INTERRUPTED\"\n";
  int stale = 0;
  int unreported = 0;
  std::string firstStale;
  std::string firstUnreported;
  for (int i = 0; i < 300; ++i) {
    bus_->Send("*IDN?\n");
    bus_->Send("*OPC?\n");
    if (const std::string answer = bus_->Receive(); answer != "+1\n" && stale++ == 0) firstStale = answer;
    if (const std::string error = bus_->Query("SYST:ERR?\n"); error != interrupted && unreported++ == 0)
      firstUnreported = error;
  }
  EXPECT_EQ(stale, 0) << "first read instead of +1: " << firstStale;
  EXPECT_EQ(unreported, 0) << "first error instead of -410: " << firstUnreported;
  EXPECT_EQ(bus_->Query("SYST:ERR?\n"), "+0,\"No error\"\n");
}

// Messages of many units and answers longer than the parser's scratch
// memory come through whole.
TEST_P(BusExchangeTest, LongMessagesAndLongAnswersComeThroughWhole) {
  std::string clears;
  for (int i = 0; i < 908; ++i) clears += "*CLS;";
  EXPECT_EQ(bus_->Query(clears + "*IDN?\n"), kIdn);
  const std::string one = std::string(kIdn, std::strlen(kIdn) - 1);
  std::string idns = "*IDN?";
  std::string expected = one;
  for (int i = 1; i < 391; ++i) {
    idns += ";*IDN?";
    expected += ";" + one;
  }
  const std::string answer = bus_->Query(idns + "\n");
  EXPECT_EQ(answer.size(), expected.size() + 1);
  EXPECT_TRUE(answer == expected + "\n") << "ends with " << answer.substr(answer.size() - std::min<size_t>(answer.size(), 60));
  EXPECT_EQ(bus_->Query("SYST:ERR?\n"), "+0,\"No error\"\n");
}

// A unit that fails after answers were made ends the message: those
// answers come whole with their END, and the error goes to the queue. An
// answer refused as too long leaves the rest of the message answering.
TEST_P(BusExchangeTest, AnswersBeforeAFailingUnitComeWholeWithTheirEnd) {
  std::ofstream(home_ / "F" / "huge.bin", std::ios::binary) << std::string((size_t{8} << 20) + 1, 'h');
  const std::string idn(kIdn, std::strlen(kIdn) - 1);
  const struct {
    const char* message;
    std::string answer;
    const char* error;
  } rows[] = {
      {"*IDN?;FOO\n", kIdn, "-113,\"Undefined header\"\n"},
      {"*OPC?;FOO\n", "+1\n", "-113,\"Undefined header\"\n"},
      {"*IDN?;:SENS:PN:AVER:COUN abc\n", kIdn, "-148,\"Character data not allowed\"\n"},
      {"*IDN?;:DISP:PN1:LAB:DATA \"abc\n", kIdn, "-151,\"Invalid string data\"\n"},
      {"*IDN?;MMEM:DATA? \"F:\\huge.bin\";*OPC?\n", idn + ";+1\n", "-223,\"Too much data\"\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.message);
    EXPECT_EQ(bus_->Query(row.message), row.answer);
    EXPECT_EQ(bus_->Query("SYST:ERR?\n"), row.error);
  }
  EXPECT_EQ(bus_->Query("SYST:ERR?\n"), "+0,\"No error\"\n");
}

INSTANTIATE_TEST_SUITE_P(Buses, BusExchangeTest, ::testing::ValuesIn(kBuses),
                         [](const ::testing::TestParamInfo<BusRow>& row) { return std::string(row.param.name); });

}  // namespace
