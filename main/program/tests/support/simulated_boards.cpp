#include "support/simulated_boards.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <functional>
#include <future>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "ScpiMgr/ScpiError.h"
#include "ScpiMgr/ScpiMgr.h"
#include "ScpiMgr/ScpiWnd.h"
#include "anapci/IanaAccess.h"
#include "anapci/anapci.h"
#include "anapci/sim/a3_firmware.h"
#include "anapci/sim/sim_home.h"
#include "base/BrellEventHost.h"
#include "base/ProgramContext.h"
#include "base/brell_conf.h"
#include "hw/analog/HwGetters.h"
#include "hw/analog/IKelvoCtrl.h"
#include "hw/analog/IMeasCtrl.h"
#include "hw/analog/a1/IA1Ctrl.h"
#include "hw/analog/a2/IA2Ctrl.h"
#include "hw/analog/a21dsp/DspHostFaults.h"
#include "hw/analog/a21dsp/meas/MeasDspGen.h"
#include "hw/analog/a3/IA3Ctrl.h"
#include "hw/analog/a4/IA4Ctrl.h"
#include "hw/analog/a6/IA6Ctrl.h"
#include "hw/analog/common/DspCmdIf.h"
#include "hw/analog/common/IDspHost.h"
#include "hw/analog/common/IgnoreResult.h"
#include "kernel/kelvox_firmware.h"
#include "program/BoardSimFactory.h"
#include "program/Cbrell_instances.h"
#include "program/CommandLine.h"
#include "program/StartupScript.h"
#include "support/gated_hardware.h"
#include "support/registry_fixture.h"
#include "telsock/LanPorts.h"
#include "win/win.h"

namespace apptest {
namespace {

// The program's own share of its waits on the simulated boards
// (board_sim_time_scale's default, 1 %).
constexpr double kTimeScale = 0.01;

// The DSP commands' rows of an id and entry.
const AnaHw::Meas::CommandRow* RowOf(std::uint32_t id, bool extended) {
  for (const AnaHw::Meas::CommandRow& row : AnaHw::Meas::CommandTable())
    if (row.id == id && (std::string_view(row.entry).rfind("extended", 0) == 0) == extended) return &row;
  return nullptr;
}

// The program's controllers with the downconverter's behind the gate.
class GatedFactory final : public AnaHw::IHwControllerFactory {
 public:
  GatedFactory(std::unique_ptr<AnaHw::IHwControllerFactory> inner, IHardwareGate& gate)
      : inner_(std::move(inner)), gate_(gate) {}
  std::unique_ptr<IMeasCtrl> CreateMeasCtrl() override { return inner_->CreateMeasCtrl(); }
  std::unique_ptr<IA1Ctrl> CreateA1Ctrl() override { return inner_->CreateA1Ctrl(); }
  std::unique_ptr<IA2Ctrl> CreateA2Ctrl() override { return inner_->CreateA2Ctrl(); }
  std::unique_ptr<IA3CtrlEx> CreateA3Ctrl() override { return inner_->CreateA3Ctrl(); }
  std::unique_ptr<IA4Ctrl> CreateA4Ctrl(int channel) override { return inner_->CreateA4Ctrl(channel); }
  std::unique_ptr<IA6CtrlEx> CreateA6Ctrl() override { return inner_->CreateA6Ctrl(); }
  std::unique_ptr<IKelvoCtrl> CreateKelvoCtrl() override {
    std::unique_ptr<IKelvoCtrl> made = inner_->CreateKelvoCtrl();
    return made ? MakeGatedKelvoCtrl(std::move(made), gate_) : nullptr;
  }

