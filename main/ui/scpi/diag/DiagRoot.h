#pragma once
// The DIAGnostic root: service and diagnostic commands, every item hidden;
// below DIAGnostic:SERVice nothing is saved or preset, and a remote or
// automation set there switches the service mode on (queries and leaf-only
// sets leave it alone).
//
// Thread: the UI thread, like the whole tree.
#include <memory>

#include "hw/analog/common/ana_status.h"

class ScpiItem;

std::unique_ptr<ScpiItem> CreateScpiRoot_DIAGnostic();

namespace BrellDiag {

// Reads the measurement controller's PLL status word into *status (0
// first) and shows its first active condition as an information line of
// the status window, or clears the message line when none is active. A
// controller that cannot read the word answers its failure, *status 0 and
// the status line as it was.
[[nodiscard]] AnaHw::Status ReportPllStatus(unsigned* status);

}  // namespace BrellDiag
