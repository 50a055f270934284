#pragma once
// The downconverter's board subtrees under SERVice:KELVO, shared by its
// two sources: the DC-bus node tables of the four board kinds, the select
// leaf over one of them, the FBUS node (KELVO:FBUS and A12:FBUS are two
// objects of it), and the A4, A5, A6 and A12 nodes (diag_kelvo_boards.cpp).
// Every leaf takes the downconverter controller anew at each call.
//
// Thread: the UI thread (the tree's Init and SCPI execution).
#include <functional>
#include <memory>
#include <span>

#include "ui/scpi/diag/DiagKit.h"

namespace BrellDiag {

// The board kinds whose nodes the DC bus can carry; A4 serves A14, A5
// serves A15.
enum class KelvoBus { kA4, kA5, kA6, kA12 };

// The kind's node names in code order, OFF (-1) first.
std::span<const ChoiceCode> KelvoBusTable(KelvoBus bus);

// A DC-bus select leaf: its choices are the kind's table; set passes the
// code of the chosen name, get reads the code back into *code (starting
// at the code of the value held). A code outside the table is -224.
std::unique_ptr<ScpiItem> KelvoBusSelect(const char* description, KelvoBus bus,
                                         std::function<void(ScpiItem& leaf, int code)> set,
                                         std::function<void(ScpiItem& leaf, int* code)> get);

// The A12 board's DC-bus selection into *code: none (-1, OFF) unless the
// board names one.
void GetA12BusSelect(ScpiItem& leaf, int* code);

// SELect (stored only) and MEASure, which measures the source its own
// parent's SELect names.
std::unique_ptr<ScpiItem> KelvoFbusNode();

// The children of A4:CHANnel<n>, A5:CHANnel<n>, A6 and A12.
RowList KelvoA4ChannelRows();
RowList KelvoA5ChannelRows();
RowList KelvoA6Rows();
RowList KelvoA12Rows();

}  // namespace BrellDiag
