#pragma once
// The CONTrol root: CONTrol:HANDler reads and writes the handler connector's
// data ports (A, B, C, D, E = C + 16 x D, F = A + 256 x B), INPUT1 and the
// two outputs through the registry's digital I/O object, taken anew and
// released by every command. Without the object a command does nothing and
// a query answers the value last set. No leaf is preset or saved.
//
// Thread: the UI thread (the SCPI tree).
#include <memory>

#include "anapci/anapci.h"

class ScpiItem;

std::unique_ptr<ScpiItem> CreateScpiRoot_CONTrol();

namespace BrellScpiCont {

// The registry's handler connector object, one reference of its own; none
// without a registry or without the object.
CAnapciPtr<IAnapciIo24> HandlerPort();

}  // namespace BrellScpiCont
