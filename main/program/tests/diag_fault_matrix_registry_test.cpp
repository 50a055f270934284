// The board fault matrix of the DIAGnostic tree: every DIAG command of the
// command table is run in each form it has (its query, and its set with
// the value the query answers or with plain values of its kinds) on the
// simulated boards, once and then again recording the board and
// downconverter commands it sends; then each of those commands is failed on every call and the form
// run again. A form whose board refused must answer the refusal: an error
// the fault-free run did not queue (the System error, or the leaf's own
// for a test or a file), or its refusal again where the simulated boards
// refuse the form without the fault too. A form that sends no board command is counted
// apart. The rows come from the table, so a new leaf is covered without a
// row of its own; they are dealt to a few shards that run in parallel.
//
// Each shard's table (form, command, how the cell ended) is printed and
// written to the build's fault_matrix folder with the matrix's summary
// line, and a line of the forms that reach no board command.
//
// Thread: the test's thread (the UI thread).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "rows.h"
#include "support/fault_matrix.h"
#include "support/simulated_boards.h"

namespace {

using apptest::BoardCommand;
using apptest::CommandFaults;
using apptest::FaultCalls;
using apptest::FaultKind;
using apptest::SimulatedBoards;
using namespace std::chrono_literals;

constexpr int kShards = 8;
// A form not ended by then never ends.
constexpr auto kFormLimit = 60s;

const tablegen::CommandTable& Table() {
  static const tablegen::CommandTable table = [] {
    tablegen::CommandTable t;
    std::ifstream commands(TORVA_AUTOGEN_DATA_DIR "/commands.tsv"), syntax(TORVA_AUTOGEN_DATA_DIR "/syntax.tsv");
    std::vector<std::string> errors;
    if (!tablegen::ReadCommandTable(commands, "commands.tsv", syntax, "syntax.tsv", t, errors)) t.rows.clear();
    return t;
  }();
  return table;
}

bool IsDiag(const tablegen::CommandRow& row) { return row.header.rfind(":DIAGnostic:", 0) == 0; }

// The header with every numeric suffix 1.
std::string Header(const tablegen::CommandRow& row) {
  std::string header = row.header;
  for (size_t at = header.find("%d"); at != std::string::npos; at = header.find("%d")) header.replace(at, 2, "1");
  return header;
}

// A plain value of a kind: the first choice of its list for an enumeration.
std::string PlainValue(tablegen::Kind kind, const std::vector<std::string>* choices) {
  switch (kind) {
    case tablegen::Kind::boolean: return "0";
    case tablegen::Kind::integer: return "1";
    case tablegen::Kind::real: return "1";
    case tablegen::Kind::enumeration: return choices && !choices->empty() ? choices->front() : "0";
    case tablegen::Kind::string: return "\"\"";
    case tablegen::Kind::reals: return "1";
    case tablegen::Kind::block: return "#11a";
  }
  return "0";
}

// The parameters of a direction as plain values; choice lists are counted
// over the set's parameters, then the query's parameters and results.
std::string PlainParameters(const tablegen::CommandRow& row, const std::vector<tablegen::Kind>& kinds,
                            size_t firstEnum) {
  std::string text;
  size_t enums = firstEnum;
  for (tablegen::Kind kind : kinds) {
    const std::vector<std::string>* choices =
        kind == tablegen::Kind::enumeration && enums < row.choices.size() ? &row.choices[enums] : nullptr;
    if (kind == tablegen::Kind::enumeration) ++enums;
    text += (text.empty() ? "" : ",") + PlainValue(kind, choices);
  }
  return text;
}

size_t Enums(const std::vector<tablegen::Kind>& kinds) {
  return static_cast<size_t>(std::count(kinds.begin(), kinds.end(), tablegen::Kind::enumeration));
}

// The errors a leaf answers a board's refusal with: the System error, and
// the internal test, recall and save failures of the tests and EEPROM
// records.
bool IsRefusal(const std::string& error) {
  for (const char* number : {"-310,", "+50,", "+75,", "+76,"})
    if (error.rfind(number, 0) == 0) return true;
  return false;
}

struct Form {
  std::string message;
  bool query = false;
};

class DiagFaultMatrix : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    ASSERT_FALSE(Table().rows.empty()) << "the command table could not be read";
    ASSERT_EQ(boards_.Problem(), "");
    ASSERT_EQ(Ask("*RST;:ABOR;*OPC?"), "+1");
    Errors();
  }

  std::string Ask(const std::string& message) { return boards_.Ask(message, kFormLimit).value_or("<no answer>"); }

  std::vector<std::string> Errors() {
    std::vector<std::string> errors;
    for (std::string e = Ask("SYST:ERR?"); e.rfind("+0,", 0) != 0 && errors.size() < 50; e = Ask("SYST:ERR?"))
      errors.push_back(e);
    return errors;
  }

  // The forms of a row: its query with plain parameters, and its set with
  // what the query answers (a query without parameters) or plain values.
  std::vector<Form> FormsOf(const tablegen::CommandRow& row) {
    std::vector<Form> forms;
    const std::string header = Header(row);
    std::string held;
    if (row.query.present) {
      const std::string params = PlainParameters(row, row.query.params, Enums(row.set.params));
      const std::string query = header + "?" + (params.empty() ? "" : " " + params);
      forms.push_back({query, true});
      if (row.query.params.empty() && row.set.present) {
        const std::string answer = Ask(query + ";*OPC?");
        if (Errors().empty() && answer.size() > 3 && answer.compare(answer.size() - 3, 3, ";+1") == 0)
          held = answer.substr(0, answer.size() - 3);
      }
    }
    if (row.set.present) {
      const std::string value = !held.empty() ? held : PlainParameters(row, row.set.params, 0);
      forms.push_back({header + (value.empty() ? "" : " " + value), false});
    }
    return forms;
  }

  CommandFaults faults_;
  SimulatedBoards boards_{faults_};
};

