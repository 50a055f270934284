#pragma once
// The texts of the PN service pages' read-out keys (the FM IF carrier box
// is the measurement pages' IfCarrierResultText, ModePageKit.h).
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

}  // namespace SkeyMenu::Service
