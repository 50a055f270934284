#pragma once
// A client of the program's raw socket port as the end-to-end tests talk
// to it: a message per line, answers without their line feed, the first
// error a command left, numbers and definite-length blocks; and exchanges
// written as rows of {message, answer, error}.
//
// Thread: the test's thread.
#include <chrono>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "testing/lan_client.h"

namespace torva::test {

// The comma-separated numbers of an answer.
std::vector<double> Numbers(const std::string& line);
// Values as a program-data list, 12 significant digits.
std::string Text(const std::vector<double>& values);

// One message and what the program does with it: the answer it gives
// (nullptr: the message answers nothing) and the error it leaves, its
// number ("+0" for none) or the whole entry ("-113,\"Undefined header\"").
struct Exchange {
  const char* send;
  const char* answer = nullptr;
  const char* error = "+0";
};

class ScpiClient : public LanClient {
 public:
  using LanClient::LanClient;

  // The answer to a query, without its line feed.
  std::string Ask(const std::string& query);
  double Number(const std::string& query) { return std::stod(Ask(query)); }
  std::vector<double> Values(const std::string& query) { return Numbers(Ask(query)); }
  // The next entry of the session's error queue, whole.
  std::string NextError() { return Ask("SYST:ERR?"); }
  // One single sweep of the mode ("PN", "SP", …) to its end, as a remote
  // client waits for it (session sync on): the *OPC? answer, "<no answer>"
  // after a minute.
  std::string SweepOnce(const std::string& mode);
  // The query's answer once it is the expected one (asked again and
  // again); the last answer when the program does not get there within
  // the limit.
  std::string AskUntil(const std::string& query, const std::string& expected, std::chrono::milliseconds limit);
  // Sends a command; the number of the first error it left, "+0" for none.
  std::string ErrorOf(const std::string& command);
  // The bytes of the definite-length block a query answers; nullopt when
  // the answer is not one.
  std::optional<std::string> AskBlock(const std::string& query);
  // Runs the rows in order; a row whose answer or error differs fails the
  // test (the row's message names it) and the next row runs.
  void Expect(std::span<const Exchange> rows);
  void Expect(std::initializer_list<Exchange> rows) { Expect(std::span<const Exchange>(rows.begin(), rows.size())); }
};

// A definite-length block of the bytes, as a command's parameter:
// "#<digits><length><bytes>".
inline std::string Block(const std::string& bytes) {
  const std::string length = std::to_string(bytes.size());
  return "#" + std::to_string(length.size()) + length + bytes;
}

}  // namespace torva::test
