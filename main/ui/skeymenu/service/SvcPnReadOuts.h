#pragma once
// The texts of the PN service pages' read-out keys.
//
// Thread: any.
#include <string>
#include <vector>

namespace SkeyMenu::Service {

// The PLL status word as its key's value line shows it: "0x1a".
std::string PllStatusText(long status);
// The Vop box: "Ch1\n", one "Vop[k] = <mV> mV\n" line per element (volts,
// shown in millivolts with six decimals, k from 1), then "\nCh2\n" and the
// second channel's lines numbered from 1 again.
std::string VopText(const std::vector<double>& channel1, const std::vector<double>& channel2);
// The FM IF carrier box: per channel, its triples (IF gain, attenuator
// level, IF level in volts), one line each: the two integers truncated
// toward zero, the level in millivolts. A last group of fewer than three
// values is not shown.
std::string IfCarrierText(const std::vector<double>& channel1, const std::vector<double>& channel2);

}  // namespace SkeyMenu::Service
