// The LAN driver handle on its own, over one end of a socket pair: its
// names, items, status byte and service requests, device clear and end of
// input, as a session's parser and reporter use them.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kpx/memmgr.h"
#include "kpx/portdriver.h"
#include "telsock_driver.h"

namespace {

using telsock::Connection;

struct Calls {
  std::vector<std::string> log;
  static void Record(void* self, int32_t value, const char*) {
    static_cast<Calls*>(self)->log.push_back("SRQ " + std::to_string(value));
  }
  static void Clear(void* self, int32_t, const char*) { static_cast<Calls*>(self)->log.push_back("DCL"); }
};

class DriverTest : public ::testing::Test {
 protected:
  // The connection sets itself up on its own thread and is offered to the
  // callback, which takes it.
  void Open(bool telnet) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    peer_ = fds[1];
    std::promise<Kpx_PortDriver*> offered;
    const auto take = [](Kpx_PortDriver* handle, int connected, void* context) {
      if (connected) static_cast<std::promise<Kpx_PortDriver*>*>(context)->set_value(handle);
      return 0;
    };
    ASSERT_TRUE(Connection::Open(*mm_, {telnet, fds[0], "peer", 4096, std::chrono::seconds(60), take, &offered}));
    auto handle = offered.get_future();
    ASSERT_EQ(handle.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    driver_ = dynamic_cast<Connection*>(handle.get());
    ASSERT_NE(driver_, nullptr);
    driver_->RegisterFunction("SRQCNotify", &Calls::Record, &calls_);
    driver_->RegisterFunction("DCASNotify", &Calls::Clear, &calls_);
  }
  void TearDown() override {
    if (driver_) {
      driver_->Close();
      driver_->Destroy();
    }
    if (peer_ >= 0) close(peer_);
  }

