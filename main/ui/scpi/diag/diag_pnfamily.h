#pragma once
// What the noise modes' service subtrees (PN, AM, BB) share, written once:
// - the detector, FFT window and spur-definition leaves, over a row per
//   mode: a set writes every instrument of the mode (their count read
//   again on each pass), a query reads the first back; the spur settings
//   are those of trace 1 (chain trace 0);
// - the downconverter sub-band tables, over a row per table: BAND5 and
//   BAND6 with SUBBand1..3, each IFFReq, RFMax and LOOFfset, sub-band
//   m - 1 under BAND5 and m + 2 under BAND6;
// - the link by which the AM and BB subtrees reach a setting they share
//   with PN: the path is looked up from the root at every use, so the
//   link always stands for the PN node the tree holds now.
//
// A mode's builder adds these rows among its own, e.g. for AM:
//   AddRows(am, Rows(Leaf("DETector", DetectorLeaf(kAmFamily)), …,
//                    Leaf("WINDow", WindowLeaf(kAmFamily)),
//                    Leaf("SPURs", Node(SpurRows(kAmFamily))),
//                    Leaf("CORRelation", PnLink("DIAG:SERV:PN:CORR")), …,
//                    Leaf("DCONverter", Node(SubbandRows(kAmSubbands)))));
//
// Thread: the UI thread (the tree's Init and SCPI execution).
#include <functional>
#include <memory>

#include "base/BrellConst.h"
#include "ui/scpi/diag/DiagKit.h"

namespace BrellInstr {
class COffsetInstr;
}

namespace BrellDiag {

// A noise mode of the family: the instruments its leaves act on.
struct NoiseModeRow {
  inst_type type;
};
inline constexpr NoiseModeRow kPnFamily{inst_PN};
inline constexpr NoiseModeRow kAmFamily{inst_AM};
inline constexpr NoiseModeRow kBbFamily{inst_BB};

// change on every instrument of the mode (none without a measurement
// object); the count is read again on every pass.
void ForEachInstrument(const NoiseModeRow& mode, const std::function<void(BrellInstr::COffsetInstr&)>& change);
// The mode's first instrument, which queries read; null without one.
BrellInstr::COffsetInstr* FirstInstrument(const NoiseModeRow& mode);

// DETector "AAVerage|POSitive|SAMPle|PPOWer" (codes 2, 0, 1, 3): a code
// read back outside the list keeps the leaf's value.
std::unique_ptr<ScpiItem> DetectorLeaf(const NoiseModeRow& mode);
// WINDow "DEFault|HANNing|FLATtop|BLACkman" (codes -1, 0, 1, 2): DEFault
// sends no window at the next sweep; an unknown code read back keeps the
// leaf's value.
std::unique_ptr<ScpiItem> WindowLeaf(const NoiseModeRow& mode);
// The children of SPURs: SMOothing:SPAN (1..251, odd from 21),
// THReshold:SPAN (1..1001, odd from 81) and THReshold:RATio (0..1e10),
// MODE (0..10). PN appends its own F100M rows.
RowList SpurRows(const NoiseModeRow& mode);

// A sub-band table of the measurement controller: 0 PN's PLL path, 1 its
// FLL path, 2 AM; ifDescription5: the description of IFFReq under BAND5
// (every other IFFReq reads "AM downconverter IF frequency").
struct SubbandTableRow {
  int table;
  const char* ifDescription5;
};
inline constexpr SubbandTableRow kPnPllSubbands{0, "PN PLL downconverter IF frequency"};
inline constexpr SubbandTableRow kPnFllSubbands{1, "AM downconverter IF frequency"};
inline constexpr SubbandTableRow kAmSubbands{2, "AM downconverter IF frequency"};
// BAND5 and BAND6 of the table.
RowList SubbandRows(const SubbandTableRow& table);

// A link to the node path names (short forms from the root, as
// "DIAG:SERV:PN:CORR"), looked up at every use.
std::unique_ptr<ScpiItem> PnLink(const char* path);

}  // namespace BrellDiag
