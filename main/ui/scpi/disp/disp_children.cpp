// The root's children whose leaves belong to the echo, message, progress,
// soft-key and immediate-update commands, to the colour values and to the
// BB and USER windows. Each node is made by the root (disp_root.cpp) and
// filled here; until a function adds leaves its node has none.
#include "ui/scpi/MeasNodes.h"
#include "ui/scpi/disp/DispNodes.h"

namespace BrellDisp {

void BuildBbWindow(BrellScpiMeas::ModeNode& /*window*/) {}

void BuildUserWindow(BrellScpiMeas::ModeNode& /*window*/) {}

void BuildUpdate(ScpiNode& /*node*/) {}

void BuildProgress(ScpiNode& /*node*/) {}

void BuildSkey(ScpiNode& /*node*/) {}

void BuildEcho(ScpiNode& /*node*/) {}

void BuildMessage(ScpiNode& /*node*/) {}

void BuildColorValue(ScpiNode& /*node*/, ColorTarget /*target*/) {}

}  // namespace BrellDisp
