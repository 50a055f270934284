// The board fault matrix of the DIAGnostic tree: every DIAG command of the
// command table is run in each form it has (its query, and its set: of
// another value than the one its query answers where the value is a
// boolean or a choice, else of that value or of plain values of its kinds)
// on the simulated boards, twice, the second time recording the board and
// downconverter commands it sends and how often it calls each. A form
// that queues an error without a fault is a finding of its own. Then each
// of those commands is failed on every call, and (FaultCalls::kNth) on each
// of its calls alone: the form must answer exactly its refusal (the System
// error, or the form's own for a test), a refused query answers no value,
// and what the form set reads back what the simulations hold, read from
// their own registers (SimulatedBoards::Held): the setting's query answers
// its value before and the boards hold what they held before, or it
// answers the value the form gives and the boards hold what the form
// sets on boards that answer. A set without a query of its own leaves the
// boards as before or as the form sets them. Before each run the setting
// is given its value before again.
//
// The rows come from the table, so a new leaf is covered without a row of
// its own; they are dealt to a few shards that run in parallel. The cells
// that fail a command on every call always run; of the part-way cells a
// sample (support/fault_matrix.h: CellSample) unless all are asked for.
//
// Each shard's table (form, command, fault, how the cell ended) is printed
// and written to the build's fault_matrix folder with the matrix's summary
// line, and a line of the forms that reach no board command.
//
// Thread: the test's thread (the UI thread).
#include <gtest/gtest.h>

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "rows.h"
#include "support/fault_matrix.h"
#include "support/simulated_boards.h"

namespace {

using apptest::BoardCommand;
using apptest::CellFault;
using apptest::CommandFaults;
using apptest::FaultCalls;
using apptest::FaultKind;
using apptest::SimulatedBoards;
using Held = apptest::HeldState;
using namespace std::chrono_literals;

constexpr int kShards = 8;
// A form not ended by then never ends.
constexpr auto kFormLimit = 60s;
// The part-way cells of a form a sample runs.
constexpr size_t kPartWayPerForm = 4;
constexpr const char* kNoError = "+0,\"No error\"";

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

// A choice's short form: its capitals and digits ("THRough": "THR").
std::string ShortForm(const std::string& choice) {
  std::string shortForm;
  for (char c : choice)
    if (std::isupper(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c))) shortForm += c;
  return shortForm.empty() ? choice : shortForm;
}

// Another value than the one a set's only parameter holds (held, as its
// query answers it) where its kind has one to offer: the other boolean,
// the next choice; else the held value itself.
std::string OtherValue(const tablegen::CommandRow& row, const std::string& held) {
  if (row.set.params.size() != 1) return held;
  if (row.set.params[0] == tablegen::Kind::boolean) return held == "0" ? "1" : held == "1" ? "0" : held;
  if (row.set.params[0] != tablegen::Kind::enumeration || row.choices.empty()) return held;
  const std::vector<std::string>& choices = row.choices[0];
  for (size_t i = 0; i < choices.size(); ++i)
    if (strcasecmp(ShortForm(choices[i]).c_str(), held.c_str()) == 0 || strcasecmp(choices[i].c_str(), held.c_str()) == 0)
      return choices[(i + 1) % choices.size()];
  return held;
}