 private:
  std::unique_ptr<AnaHw::IHwControllerFactory> inner_;
  IHardwareGate& gate_;
};

// No DSP command is polled: "not yet" is never its verdict.
bool Passes(CommandFaults::Verdict verdict) {
  return verdict == CommandFaults::Verdict::kPass || verdict == CommandFaults::Verdict::kNotYet;
}

AnaHw::DspFault FaultOf(CommandFaults::Verdict verdict) {
  return verdict == CommandFaults::Verdict::kShort ? AnaHw::DspFault::kShort : AnaHw::DspFault::kFail;
}

}  // namespace

// ---- the commands and their faults ---------------------------------------------------

bool BoardCommand::CanAnswerShort() const {
  return family == Family::kDsp && !extended && AnaHw::CanAnswerShort(id);
}

std::string BoardCommand::Name() const {
  if (family == Family::kBoardAccess) return "board access " + operation;
  if (family == Family::kDownconverter) return "downconverter " + operation;
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%x", static_cast<unsigned>(id));
  const AnaHw::Meas::CommandRow* row = RowOf(id, extended);
  std::string name = row ? std::string(row->builder) + " " + hex : hex;
  return extended ? name + " (extended)" : name;
}

namespace {

bool IsAccess(const BoardCommand& command, const char* operation) {
  return command.family == BoardCommand::Family::kBoardAccess && command.operation == operation;
}

// The FP block read (the records of the points a block spans).
bool IsBlockRead(const BoardCommand& command) { return IsAccess(command, "ReadResult"); }

}  // namespace

bool RepeatsUntilAnswered(const BoardCommand& command) {
  return IsAccess(command, "GetEventFlags") || IsAccess(command, "ReadMailbox");
}

bool IsReadPerBlock(const BoardCommand& command) {
  return IsAccess(command, "GetDspStatus") || IsBlockRead(command);
}

bool CanAnswerNotYet(const BoardCommand& command) {
  return RepeatsUntilAnswered(command) || IsAccess(command, "GetDspStatus");
}

bool IsPolled(const BoardCommand& command) {
  static const std::set<std::string> kBlockCorrections = {"SetCorrFrequency", "GetCorrValueA", "GetCorrValueB",
                                                          "GetCorrValueC", "GetCorrValueD"};
  return CanAnswerNotYet(command) || IsBlockRead(command) ||
         (command.family == BoardCommand::Family::kDownconverter && kBlockCorrections.count(command.operation));
}

std::string PartName(const OperationPart& part) {
  switch (part.kind) {
    case OperationPart::Kind::kOwn: return "own";
    case OperationPart::Kind::kStartStep: return "start step " + std::to_string(part.number);
    case OperationPart::Kind::kSweep: break;
  }
  return "sweep " + std::to_string(part.number);
}

std::map<BoardCommand, int> Recording::Total() const {
  std::map<BoardCommand, int> total;
  for (const auto& [part, calls] : parts)
    for (const auto& [command, n] : calls) total[command] += n;
  return total;
}

std::map<BoardCommand, int> Recording::Of(const OperationPart& part) const {
  for (const auto& [p, calls] : parts)
    if (p == part) return calls;
  return {};
}

void CommandFaults::StartRecording() {
  std::scoped_lock lock(mutex_);
  recorded_ = {};
  part_ = {};
  sweep_ = 0;
  recording_ = true;
}

Recording CommandFaults::StopRecording() {
  std::scoped_lock lock(mutex_);
  recording_ = false;
  return std::exchange(recorded_, {});
}

void CommandFaults::Arm(const CellFault& fault) {
  std::scoped_lock lock(mutex_);
  armed_ = fault;
  seen_ = 0;
  blockRead_ = false;
  part_ = {};
  sweep_ = 0;
  encounter_ = {};
}

Encounter CommandFaults::Disarm() {
  std::scoped_lock lock(mutex_);
  armed_.reset();
  encounter_.sweeps = sweep_;
  return encounter_;
}

void CommandFaults::SweepStarted() {
  std::scoped_lock lock(mutex_);
  ++sweep_;
  BeginPart({OperationPart::Kind::kSweep, sweep_});
}

void CommandFaults::StartStepBegins(int step) {
  std::scoped_lock lock(mutex_);
  BeginPart({OperationPart::Kind::kStartStep, step});
}

// Under the lock.
void CommandFaults::BeginPart(const OperationPart& part) {
  part_ = part;
  if (recording_) recorded_.parts.emplace_back(part, std::map<BoardCommand, int>{});
}

CommandFaults::Verdict CommandFaults::Meet(const BoardCommand& command) {
  std::unique_lock lock(mutex_);
  if (recording_) {
    std::map<BoardCommand, int>& part = recorded_.parts.back().second;
    if (!IsPolled(command) || !part.count(command)) ++part[command];
    if (IsPolled(command)) ++recorded_.polls[command];
  }
  if (!armed_) return Verdict::kPass;
  // A later block read: the DSP shows one point done until the first block
  // is read, so that another block follows.
  if (armed_->calls == FaultCalls::kLaterPoll && IsBlockRead(armed_->command) && !blockRead_ &&
      IsAccess(command, "GetDspStatus"))
    return Verdict::kNotYet;
  // A later poll of a read repeated until the boards answer: the boards
  // answer none of the polls until it comes (no event either, which would
  // end the poll first).
  if (armed_->calls == FaultCalls::kLaterPoll && RepeatsUntilAnswered(armed_->command) && seen_ < 2 &&
      armed_->command != command && CanAnswerNotYet(command))
    return Verdict::kNotYet;
  if (armed_->command != command) return Verdict::kPass;
  ++seen_;
  switch (armed_->calls) {
    case FaultCalls::kEvery: break;
    case FaultCalls::kNth:
      if (seen_ != armed_->n) return Verdict::kPass;
      break;
    case FaultCalls::kLaterPoll:
      if (seen_ == 1) {
        blockRead_ = true;
        return CanAnswerNotYet(command) ? Verdict::kNotYet : Verdict::kPass;
      }
      if (seen_ != 2) return Verdict::kPass;
      break;
    case FaultCalls::kFromSweep:
      if (sweep_ < armed_->n) return Verdict::kPass;
      break;
  }
  encounter_.parts.insert(part_);
  if (armed_->kind == FaultKind::kLate) {
    // Other threads' commands go on meanwhile.
    lock.unlock();
    std::this_thread::sleep_for(kLateBy);
    return Verdict::kPass;
  }
  return armed_->kind == FaultKind::kShort ? Verdict::kShort : Verdict::kFail;
}

GateVerdict CommandFaults::Meet(Hardware hardware, const char* operation) {
  // The simulated downconverter meets its own (MeetInside), on every call
  // the controller makes of them.
  if (hardware == Hardware::kDownconverter && BrellParts::IsSimulatedDownconverterRead(operation))
    return GateVerdict::kPass;
  BoardCommand command;
  command.family = hardware == Hardware::kDownconverter ? BoardCommand::Family::kDownconverter
                                                        : BoardCommand::Family::kBoardAccess;
  command.operation = operation;
  switch (Meet(command)) {
    case Verdict::kPass: return GateVerdict::kPass;
    case Verdict::kNotYet: return GateVerdict::kNotYet;
    case Verdict::kFail:
    case Verdict::kShort: break;
  }
  return GateVerdict::kFail;
}

bool CommandFaults::MeetInside(std::string_view operation) {
  BoardCommand command;
  command.family = BoardCommand::Family::kDownconverter;
  command.operation = operation;
  const Verdict verdict = Meet(command);
  return verdict == Verdict::kFail || verdict == Verdict::kShort;
}

// ---- the registry's parts ------------------------------------------------------------

// The program's parts, but for the controllers: the program's behind the
// simulated downconverter of the board simulation, whose controller passes
// the gate.
class SimulatedBoards::Parts final : public ProgramParts {
 public:
  Parts(CommandFaults& faults, AnapciSim::SimBoard& board) : faults_(faults), board_(board) {}
  std::unique_ptr<AnaHw::IHwControllerFactory> CreateHwControllerFactory() override {
    auto simulated = BrellParts::MakeSimulatedDownconverterFactory(
        Program().CreateHwControllerFactory(), board_.TimeScale(),
        [board = &board_](AnapciSim::SimConverter converter) { board->SetConverter(std::move(converter)); },
        [faults = &faults_](std::string_view operation) { return faults->MeetInside(operation); });
    return std::make_unique<GatedFactory>(std::move(simulated), faults_);
  }

