#pragma once
// The creator of the MMEMory root (the instrument's file commands), as the
// program's registration at its start hands it to the SCPI manager.
//
// Thread: UI thread (the SCPI manager builds the tree there).
#include <memory>

class ScpiItem;

std::unique_ptr<ScpiItem> CreateScpiRoot_MMEMory();
