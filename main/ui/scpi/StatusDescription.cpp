/*
 * Builds the status report text from one constant table. StatusReportingDescription walks kBlocks
 * in order, and WriteBlock prints each register: heading, the place it sums up to, one line per
 * bit, its commands and its notes. All text goes through one local Writer, which pads the lines
 * and collects them until Take moves the result out. Since the table is constant and the writer
 * belongs to the call, calls on several threads do not disturb each other.
 */
#include "ui/scpi/StatusDescription.h"

#include <algorithm>
#include <initializer_list>
#include <map>
#include <string_view>
#include <vector>

#include "stx/string.h"

namespace {

// Also the length of the ruler: seven pieces of ten characters make 70, so a change here needs the
// count in Ruler changed too.
constexpr size_t kLineWidth = 70;
// Column where the remark on an unused bit starts; its 24 characters end at 64, within the 70 of a
// line.
constexpr size_t kCommentColumn = 40;

struct BitName {
  int bit;
  const char* name;
};

// bit is the bit the note explains, or -1 for a note on the whole register, which WriteBlock heads
// with a plain "Note:".
struct Note {
  int bit;
  std::initializer_list<const char*> lines;
};

// How a register is read and written: the two IEEE 488.2 registers by
// common commands, the SCPI registers by their STATus node, some of which
// have no condition and no transition filters (their bits are events).
enum class Access { kStatusByte, kStandardEvent, kScpi, kScpiEvents };

// One register block. path: the STATus node; summary: where the register
// sums up.
struct RegisterBlock {
  const char* title;
  // Empty for the two IEEE 488.2 registers; WriteCommands returns before it uses the path for
  // them.
  const char* path;
  const char* summary;
  // Number of bit lines printed, from bit 0 up. A name given for a bit at or above this number
  // would not be shown.
  int bits;
  Access access;
  // These lists do not own their elements. The arrays behind them live as long as kBlocks because
  // this struct is an aggregate initialised in place; a constructor taking the lists would leave
  // them pointing at arrays that are gone.
  std::initializer_list<BitName> names;
  std::initializer_list<Note> notes;
};

// The order here is the order of the text, with each summary register ahead of the registers that
// feed it. The links are written by hand on both sides and nothing compares them: "QUEStionable
// bit 9" in the LIMit block must match the entry {9, "LIMit summary"} of the QUEStionable block.
// Bits left out are printed as unused, such as bits 0 and 1 of the status byte and bit 15 of each
// 16-bit register.
const RegisterBlock kBlocks[] = {
    {"Status Byte", "", "service request (RQS) to the controller", 8, Access::kStatusByte,
     {{2, "Error/Event Queue"},
      {3, "QUEStionable summary"},
      {4, "MAV, message available"},
      {5, "Standard Event Status summary"},
      {6, "RQS/MSS"},
      {7, "OPERation summary"}},
     {{2, {"Set while the error/event queue holds an entry;", "the queue holds up to 100 entries."}},
      {6, {"RQS when read by serial poll,", "MSS (master summary) when read by *STB?."}}}},
    {"Standard Event Status", "", "Status Byte bit 5", 8, Access::kStandardEvent,
     {{0, "Operation Complete"},
      {2, "Query Error"},
      {3, "Device Dependent Error"},
      {4, "Execution Error"},
      {5, "Command Error"},
      {7, "Power On"}},
     {{0, {"*OPC sets this bit at once, because no command is", "overlapped. It has nothing to do with *OPC?."}}}},
    {"OPERation Status", "STATus:OPERation", "Status Byte bit 7", 16, Access::kScpi,
     {{4, "MEASuring"}, {12, "OPERation:BIT12 summary"}},
     {{4,
       {"1 while a sweep runs. In transient measurements with an", "external or video trigger it is also 1 while the",
        "instrument waits for the trigger, because the", "pre-trigger acquisition has already started."}}}},
    {"OPERation user defined Status", "STATus:OPERation:BIT12", "OPERation bit 12", 16, Access::kScpi,
     {{0, "free for the user"},
      {1, "free for the user"},
      {2, "free for the user"},
      {3, "free for the user"},
      {4, "free for the user"},
      {5, "free for the user"},
      {6, "free for the user"},
      {7, "free for the user"},
      {8, "free for the user"},
      {9, "free for the user"},
      {10, "free for the user"},
      {11, "free for the user"},
      {12, "free for the user"},
      {13, "free for the user"},
      {14, "free for the user"}},
     {{-1,
       {"Bits 0 to 14 are the user's: they are set and cleared only",
        "by STATus:OPERation:BIT12:SET and STATus:OPERation:BIT12:CLEar;", "the instrument never uses them."}}}},
    {"QUEStionable Status", "STATus:QUEStionable", "Status Byte bit 3", 16, Access::kScpi,
     {{1, "CURRent summary"},
      {3, "POWer summary"},
      {5, "RF frequency out of range"},
      {6, "PHASe summary"},
      {9, "LIMit summary"},
      {10, "REFerence summary"},
      {11, "MISC summary"},
      {12, "power-on test failed"},
      {13, "DCONverter summary"}},
     {}},
    {"QUEStionable CURRent Status", "STATus:QUEStionable:CURRent", "QUEStionable bit 1", 16, Access::kScpiEvents,
     {{0, "DC control current overload"}, {1, "DC power current overload"}},
     {}},
    {"QUEStionable POWer Status", "STATus:QUEStionable:POWer", "QUEStionable bit 3", 16, Access::kScpiEvents,
     {{0, "insufficient RF level"}, {1, "RF level overload"}, {2, "insufficient IF level"}, {3, "IF level overload"}},
     {}},
    {"QUEStionable PHASe Status", "STATus:QUEStionable:PHASe", "QUEStionable bit 6", 16, Access::kScpiEvents,
     {{0, "phase lock loop unlock"},
      {1, "PLL frequency range over"},
      {2, "PLL input overflow"},
      {3, "A/D overflow"},
      {5, "frequency lock loop unlock"},
      {6, "FLL frequency range over"}},
     {}},
    {"QUEStionable LIMit Status", "STATus:QUEStionable:LIMit", "QUEStionable bit 9", 16, Access::kScpi,
     {{1, "PN1 summary"},
      {2, "SP1 summary"},
      {3, "FP1 summary"},
      {4, "TR1 summary"},
      {5, "USER1 summary"},
      {6, "BB1 summary"},
      {7, "AM1 summary"}},
     {}},
    {"QUEStionable LIMit PN1 Status", "STATus:QUEStionable:LIMit:PN1", "LIMit bit 1", 16, Access::kScpi,
     {{1, "trace 1 failed"}},
     {}},
    {"QUEStionable LIMit SP1 Status", "STATus:QUEStionable:LIMit:SP1", "LIMit bit 2", 16, Access::kScpi,
     {{1, "trace 1 failed"}},
     {}},
    {"QUEStionable LIMit FP1 Status", "STATus:QUEStionable:LIMit:FP1", "LIMit bit 3", 16, Access::kScpi,
     {{1, "trace 1 failed"}, {2, "trace 2 failed"}, {3, "trace 3 failed"}, {4, "trace 4 failed"}},
     {}},
    {"QUEStionable LIMit TR1 Status", "STATus:QUEStionable:LIMit:TR1", "LIMit bit 4", 16, Access::kScpi,
     {{1, "trace 1 failed"}, {2, "trace 2 failed"}, {3, "trace 3 failed"}, {4, "trace 4 failed"}},
     {}},
    {"QUEStionable LIMit USER1 Status", "STATus:QUEStionable:LIMit:USER1", "LIMit bit 5", 16, Access::kScpi,
     {{1, "trace 1 failed"},
      {2, "trace 2 failed"},
      {3, "trace 3 failed"},
      {4, "trace 4 failed"},
      {5, "trace 5 failed"},
      {6, "trace 6 failed"},
      {7, "trace 7 failed"},
      {8, "trace 8 failed"}},
     {}},
    {"QUEStionable LIMit BB1 Status", "STATus:QUEStionable:LIMit:BB1", "LIMit bit 6", 16, Access::kScpi,
     {{1, "trace 1 failed"}},
     {}},
    {"QUEStionable LIMit AM1 Status", "STATus:QUEStionable:LIMit:AM1", "LIMit bit 7", 16, Access::kScpi,
     {{1, "trace 1 failed"}},
     {}},
    {"QUEStionable REFerence signal Status", "STATus:QUEStionable:REFerence", "QUEStionable bit 10", 16, Access::kScpiEvents,
     {{1, "external reference 2 unlock"}, {2, "external reference 1 unlock"}, {5, "oven cold"}},
     {}},
    {"QUEStionable MISC Status", "STATus:QUEStionable:MISC", "QUEStionable bit 11", 16, Access::kScpiEvents,
     {{1, "thermometer out of range"}, {2, "IF not found"}, {3, "unlock local"}, {6, "AFC out of loop"}},
     {}},
    {"QUEStionable DCONverter Status", "STATus:QUEStionable:DCONverter", "QUEStionable bit 13", 16, Access::kScpiEvents,
     {{0, "no downconverter unit connected"},
      {1, "downconverter oven cold"},
      {2, "downconverter reference input level low"},
      {3, "downconverter IF not found"},
      {10, "downconverter unlock local"},
      {11, "downconverter reference PLL unlocked"},
      {12, "downconverter fan stop"},
      {13, "downconverter +5 V power fail"},
      {14, "downconverter test failed"}},
     {}},
};

class Writer {
 public:
  // Pads the line to the width; the texts are written to fit in it.
  void Line(std::string_view text) {
    std::string line(text);
    // resize to the width alone would cut a longer text to 70 characters. Taking the larger size
    // can only add blanks, so an overlong line sticks out but loses nothing.
    line.resize(std::max(line.size(), kLineWidth), ' ');
    out_ += line;
    out_ += '\n';
  }
  void Ruler() {
    std::string ruler;
    for (int i = 0; i < 7; ++i) ruler += "---------+";
    Line(ruler);
  }
  // Hands the text over by move, so it comes last: what out_ holds afterwards is unspecified.
  std::string Take() { return std::move(out_); }