 private:
  CommandFaults& faults_;
  AnapciSim::SimBoard& board_;
};

// The host execution behind the faults: a command the faults meet runs
// through the simulation's own faulty host (AnaHw::CFaultyDspHost).
class SimulatedBoards::Host final : public AnaHw::IDspHost {
 public:
  Host(AnaHw::IDspHost& inner, CommandFaults& faults) : inner_(inner), faults_(faults) {}
  bool WriteParams(std::uint32_t count, const std::int32_t* src) override { return inner_.WriteParams(count, src); }
  bool ReadWords(std::uint32_t firstWord, std::uint32_t count, std::int32_t* dst) override {
    return inner_.ReadWords(firstWord, count, dst);
  }
  AnaHw::Status Run(std::uint32_t id, std::uint32_t paramCount) override {
    const CommandFaults::Verdict verdict = faults_.Meet(BoardCommand{BoardCommand::Family::kDsp, id, false, {}});
    if (Passes(verdict)) return inner_.Run(id, paramCount);
    AnaHw::CFaultyDspHost faulty(inner_, AnaHw::DspFaultTarget{id, true, false}, FaultOf(verdict));
    return faulty.Run(id, paramCount);
  }
  AnaHw::Status RunEx(std::uint32_t id, std::uint32_t paramCount, const std::int32_t* params,
                      std::uint32_t resultCount, std::int32_t* results) override {
    const CommandFaults::Verdict verdict = faults_.Meet(BoardCommand{BoardCommand::Family::kDsp, id, true, {}});
    if (Passes(verdict)) return inner_.RunEx(id, paramCount, params, resultCount, results);
    AnaHw::CFaultyDspHost faulty(inner_, AnaHw::DspFaultTarget{id, false, true}, FaultOf(verdict));
    return faulty.RunEx(id, paramCount, params, resultCount, results);
  }
  bool PopEvent(std::uint32_t& word) override { return inner_.PopEvent(word); }

