// The instrument's entries of the SCPI error catalogue: the SCPI standard
// errors the program raises, its own errors and its asynchronous errors and
// warnings. The message is what the status line and the error queues show;
// the description goes only into the generated error list (a row without
// one repeats its message there). Registered during static initialisation;
// a number registered earlier keeps its first entry, so the standard texts
// here are the same as the SCPI core's.
//
// This library is linked whole into every program that uses the
// application core, so the entries exist wherever a message is looked up.
#include "ScpiMgr/ScpiError.h"

namespace {

// Feeds a constant table of error numbers and texts into the SCPI error catalogue as a side effect
// of constructing one namespace-scope object. The table is constexpr, so it is complete before any
// dynamic initialiser runs, and the constructor can walk it however the translation units are
// ordered. Each row becomes one ScpiErrorEntry call, in table order. Everything here has internal
// linkage and no function is offered to callers, so other code meets these rows only through the
// catalogue.
struct ErrorRow {
  // Negative for the standard SCPI errors, positive for the instrument's own. It identifies the
  // entry in the catalogue, so reusing a number in a later row does not replace the earlier text.
  int number;
  // Set in every row, because it also stands in for a missing description. Both texts are string
  // literals, so the pointers stay valid for the whole run.
  const char* message;
  // Only null selects the fallback; an empty string would be registered as it is.
  const char* description;  // null: the message
};

// Rows ascend by number except for the repeated -224 at the end, where the earlier row is the one
// to edit. Descriptions from 200 to 375 begin with "ASYNC ERROR:" and those from 503 on with
// "WARNING:"; the messages carry no such prefix, so the short text alone does not tell the two
// kinds apart. The attenuator warnings step by 5 dB but skip 509: 25 dB is 508, while 30 dB is 510
// and 35 dB is 511. A number computed as 503 + dB / 5 would therefore miss the last two.
constexpr ErrorRow kBrellErrorRows[] = {
    {-310, "System error", nullptr},
    {-286, "Program runtime error", nullptr},
    {-284, "Program currently running", nullptr},
    {-282, "Illegal program name", nullptr},
    {-257, "File name error", nullptr},
    {-256, "File name not found", nullptr},
    {-224, "Illegal parameter value", nullptr},
    {-223, "Too much data", nullptr},
    {-222, "Data out of range", nullptr},
    {-220, "Parameter error", nullptr},
    {-213, "Init ignored", nullptr},
    {-211, "Trigger ignored", nullptr},
    {-200, "Execution error", nullptr},
    {-113, "Undefined header", nullptr},
    {-109, "Missing parameter", nullptr},
    {-108, "Parameter not allowed", nullptr},
    {20, "Marker search failed", nullptr},
    {40, "Printer error", nullptr},
    {41, "Print failed", nullptr},
    {50, "Internal test failed", nullptr},
    {51, "A21 flash ROM write error", "Failed to write A21 flash ROM"},
    {60, "Failed to hide window", "At least one window should be visible."},
    {61, "Failed to hide trace", "At least one trace should be visible."},
    {70, "Failed to read file", "A serious error occurred when the file was being read."},
    {71, "Failed to write file", "A serious error occurred when the file was being written."},
    {72, "Failed to copy file", "A serious error occurred when the file was being copied."},
    {73, "Failed to delete file", "A serious error occurred when the file was being deleted."},
    {74, "Failed to create directory", "A serious error occurred when the directory was being created."},
    {75, "Recall failed",
     "A serious error is detected on recalling a save-recall file, and this forced the instrument to be PRESET."},
    {76, "Save failed", "A serious error is detected on saving a save-recall file."},
    {77, "Load VBA program failed", "A serious error is detected on loading a VBA program file."},
    {78, "Save VBA program failed", "A serious error is detected on saving a VBA program file."},
    {80, "File transfer failed", nullptr},
    {90, "Failed to stop program", nullptr},
    {91, "Failed to execute user defined key", "user defined key is disabled"},
    {110, "Target freq out of range", nullptr},
    {111, "No signal found", nullptr},
    {120, "AFC failed", nullptr},
    {200, "Power on test failed", "ASYNC ERROR: Power on test failed."},
    {210, "System PLL unlocked", "ASYNC ERROR: The internal PLL cannot be locked."},
    {211, "System PLL frequency range over", "ASYNC ERROR: The internal PLL cannot be locked. Frequency out of range."},
    {212, "System PLL Input overflow", "ASYNC ERROR: The internal PLL cannot be locked. Too large input."},
    {213, "IF A/D overflow", "ASYNC ERROR: The internal PLL cannot be locked. Set IF level lower."},
    {214, "System FLL unlocked", "ASYNC ERROR: The internal FLL cannot be locked."},
    {215, "System FLL frequency range over", "ASYNC ERROR: The internal FLL cannot be locked. Frequency out of range."},
    {220, "RF freq out of range", "ASYNC ERROR: The DUT's output frequency is not within the measurement range"},
    {230, "Insufficient RF Level", "ASYNC ERROR: The input level to the RF IN connector is too low."},
    {240, "RF level overload", "ASYNC ERROR: The input level to the RF IN connector is too high."},
    {250, "Insufficient IF Level", "ASYNC ERROR: Insufficient IF Level, Diminish Attenuator value"},
    {260, "IF Level Overload", "ASYNC ERROR: IF Level Overload, Increase Attenuator value"},
    {270, "DC power overload",
     "ASYNC ERROR: The current through the DC POWER connector is too large.  (the reasons will be available from "
     "analog spec)"},
    {280, "DC control overload",
     "ASYNC ERROR: The current through the DC CONTROL connector is too large.  (the reasons will be available from "
     "analog spec)"},
    {290, "Oven Cold", "ASYNC ERROR: Internal reference oscillator(reference oven) is cold."},
    {311, "A4/A5 local unlocked", "ASYNC ERROR: Adjustment or repair is necessary."},
    {312, "IF not found", "ASYNC ERROR: Adjustment or repair is necessary."},
    {320, "Thermometer out of range",
     "ASYNC ERROR: The internal thermometer reading is out of the proper range. Adjustment or repair is necessary."},
    {330, "AFC out of loop", "ASYNC ERROR: AFC out of loop"},
    {351, "No downconverter unit connected", "ASYNC ERROR: Downconverter is not connected or not power on"},
    {352, "Downconverter Oven Cold",
     "ASYNC ERROR: Downconverter internal reference oscillator(reference oven) is cold."},
    {353, "Downconverter Ref Input Level Low", "ASYNC ERROR: Downconverter Reference input level is low"},
    {354, "Downconverter IF not found", "ASYNC ERROR: Downconverter IF is not in the measurement range"},
    {371, "Downconverter local unlocked", "ASYNC ERROR: Downconverter YIG PLL unlock"},
    {372, "Downconverter Ref PLL unlocked", "ASYNC ERROR: VCXO cannot be locked to reference"},
    {373, "Downconverter Fan Stop", "ASYNC ERROR: Downconverter fan stopped"},
    {374, "Downconverter P5V power fail", "ASYNC ERROR: Downconverter +5V power fail"},
    {375, "Downconverter test failed", "ASYNC ERROR: Downconverter selftest failed"},
    {503, "Set RF ATT 0dB", "WARNING: Set RF ATT 0dB."},
    {504, "Set RF ATT 5dB", "WARNING: Set RF ATT 5dB."},
    {505, "Set RF ATT 10dB", "WARNING: Set RF ATT 10dB."},
    {506, "Set RF ATT 15dB", "WARNING: Set RF ATT 15dB."},
    {507, "Set RF ATT 20dB", "WARNING: Set RF ATT 20dB."},
    {508, "Set RF ATT 25dB", "WARNING: Set RF ATT 25dB."},
    {510, "Set RF ATT 30dB", "WARNING: Set RF ATT 30dB."},
    {511, "Set RF ATT 35dB", "WARNING: Set RF ATT 35dB."},
    {550, "Marker tracking failed", "WARNING: Marker tracking failed"},
    {560, "Incompatible recall file", "WARNING: Incompatible recall file"},
    {570, "DC power out of limit", "WARNING: DC power voltage or FP Start/Stop out of limit"},
    {571, "DC control out of limit", "WARNING: DC control voltage or FP Start/Stop out of limit"},
    {580, "DC control output ON required in AFC", "WARNING: DC control output on required in AFC"},
    {590, "Unable to find help file", "WARNING: Help file doesn't appear"},
    {591, "Failed to read help file", "WARNING: Help file is found. But could not be read."},
    // A second command family raises -224 too; its registration changes nothing.
    {-224, "Illegal parameter value", nullptr},
};

// Holds no data: it exists so that a loop can run during static initialisation, where a plain
// statement cannot stand at namespace scope.
struct BrellErrorRegistration {
  // Runs before the order of other files' initialisers can be relied on, so it reads nothing but
  // the constexpr table and the catalogue must accept entries this early.
  BrellErrorRegistration() {
    // Goes front to back, which decides which of two equal numbers is offered first. Row 20 has no
    // description and passes "Marker search failed" twice; row 51 passes "A21 flash ROM write
    // error" and then "Failed to write A21 flash ROM".
    for (const ErrorRow& row : kBrellErrorRows)
      ScpiErrorEntry(row.number, row.message, row.description ? row.description : row.message);
  }
};

// Nothing refers to this object by name; its construction is its whole purpose, and removing it
// would leave the table unregistered. A lookup made from another file's static initialiser may run
// before it and not find these entries yet.
const BrellErrorRegistration g_brellErrorRegistration;

}  // namespace
