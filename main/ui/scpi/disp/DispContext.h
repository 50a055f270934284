#pragma once
// How a leaf below a measurement window finds what it acts on. No leaf
// keeps a pointer: at every Apply and Update it takes the instance number
// of its window node and the suffix of its TRACe ancestor and looks the
// instrument, its graph and its graph window up again, so a change made
// by another front end is always seen. Null without a measurement object
// (a tree grown without the instruments) or without a screen: the leaves
// then keep their own value and touch nothing.
//
// Thread: the UI thread (the tree).
#include <string>

#include "base/BrellConst.h"

class CGraphWnd;
class CInstrBase;
class ScpiItem;

namespace GraphMgr {
class CGraphMgr;
}

namespace BrellDisp {

CInstrBase* InstrumentOf(const ScpiItem& item);
GraphMgr::CGraphMgr* GraphOf(const ScpiItem& item);
// The measurement view's window bound to the item's instrument.
CGraphWnd* GraphWindowOf(const ScpiItem& item);
// The mode and the instrument name ("PN1") of the window node above item.
inst_type ModeOf(const ScpiItem& item);
std::string InstrNameOf(const ScpiItem& item);
// The 0-based index of the TRACe ancestor.
int TraceOf(const ScpiItem& item);

}  // namespace BrellDisp