 private:
  AnaHw::IDspHost& inner_;
  CommandFaults& faults_;
};

// The sessions' status as the program reports it, passed on to the
// registry's sessions; a sweep's start (its measuring condition set) also
// goes to the boards first.
class SimulatedBoards::SweepWatch final : public BrellEvent::ISessionStatus {
 public:
  SweepWatch(BrellEvent::ISessionStatus& inner, SimulatedBoards& boards) : inner_(inner), boards_(boards) {}
  void Notify(int happening) override {
    if (happening == BrellEvent::kMeasuringSet) boards_.OnSweepStarted();
    inner_.Notify(happening);
  }
  const char* ErrorText(int happening) const override { return inner_.ErrorText(happening); }
  void SetSessionSync(bool on) override { inner_.SetSessionSync(on); }
  bool SessionSyncEnabled() const override { return inner_.SessionSyncEnabled(); }
  uint64_t MessageMark(const ScpiSession* session) override { return inner_.MessageMark(session); }
  bool NoticeMessageEnd(const ScpiSession* session, uint64_t mark, BrellEvent::MessageNotice notice,
                        void* user) override {
    return inner_.NoticeMessageEnd(session, mark, notice, user);
  }
  uint64_t ClientOf(const ScpiSession* session) override { return inner_.ClientOf(session); }

  BrellEvent::ISessionStatus& Inner() { return inner_; }

