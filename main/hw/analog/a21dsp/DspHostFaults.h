#pragma once
// A host execution whose one chosen measurement or FP DSP command
// misbehaves as a faulty board's DSP would: it fails the command (E_FAIL,
// the handler not run), or it runs it and answers short. The board
// simulation's settings board_sim_fail_cmd and board_sim_short_cmd put one
// in front of the program's host execution; nothing else makes one, so a
// board never meets it.
//
// A short answer halves the counts the host sizes what it takes by: the
// count that leads an answer ending in the array it counts (the trace
// reads' "i:n,f[n]"), and the points of each block of the transient
// set-up's state (the first word of its blocks' configurations). A command
// whose answer has neither cannot answer short.
//
// Thread: as IDspHost (the thread that runs the command, under the
// transport's command mutex and the analog lock); made and ended on the
// thread that owns the program context.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hw/analog/common/IDspHost.h"
#include "hw/analog/common/ana_status.h"

namespace AnaHw {

enum class DspFault { kFail, kShort };

// A command the fault is for: its id, which of the id's entries (an id
// may have an extended entry beside its normal one) and which of its calls.
struct DspFaultTarget {
  uint32_t id = 0;
  bool normal = true;    // Run
  bool extended = true;  // RunEx
  // 0: every call; N: only the Nth call of the chosen entries (counted
  // together from the faulty host's making: in the program, its start),
  // so that a fault a test met late in a run can be met again.
  uint32_t call = 0;
};

// The measurement or FP command a text names: its id (hexadecimal with
// "0x", or decimal) or the handler's or builder's name of a row of the
// wire table ("ReadSpTrace", "ReadSpData"), optionally followed by "@N"
// (N from 1, decimal) for its Nth call only ("ReadSpData@3"). Nothing when
// the text names no command, a name of rows with different ids or no call;
// problem says why.
std::optional<DspFaultTarget> FindDspFaultTarget(std::string_view text, std::string& problem);

// Whether the command's answer has a count a short answer can halve.
bool CanAnswerShort(uint32_t id);

class CFaultyDspHost final : public IDspHost {
 public:
  // inner: the host execution, borrowed; outlives this one.
  CFaultyDspHost(IDspHost& inner, DspFaultTarget target, DspFault fault);
  CFaultyDspHost(const CFaultyDspHost&) = delete;
  CFaultyDspHost& operator=(const CFaultyDspHost&) = delete;

  bool WriteParams(uint32_t count, const int32_t* src) override;
  bool ReadWords(uint32_t firstWord, uint32_t count, int32_t* dst) override;
  AnaHw::Status Run(uint32_t id, uint32_t paramCount) override;
  AnaHw::Status RunEx(uint32_t id, uint32_t paramCount, const int32_t* params, uint32_t resultCount,
                      int32_t* results) override;
  bool PopEvent(uint32_t& word) override;

 private:
  // Whether the call of an entry is one the fault meets (counting the
  // chosen entries' calls).
  bool Meets(uint32_t id, bool chosenEntry);
  // Halves the counts of the answer in the area; false when the answer
  // could not be read or written back.
  bool CutShort(uint32_t id);

  IDspHost& inner_;
  DspFaultTarget target_;
  DspFault fault_;
  std::atomic<uint32_t> calls_{0};  // of the target's chosen entries
};

// The program's own: for a board simulation whose settings name a command
// (fail and shortened texts: the settings' values, empty for none), a
// faulty host in front of inner, else none; one fault at a time, a failing
// command first. What a setting names that is no command (or cannot answer
// short) is said on the standard error and left out.
std::unique_ptr<CFaultyDspHost> MakeSimulationFaults(IDspHost& inner, const std::string& fail,
                                                     const std::string& shortened);

}  // namespace AnaHw
