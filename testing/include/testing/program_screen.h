#pragma once
// The real program's screen as a client fetches it: HCOPy:SDUMp:DATA? in
// one of its formats, decoded (link torva_e2e_screen).
//
// Thread: the test's thread.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "gdi/image.h"
#include "testing/scpi_client.h"

namespace torva::test {

// While one lives, the programs started show their screen on SDL's
// offscreen driver (its desktop is 1024 x 768, where a program without
// "-s" opens maximised); with a frames folder the driver saves there every
// frame it is shown (the program's working folder must be that folder).
class OffscreenDesktop {
 public:
  explicit OffscreenDesktop(bool saveFrames = false);
  ~OffscreenDesktop();
  OffscreenDesktop(const OffscreenDesktop&) = delete;
  OffscreenDesktop& operator=(const OffscreenDesktop&) = delete;
};

// The newest complete frame the offscreen driver saved in folder (24-bit
// bottom-up bitmaps whose zero-padded numbers sort in showing order);
// nullopt before the first.
std::optional<torva_gdi::Image> NewestShownFrame(const std::filesystem::path& folder);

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
// The screen of a program started for the caller alone (a fresh home with
// the settings) and brought to ResetForReferenceScreen's state. A program
// shared with other tests keeps what they did where a reset does not
// reach: the traces of their sweeps, the service mode their service
// commands switched on (it lasts until the program ends). The program
// must leave no error and end with status 0; an empty image when it does
// not start.
torva_gdi::Image FreshReferenceScreen(const std::vector<std::string>& settings);
// A 24-bit BMP as the program writes it (rows from offset 54, bottom up,
// padded to 4 bytes); a header that does not say so fails the test.
torva_gdi::Image DecodeBmp24(const std::string& bmp);

}  // namespace torva::test
