// The STRING port end to end: Parse on the UI thread runs SCPI text through
// the port's parser stack and the tree, and the port keeps its own error
// queue and status byte.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <optional>
#include <string>
#include <vector>

#include "ScpiMgr/ScpiBridge.h"
#include "kpx/dataformat.h"
#include "kpx/rlock.h"
#include "port_testkit.h"
#include "portmgr/ScpiSessionMgr.h"
#include "portmgr/StringParser.h"
#include "test_language.h"

namespace {

std::string Narrow(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) out += static_cast<char>(c);
  return out;
}

std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// Counts the request-service edges the port reports: the rising ones through
// the service-request function it is made with, as the program's port
// raises its automation event.
class CountingParser : public BrellStringParser {
 public:
  explicit CountingParser(ScpiSessionMgr& sessions) : BrellStringParser(sessions, [this] { ++raised; }) {}
  void OnServiceRequest(bool asserted) override {
    if (!asserted) ++lowered;
    BrellStringParser::OnServiceRequest(asserted);
  }
  std::atomic<int> raised{0};
  std::atomic<int> lowered{0};
};

class StringPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ScpiSetDataFormat(scpi_formatAscii);
    ScpiSetByteOrder(0);
    ui_.Run([this] { parser_.emplace(sessions_); });
  }
  void TearDown() override {
    ui_.Run([this] { parser_.reset(); });
    port_test::ClearHandlers();
  }

  // Parse on the UI thread: the status and the response text (nullopt for
  // none).
  std::pair<HRESULT, std::optional<std::string>> Parse(const std::string& text) {
    HRESULT hr = S_OK;
    std::optional<std::u16string> result;
    ui_.Run([&] { hr = parser_->Parse(Wide(text), &result); });
    if (!result) return {hr, std::nullopt};
    return {hr, Narrow(*result)};
  }
  std::string Query(const std::string& text) { return Parse(text).second.value_or("<none>"); }

  port_test::UiThread ui_;
  ScpiSessionMgr sessions_{port_test::PortLanguage()};
  std::optional<CountingParser> parser_;
};

TEST_F(StringPortTest, ParseRunsEveryMessageThroughTheTreeAndEndsTheResponseWithAPlainLineFeed) {
  const auto [hr, response] = Parse("TEST:REAL 2.5;REAL?;:TEST:STR 'abc';STR?");
  EXPECT_EQ(hr, S_OK);
  EXPECT_EQ(response, "+2.50000000000E+000;\"abc\"\n");
  EXPECT_EQ(Query("*IDN?"), "TORVA,SSA-TEST,0,1.00\n");
}

TEST_F(StringPortTest, ACommandWithoutResponseGivesNoResult) {
  const auto [hr, response] = Parse("TEST:REAL 7");
  EXPECT_EQ(hr, S_OK);
  EXPECT_FALSE(response.has_value());
  EXPECT_EQ(Query("TEST:REAL?"), "+7.00000000000E+000\n");
}

TEST_F(StringPortTest, ErrorsGoToThePortsOwnQueue) {
  EXPECT_FALSE(Parse("TEST:NOPE 1").second.has_value());
  EXPECT_EQ(Query("SYST:ERR?"), "-113,\"Undefined header\"\n");
  ui_.Run([this] { parser_->ReportError(30222); });  // an automation body's error
  EXPECT_EQ(Query("SYST:ERR?"), "-222,\"Data out of range\"\n");
  EXPECT_EQ(Query("SYST:ERR?"), "+0,\"No error\"\n");
}

TEST_F(StringPortTest, WhileAnotherSessionHoldsTheCommandLockNothingRunsAndMinus200IsQueued) {
  const int before = port_test::TreeCalls();
  std::latch held(1);
  std::promise<void> release;
  std::thread other([&] {  // a remote session in the middle of a command
    Rlock_Module* locks = sessions_.Locks();
    locks->Lock(&rlock_defaultResource);
    held.count_down();
    release.get_future().wait();
    locks->Unlock(&rlock_defaultResource);
  });
  held.wait();
  const auto [hr, response] = Parse("TEST:REAL 9;REAL?");
  release.set_value();
  other.join();
  EXPECT_EQ(hr, E_FAIL);
  EXPECT_FALSE(response.has_value());
  EXPECT_EQ(port_test::TreeCalls(), before);
  EXPECT_EQ(Query("SYST:ERR?"), "-200,\"Execution error\"\n");
  EXPECT_NE(Query("TEST:REAL?"), "+9.00000000000E+000\n");
}

TEST_F(StringPortTest, AResponseThatFillsTheBufferIsDroppedWithOutOfMemory) {
  std::string list = "TEST:RLIS 1";
  for (int i = 2; i <= 4000; ++i) list += "," + std::to_string(i);
  ASSERT_FALSE(Parse(list).second.has_value());
  const auto [hr, response] = Parse("TEST:RLIS?");
  EXPECT_EQ(hr, S_OK);
  EXPECT_FALSE(response.has_value());
  EXPECT_EQ(Query("SYST:ERR?"), "-321,\"Out of memory\"\n");
}

TEST_F(StringPortTest, TheEnableMaskNeverHoldsBit6) { EXPECT_EQ(Query("*SRE 255;*SRE?"), "+191\n"); }

// RQS rises with the next status bit that is set while enabled, once per
// rising edge; enabling a bit that is already set raises nothing.
TEST_F(StringPortTest, ServiceRequestsAreReportedOncePerRisingEdge) {
  Parse("*ESE 1;*OPC");  // ESB (bit 5) is set, not yet enabled
  Parse("*SRE 32");
  EXPECT_EQ(parser_->raised, 0);
  Parse("*ESR?");  // clears ESB
  Parse("*OPC");
  EXPECT_EQ(parser_->raised, 1);
  Parse("*OPC");  // ESB stays set
  EXPECT_EQ(parser_->raised, 1);
  Parse("*ESR?");
  EXPECT_EQ(parser_->lowered, 1);
  Parse("*OPC");
  EXPECT_EQ(parser_->raised, 2);
}

TEST_F(StringPortTest, StatusHappeningsBroadcastByThePortManagerReachThePort) {
  sessions_.Notify(25005);  // OPERation bit 4 set
  EXPECT_EQ(Query("STAT:OPER:COND?"), "+16\n");
  sessions_.Notify(25020);
  EXPECT_EQ(Query("STAT:OPER:COND?"), "+0\n");
}

// *OPC from the STRING port completes at once even with session sync on.
TEST_F(StringPortTest, SessionSyncDoesNotHoldTheStringPort) {
  sessions_.SetSessionSync(true);
  sessions_.Notify(BrellScpi::kGateClose);
  const auto [hr, response] = Parse("*OPC?");
  sessions_.Notify(BrellScpi::kGateOpen);
  sessions_.SetSessionSync(false);
  EXPECT_EQ(hr, S_OK);
  EXPECT_EQ(response, "+1\n");
}

}  // namespace