  Kpx_Ptr<Kpx_MemMgr> mm_ = Kpx_MemMgr::Create();
  Connection* driver_ = nullptr;
  int peer_ = -1;
  Calls calls_;
};

TEST_F(DriverTest, OnlyTheKnownNamesAreTaken) {
  Open(false);
  EXPECT_EQ(driver_->RegisterFunction("RLCNotify", &Calls::Clear, nullptr), hap_notSupported);
  EXPECT_EQ(driver_->Connect("stream", nullptr), hap_notSupported);
  EXPECT_EQ(driver_->LastError(), -5);  // parameter error
  void* context = nullptr;
  EXPECT_EQ(driver_->GetFunction("DCASNotify", &context), &Calls::Clear);
  EXPECT_EQ(context, &calls_);
  EXPECT_EQ(driver_->GetFunction("RLCNotify", &context), nullptr);
}

TEST_F(DriverTest, ItemsOfTheTwoKinds) {
  Open(true);
  EXPECT_EQ(driver_->Status(kpx_statusKind), 3);
  EXPECT_EQ(driver_->Status(kpx_statusControlPort), 0);  // telnet has none
  EXPECT_EQ(driver_->LastError(), -8);
  EXPECT_EQ(driver_->ControlWith(kpx_controlUserValue, 77), 0);
  EXPECT_EQ(driver_->Status(kpx_statusUserValue), 77);
  EXPECT_STREQ(driver_->StatusText(kpx_statusPrompt), "SCPI> ");
  EXPECT_EQ(driver_->ControlWith(kpx_controlPrompt, reinterpret_cast<intptr_t>("0123456789012345678901234")), 0);
  EXPECT_EQ(driver_->ControlWith(kpx_controlPrompt, reinterpret_cast<intptr_t>("01234567890123456789012345")),
            hap_notSupported);
  EXPECT_STREQ(driver_->StatusText(kpx_statusPrompt), "0123456789012345678901234");
  EXPECT_EQ(driver_->Status(kpx_statusEchoMode), 1);
  EXPECT_EQ(driver_->ControlWith(kpx_controlEchoMode, 3), hap_notSupported);
  EXPECT_EQ(driver_->ControlWith(kpx_controlEchoMode, 0), 0);
  EXPECT_EQ(driver_->Status(kpx_statusEchoMode), 0);
  EXPECT_STREQ(driver_->StatusText(kpx_statusAddress), "peer");
  EXPECT_EQ(driver_->Control(3), hap_notSupported);
}

// One service request per enabled bit that becomes set (or becomes
// enabled while set), served at once; RQS reads as the enabled summary.
TEST_F(DriverTest, ServiceRequestsFollowTheSerialPollRules) {
  Open(false);
  driver_->SetServiceRequestEnable(0xFF);
  EXPECT_EQ(driver_->ReadServiceRequestEnable(), 0xBF);
  driver_->SetStatusBits(0x20);
  EXPECT_EQ(calls_.log, (std::vector<std::string>{"SRQ 1", "SRQ 0"}));
  driver_->SetStatusBits(0x20);  // already set: nothing
  EXPECT_EQ(calls_.log.size(), 2u);
  EXPECT_EQ(driver_->ReadStatusByte(), 0x60);
  driver_->SetServiceRequestEnable(0);
  EXPECT_EQ(driver_->ReadStatusByte(), 0x20);
  driver_->SetStatusBits(0x04);  // not enabled
  EXPECT_EQ(calls_.log.size(), 2u);
  driver_->SetServiceRequestEnable(0x04);  // now enabled while set
  EXPECT_EQ(calls_.log, (std::vector<std::string>{"SRQ 1", "SRQ 0", "SRQ 1", "SRQ 0"}));
  driver_->ClearStatusBits(0x24);
  EXPECT_EQ(driver_->ReadStatusByte(), 0);
}

// A second device clear while the first is in progress is counted, and
// reported (and acknowledged) only once the first has been released.
TEST_F(DriverTest, ASecondDeviceClearWaitsForTheFirst) {
  Open(false);
  driver_->Control(kpx_controlDeviceClear);
  driver_->Control(kpx_controlDeviceClear);
  EXPECT_EQ(calls_.log, std::vector<std::string>{"DCL"});
  EXPECT_EQ(driver_->ReadCode(), kpx_codeDeviceClear);
  driver_->Control(kpx_controlInputReset);  // the parser has done with it
  EXPECT_EQ(calls_.log, (std::vector<std::string>{"DCL", "DCL"}));
  EXPECT_EQ(driver_->ReadCode(), kpx_codeDeviceClear);
  driver_->Control(kpx_controlInputReset);
  EXPECT_EQ(calls_.log.size(), 2u);
  const char input[] = "A";
  ASSERT_EQ(write(peer_, input, 1), 1);
  EXPECT_EQ(driver_->ReadCode(), 'A');  // input flows again
}

TEST_F(DriverTest, AfterTerminateInputEveryReadEndsTheInput) {
  Open(false);
  const char input[] = "*IDN?\n";
  ASSERT_EQ(write(peer_, input, sizeof input - 1), 6);
  EXPECT_EQ(driver_->ReadCode(), '*');
  driver_->Control(kpx_controlTerminateInput);
  EXPECT_EQ(driver_->ReadCode(), kpx_codeEndOfFile);
  EXPECT_EQ(driver_->ReadCode(), kpx_codeEndOfFile);
  uint8_t block[4];
  EXPECT_EQ(driver_->ReadBlock(block, sizeof block), 0u);
}

// How many codes the parser had read each time it was told that it waits.
struct InputWaitLog {
  std::atomic<int> read{0};
  std::mutex mutex;
  std::vector<int> readAtWaits;
  std::promise<void> first;
  static void Note(void* self, int32_t, const char*) {
    auto* log = static_cast<InputWaitLog*>(self);
    std::scoped_lock guard(log->mutex);
    log->readAtWaits.push_back(log->read.load());
    if (log->readAtWaits.size() == 1) log->first.set_value();
  }
};

class InputWaits : public DriverTest, public ::testing::WithParamInterface<bool> {};

// The parser's port hears that it waits for input once it has read all
// that came and not before, once for the wait; on a raw socket and on
// telnet (echo off: what comes is the parser's at once).
TEST_P(InputWaits, AreToldOnlyOnceAllThatCameHasBeenRead) {
  Open(GetParam());
  if (GetParam()) {
    ASSERT_EQ(driver_->ControlWith(kpx_controlEchoMode, 0), 0);
  }
  InputWaitLog log;
  ASSERT_EQ(driver_->RegisterFunction("InputWaitNotify", &InputWaitLog::Note, &log), 0);
  ASSERT_EQ(write(peer_, "ab", 2), 2);
  // Telnet input is the reader's to take first.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (GetParam() && driver_->Status(kpx_statusInputCount) < 2 && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  auto reader = std::async(std::launch::async, [&] {
    std::string got;
    for (int i = 0; i < 3; ++i, ++log.read) got += static_cast<char>(driver_->ReadCode());
    return got;
  });
  // The third code comes in any case, so that the reader ends.
  const bool told = log.first.get_future().wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  EXPECT_EQ(write(peer_, "c", 1), 1);
  EXPECT_EQ(reader.get(), "abc");
  EXPECT_TRUE(told);
  std::scoped_lock guard(log.mutex);
  EXPECT_EQ(log.readAtWaits, std::vector<int>{2});
}

INSTANTIATE_TEST_SUITE_P(Kinds, InputWaits, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& kind) { return kind.param ? "Telnet" : "Socket"; });

}  // namespace
