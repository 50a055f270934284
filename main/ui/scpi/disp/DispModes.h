#pragma once
// What differs between the measurement windows of the modes, as one row
// per mode (library internal). Everything else below DISPlay:<mode><n> is
// the same for every mode and written once.
//
// The rows are constant data (any thread); the builders run on the UI
// thread.
#include <span>
#include <string>

#include "base/BrellConst.h"

class ScpiItem;
class ScpiNode;

namespace BrellDisp {

// The Y scale of a trace: scale per division and reference value, each
// {default, minimum, maximum, resolution}.
struct YScaleRow {
  BrellConst::RangeRec perDiv;
  BrellConst::RangeRec refLevel;
};

struct WindowTraits {
  inst_type type;
  // Y:SCALe:DIVisions default.
  int divisions;
  // Reference position default of every trace.
  int refPosition;
  // ANNotation:MARKer:POSition default RIGHt (else LEFT).
  bool markerRight;
  // FP divides its window into trace views (SPLit).
  bool split;
  // Trace t takes row (t - 1) modulo the count.
  std::span<const YScaleRow> yScale;
  std::span<const char* const> traceLabels;
  // USER: every trace has its own on/off switch, annotation, X and Y unit
  // texts and X axis type; switching a trace's persistence off clears the
  // whole window.
  bool userTraces = false;
};

// The row of the mode; null for an unknown one.
const WindowTraits* FindWindowTraits(inst_type type);

// The name of the variable that holds the window's Y division count
// ("DISP_PN1_Y_SCAL_DIV") for an item below the window node.
std::string DivisionsVarName(const ScpiItem& item);

// The trace node t (1-based) of a window of the mode.
void BuildTrace(ScpiNode& trace, const WindowTraits& mode, int t);

// The X-axis edge record of trace (0-based) of the mode: the left edge's
// or the right edge's {default, minimum, maximum, resolution}.
BrellConst::RangeRec XEdgeRecord(inst_type type, int trace, bool right);

}  // namespace BrellDisp
