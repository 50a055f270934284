#pragma once
// The program's registry in the test process over the simulated boards and
// the simulated downconverter, wired as the program wires them with
// board_sim=1 and kelvo_sim=1 (the boards' time scale, carrier, data and
// firmware, their factory data in the home, the accessory on the simulated
// bus), with one seam in front of the hardware that the program lacks:
// every DSP command the host execution runs, every operation of the
// measurement controller's board access (the host execution, which stands
// for the boards' DSP, keeps the board's own) and every operation of the
// downconverter controller that answers a status passes a CommandFaults,
// which records it while asked and fails or cuts short the one command a
// test names. Remote clients talk to it over the loopback raw socket; the
// test thread is the UI thread and serves them while it waits for an
// answer.
//
// Thread: the test's thread (the UI thread); CommandFaults also on every
// thread that sends a command (it locks).
#include <chrono>
#include <compare>
#include <functional>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "anapci/sim/anapci_sim.h"
#include "support/gated_hardware.h"
#include "testing/lan_client.h"
#include "testing/temp_home.h"

class Cbrell_instances;

namespace KelvoxSim {
class DownconverterFirmware;
}

namespace AnaHw {
class DspHostScope;
}

namespace apptest {

// A command of the hardware: a DSP command (its id and which of its
// entries: the normal one, words through the parameter area, or the
// extended one, words by pointer), an operation of the board access or one
// of the downconverter controller.
struct BoardCommand {
  enum class Family { kDsp, kBoardAccess, kDownconverter };
  Family family = Family::kDsp;
  std::uint32_t id = 0;    // a DSP command's
  bool extended = false;   // a DSP command's
  std::string operation;   // the board access's or downconverter's

  auto operator<=>(const BoardCommand&) const = default;
  // Whether a short answer can be made of the command (AnaHw::CanAnswerShort).
  bool CanAnswerShort() const;
  // "ReadSpData 0x140001d", "ReadSpData 0x140001d (extended)",
  // "board access ReadResult", "downconverter GetCorrValueA"; a DSP command
  // of no table by its id alone.
  std::string Name() const;
};

// kLate: the command passes, kLateBy after it was sent (a board, or the
// host's answer to the boards, that comes late).
enum class FaultKind { kFail, kShort, kLate };
inline constexpr std::chrono::milliseconds kLateBy{1000};
// The calls of the command the fault meets, counted from the start of the
// operation it is armed for: every one; the call numbered n only; for a
// read the program repeats until the boards answer (IsPolled), its first
// call answered "nothing yet" (CanAnswerNotYet; else passed) and its
// second failed (a board that answers only later in the poll: the other
// polls answer "nothing yet" too until then); every call
// from the start of the operation's sweep numbered n on (the sweeps before
// it measure).
enum class FaultCalls { kEvery, kNth, kLaterPoll, kFromSweep };

struct CellFault {
  BoardCommand command;
  FaultKind kind = FaultKind::kFail;
  FaultCalls calls = FaultCalls::kEvery;
  int n = 0;  // kNth: the call; kFromSweep: the sweep
};

// A read whose calls follow how the boards progress, not the operation:
// one the program repeats until the boards answer (a sweep's monitor
// reading the event flags, the FP mailbox or the DSP's status of the points
// done), or a block read repeated for every block the DSP reports as it
// measures, with the downconverter's corrections of each block's points.
// How often depends on how soon the boards answer, so it counts as called
// once; its later calls are met by FaultCalls::kLaterPoll.
bool IsPolled(const BoardCommand& command);
// Whether a polled read can answer "nothing yet" (no flag set, no message
// waiting, no point beyond the first done); the FP block read is answered
// so through the DSP's status until its first call, which then reads a
// block of one point.
bool CanAnswerNotYet(const BoardCommand& command);
// Whether a sweep's later block (of a sweep of more than one point) calls
// the read again: the DSP's status of the points done and the block read.
bool IsReadPerBlock(const BoardCommand& command);
// Whether the read is repeated until the boards answer, so that "not yet"
// brings its second call in any operation.
bool RepeatsUntilAnswered(const BoardCommand& command);

// A part of an operation, as the commands it sends are told apart: the
// operation's own commands before any sweep it starts, one of the start's
// steps (BrellStartup::StartupStep), or the sweep it started as its
// number-th.
struct OperationPart {
  enum class Kind { kOwn, kStartStep, kSweep };
  Kind kind = Kind::kOwn;
  int number = 0;
  auto operator<=>(const OperationPart&) const = default;
};

// "own", "start step 2", "sweep 1".
std::string PartName(const OperationPart& part);

// The commands sent while recording, each with its calls, by the part of
// the operation that sent them, in the order the parts began. A polled
// read counts once in each part that called it; its calls are kept apart.
struct Recording {
  std::vector<std::pair<OperationPart, std::map<BoardCommand, int>>> parts{{OperationPart{}, {}}};
  std::map<BoardCommand, int> polls;
  // Every command once, with its calls over all parts.
  std::map<BoardCommand, int> Total() const;
  // The commands of a part; empty when the operation had no such part.
  std::map<BoardCommand, int> Of(const OperationPart& part) const;
};

// What an armed fault met: the parts of the operation where it failed (or
// cut short) a call, and how many sweeps the operation started.
struct Encounter {
  std::set<OperationPart> parts;
  int sweeps = 0;
  bool Met() const { return !parts.empty(); }
};

// What the hardware does to each command: it counts the calls of every
// command while recording, and meets the armed fault's calls.
class CommandFaults final : public IHardwareGate {
 public:
  enum class Verdict { kPass, kFail, kShort, kNotYet };

