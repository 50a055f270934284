#pragma once
// The SYSTem:COMMunicate node (port settings), added by the SYSTem root.
#include <memory>

class ScpiNode;

std::unique_ptr<ScpiNode> CreateSystCommunicate();
