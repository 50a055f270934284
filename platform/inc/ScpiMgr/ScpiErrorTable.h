#pragma once
// The SCPI error table: every error number this program knows, each with its
// message and description, written once. The SCPI tree's texts, the
// parser's reporter descriptor and the status line all read it. The library
// (torva_scpi_errors) depends on nothing, so any layer may link it.
//
// Numbers and codes: a SCPI standard error -n (-1 .. -999) travels as the
// code 30000 + n (-113 is 30113); the instrument's own errors (1 .. 999)
// travel as their number.
//
// Thread: any; the table is constant.
#include <cstdint>
#include <span>

namespace scpi_errors {

inline constexpr int kStandardCodeBase = 30000;

// Code of an error number: 30000 - n for a negative n, else n itself.
constexpr int ScpiErrorCode(int number) { return number < 0 ? kStandardCodeBase - number : number; }
// Number of a code: 30000 - code for a code of 30001 or more, else the code.
constexpr int ScpiErrorNumber(int code) { return code > kStandardCodeBase ? kStandardCodeBase - code : code; }

// The numbers the program raises, each named after its error; the table
// below gives each its message. Raise and declare errors by these names.
// The standard errors (sent as their codes, ScpiErrorCode):
inline constexpr int kParameterNotAllowed = -108;
inline constexpr int kMissingParameter = -109;
inline constexpr int kUndefinedHeader = -113;
// Only shown (the entry windows refuse a typed character with it); the
// parser alone queues it.
inline constexpr int kInvalidCharacterInNumber = -121;
inline constexpr int kExecutionError = -200;
inline constexpr int kTriggerIgnored = -211;
inline constexpr int kInitIgnored = -213;
inline constexpr int kParameterError = -220;
inline constexpr int kDataOutOfRange = -222;
inline constexpr int kTooMuchData = -223;
inline constexpr int kIllegalParameterValue = -224;
inline constexpr int kFileNameNotFound = -256;
inline constexpr int kFileNameError = -257;
inline constexpr int kIllegalProgramName = -282;
inline constexpr int kProgramCurrentlyRunning = -284;
inline constexpr int kProgramRuntimeError = -286;
inline constexpr int kSystemError = -310;
// The instrument's own errors, asynchronous errors (200 .. 499) and
// warnings (500 and above):
inline constexpr int kMarkerSearchFailed = 20;
inline constexpr int kPrinterError = 40;
inline constexpr int kPrintFailed = 41;
inline constexpr int kInternalTestFailed = 50;
inline constexpr int kA21FlashRomWriteError = 51;
inline constexpr int kFailedToHideWindow = 60;
inline constexpr int kFailedToHideTrace = 61;
inline constexpr int kFailedToReadFile = 70;
inline constexpr int kFailedToWriteFile = 71;
inline constexpr int kFailedToCopyFile = 72;
inline constexpr int kFailedToDeleteFile = 73;
inline constexpr int kFailedToCreateDirectory = 74;
inline constexpr int kRecallFailed = 75;
inline constexpr int kSaveFailed = 76;
inline constexpr int kLoadVbaProgramFailed = 77;
inline constexpr int kSaveVbaProgramFailed = 78;
inline constexpr int kFileTransferFailed = 80;
inline constexpr int kFailedToStopProgram = 90;
inline constexpr int kFailedToExecuteUserDefinedKey = 91;
inline constexpr int kTargetFreqOutOfRange = 110;
inline constexpr int kNoSignalFound = 111;
inline constexpr int kAfcFailed = 120;
inline constexpr int kPowerOnTestFailed = 200;
inline constexpr int kSystemPllUnlocked = 210;
inline constexpr int kSystemPllFrequencyRangeOver = 211;
inline constexpr int kSystemPllInputOverflow = 212;
inline constexpr int kIfAdOverflow = 213;
inline constexpr int kSystemFllUnlocked = 214;
inline constexpr int kSystemFllFrequencyRangeOver = 215;
inline constexpr int kRfFreqOutOfRange = 220;
inline constexpr int kInsufficientRfLevel = 230;
inline constexpr int kRfLevelOverload = 240;
inline constexpr int kInsufficientIfLevel = 250;
inline constexpr int kIfLevelOverload = 260;
inline constexpr int kDcPowerOverload = 270;
inline constexpr int kDcControlOverload = 280;
inline constexpr int kOvenCold = 290;
inline constexpr int kA4A5LocalUnlocked = 311;
inline constexpr int kIfNotFound = 312;
inline constexpr int kThermometerOutOfRange = 320;
inline constexpr int kAfcOutOfLoop = 330;
inline constexpr int kNoDownconverterUnitConnected = 351;
inline constexpr int kDownconverterOvenCold = 352;
inline constexpr int kDownconverterRefInputLevelLow = 353;
inline constexpr int kDownconverterIfNotFound = 354;
inline constexpr int kDownconverterLocalUnlocked = 371;
inline constexpr int kDownconverterRefPllUnlocked = 372;
inline constexpr int kDownconverterFanStop = 373;
inline constexpr int kDownconverterP5vPowerFail = 374;
inline constexpr int kDownconverterTestFailed = 375;
inline constexpr int kSetRfAtt0dB = 503;
inline constexpr int kSetRfAtt5dB = 504;
inline constexpr int kSetRfAtt10dB = 505;
inline constexpr int kSetRfAtt15dB = 506;
inline constexpr int kSetRfAtt20dB = 507;
inline constexpr int kSetRfAtt25dB = 508;
inline constexpr int kSetRfAtt30dB = 510;
inline constexpr int kSetRfAtt35dB = 511;
inline constexpr int kMarkerTrackingFailed = 550;
inline constexpr int kIncompatibleRecallFile = 560;
inline constexpr int kDcPowerOutOfLimit = 570;
inline constexpr int kDcControlOutOfLimit = 571;
inline constexpr int kDcControlOnRequiredInAfc = 580;
inline constexpr int kUnableToFindHelpFile = 590;
inline constexpr int kFailedToReadHelpFile = 591;

// Who may raise an error.
enum class Raiser : uint8_t {
  kParserOnly,  // a standard error only the parser library queues, for its own happenings
  kProgram,     // also the program: posted to the reporters as its code
};

struct ErrorEntry {
  int16_t number;
  const char* message;      // what the error queue and the status line show
  const char* description;  // the generated error list's text; null: the message
  Raiser raiser;

  const char* Description() const { return description ? description : message; }
};

// Every entry, ascending by number.
std::span<const ErrorEntry> AllErrors();
// The entries the program raises (Raiser::kProgram), ascending by number:
// the standard errors it posts as codes and the instrument's own errors.
std::span<const ErrorEntry> ProgramErrors();
// The entry of a number; null for a number the table does not hold.
const ErrorEntry* FindError(int number);
// The message of a number; null for a number the table does not hold.
const char* ErrorMessage(int number);

}  // namespace scpi_errors