struct Cell {
  std::string form;
  std::string command;
  std::string ended;
  bool sound = false;
};

TEST_P(DiagFaultMatrix, EveryBoardCommandOfADiagLeafFailingIsAnswered) {
  const int shard = GetParam();
  const auto start = std::chrono::steady_clock::now();
  std::vector<Cell> cells;
  std::map<BoardCommand, int> commands;
  int forms = 0, withoutCommand = 0;
  int index = 0;
  for (const tablegen::CommandRow& row : Table().rows) {
    if (!IsDiag(row) || (!row.set.present && !row.query.present)) continue;
    if (index++ % kShards != shard) continue;
    for (const Form& form : FormsOf(row)) {
      ++forms;
      const std::string message = form.message + ";*OPC?";
      // Once before the recording: what a first run sets up once (a
      // downconverter setting it then holds) is not the form's own.
      Ask(message);
      Errors();
      faults_.StartRecording();
      const std::string answer = Ask(message);
      const std::map<BoardCommand, int> sent = faults_.StopRecording().Total();
      const std::vector<std::string> clean = Errors();
      if (answer == "<no answer>") {
        cells.push_back({form.message, "-", "never ended without a fault"});
        continue;
      }
      if (sent.empty()) {
        ++withoutCommand;
        continue;
      }
      for (const auto& [command, calls] : sent) {
        ++commands[command];
        faults_.Arm({command, FaultKind::kFail, FaultCalls::kEvery});
        const std::string failedAnswer = Ask(message);
        const bool met = faults_.Disarm().Met();
        const std::vector<std::string> errors = Errors();
        Cell cell{form.message, command.Name(), "", false};
        // A new error, or a board's refusal that the form answers without
        // the fault too (the simulation lacks what it asks) answered again.
        const bool answered =
            std::any_of(errors.begin(), errors.end(),
                        [&clean](const std::string& e) { return std::find(clean.begin(), clean.end(), e) == clean.end(); }) ||
            std::any_of(clean.begin(), clean.end(), [&errors](const std::string& e) {
              return IsRefusal(e) && std::find(errors.begin(), errors.end(), e) != errors.end();
            });
        if (failedAnswer == "<no answer>") {
          cell.ended = "never ended";
        } else if (!met) {
          cell.ended = "the fault met no call";
        } else if (!answered) {
          cell.ended = errors.empty() ? "no error" : "only the errors of the fault-free run";
        } else {
          cell.ended = "failed (" + errors.front() + ")";
          cell.sound = true;
        }
        cells.push_back(cell);
        if (failedAnswer == "<no answer>") break;
      }
    }
  }
  std::ostringstream table;
  size_t failed = 0;
  for (const Cell& c : cells) {
    failed += c.sound;
    table << "Diag" << shard << "  " << c.form << "  " << c.command << "  " << c.ended << "\n";
  }
  const std::string name = "Diag" + std::to_string(shard);
  table << "fault matrix | " << name << " | DIAG leaves | - | " << cells.size() << " cells | " << commands.size()
        << " commands | " << failed << " failed | 0 identical | " << cells.size() - failed
        << " otherwise | 0 not met | ";
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.1f s\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  table << seconds;
  table << "diag forms | " << name << " | " << forms << " forms | " << withoutCommand
        << " without a board command\n";
  std::fputs(table.str().c_str(), stdout);
  std::error_code error;
  std::filesystem::create_directories(TORVA_FAULT_MATRIX_DIR, error);
  std::ofstream(std::filesystem::path(TORVA_FAULT_MATRIX_DIR) / (name + ".txt")) << table.str();
  for (const Cell& c : cells) EXPECT_TRUE(c.sound) << c.form << " / " << c.command << ": " << c.ended;
}

std::string ShardName(const ::testing::TestParamInfo<int>& shard) { return "Diag" + std::to_string(shard.param); }

INSTANTIATE_TEST_SUITE_P(Shards, DiagFaultMatrix, ::testing::Range(0, kShards), ShardName);

}  // namespace
