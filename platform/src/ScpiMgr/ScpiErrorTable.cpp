/*
 * Holds the catalogue of SCPI error numbers and texts as constant data and looks entries up by
 * number. Three small builders mark each row with who raises it, and the rows stand in one table
 * in ascending order. From that table the compiler derives a second one with just the errors the
 * program itself raises, so the two cannot drift apart. FindError searches the full table, and
 * ErrorMessage goes through FindError. A new row must go to its sorted place with an unused
 * number, or the build stops at the static assertion. All the data is read-only and lives as long
 * as the program.
 */
#include "ScpiMgr/ScpiErrorTable.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace scpi_errors {
namespace {

// A standard error only the parser library queues.
constexpr ErrorEntry Library(int16_t number, const char* message) {
  // The kParserOnly mark keeps such a row out of ProgramErrors, while AllErrors and FindError
  // still give it. If the program starts to post one of these errors, its row has to change to
  // Standard, or ProgramErrors will not list it. The description is null, so code that shows
  // descriptions must be ready for that.
  return {number, message, nullptr, Raiser::kParserOnly};
}
// A standard error the program posts as its code (the parser may queue it too).
constexpr ErrorEntry Standard(int16_t number, const char* message) {
  // Differs from Library only in the raiser, which puts the row into both tables. The description
  // is null here as well. The rows name their number by constant, and the static assertion also
  // checks that constant against its neighbours: kUndefinedHeader stands between -114 and -112, so
  // it can only be -113.
  return {number, message, nullptr, Raiser::kProgram};
}
// One of the instrument's own errors.
constexpr ErrorEntry Instrument(int16_t number, const char* message, const char* description = nullptr) {
  // The description is optional and stays null when the row gives none, as for kPrinterError; a
  // reader must test it before use. The raiser is the same as for Standard, so the table itself
  // does not tell an instrument error from a standard one by that field. The texts are string
  // literals, so the stored pointers stay valid and nobody frees them.
  return {number, message, description, Raiser::kProgram};
}

// Descriptions of the asynchronous errors (200 .. 499) start with "ASYNC
// ERROR: ", those of the warnings (500 and above) with "WARNING: ".
constexpr ErrorEntry kErrors[] = {
    Library(-440, "Query UNTERMINATED after indefinite response"),
    Library(-430, "Query DEADLOCKED"),
    Library(-420, "Query UNTERMINATED"),
    Library(-410, "Query INTERRUPTED"),
    Library(-400, "Query error"),
    Library(-321, "Out of memory"),
    Standard(kSystemError, "System error"),
    Standard(kProgramRuntimeError, "Program runtime error"),
    Standard(kProgramCurrentlyRunning, "Program currently running"),
    Standard(kIllegalProgramName, "Illegal program name"),
    Library(-278, "Macro header not found"),
    Library(-277, "Macro redefinition not allowed"),
    Library(-276, "Macro recursion error"),
    Library(-273, "Illegal macro label"),
    Library(-272, "Macro execution error"),
    Standard(kFileNameError, "File name error"),
    Standard(kFileNameNotFound, "File name not found"),
    Standard(kIllegalParameterValue, "Illegal parameter value"),
    Standard(kTooMuchData, "Too much data"),
    Standard(kDataOutOfRange, "Data out of range"),
    Standard(kParameterError, "Parameter error"),
    Standard(kInitIgnored, "Init ignored"),
    Standard(kTriggerIgnored, "Trigger ignored"),
    Standard(kExecutionError, "Execution error"),
    Library(-183, "Invalid inside macro definition"),
    Library(-181, "Invalid outside macro definition"),
    Library(-178, "Expression data not allowed"),
    Library(-171, "Invalid expression"),
    Library(-170, "Expression error"),
    Library(-168, "Block data not allowed"),
    Library(-161, "Invalid block data"),
    Library(-158, "String data not allowed"),
    Library(-151, "Invalid string data"),
    Library(-150, "String data error"),
    Library(-148, "Character data not allowed"),
    Library(-138, "Suffix not allowed"),
    Library(-134, "Suffix too long"),
    Library(-131, "Invalid suffix"),
    Library(-128, "Numeric data not allowed"),
    Library(-124, "Too many digits"),
    Library(-123, "Exponent too large"),
    Library(-121, "Invalid character in number"),
    Library(-120, "Numeric data error"),
    Library(-114, "Header suffix out of range"),
    Standard(kUndefinedHeader, "Undefined header"),
    Library(-112, "Program mnemonic too long"),
    Standard(kMissingParameter, "Missing parameter"),
    Standard(kParameterNotAllowed, "Parameter not allowed"),
    Library(-105, "GET not allowed"),
    Library(-104, "Data type error"),
    Library(-103, "Invalid separator"),
    Library(-102, "Syntax error"),
    Library(-101, "Invalid character"),
    Library(-100, "Command error"),
    Instrument(kMarkerSearchFailed, "Marker search failed"),
    Instrument(kPrinterError, "Printer error"),
    Instrument(kPrintFailed, "Print failed"),
    Instrument(kInternalTestFailed, "Internal test failed"),
    Instrument(kA21FlashRomWriteError, "A21 flash ROM write error", "Failed to write A21 flash ROM"),
    Instrument(kFailedToHideWindow, "Failed to hide window", "At least one window should be visible."),
    Instrument(kFailedToHideTrace, "Failed to hide trace", "At least one trace should be visible."),
    Instrument(kFailedToReadFile, "Failed to read file", "A serious error occurred when the file was being read."),
    Instrument(kFailedToWriteFile, "Failed to write file", "A serious error occurred when the file was being written."),
    Instrument(kFailedToCopyFile, "Failed to copy file", "A serious error occurred when the file was being copied."),
    Instrument(kFailedToDeleteFile, "Failed to delete file",
               "A serious error occurred when the file was being deleted."),
    Instrument(kFailedToCreateDirectory, "Failed to create directory",
               "A serious error occurred when the directory was being created."),
    Instrument(
        kRecallFailed, "Recall failed",
        "A serious error is detected on recalling a save-recall file, and this forced the instrument to be PRESET."),
    Instrument(kSaveFailed, "Save failed", "A serious error is detected on saving a save-recall file."),
    Instrument(kLoadVbaProgramFailed, "Load VBA program failed",
               "A serious error is detected on loading a VBA program file."),
    Instrument(kSaveVbaProgramFailed, "Save VBA program failed",
               "A serious error is detected on saving a VBA program file."),
    Instrument(kFileTransferFailed, "File transfer failed"),
    Instrument(kFailedToStopProgram, "Failed to stop program"),
    Instrument(kFailedToExecuteUserDefinedKey, "Failed to execute user defined key", "user defined key is disabled"),
    Instrument(kTargetFreqOutOfRange, "Target freq out of range"),
    Instrument(kNoSignalFound, "No signal found"),
    Instrument(kAfcFailed, "AFC failed"),
    Instrument(kPowerOnTestFailed, "Power on test failed", "ASYNC ERROR: Power on test failed."),
    Instrument(kSystemPllUnlocked, "System PLL unlocked", "ASYNC ERROR: The internal PLL cannot be locked."),
    Instrument(kSystemPllFrequencyRangeOver, "System PLL frequency range over",
               "ASYNC ERROR: The internal PLL cannot be locked. Frequency out of range."),
    Instrument(kSystemPllInputOverflow, "System PLL Input overflow",
               "ASYNC ERROR: The internal PLL cannot be locked. Too large input."),
    Instrument(kIfAdOverflow, "IF A/D overflow", "ASYNC ERROR: The internal PLL cannot be locked. Set IF level lower."),
    Instrument(kSystemFllUnlocked, "System FLL unlocked", "ASYNC ERROR: The internal FLL cannot be locked."),
    Instrument(kSystemFllFrequencyRangeOver, "System FLL frequency range over",
               "ASYNC ERROR: The internal FLL cannot be locked. Frequency out of range."),
    Instrument(kRfFreqOutOfRange, "RF freq out of range",
               "ASYNC ERROR: The DUT's output frequency is not within the measurement range"),
    Instrument(kInsufficientRfLevel, "Insufficient RF Level",
               "ASYNC ERROR: The input level to the RF IN connector is too low."),
    Instrument(kRfLevelOverload, "RF level overload",
               "ASYNC ERROR: The input level to the RF IN connector is too high."),
    Instrument(kInsufficientIfLevel, "Insufficient IF Level",
               "ASYNC ERROR: Insufficient IF Level, Diminish Attenuator value"),
    Instrument(kIfLevelOverload, "IF Level Overload", "ASYNC ERROR: IF Level Overload, Increase Attenuator value"),
    Instrument(
        kDcPowerOverload, "DC power overload",
        "ASYNC ERROR: The current through the DC POWER connector is too large.  (the reasons will be available from "
        "analog spec)"),
    Instrument(
        kDcControlOverload, "DC control overload",
        "ASYNC ERROR: The current through the DC CONTROL connector is too large.  (the reasons will be available from "
        "analog spec)"),
    Instrument(kOvenCold, "Oven Cold", "ASYNC ERROR: Internal reference oscillator(reference oven) is cold."),
    Instrument(kA4A5LocalUnlocked, "A4/A5 local unlocked", "ASYNC ERROR: Adjustment or repair is necessary."),
    Instrument(kIfNotFound, "IF not found", "ASYNC ERROR: Adjustment or repair is necessary."),
    Instrument(
        kThermometerOutOfRange, "Thermometer out of range",
        "ASYNC ERROR: The internal thermometer reading is out of the proper range. Adjustment or repair is necessary."),
    Instrument(kAfcOutOfLoop, "AFC out of loop", "ASYNC ERROR: AFC out of loop"),
    Instrument(kNoDownconverterUnitConnected, "No downconverter unit connected",
               "ASYNC ERROR: Downconverter is not connected or not power on"),
    Instrument(kDownconverterOvenCold, "Downconverter Oven Cold",
               "ASYNC ERROR: Downconverter internal reference oscillator(reference oven) is cold."),
    Instrument(kDownconverterRefInputLevelLow, "Downconverter Ref Input Level Low",
               "ASYNC ERROR: Downconverter Reference input level is low"),
    Instrument(kDownconverterIfNotFound, "Downconverter IF not found",
               "ASYNC ERROR: Downconverter IF is not in the measurement range"),
    Instrument(kDownconverterLocalUnlocked, "Downconverter local unlocked",
               "ASYNC ERROR: Downconverter YIG PLL unlock"),
    Instrument(kDownconverterRefPllUnlocked, "Downconverter Ref PLL unlocked",
               "ASYNC ERROR: VCXO cannot be locked to reference"),
    Instrument(kDownconverterFanStop, "Downconverter Fan Stop", "ASYNC ERROR: Downconverter fan stopped"),
    Instrument(kDownconverterP5vPowerFail, "Downconverter P5V power fail", "ASYNC ERROR: Downconverter +5V power fail"),
    Instrument(kDownconverterTestFailed, "Downconverter test failed", "ASYNC ERROR: Downconverter selftest failed"),
    Instrument(kSetRfAtt0dB, "Set RF ATT 0dB", "WARNING: Set RF ATT 0dB."),
    Instrument(kSetRfAtt5dB, "Set RF ATT 5dB", "WARNING: Set RF ATT 5dB."),
    Instrument(kSetRfAtt10dB, "Set RF ATT 10dB", "WARNING: Set RF ATT 10dB."),
    Instrument(kSetRfAtt15dB, "Set RF ATT 15dB", "WARNING: Set RF ATT 15dB."),
    Instrument(kSetRfAtt20dB, "Set RF ATT 20dB", "WARNING: Set RF ATT 20dB."),
    Instrument(kSetRfAtt25dB, "Set RF ATT 25dB", "WARNING: Set RF ATT 25dB."),
    Instrument(kSetRfAtt30dB, "Set RF ATT 30dB", "WARNING: Set RF ATT 30dB."),
    Instrument(kSetRfAtt35dB, "Set RF ATT 35dB", "WARNING: Set RF ATT 35dB."),
    Instrument(kMarkerTrackingFailed, "Marker tracking failed", "WARNING: Marker tracking failed"),
    Instrument(kIncompatibleRecallFile, "Incompatible recall file", "WARNING: Incompatible recall file"),
    Instrument(kDcPowerOutOfLimit, "DC power out of limit", "WARNING: DC power voltage or FP Start/Stop out of limit"),
    Instrument(kDcControlOutOfLimit, "DC control out of limit",
               "WARNING: DC control voltage or FP Start/Stop out of limit"),
    Instrument(kDcControlOnRequiredInAfc, "DC control output ON required in AFC",
               "WARNING: DC control output on required in AFC"),
    Instrument(kUnableToFindHelpFile, "Unable to find help file", "WARNING: Help file doesn't appear"),
    Instrument(kFailedToReadHelpFile, "Failed to read help file",
               "WARNING: Help file is found. But could not be read."),
};

// FindError searches by halves.
static_assert(std::adjacent_find(std::begin(kErrors), std::end(kErrors),
                                 [](const ErrorEntry& a, const ErrorEntry& b) { return a.number >= b.number; }) ==
                  std::end(kErrors),
              "the table is ascending by number, each number once");

// The one test for membership in the program's table. Both the count and the copy below use it,
// and they must go on sharing it: with two different tests the array could be too small for the
// copy or keep blank rows at its end.
constexpr bool RaisedByProgram(const ErrorEntry& e) { return e.raiser == Raiser::kProgram; }
// The length of a std::array must be known at compile time, so the matching rows are counted in a
// first pass and copied in a second. The count adjusts itself when rows are added or change their
// raiser. count_if returns a signed type, hence the cast to size_t.
constexpr size_t kProgramCount =
    static_cast<size_t>(std::count_if(std::begin(kErrors), std::end(kErrors), RaisedByProgram));
// Built by a lambda that is called on the spot, so the array is filled during compilation and
// costs no work at program start. The rows are copies, but their text pointers lead to the same
// literals as in kErrors.
constexpr std::array<ErrorEntry, kProgramCount> kProgramErrors = [] {
  // The braces give each row a defined value before the copy, since a constant may not hold
  // uninitialised members. The copy then overwrites all of them.
  std::array<ErrorEntry, kProgramCount> program{};
  // copy_if keeps the order of the source, so this table is ascending with unique numbers too. The
  // first six rows of kErrors, -440 to -321, are parser errors and are passed over, which makes
  // kSystemError the first row here.
  std::copy_if(std::begin(kErrors), std::end(kErrors), program.begin(), RaisedByProgram);
  return program;
}();

}  // namespace