  void StartRecording();
  // The calls since StartRecording.
  Recording StopRecording();
  void Arm(const CellFault& fault);
  // Disarms; what the fault met.
  Encounter Disarm();
  // A sweep of the operation started (before it sent anything): the
  // commands from now on are its.
  void SweepStarted();
  // One of the start's steps begins: the commands from now on are its.
  void StartStepBegins(int step);
  // Called for every command as it is sent.
  Verdict Meet(const BoardCommand& command);
  // The gate in front of the downconverter controller and the board
  // access; the operations the simulated downconverter can fail
  // (BrellParts::IsSimulatedDownconverterRead) pass it, and are met inside
  // the simulated controller instead (MeetInside).
  GateVerdict Meet(Hardware hardware, const char* operation) override;
  // One of those operations, as the simulated downconverter calls it (also
  // from inside the controller: a reset of a re-initialisation); true when
  // this call fails.
  bool MeetInside(std::string_view operation);

 private:
  std::mutex mutex_;
  bool recording_ = false;
  void BeginPart(const OperationPart& part);

  Recording recorded_;
  OperationPart part_;
  int sweep_ = 0;  // of the operation recorded or armed for
  std::optional<CellFault> armed_;
  int seen_ = 0;
  bool blockRead_ = false;  // the FP block read armed for a later poll has been called
  Encounter encounter_;
};

// What the simulations hold set: the boards' settings
// (AnapciSim::SimBoard::Held) and what the simulated downconverter holds
// (KelvoxSim::DownconverterFirmware::Settings; empty without one).
struct HeldState {
  AnapciSim::BoardsHeld boards;
  std::vector<std::uint16_t> downconverter;
};

// The values of what the simulations hold that runs on boards that
// answer left otherwise (they count or time, and say nothing of a set-up).
struct Unsettled {
  std::vector<bool> registers;
  std::vector<bool> downconverter;
  std::set<std::string> kept;
  // Marks what a and b (two such runs' states) hold otherwise.
  void Add(const HeldState& a, const HeldState& b);
};

// Where a and b first differ, of the values not unsettled, with both
// values ("slot 5 register 40: 3, then 0"); "" when they agree.
std::string HeldDifference(const HeldState& a, const HeldState& b, const Unsettled& unsettled = {});

// The registry over the simulated boards, started in a fresh home.
class SimulatedBoards {
 public:
  explicit SimulatedBoards(CommandFaults& faults);
  ~SimulatedBoards();
  SimulatedBoards(const SimulatedBoards&) = delete;
  SimulatedBoards& operator=(const SimulatedBoards&) = delete;

  // Empty when the registry started and its socket took a client; else
  // what went wrong.
  const std::string& Problem() const { return problem_; }
  // Sends a message that ends in a query over the socket and answers the
  // query's answer without its line feed, serving the program on this
  // thread until it comes; nullopt when none came within the limit.
  std::optional<std::string> Ask(const std::string& query,
                                 std::chrono::milliseconds limit = torva::test::kPatience);
  // The simulated source at the boards' input (or the downconverter's).
  void SetSource(const AnapciSim::SimCarrier& carrier);
  // What the boards were set to: every register of every slot, slot by
  // slot (AnapciSim::kSlots times AnapciSim::kRegisters values).
  std::vector<std::uint16_t> Registers();
  // What the simulations hold set, read from their own state (never from
  // the program's controllers).
  HeldState Held();
  // The simulated downconverter's firmware (its seams), null without one.
  KelvoxSim::DownconverterFirmware* Downconverter();
  // The instrument home the registry runs in.
  const std::filesystem::path& Home() const { return home_.Path(); }

  // Counts the sweeps that start from now on, calling onStart with each
  // one's number as it starts (on the UI thread, before the sweep sends
  // anything); once sweep `last` has started, continuous sweeping stops in
  // every mode as soon as the message that started it is done, so that
  // sweep runs to its end and no other follows (with abort, that sweep is
  // aborted too: nothing of it is measured). last 0: none stops.
  void WatchSweeps(int last, std::function<void(int sweep)> onStart = {}, bool abort = false);
  // The sweeps started since WatchSweeps.
  int SweepsStarted() const { return sweeps_; }
  // The program's start-up script on this registry (the resets, the
  // power-on tests, the preset and the automatic recall that start the
  // first measurement), as the program runs it once its registry is up.
  void RunStartupScript();

 private:
  class Parts;
  class Host;
  class SweepWatch;

  // A sweep started (the measuring condition set).
  void OnSweepStarted();
  // Continuous sweeping off once the sweep that asks for it has started.
  void StopIfAsked();

  void Start();
  void End();

  CommandFaults& faults_;
  torva::test::TempHome home_;
  AnapciSim::SimServer sim_;
  std::unique_ptr<Parts> parts_;
  std::unique_ptr<Cbrell_instances> registry_;
  std::unique_ptr<Host> host_;
  std::unique_ptr<AnaHw::DspHostScope> hostScope_;
  std::unique_ptr<IanaAccess> access_;
  std::unique_ptr<SweepWatch> watch_;
  torva::test::LanClient client_;
  std::string problem_;
  int sweeps_ = 0;
  int lastSweep_ = 0;
  bool abortLast_ = false;
  bool stopAsked_ = false;
  std::function<void(int)> onSweepStart_;
};

}  // namespace apptest
