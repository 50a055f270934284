#pragma once
// The plain-text description of the instrument's status reporting
// structure that the program's file generator writes out as "StatRep.txt":
// one block per register (status byte, standard event, OPERation,
// OPERation:BIT12, QUEStionable and its children) with its bits, the
// commands that read and write it and notes on single bits, between two
// ruler lines. Every line is padded with blanks to 70 characters and ends
// with "\n".
//
// Thread: any.
#include <string>

namespace BrellScpiCommon {
std::string StatusReportingDescription();
}  // namespace BrellScpiCommon