 private:
  std::string out_;
};

// A null name marks an unused bit. BitLine(3, "POWer summary") gives " +-(3):POWer summary";
// BitLine(0, nullptr) gives " +-(0):0", blanks up to column 40 and then the remark. Names start
// one column later from bit 10 on, as the number is not padded.
std::string BitLine(int bit, const char* name) {
  std::string line = stx::format(" +-(%d):", bit);
  if (name) return line + name;
  line += "0";
  line.resize(kCommentColumn, ' ');
  return line + "; Not Used (always zero)";
}

// The two IEEE 488.2 registers have fixed commands and return early. The SCPI registers share the
// lines built from path, and an event-only register stops after its enable line, so the text does
// not offer a condition or transition filters for it.
void WriteCommands(Writer& w, const RegisterBlock& r) {
  w.Line("Description:");
  if (r.access == Access::kStatusByte) {
    w.Line("  Read      : *STB? (nothing is cleared)");
    w.Line("  Enable    : *SRE, *SRE? (bit 6 cannot be enabled)");
    return;
  }
  if (r.access == Access::kStandardEvent) {
    w.Line("  Event     : *ESR? (the read clears it)");
    w.Line("  Enable    : *ESE, *ESE?");
    w.Line("  Clear     : *CLS");
    return;
  }
  w.Line(stx::format("  Event     : %s[:EVENt]?", r.path));
  w.Line("              (the read clears it)");
  w.Line(stx::format("  Enable    : %s:ENABle", r.path));
  if (r.access == Access::kScpiEvents) return;
  w.Line(stx::format("  Condition : %s:CONDition?", r.path));
  w.Line(stx::format("  Positive  : %s:PTRansition", r.path));
  w.Line(stx::format("  Negative  : %s:NTRansition", r.path));
}

void WriteBlock(Writer& w, const RegisterBlock& r) {
  // Indexed by bit so that the loop below can visit every bit, named or not, in ascending order. A
  // bit listed twice would keep the later name.
  std::map<int, const char*> names;
  for (const BitName& b : r.names) names[b.bit] = b.name;
  w.Line("");
  w.Line(stx::format("[%s]", r.title));
  w.Line(" |");
  w.Line(stx::format(" +--> %s", r.summary));
  w.Line(" |");
  for (int bit = 0; bit < r.bits; ++bit) {
    auto found = names.find(bit);
    w.Line(BitLine(bit, found == names.end() ? nullptr : found->second));
  }
  w.Line("");
  WriteCommands(w, r);
  for (const Note& note : r.notes) {
    w.Line("");
    w.Line(note.bit < 0 ? "Note:" : stx::format("Note on bit %d:", note.bit));
    for (const char* text : note.lines) w.Line(std::string("  ") + text);
  }
}

}  // namespace

std::string BrellScpiCommon::StatusReportingDescription() {
  Writer w;
  w.Ruler();
  w.Line("Status Reporting Structure");
  for (const RegisterBlock& r : kBlocks) WriteBlock(w, r);
  w.Line("");
  w.Ruler();
  return w.Take();
}
