#pragma once
// The SYSTem:COMMunicate node (port settings), added by the SYSTem root.
#include <memory>

class ScpiNode;

namespace BrellScpiCommon {
std::unique_ptr<ScpiNode> CreateSystCommunicate();
}  // namespace BrellScpiCommon
