#pragma once
// The hardware in front of the program's, for the board fault matrix: a
// downconverter controller and a board access (the measurement
// controller's) whose operations pass a gate first, which learns each
// operation's name and decides what happens to it this time: it passes, it
// fails (a downconverter operation then answers E_FAIL, a board access
// operation false, and neither reaches the hardware behind), or, for a read
// the program repeats until the boards answer (the event flags, the FP
// mailbox), it answers as boards that have not answered yet (no flag set,
// no message waiting) without reaching them. What answers no status (the
// connection checks, the names, the event thread's status poll and event
// drain) goes straight through, and so does the switch of the automatic
// connection check (a flag of the controller; the check it runs sends its
// commands from inside the controller).
//
// Thread: the callers of the controller and the access; the gate is
// called on each of them.
#include <memory>

class IKelvoCtrl;
class IanaAccess;

namespace apptest {

enum class Hardware { kDownconverter, kBoardAccess };

enum class GateVerdict { kPass, kFail, kNotYet };

class IHardwareGate {
 public:
  // What happens to the operation this time; kNotYet only for the reads
  // that can answer "nothing yet".
  virtual GateVerdict Meet(Hardware hardware, const char* operation) = 0;

 protected:
  ~IHardwareGate() = default;
};

// inner: the controller behind (owned); gate: borrowed, outlives the result.
std::unique_ptr<IKelvoCtrl> MakeGatedKelvoCtrl(std::unique_ptr<IKelvoCtrl> inner, IHardwareGate& gate);
// inner and gate: borrowed, outlive the result.
std::unique_ptr<IanaAccess> MakeGatedAccess(IanaAccess& inner, IHardwareGate& gate);

}  // namespace apptest
