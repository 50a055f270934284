#pragma once
// This program's reporter descriptor: the catalogue of every happening with
// the SCPI error or status bit it stands for, and the 19 status registers.
//
//   happening         reaction
//   -88 .. -5         library and parser errors (their SCPI errors)
//   1 .. 999          device-specific errors, queued with their own number
//   25001 .. 25405    status bits, 15 per register block (Shr_StatusBlock)
//   30004, 30006      operation complete, power on (standard event bits 0, 7)
//   30005             SCPI error -220 with an explanatory text
//   30108 ..          application errors: 30000 + n queues SCPI error -n
//
// The device-specific and application errors are the program's errors of
// the error table (ScpiMgr/ScpiErrorTable.h), which also gives every text.
// The descriptor is built once, on first use, from the tables in
// shr_catalogue.cpp; it is read-only afterwards and shared by every
// reporter of the process.
#include <cstdint>

struct Shr_RegisterDescriptor;
struct Shr_ReporterDescriptor;

// The registers by index.
enum Shr_RegisterId : uint16_t {
  shr_regStatusByte = 0,
  shr_regQuestionable = 1,
  shr_regCurrent = 2,
  shr_regPower = 3,
  shr_regPhase = 4,
  shr_regLimit = 5,
  shr_regLimitMode0 = 6,  // the seven per-mode limit registers: 6 .. 12
  shr_regReference = 13,
  shr_regMisc = 14,
  shr_regDconverter = 15,
  shr_regStandardEvent = 16,
  shr_regOperation = 17,
  shr_regOperationBit12 = 18,
  shr_registerCount = 19,
};

const Shr_ReporterDescriptor& Shr_ProgramDescriptor();
// The register of that index; null outside the 19.
const Shr_RegisterDescriptor* Shr_ProgramRegister(uint16_t index);

// The first happening of each status block: bit b of the block's register
// is happening first + b.
enum Shr_StatusBlock : int16_t {
  shr_hapOperationSet = 25001,
  shr_hapOperationClear = 25016,
  shr_hapBit12Set = 25031,
  shr_hapBit12Clear = 25046,
  shr_hapQuestionableEvent = 25061,
  shr_hapCurrentEvent = 25076,
  shr_hapPowerEvent = 25091,
  shr_hapPhaseEvent = 25106,
  shr_hapMiscEvent = 25121,
  shr_hapReferenceEvent = 25136,
  shr_hapLimitSet = 25151,
  shr_hapLimitClear = 25166,
  shr_hapLimitModeSet = 25181,    // mode k: + 30 k
  shr_hapLimitModeClear = 25196,  // mode k: + 30 k
  shr_hapDconverterEvent = 25391,
};

inline constexpr int16_t shr_hapOperationComplete = 30004;
inline constexpr int16_t shr_hapParameterErrorText = 30005;  // -220 "Parameter error" with a text
inline constexpr int16_t shr_hapPowerOn = 30006;
