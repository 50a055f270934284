#pragma once
// The real program's screen as a client fetches it: HCOPy:SDUMp:DATA? in
// one of its formats, decoded (link torva_e2e_screen).
//
// Thread: the test's thread.
#include <string>

#include "gdi/image.h"
#include "testing/scpi_client.h"

namespace torva::test {

// The screen in a format ("PNG", "GIF" or "BMP"), decoded; a format that
// does not decode fails the test and gives an empty image.
torva_gdi::Image ProgramScreen(ScpiClient& client, const std::string& format = "PNG");
// The screen once the paints the last command caused are done: the same
// image twice in a row.
torva_gdi::Image SettledProgramScreen(ScpiClient& client);
// Brings the screen to a state that does not depend on what the program
// did since it started: the simulator's noise off, one PN sweep run to its
// end, then a reset with the clock off (the time of day would show). The
// program sweeps PN from its start, and a reset keeps the traces already
// drawn: without the sweep, a reference would hold a trace or not by how
// fast the first sweep ended.
void ResetForReferenceScreen(ScpiClient& client);
// A 24-bit BMP as the program writes it (rows from offset 54, bottom up,
// padded to 4 bytes); a header that does not say so fails the test.
torva_gdi::Image DecodeBmp24(const std::string& bmp);

}  // namespace torva::test
