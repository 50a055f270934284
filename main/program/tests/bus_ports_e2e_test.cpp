// The real program's GPIB and device-side USB ports: a GPIB controller and
// a USB host on the sockets in the home drive the instrument as a
// controller on the bus and a computer on the USB connector would.
#include <gtest/gtest.h>
#include <signal.h>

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

}  // namespace