 private:
  BrellEvent::ISessionStatus& inner_;
  SimulatedBoards& boards_;
};

// ---- the registry ----------------------------------------------------------------------

SimulatedBoards::SimulatedBoards(CommandFaults& faults) : faults_(faults) { Start(); }

SimulatedBoards::~SimulatedBoards() { End(); }

// What the program's start does on the simulated boards (the board
// simulation's settings at their defaults, the accessory plugged in),
// then the raw socket port on a free port.
void SimulatedBoards::Start() {
  namespace fs = std::filesystem;
  std::ofstream(home_ / "ana_cfg.xml") << "<xml_db><ANA_DSPCMD_TEST_MODE><d>1</d></ANA_DSPCMD_TEST_MODE></xml_db>";
  brell_conf_open();
  const bool saved = brell_conf_set_bool(BrellConfKeys::kKelvoSim, true);
  brell_conf_close();
  std::error_code error;
  const fs::path program = fs::read_symlink("/proc/self/exe", error).parent_path();
  std::string problems;
  AnapciSim::FillMissingFiles(AnapciSim::FactorySetFolder(program), home_ / "D", problems);
  const bool firmware = AnapciSim::WriteA3Firmware(home_ / "a3", AnapciSim::A3KindOf(AnapciSim::kDefaultLayout[0]));
  if (!saved || !problems.empty() || !firmware) {
    problem_ = "the home could not be made: " + problems;
    return;
  }
  sim_.Board().SetTimeScale(kTimeScale);
  sim_.Board().SetSource(AnapciSim::SimCarrier{});
  sim_.Board().SetReceiverMeasures(true);
  SetAnapciServer(&sim_);
  parts_ = std::make_unique<Parts>(faults_, sim_.Board());
  BrellScpi::ResetExecutorRegistry();
  registry_ = std::make_unique<Cbrell_instances>(*parts_, false);
  registry_->InitInstance(nullptr, false, true, true, "D:\\.");
  registry_->Publish();
  AnaHw::IDspHost* inner = AnaHw::PublishedDspHost(registry_->Context());
  LanSessionPool* pool = registry_->Context().socket;
  BrellEvent::ISessionStatus* sessions = registry_->Context().sessions.load();
  if (!inner || !pool || !sessions) {
    problem_ = "the registry has no host execution, raw socket port or sessions";
    return;
  }
  watch_ = std::make_unique<SweepWatch>(*sessions, *this);
  registry_->Context().sessions = watch_.get();
  host_ = std::make_unique<Host>(*inner, faults_);
  hostScope_ = std::make_unique<AnaHw::DspHostScope>(registry_->Context(), *host_);
  // The measurement controller's board access passes the gate; what it
  // publishes goes back to the board's own.
  IMeasCtrl* ctrl = nullptr;
  IanaAccess* board = GetAnaAccess();
  if (FAILED(GetMeasCtrl(&ctrl)) || !ctrl || !board) {
    problem_ = "the measurement controller has no board access";
    return;
  }
  access_ = MakeGatedAccess(*board, faults_);
  AnaHw::IgnoreResult(ctrl->SetAnaAccess(access_.get()), AnaHw::Unchecked::kAlwaysOk);
  PublishAnaAccess(board);
  pool->SetListenPort(0);
  if (!pool->Enable() || !client_.Connect(pool->ListeningPort())) problem_ = "no client on the raw socket port";
}

void SimulatedBoards::End() {
  client_.Close();
  hostScope_.reset();
  if (watch_ && registry_) registry_->Context().sessions = &watch_->Inner();
  if (registry_) {
    registry_->Context().registry = nullptr;
    registry_->Shutdown();
    registry_.reset();
    // The main window's end posted the quit message: take it out.
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
  }
  host_.reset();
  watch_.reset();
  SetAnapciServer(nullptr);
}

void SimulatedBoards::WatchSweeps(int last, std::function<void(int)> onStart, bool abort) {
  sweeps_ = 0;
  lastSweep_ = last;
  abortLast_ = abort;
  stopAsked_ = false;
  onSweepStart_ = std::move(onStart);
}

void SimulatedBoards::OnSweepStarted() {
  faults_.SweepStarted();
  ++sweeps_;
  if (onSweepStart_) onSweepStart_(sweeps_);
  if (sweeps_ == lastSweep_) stopAsked_ = true;
}

// Between two messages of the UI thread, so that the sweep that asked runs
// on: its end comes in a later message.
void SimulatedBoards::StopIfAsked() {
  if (!std::exchange(stopAsked_, false)) return;
  try {
    ExecuteScpiLine("INIT:contoff");
    if (abortLast_) ExecuteScpiLine("ABOR");
  } catch (const ScpiException&) {
    problem_ = "continuous sweeping could not be stopped";
  }
}

void SimulatedBoards::RunStartupScript() {
  BrellStartup::StartupSwitches switches;
  BrellStartup::RunStartupScript(nullptr, switches, false,
                                 [this](BrellStartup::StartupStep step) { faults_.StartStepBegins(static_cast<int>(step)); });
  StopIfAsked();
}

void SimulatedBoards::SetSource(const AnapciSim::SimCarrier& carrier) { sim_.Board().SetSource(carrier); }

std::vector<std::uint16_t> SimulatedBoards::Registers() {
  std::vector<std::uint16_t> registers;
  registers.reserve(AnapciSim::kSlots * AnapciSim::kRegisters);
  const AnapciSim::SimBoard& board = sim_.Board();
  for (int slot = 1; slot <= AnapciSim::kSlots; ++slot)
    for (int reg = 0; reg < AnapciSim::kRegisters; ++reg) registers.push_back(board.Register(slot, reg));
  return registers;
}

HeldState SimulatedBoards::Held() {
  HeldState held{sim_.Board().Held(), {}};
  if (const KelvoxSim::DownconverterFirmware* firmware = Downconverter()) held.downconverter = firmware->Settings();
  return held;
}

KelvoxSim::DownconverterFirmware* SimulatedBoards::Downconverter() {
  return registry_ ? registry_->SimulatedDownconverter() : nullptr;
}

namespace {

// Marks the indices two lists differ at (and those only one has).
void MarkDifferent(const std::vector<std::uint16_t>& a, const std::vector<std::uint16_t>& b, std::vector<bool>& marks) {
  marks.resize(std::max({marks.size(), a.size(), b.size()}), false);
  for (size_t i = 0; i < marks.size(); ++i)
    if (i >= a.size() || i >= b.size() || a[i] != b[i]) marks[i] = true;
}

std::string Differ(const std::string& where, std::uint32_t a, std::uint32_t b) {
  return where + ": " + std::to_string(a) + ", then " + std::to_string(b);
}

std::string ListDifference(const std::vector<std::uint16_t>& a, const std::vector<std::uint16_t>& b,
                           const std::vector<bool>& unsettled, const std::function<std::string(size_t)>& name) {
  for (size_t i = 0; i < a.size() || i < b.size(); ++i) {
    if (i < unsettled.size() && unsettled[i]) continue;
    if (i >= a.size() || i >= b.size()) return name(i) + ": held by one only";
    if (a[i] != b[i]) return Differ(name(i), a[i], b[i]);
  }
  return "";
}

std::map<std::string, std::uint32_t> Kept(const HeldState& held) {
  std::map<std::string, std::uint32_t> kept;
  for (const AnapciSim::HeldValue& v : held.boards.kept) kept.emplace(v.where, v.value);
  return kept;
}

// Calls apart(where, value in a or null, value in b or null) for each
// value a and b hold otherwise: a's in order, then those b alone holds;
// it stops once apart answers true.
using KeptApart = std::function<bool(const std::string&, const std::uint32_t*, const std::uint32_t*)>;
void VisitKeptApart(const HeldState& a, const HeldState& b, const KeptApart& apart) {
  const std::map<std::string, std::uint32_t> x = Kept(a), y = Kept(b);
  for (const auto& [where, value] : x) {
    const auto other = y.find(where);
    if (other == y.end() ? apart(where, &value, nullptr) : other->second != value && apart(where, &value, &other->second))
      return;
  }
  for (const auto& [where, value] : y)
    if (!x.count(where) && apart(where, nullptr, &value)) return;
}

std::string KeptDifference(const HeldState& a, const HeldState& b, const std::set<std::string>& unsettled) {
  if (a.boards.kept == b.boards.kept) return "";
  std::string d;
  VisitKeptApart(a, b, [&](const std::string& where, const std::uint32_t* x, const std::uint32_t* y) {
    if (unsettled.count(where)) return false;
    d = !y ? where + ": " + std::to_string(*x) + ", then none"
        : !x ? where + ": none, then " + std::to_string(*y)
             : Differ(where, *x, *y);
    return true;
  });
  return d;
}

}  // namespace

void Unsettled::Add(const HeldState& a, const HeldState& b) {
  MarkDifferent(a.boards.registers, b.boards.registers, registers);
  MarkDifferent(a.downconverter, b.downconverter, downconverter);
  VisitKeptApart(a, b, [this](const std::string& where, const std::uint32_t*, const std::uint32_t*) {
    kept.insert(where);
    return false;
  });
}

std::string HeldDifference(const HeldState& a, const HeldState& b, const Unsettled& unsettled) {
  const auto board = [](size_t i) {
    return "slot " + std::to_string(i / AnapciSim::kRegisters + 1) + " register " + std::to_string(i % AnapciSim::kRegisters);
  };
  const auto downconverter = [](size_t i) {
    char text[48];
    constexpr size_t registers = KelvoxSim::DownconverterFirmware::kRegisterCount;
    if (i < registers)
      std::snprintf(text, sizeof text, "downconverter register 0x%02zx", i);
    else
      std::snprintf(text, sizeof text, "downconverter DAC or mask %zu", i - registers);
    return std::string(text);
  };
  std::string d = ListDifference(a.boards.registers, b.boards.registers, unsettled.registers, board);
  if (d.empty()) d = KeptDifference(a, b, unsettled.kept);
  if (d.empty()) d = ListDifference(a.downconverter, b.downconverter, unsettled.downconverter, downconverter);
  return d;
}

// The client reads on a thread of its own; meanwhile this thread serves
// the program as its UI thread.
std::optional<std::string> SimulatedBoards::Ask(const std::string& query, std::chrono::milliseconds limit) {
  if (!client_.Send(query + "\n")) return std::nullopt;
  auto answer = std::async(std::launch::async, [this, limit] { return client_.ReadLine(limit); });
  MSG msg;
  do {
    // A sent message served inside PeekMessage may have started the sweep
    // that stops continuous sweeping: it stops before the next message.
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
      StopIfAsked();
      DispatchMessage(&msg);
      StopIfAsked();
    }
    StopIfAsked();
  } while (answer.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready);
  std::optional<std::string> line = answer.get();
  if (line && !line->empty() && line->back() == '\n') line->pop_back();
  return line;
}

}  // namespace apptest