// The forms whose refusal is their own error: a test that could not run
// failed; a calibration record that could not be recalled (answered with
// the values the board holds then) or stored; a file the downconverter's
// controller could not load or store (its file commands' execution error).
// command: the refused command's name starts so (a board's DSP command by
// its id, LoadAlcCalData and StoreAlcCalData); empty: any.
struct OwnRefusal {
  const char* header;
  bool query;
  const char* command;
  const char* error;
  bool answers = false;
};
constexpr OwnRefusal kOwnRefusals[] = {
    {":DIAGnostic:SERVice:TEST:EXECute", false, "", "+50,\"Internal test failed\""},
    {":DIAGnostic:SERVice:A4:CHANnel1:ALC:CALData", true, "0x1160035", "+75,\"Recall failed\"", true},
    {":DIAGnostic:SERVice:A4:CHANnel1:ALC:CALData", false, "0x1160034", "+76,\"Save failed\""},
    {":DIAGnostic:SERVice:KELVO:CORRection:LOAD:XML", false, "", "-200,\"Execution error\""},
    {":DIAGnostic:SERVice:KELVO:CORRection:STORe:XML", false, "", "-200,\"Execution error\""},
    {":DIAGnostic:SERVice:KELVO:TEST:LIMit:LOAD:XML", false, "", "-200,\"Execution error\""},
    {":DIAGnostic:SERVice:KELVO:TEST:LIMit:STORe:XML", false, "", "-200,\"Execution error\""},
    {":DIAGnostic:SERVice:KELVO:CPLD:LOAD", false, "", "-200,\"Execution error\""},
};

// The header a form's message starts with.
std::string HeaderOf(const std::string& message) { return message.substr(0, message.find_first_of("? ")); }

// How a form answers when a board refuses the command: its own refusal, or
// the System error (and a refused query no value).
OwnRefusal RefusalOf(const std::string& message, bool query, const std::string& command) {
  for (const OwnRefusal& own : kOwnRefusals)
    if (HeaderOf(message) == own.header && query == own.query && command.rfind(own.command, 0) == 0) return own;
  return {"", query, "", apptest::kSystemError};
}

// Values of sets whose kinds say too little to choose one (a gain of a
// few steps, a file or folder of the matrix's home, ten calibration
// levels): by the row's header. The home's folder D:\matrix holds what
// they name (DiagFaultMatrix::SetUp).
struct Given {
  const char* header;
  const char* value;
};
constexpr Given kGivenValues[] = {
    {":DIAGnostic:SERVice:A6:CHANnel%d:IF:G1L", "10"},
    {":DIAGnostic:SERVice:A6:CHANnel%d:IF:G1H", "10"},
    {":DIAGnostic:SERVice:A6:CHANnel%d:IF:G2", "20"},
    {":DIAGnostic:SERVice:A6:CHANnel%d:IF:G3", "10"},
    {":DIAGnostic:SERVice:KELVO:CORRection:LOAD:XML", "\"D:\\matrix\""},
    {":DIAGnostic:SERVice:KELVO:CORRection:STORe:XML", "\"D:\\matrix\""},
    {":DIAGnostic:SERVice:KELVO:TEST:LIMit:LOAD:XML", "\"D:\\matrix\""},
    {":DIAGnostic:SERVice:KELVO:TEST:LIMit:STORe:XML", "\"D:\\matrix\""},
    {":DIAGnostic:SERVice:KELVO:CPLD:LOAD", "\"D:\\matrix\\measctrl.xsvf\""},
    {":DIAGnostic:SERVice:A3:LOGDdf", "\"ddf.log\""},
    {":DIAGnostic:SERVice:MMEMory:SECurity:WRITe", "1,\"D:\\matrix\""},
    {":DIAGnostic:SERVice:A4:CHANnel%d:ALC:CALData", "100,100,100,100,100,100,100,100,100,100"},
};

const char* GivenValue(const tablegen::CommandRow& row) {
  for (const Given& given : kGivenValues)
    if (row.header == given.header) return given.value;
  return nullptr;
}

// Forms the simulated boards refuse without a fault, and why: findings
// kept in view (each must still fail so, else it is stale), whose cells
// cannot be judged.
struct SimulationLacks {
  const char* message;
  const char* why;
};
constexpr SimulationLacks kSimulationLacks[] = {
    {":DIAGnostic:SERVice:A3:A31:MEMory:ZBT:RSEQuencer:STARt 1,1,0",
     "the simulated A3 board answers the read sequencer's start (op 1841) with the words its last op left"},
};

const SimulationLacks* LackOf(const std::string& message) {
  for (const SimulationLacks& lack : kSimulationLacks)
    if (message == lack.message) return &lack;
  return nullptr;
}

