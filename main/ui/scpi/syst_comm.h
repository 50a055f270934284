#pragma once
// The SYSTem:COMMunicate node (port settings), added by the SYSTem root.
class ScpiNode;

ScpiNode* CreateSystCommunicate();
