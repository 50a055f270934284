#pragma once
// The host's copy of the A1 power correction, read from the calibration
// file "\a1\a1corr.xml" through the analog configuration store. Every key
// is required ("K", "OffsetCount0.5", "OffsetCount20", "PowerADPiref",
// "PowerADPoref", "TempTablePwr", "TempTableTemp", "TempTableTC",
// "FreqTableAtt", "FreqTableFreq<a>dB" and "FreqTablePower<a>dB" for each
// a of FreqTableAtt, "ATTMapATT", "ATTMapTarget"); integer keys are
// truncated toward zero. A map entry whose target is no FreqTableAtt value
// is ignored; of two entries for one setting the first counts.
//
// Thread: the thread that loads the A1 configuration.
#include "hw/analog/dspif/CA1PowCorrData.h"

class CA1PowCorrFile final : public CA1PowCorrData {
 public:
  // Throws AnaConfig::TagError (key or text, path) for a missing key, for
  // lists whose counts do not fit together ("PowerADPiref & PowerADPoref
  // size", "TempTableTC size", "FreqTableFreq5dB & FreqTablePower5dB size",
  // "ATTMapATT & ATTMapTarget size") and for tables below the sizes the
  // correction needs ("PowerADPiref size", "TempTablePwr size",
  // "TempTableTemp size"). The fields read before a throw stay replaced.
  void Load(const wchar_t* path);
};
