#pragma once
// Kpx_Happening: the signed 16-bit status of every operation of the KPX
// parser library and of every generated command handler.
//
//   0                 success
//   negative          the library's own happenings (parser and library errors,
//                     and the parser's control results -105 to -96)
//   1 .. 999          device-specific SCPI errors
//   25001 .. 25405    status-register happenings
//   30000 and above   application codes (30000 + n for SCPI error -n)
//
// The happening reporter turns a happening into an error-queue entry or a
// status bit; the library itself never writes an error text.
#include <cstdint>

using Kpx_Happening = int16_t;

// Library and parser happenings. The SCPI error each one queues is noted.
inline constexpr Kpx_Happening hap_success = 0;
inline constexpr Kpx_Happening hap_outOfMemory = -5;            // -321
inline constexpr Kpx_Happening hap_syntaxError = -6;            // -102
inline constexpr Kpx_Happening hap_suffixNotAllowed = -9;       // -138
inline constexpr Kpx_Happening hap_dataOutOfRange = -11;        // -222
inline constexpr Kpx_Happening hap_queryUnterminated = -12;     // -420
inline constexpr Kpx_Happening hap_queryInterrupted = -13;      // -410
inline constexpr Kpx_Happening hap_queryDeadlocked = -14;       // -430
inline constexpr Kpx_Happening hap_unterminatedIndefinite = -15;  // -440
inline constexpr Kpx_Happening hap_mnemonicTooLong = -16;       // -112
inline constexpr Kpx_Happening hap_badCharInNumber = -17;       // -121
inline constexpr Kpx_Happening hap_invalidBlockData = -18;      // -161
inline constexpr Kpx_Happening hap_badHashCharacter = -19;      // -101
inline constexpr Kpx_Happening hap_badNondecimalDigit = -20;    // -121
inline constexpr Kpx_Happening hap_invalidStringData = -21;     // -151
inline constexpr Kpx_Happening hap_tooManyDigits = -23;         // -124
inline constexpr Kpx_Happening hap_illegalParameterValue = -27;  // -224
inline constexpr Kpx_Happening hap_noMnemonicTable = -28;       // -310
inline constexpr Kpx_Happening hap_outsideMacro = -30;          // -181
inline constexpr Kpx_Happening hap_invalidSuffix = -31;         // -131
inline constexpr Kpx_Happening hap_headerNotFound = -32;        // -113
inline constexpr Kpx_Happening hap_headerFormMissing = -33;     // -113
inline constexpr Kpx_Happening hap_missingParameter = -37;      // -109
inline constexpr Kpx_Happening hap_parameterNotAllowed = -38;   // -108
inline constexpr Kpx_Happening hap_invalidCharacter = -39;      // -101
inline constexpr Kpx_Happening hap_badResponseValue = -40;      // -310
inline constexpr Kpx_Happening hap_invalidSeparator = -43;      // -103
inline constexpr Kpx_Happening hap_numericNotAllowed = -46;     // -128
inline constexpr Kpx_Happening hap_charDataNotAllowed = -47;    // -148
inline constexpr Kpx_Happening hap_stringNotAllowed = -48;      // -158
inline constexpr Kpx_Happening hap_blockNotAllowed = -49;       // -168
inline constexpr Kpx_Happening hap_expressionNotAllowed = -50;  // -178
inline constexpr Kpx_Happening hap_tooMuchData = -52;           // -223
inline constexpr Kpx_Happening hap_suffixTooLong = -53;         // -134
inline constexpr Kpx_Happening hap_getNotAllowed = -54;         // -105
inline constexpr Kpx_Happening hap_notSupported = -56;          // -310
inline constexpr Kpx_Happening hap_illegalListValue = -57;      // -224
inline constexpr Kpx_Happening hap_exponentTooLarge = -58;      // -123
inline constexpr Kpx_Happening hap_badArgument = -78;           // -310
inline constexpr Kpx_Happening hap_noConversion = -80;          // -310
inline constexpr Kpx_Happening hap_stateUnreadable = -81;       // -310
inline constexpr Kpx_Happening hap_divideByZero = -82;          // -310
inline constexpr Kpx_Happening hap_noPortName = -83;            // -310
inline constexpr Kpx_Happening hap_badLanguageIndex = -84;      // -310

// The parser's control results (never queued): what a parsed unit, the
// evaluator or a handler asks the message loop to do.
inline constexpr Kpx_Happening hap_endLoop = -96;           // handler: stop run after this unit
inline constexpr Kpx_Happening hap_resetPath = -97;         // handler: done, header path to root
inline constexpr Kpx_Happening hap_runTrigger = -98;        // handler: run "_TRG" as for a GET
inline constexpr Kpx_Happening hap_indefiniteResponse = -99;  // formatter wrote an indefinite response
inline constexpr Kpx_Happening hap_emptyUnit = -100;        // ";" or terminator with no header
inline constexpr Kpx_Happening hap_groupTrigger = -101;     // GET between message units
inline constexpr Kpx_Happening hap_deviceClear = -102;      // DCAS from the stream
inline constexpr Kpx_Happening hap_endOfFile = -103;        // the input stream ended
inline constexpr Kpx_Happening hap_endOfMessageFailed = -104;  // evaluator: coupling or EOM hook failed
inline constexpr Kpx_Happening hap_keepLock = -105;         // handler released its lock itself

// True for the parser's own control results.
constexpr bool Kpx_IsParserControlCode(Kpx_Happening h) { return h >= -105 && h <= -96; }
