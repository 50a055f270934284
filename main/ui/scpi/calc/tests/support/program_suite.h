#pragma once
// One real program (torva -s, a fresh home, the raw socket on) for a whole
// test suite; every test gets its own connection and must leave the error
// queue empty. The reading helpers return answers without the line feed.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "lan_client.h"
#include "testing/torva_process.h"

namespace calctest {

// The comma-separated numbers of an answer.
inline std::vector<double> Numbers(const std::string& line) {
  std::vector<double> values;
  std::istringstream in(line);
  std::string item;
  while (std::getline(in, item, ',')) values.push_back(std::stod(item));
  return values;
}

// Values as a program-data list, 12 significant digits.
inline std::string Text(const std::vector<double>& values) {
  std::ostringstream out;
  out.precision(12);
  for (size_t i = 0; i < values.size(); ++i) out << (i ? "," : "") << values[i];
  return out.str();
}

class ProgramSuite : public ::testing::Test {
 protected:
  // Starts the program; with sweepPn it runs one PN sweep to its end and
  // then makes SP the measuring mode, so the PN trace stays as the tests
  // write it.
  static void StartProgram(bool sweepPn) {
    instrument_ = new torvatest::SimulatedInstrument({"socket_stat=1"});
    ASSERT_GT(instrument_->Port(), 0) << instrument_->Problem();
    port_ = instrument_->Port();
    if (!sweepPn) return;
    lan_test::Client c(port_);
    EXPECT_EQ(c.Query(":TRIG:SOPC ON;:INIT:PN:CONT OFF;:INIT:PN:IMM;*OPC?\n"), "+1\n");
    EXPECT_EQ(c.Query("TRIG:MODE SP1;*OPC?\n"), "+1\n");
  }

  static void TearDownTestSuite() {
    if (instrument_ && instrument_->Port() > 0) {
      EXPECT_EQ(instrument_->Stop(), 0) << instrument_->Process().Errors();
    }
    delete instrument_;
    instrument_ = nullptr;
    port_ = 0;
  }

  void SetUp() override {
    ASSERT_GT(port_, 0) << "the program did not start";
    c_.Connect(port_);
  }
  void TearDown() override { EXPECT_EQ(c_.Query("SYST:ERR?\n"), "+0,\"No error\"\n"); }

  std::string Ask(const std::string& query) {
    std::string answer = c_.Query(query + "\n");
    if (!answer.empty() && answer.back() == '\n') answer.pop_back();
    return answer;
  }
  double Number(const std::string& query) { return std::stod(Ask(query)); }
  std::vector<double> Values(const std::string& query) { return Numbers(Ask(query)); }
  // Sends a command; the first error it left, "+0" for none.
  std::string ErrorOf(const std::string& command) {
    EXPECT_TRUE(c_.Send(command + "\n"));
    const std::string error = c_.Query("SYST:ERR?\n");
    return error.substr(0, error.find(','));
  }

  static inline torvatest::SimulatedInstrument* instrument_ = nullptr;
  static inline int port_ = 0;
  lan_test::Client c_;
};

}  // namespace calctest
