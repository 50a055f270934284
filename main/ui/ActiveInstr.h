#pragma once
// The instrument the user works on: the one in the active graph window,
// as the common host's measurement object answers it.
//
// Thread: the UI thread only.
class CInstrBase;

namespace UiUtil {

// Null without a common host or an instrument.
CInstrBase* GetActiveInstr();
// The active marker of the active trace of the active instrument's graph;
// -1 without one.
int GetActiveMarker();
bool HasActiveMarker();

}  // namespace UiUtil
