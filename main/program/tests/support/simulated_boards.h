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
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "anapci/sim/anapci_sim.h"
#include "support/gated_hardware.h"
#include "testing/lan_client.h"
#include "testing/temp_home.h"

class Cbrell_instances;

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
// The calls of the command the fault meets: every one, or the second one
// only (a board that fails once, later in the sweep).
enum class FaultCalls { kEvery, kSecond };

struct CellFault {
  BoardCommand command;
  FaultKind kind = FaultKind::kFail;
  FaultCalls calls = FaultCalls::kEvery;
};

// What the hardware does to each command: it counts the calls of every
// command while recording, and meets the armed fault's calls.
class CommandFaults final : public IHardwareGate {
 public:
  enum class Verdict { kPass, kFail, kShort };

  void StartRecording();
  // The calls of each command since StartRecording.
  std::map<BoardCommand, int> StopRecording();
  void Arm(const CellFault& fault);
  // Disarms; whether the fault met a call.
  bool Disarm();
  // Called for every command as it is sent.
  Verdict Meet(const BoardCommand& command);
  bool Fails(Hardware hardware, const char* operation) override;

 private:
  std::mutex mutex_;
  bool recording_ = false;
  std::map<BoardCommand, int> calls_;
  std::optional<CellFault> armed_;
  int seen_ = 0;
  bool met_ = false;
};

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
  // The instrument home the registry runs in.
  const std::filesystem::path& Home() const { return home_.Path(); }

 private:
  class Parts;
  class Host;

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
  torva::test::LanClient client_;
  std::string problem_;
};

}  // namespace apptest
