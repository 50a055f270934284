#pragma once
// What the measurement service pages (PN, SP, FP, TR, AM, BB) share beyond
// the row kit: row lists made at run time for the pages of one pattern (the
// downconverter band pages of PN and AM), and the texts of their read-out
// keys. Defined in SvcAmMenu.cpp.
//
// Thread: the UI thread only.
#include <deque>
#include <span>
#include <string>
#include <vector>

#include "ui/skeymenu/service/ServicePageKit.h"

namespace SkeyMenu::Service {

// Rows of SCPI keys whose paths and labels are made at run time; the texts
// live as long as the list, so a page is built from Keys() while it exists.
class RowList {
 public:
  void AddScpi(std::string path, std::string label, bool dividerBelow = false);
  std::span<const Key> Keys() const { return keys_; }

 private:
  std::deque<std::string> texts_;  // a deque keeps its elements in place
  std::vector<Key> keys_;
};

// The nine keys of a downconverter band page: for sub-band n = 1 to 3 the
// keys "<band>-<n> IF Freq", "<band>-<n> RF Max" and "<band>-<n> Offset",
// bound to <bandPath>:SUBB<n>:IFFR, :RFM and :LOOF, with a divider below
// each group but the last. band is the label's word ("Band5"), bandPath
// the path of the band's node ("DIAG:SERV:AM:DCON:BAND5").
RowList DConvBandRows(const std::string& bandPath, const std::string& band);

// One line of an IF carrier result: the gain and the attenuator level
// truncated toward zero, the IF level (volts) in millivolts:
// "IfGain = %2d, AttLvl = %2d, IfLvl  = %7.3f[mV]\n".
std::string IfCarrierResultLine(double gain, double attLevel, double ifVolts);
// The IF carrier result box's text: "Ch1\n" and a line per triple of ch1,
// then "\nCh2\n" and a line per triple of ch2. A last group of fewer than
// three values is not shown.
std::string IfCarrierResultText(std::span<const double> ch1, std::span<const double> ch2);
// Queries the two channels' results (lists of reals) and shows their text
// in a box owned by the main window, caption "IF Carr Result", OK only.
// Query errors are the caller's (ScpiException).
void ShowIfCarrierResult(const std::string& ch1Path, const std::string& ch2Path);

}  // namespace SkeyMenu::Service