// Gives a view of the table, not a copy. It stays valid for the whole run, and its rows come in
// ascending order of number, parser errors included.
std::span<const ErrorEntry> AllErrors() { return kErrors; }

// An index into this view does not fit AllErrors: kSystemError is at 0 here and at 6 there. Use
// the error number to go from one to the other.
std::span<const ErrorEntry> ProgramErrors() { return kProgramErrors; }

// Takes a plain int, wider than the stored int16_t, so a number outside the 16-bit range is
// compared as it is and finds nothing instead of wrapping round to some other error. The result
// points into the static table: the caller must not delete it, and may keep it.
const ErrorEntry* FindError(int number) {
  // Finds the first row whose number is not below the one sought, which relies on the order
  // asserted above. The comparison takes a row and a bare number, so no dummy ErrorEntry has to be
  // built for the search.
  const auto it = std::lower_bound(std::begin(kErrors), std::end(kErrors), number,
                                   [](const ErrorEntry& e, int n) { return e.number < n; });
  // The row found may be only the next higher one, so its number is compared again. For -115 the
  // search stops at -114 and the answer is null; for -420 it stops at the row itself. A number
  // above the last row gives the end, which must be tested before the row is read.
  return it != std::end(kErrors) && it->number == number ? &*it : nullptr;
}

// Gives the short message and not the description, for parser and program errors alike. For -101
// that is "Invalid character"; for -439, which lies between two neighbouring rows, it is null, so
// a caller has to check before it prints or builds a string from the result.
const char* ErrorMessage(int number) {
  const ErrorEntry* entry = FindError(number);
  return entry ? entry->message : nullptr;
}

}  // namespace scpi_errors
