// The BB and USER windows. Each node is made by the root (disp_root.cpp) and
// filled here; until a function adds leaves its node has none. The echo,
// message, progress, soft-key, immediate-update and colour-value nodes are
// filled in disp_echo.cpp, disp_update.cpp and disp_color_value.cpp.
#include "ui/scpi/MeasNodes.h"
#include "ui/scpi/disp/DispNodes.h"

namespace BrellDisp {

void BuildBbWindow(BrellScpiMeas::ModeNode& /*window*/) {}

void BuildUserWindow(BrellScpiMeas::ModeNode& /*window*/) {}

}  // namespace BrellDisp
