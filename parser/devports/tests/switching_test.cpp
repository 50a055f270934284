// Switching the GPIB and USB ports off and on again from wherever the
// program does it: the UI thread while the port's own command waits for
// it, the port's own session, and the STRING port. None of them may wait
// for the session's worker; the port serves a new controller afterwards.
#include <functional>

#include "bus_fixture.h"
#include "portmgr/StringParser.h"
#include "test_language.h"

namespace bus_port_test {
namespace {

// A controller of either port.
class Controller {
 public:
  virtual ~Controller() = default;
  virtual std::string Query(const std::string& text) = 0;
  virtual bus_test::FrameClient& Link() = 0;
};

class GpibController final : public Controller {
 public:
  explicit GpibController(const std::filesystem::path& socket) : gpib_(socket) {}
  std::string Query(const std::string& text) override { return gpib_.Query(text); }
  bus_test::FrameClient& Link() override { return gpib_.Link(); }

 private:
  bus_test::GpibController gpib_;
};

class UsbController final : public Controller {
 public:
  explicit UsbController(const std::filesystem::path& socket) : usb_(socket) { usb_.Configure(); }
  std::string Query(const std::string& text) override { return usb_.Query(text); }
  bus_test::FrameClient& Link() override { return usb_.Link(); }

 private:
  bus_test::UsbHost usb_;
};

struct PortRow {
  const char* name;
  std::function<bool(BusPortTest&)> enable;
  std::function<void(BusPortTest&)> disable;
  const char* socket;  // in <home>/run
  std::function<std::unique_ptr<Controller>(const std::filesystem::path&)> connect;
};

const PortRow kRows[] = {
    {"GPIB", [](BusPortTest& t) { return t.Gpib().Enable(); }, [](BusPortTest& t) { t.Gpib().Disable(); }, "gpib",
     [](const std::filesystem::path& socket) { return std::make_unique<GpibController>(socket); }},
    {"USB", [](BusPortTest& t) { return t.Usb().Enable("SSA-TEST", "SN0042", 0x0E09); },
     [](BusPortTest& t) { t.Usb().Disable(); }, "usbtmc",
     [](const std::filesystem::path& socket) { return std::make_unique<UsbController>(socket); }},
};

enum class From { kUiThreadWhileTheCommandWaits, kOwnSession, kStringPort };

class SwitchingTest : public BusPortTest, public ::testing::WithParamInterface<std::tuple<int, From>> {
 protected:
  const PortRow& Row() const { return kRows[std::get<0>(GetParam())]; }
  std::filesystem::path Socket() const { return home_ / "run" / Row().socket; }
  void SwitchOffAndOn() {
    Row().disable(*this);
    switched_ = Row().enable(*this);
  }
  std::atomic<bool> switched_{false};
};

TEST_P(SwitchingTest, SwitchingOffAndOnNeverWaitsForTheSession) {
  const PortRow& row = Row();
  ASSERT_TRUE(row.enable(*this));
  const From from = std::get<1>(GetParam());
  // TEST:INTeger switches the port: on the session's worker, or on the UI
  // thread, which the worker waits for meanwhile.
  port_test::SetHandler(kpx_test::kTestInteger, [&](Scpi_Parser*, const Se_CallRecord&, Kpx_Value* const*) {
    if (from == From::kUiThreadWhileTheCommandWaits)
      ui_->Run([&] { SwitchOffAndOn(); });
    else
      SwitchOffAndOn();
    return Kpx_Happening{0};
  });
  std::unique_ptr<Controller> before = row.connect(Socket());
  if (from == From::kStringPort) {
    // The STRING port runs on the UI thread; the bus session is idle.
    EXPECT_EQ(before->Query("*OPC?\n"), "+1\n");
    ui_->Run([&] {
      BrellStringParser port(Sessions(), nullptr);
      std::optional<std::u16string> answer;
      EXPECT_EQ(port.Parse(u"TEST:INT 1", &answer), S_OK);
    });
  } else {
    before->Query("TEST:INT 1\n");
  }
  // The interface goes with the switch once the session's run has ended.
  EXPECT_TRUE(before->Link().ClosedByPeer(std::chrono::seconds(10)));
  EXPECT_TRUE(switched_);
  EXPECT_EQ(row.connect(Socket())->Query("*IDN?\n"), "TORVA,SSA-TEST,0,1.00\n");
}

std::string CaseName(const ::testing::TestParamInfo<std::tuple<int, From>>& param) {
  const char* origins[] = {"UiThreadWhileTheCommandWaits", "OwnSession", "StringPort"};
  return std::string(kRows[std::get<0>(param.param)].name) + origins[static_cast<int>(std::get<1>(param.param))];
}

INSTANTIATE_TEST_SUITE_P(Ports, SwitchingTest,
                         ::testing::Combine(::testing::Values(0, 1),
                                            ::testing::Values(From::kUiThreadWhileTheCommandWaits, From::kOwnSession,
                                                              From::kStringPort)),
                         CaseName);

}  // namespace
}  // namespace bus_port_test
