#include "testing/scpi_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <sstream>

namespace torva::test {

std::vector<double> Numbers(const std::string& line) {
  std::vector<double> values;
  std::istringstream in(line);
  std::string item;
  while (std::getline(in, item, ',')) values.push_back(std::stod(item));
  return values;
}

std::string Text(const std::vector<double>& values) {
  std::ostringstream out;
  out.precision(12);
  for (size_t i = 0; i < values.size(); ++i) out << (i ? "," : "") << values[i];
  return out.str();
}

std::string ScpiClient::Ask(const std::string& query) {
  std::string answer = Query(query + "\n");
  if (!answer.empty() && answer.back() == '\n') answer.pop_back();
  return answer;
}

std::string ScpiClient::SweepOnce(const std::string& mode) {
  constexpr std::chrono::seconds kSweepLimit{60};
  if (!Send(":TRIG:SOPC ON;:TRIG:MODE " + mode + "1;:INIT:" + mode + ":CONT OFF;:INIT:" + mode + ":IMM;*OPC?\n"))
    return "<not sent>";
  std::optional<std::string> answer = ReadLine(kSweepLimit);
  if (answer && !answer->empty() && answer->back() == '\n') answer->pop_back();
  return answer.value_or("<no answer>");
}

std::string ScpiClient::AskUntil(const std::string& query, const std::string& expected,
                                 std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  std::string answer = Ask(query);
  while (answer != expected && std::chrono::steady_clock::now() < end) answer = Ask(query);
  return answer;
}

std::string ScpiClient::ErrorOf(const std::string& command) {
  EXPECT_TRUE(Send(command + "\n"));
  const std::string error = NextError();
  return error.substr(0, error.find(','));
}

std::optional<std::string> ScpiClient::AskBlock(const std::string& query) {
  if (!Send(query + "\n")) return std::nullopt;
  const std::optional<std::string> head = ReadExactly(2);
  if (!head || (*head)[0] != '#' || (*head)[1] < '1' || (*head)[1] > '9') return std::nullopt;
  const std::optional<std::string> length = ReadExactly(static_cast<size_t>((*head)[1] - '0'));
  if (!length) return std::nullopt;
  const std::optional<std::string> bytes = ReadExactly(std::stoul(*length) + 1);  // with the line feed
  if (!bytes || bytes->back() != '\n') return std::nullopt;
  return bytes->substr(0, bytes->size() - 1);
}

void ScpiClient::Expect(std::span<const Exchange> rows) {
  for (const Exchange& row : rows) {
    SCOPED_TRACE(row.send);
    if (row.answer)
      EXPECT_EQ(Ask(row.send), row.answer);
    else
      EXPECT_TRUE(Send(std::string(row.send) + "\n"));
    const std::string error = NextError();
    const std::string expected = row.error;
    // A number alone compares the entry's number only.
    EXPECT_EQ(expected.find(',') == std::string::npos ? error.substr(0, error.find(',')) : error, expected);
  }
}

}  // namespace torva::test