// A form of a row: its message; for a set whose leaf has a query without
// parameters, that query and the set of the value the query answered.
struct Form {
  std::string message;
  bool query = false;
  std::string readback;
  std::string restore;
  bool action = false;  // a set without parameters
};

// What a form does on boards that answer, from two runs: the commands of
// the second with their calls, what the simulations held before and after
// it, which of their values both runs left alike (the others count or
// time), and what its setting read before and after.
struct Clean {
  std::map<BoardCommand, int> sent;
  Held before;
  Held after;
  apptest::Unsettled unsettled;
  std::string held;
  std::string given;
  bool ended = true;
};

// One cell's run: what the form answered and queued, what its setting read
// back afterwards, and what the simulations held before and after it.
struct CellRun {
  std::optional<std::string> answer;
  bool met = false;
  std::vector<std::string> errors;
  std::string readback;
  std::vector<std::string> readErrors;
  Held before;
  Held after;
};

struct Cell {
  std::string form;
  std::string command;
  std::string fault;
  std::string ended;
  bool sound = false;
  bool met = false;
  bool partWay = false;
  // It ended as if nothing had happened: no error, and what it set read
  // back and held as on boards that answer (the refusal dropped; unsound).
  bool identical = false;
};

std::vector<std::string> Joined(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::string Joined(const std::vector<std::string>& list) {
  std::string text;
  for (const std::string& item : list) text += (text.empty() ? "" : ", ") + item;
  return text.empty() ? "no error" : text;
}

// How a cell ended against the form's clean runs: "" when soundly.
std::string Judge(const Form& form, const Clean& clean, const CellRun& run, const std::string& command) {
  if (!run.met) return "the fault met no call";
  const OwnRefusal own = RefusalOf(form.message, form.query, command);
  const std::vector<std::string> refusal = {own.error};
  if (run.errors != refusal) return "answered " + Joined(run.errors) + " (expected " + refusal.front() + ")";
  // A refused query answers nothing of it, only the *OPC? after it.
  if (form.query && !own.answers && run.answer != "+1")
    return "the refused query answered " + run.answer.value_or("nothing");
  if (!run.readErrors.empty()) return "its setting's query then answered " + Joined(run.readErrors);
  const std::string asBefore = apptest::HeldDifference(run.before, run.after, clean.unsettled);
  const std::string asSet = apptest::HeldDifference(clean.after, run.after, clean.unsettled);
  // An action of no value (a reset, a test) has no setting to read back,
  // and a query none it sets (what it sets up to measure is the next
  // measurement's to set again).
  if (form.readback.empty() && (form.action || form.query)) return "";
  if (form.readback.empty())
    return asBefore.empty() || asSet.empty() ? "" : "left the boards neither as before nor as set (" + asBefore + ")";
  if (run.readback == clean.held && asBefore.empty()) return "";
  if (run.readback == clean.given && asSet.empty()) return "";
  if (run.readback != clean.held && run.readback != clean.given)
    return "reads back " + run.readback + ", neither " + clean.held + " before nor " + clean.given + " as set";
  return "reads back " + run.readback + " while the boards hold otherwise (" +
         (run.readback == clean.held ? asBefore : asSet) + ")";
}

// The cells of a form's commands: every call of each, then, of the part-way
// cells (each call alone; a polled read's calls follow the boards, not the
// form), the sample's.
std::vector<CellFault> CellsOf(const std::string& form, const std::map<BoardCommand, int>& sent, size_t& partWay) {
  std::vector<CellFault> every;
  for (const auto& [command, calls] : sent) every.push_back({command, FaultKind::kFail, FaultCalls::kEvery});
  const std::vector<CellFault> nth = apptest::PartWayFaults(sent);
  partWay += nth.size();
  for (size_t i : apptest::SampleOfThisRun().Pick(form, nth.size(), kPartWayPerForm)) every.push_back(nth[i]);
  return every;
}

// A shard's tallies beside its cells.
struct Tally {
  std::map<BoardCommand, int> commands;
  int forms = 0;
  int withoutCommand = 0;
  size_t partWay = 0;  // of every form, sampled or not
  std::vector<std::string> findings;  // forms that queued an error without a fault
  std::vector<std::string> known;     // and those kSimulationLacks names
};

// A shard's run: its cells, its tallies, and whether every form ended.
struct ShardRun {
  std::vector<Cell> cells;
  Tally tally;
  bool ended = true;
};

class DiagFaultMatrix : public ::testing::TestWithParam<int> {
 protected:
  // The home's D:\matrix holds the files the given values name: the
  // downconverter's correction and limit files, a logic image; the A4
  // boards hold a calibration record to recall; the analog configuration's
  // data leaf takes one value.
  void SetUp() override {
    ASSERT_FALSE(Table().rows.empty()) << "the command table could not be read";
    ASSERT_EQ(boards_.Problem(), "");
    ASSERT_EQ(Ask("*RST;:ABOR;*OPC?"), "+1");
    Errors();
    std::filesystem::create_directories(boards_.Home() / "D" / "matrix");
    std::ofstream(boards_.Home() / "D" / "matrix" / "measctrl.xsvf", std::ios::binary) << "logic image";
    const std::string levels = "100,100,100,100,100,100,100,100,100,100";
    ASSERT_EQ(Ask(":DIAG:SERV:KELVO:CORR:STOR:XML \"D:\\matrix\";:DIAG:SERV:KELVO:TEST:LIM:STOR:XML "
                  "\"D:\\matrix\";:DIAG:SERV:A4:CHAN1:ALC:CALD " + levels + ";:DIAG:SERV:A4:CHAN2:ALC:CALD " +
                  levels + ";:DIAG:ANAL:CONF:COUN 1;*OPC?"),
              "+1");
    ASSERT_EQ(Errors(), std::vector<std::string>{});
  }

  std::string Ask(const std::string& message) { return boards_.Ask(message, kFormLimit).value_or("<no answer>"); }

  std::vector<std::string> Errors() {
    std::vector<std::string> errors;
    for (std::string e = Ask("SYST:ERR?"); e.rfind("+0,", 0) != 0 && errors.size() < 50; e = Ask("SYST:ERR?"))
      errors.push_back(e);
    return errors;
  }

  // The forms of a row: its query with plain parameters, and its set.
  std::vector<Form> FormsOf(const tablegen::CommandRow& row) {
    std::vector<Form> forms;
    const std::string header = Header(row);
    Form set;
    if (row.query.present) {
      const std::string params = PlainParameters(row, row.query.params, Enums(row.set.params));
      const std::string query = header + "?" + (params.empty() ? "" : " " + params);
      forms.push_back({query, true, "", "", false});
      if (row.query.params.empty() && row.set.present) {
        const std::string answer = Ask(query + ";*OPC?");
        if (Errors().empty() && answer.size() > 3 && answer.compare(answer.size() - 3, 3, ";+1") == 0) {
          const std::string held = answer.substr(0, answer.size() - 3);
          set = {header + " " + OtherValue(row, held), false, query, header + " " + held};
        }
      }
    }
    if (row.set.present && set.message.empty()) {
      const char* given = GivenValue(row);
      const std::string value = given ? given : PlainParameters(row, row.set.params, 0);
      set.message = header + (value.empty() ? "" : " " + value);
    }
    set.action = row.set.params.empty();
    if (row.set.present) forms.push_back(set);
    return forms;
  }

  // Brings the boards to where the form starts from: its setting given its
  // value before, or (a form of no setting of its own) the form run once on
  // boards that answer, so that a cell finds the boards as the recording
  // did, whatever the cell before left. False when that queued an error.
  bool Restore(const Form& form) {
    const std::string& message = form.restore.empty() ? form.message : form.restore;
    return Ask(message + ";:SYST:ERR?").ends_with(kNoError);
  }

  // What the form's setting reads back, and the errors that queued
  // (normally none: its query and the error queue's first entry in one
  // message).
  std::string ReadBack(const Form& form, std::vector<std::string>& errors) {
    const std::string answer = Ask(form.readback + ";:SYST:ERR?");
    const size_t split = answer.rfind(';');
    if (split == std::string::npos) {
      errors = {answer};
      return "";
    }
    const std::string error = answer.substr(split + 1);
    if (error != kNoError) errors = Joined({error}, Errors());
    return answer.substr(0, split);
  }

  // The form's two runs on boards that answer; "" when both went without
  // an error, else what the form queued.
  std::string Record(const Form& form, Clean& clean) {
    const std::string message = form.message + ";*OPC?";
    Held before[2], after[2];
    std::map<BoardCommand, int> sent[2];
    for (int pass = 0; pass < 2; ++pass) {
      if (!Restore(form)) return "its value before could not be set again";
      std::vector<std::string> errors;
      if (!form.readback.empty()) clean.held = ReadBack(form, errors);
      before[pass] = boards_.Held();
      faults_.StartRecording();
      const std::string answer = Ask(message);
      sent[pass] = faults_.StopRecording().Total();
      after[pass] = boards_.Held();
      clean.ended = answer != "<no answer>";
      if (!clean.ended) return "it never ended";
      if (errors = Errors(); !errors.empty()) return Joined(errors);
      if (!form.readback.empty()) clean.given = ReadBack(form, errors);
      if (!errors.empty()) return "its query: " + Joined(errors);
    }
    // A command called as often in both runs; one whose calls follow the
    // boards' pace keeps the fewer.
    for (const auto& [command, calls] : sent[1]) {
      const auto first = sent[0].find(command);
      clean.sent[command] = first == sent[0].end() ? calls : std::min(calls, first->second);
    }
    clean.before = before[1];
    clean.after = after[1];
    clean.unsettled.Add(before[0], before[1]);
    clean.unsettled.Add(after[0], after[1]);
    return "";
  }

  // One cell: the form run with the fault armed; false when it never ended.
  bool RunCell(const Form& form, const Clean& clean, const CellFault& fault, Cell& cell) {
    CellRun run;
    if (!Restore(form)) {
      cell.ended = "its value before could not be set again";
      return true;
    }
    run.before = boards_.Held();
    // A query reads; what it sets up to measure is the next measurement's.
    if (const std::string d = form.query ? "" : apptest::HeldDifference(clean.before, run.before, clean.unsettled);
        !d.empty()) {
      cell.ended = "its value set again left the boards otherwise (" + d + ")";
      return true;
    }
    faults_.Arm(fault);
    run.answer = boards_.Ask(form.message + ";*OPC?", kFormLimit);
    run.met = faults_.Disarm().Met();
    cell.met = run.met;
    if (!run.answer) {
      cell.ended = "never ended";
      return false;
    }
    run.errors = Errors();
    if (!form.readback.empty()) run.readback = ReadBack(form, run.readErrors);
    run.after = boards_.Held();
    cell.identical = run.met && run.errors.empty() && run.readback == clean.given &&
                     apptest::HeldDifference(clean.after, run.after, clean.unsettled).empty();
    cell.ended = Judge(form, clean, run, fault.command.Name());
    cell.sound = cell.ended.empty();
    if (cell.sound) cell.ended = "failed (" + run.errors.front() + ")";
    return true;
  }

  // Records the form and runs its cells; false when a form never ended
  // (the shard stops there).
  bool RunForm(const Form& form, ShardRun& run) {
    ++run.tally.forms;
    Clean clean;
    const SimulationLacks* lack = LackOf(form.message);
    if (const std::string problem = Record(form, clean); !problem.empty()) {
      (lack ? run.tally.known : run.tally.findings).push_back(form.message + "  fails without a fault: " + problem);
      return clean.ended;
    }
    if (lack) run.tally.findings.push_back(form.message + "  no longer fails without a fault: " + lack->why);
    if (clean.sent.empty()) {
      ++run.tally.withoutCommand;
      return true;
    }
    for (const CellFault& fault : CellsOf(form.message, clean.sent, run.tally.partWay)) {
      ++run.tally.commands[fault.command];
      run.cells.push_back({form.message, fault.command.Name(), apptest::FaultName(fault), "", false, false,
                           fault.calls == FaultCalls::kNth, false});
      if (!RunCell(form, clean, fault, run.cells.back())) return false;
    }
    return true;
  }

  // The forms of the shard's rows: every DIAG row of the command table
  // with a set or a query, dealt to the shards in turn.
  ShardRun RunShard(int shard) {
    ShardRun run;
    int index = 0;
    for (const tablegen::CommandRow& row : Table().rows) {
      if (!IsDiag(row) || (!row.set.present && !row.query.present)) continue;
      if (index++ % kShards != shard) continue;
      for (const Form& form : FormsOf(row)) {
        if (RunForm(form, run)) continue;
        run.ended = false;
        return run;
      }
    }
    return run;
  }

  CommandFaults faults_;
  SimulatedBoards boards_{faults_};
};

std::string TableOf(int shard, const std::vector<Cell>& cells, const Tally& tally, double seconds) {
  std::ostringstream table;
  const std::string name = "Diag" + std::to_string(shard);
  size_t failed = 0, identical = 0, unmet = 0, partWay = 0;
  for (const Cell& c : cells) {
    failed += c.sound;
    identical += c.identical;
    unmet += !c.met;
    partWay += c.partWay;
    table << name << "  " << c.form << "  " << c.command << "  " << c.fault << "  " << c.ended << "\n";
  }
  for (const std::string& f : tally.findings) table << name << "  " << f << "\n";
  for (const std::string& k : tally.known) table << name << "  " << k << " (the simulation lacks it)\n";
  table << apptest::MatrixSummary(name, "DIAG leaves", "-",
                                  {cells.size(), tally.commands.size(), failed, identical, unmet, partWay,
                                   tally.partWay, tally.findings.size() + tally.known.size()},
                                  seconds);
  table << "diag forms | " << name << " | " << tally.forms << " forms | " << tally.withoutCommand
        << " without a board command\n";
  table << "fault matrix sample | " << name << " | " << apptest::SampleOfThisRun().Describe() << "\n";
  return table.str();
}

// Printed and written to the build's fault_matrix folder.
void WriteTable(int shard, const std::string& table) {
  std::fputs(table.c_str(), stdout);
  std::error_code error;
  std::filesystem::create_directories(TORVA_FAULT_MATRIX_DIR, error);
  std::ofstream(std::filesystem::path(TORVA_FAULT_MATRIX_DIR) / ("Diag" + std::to_string(shard) + ".txt")) << table;
}

TEST_P(DiagFaultMatrix, EveryBoardCommandOfADiagLeafFailingIsAnswered) {
  const int shard = GetParam();
  const auto start = std::chrono::steady_clock::now();
  const ShardRun run = RunShard(shard);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  WriteTable(shard, TableOf(shard, run.cells, run.tally, seconds));
  const std::string replay = apptest::SampleOfThisRun().Describe();
  EXPECT_TRUE(run.ended) << "a form never ended; " << replay;
  for (const std::string& f : run.tally.findings) ADD_FAILURE() << f;
  for (const Cell& c : run.cells)
    EXPECT_TRUE(c.sound) << c.form << " / " << c.command << " " << c.fault << ": " << c.ended << "; " << replay;
}

std::string ShardName(const ::testing::TestParamInfo<int>& shard) { return "Diag" + std::to_string(shard.param); }

INSTANTIATE_TEST_SUITE_P(Shards, DiagFaultMatrix, ::testing::Range(0, kShards), ShardName);

}  // namespace
