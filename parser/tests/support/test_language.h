#pragma once
// A small command language for the parser's tests, benchmark and fuzz
// target: keyword trees written by hand in the form the generator will
// produce, with one command of every parameter and response shape.
//
//   ABORt                                    command only
//   [SENSe:]FREQuency[:CENTer] <real>        SENSe and CENTer are default nodes
//   [SENSe:]FREQuency:STARt|STOP <real>
//   [SENSe:]SPAN <real>
//   [SENSe:]AVERage:COUNt <int> / [:STATe] <bool>
//   [SENSe:]PN:FREQuency:STARt|STOP <real>
//   CALCulate:PN:TRACe<n>:FORMat MLOGarithmic|PHASe|REAL
//   CALCulate:PN:TRACe<n>:MARKer<m>:X <real> / :Y? (query only)
//   SYSTem:DATE <int>,<int>,<int>; SYSTem:ERRor[:NEXT]?; SYSTem:VERSion?
//   TEST:<shape> one leaf per converter and formatter (see test_language.cpp)
//   *CLS *ESE *IDN? *OPC *RST *TRG *WAI and the trigger entry _TRG
#include <cstdint>

#include "kpx/keywords.h"
#include "kpx/scum.h"

namespace kpx_test {

enum Fcod : int32_t {
  kAbort,
  kSensFreqCenter,
  kSensFreqStart,
  kSensFreqStop,
  kSensSpan,
  kSensAverCount,
  kSensAverState,
  kSensPnFreqStart,
  kSensPnFreqStop,
  kCalcTraceFormat,
  kCalcMarkerX,
  kCalcMarkerY,
  kSystDate,
  kSystErrorNext,
  kSystVersion,
  kTestBlock,
  kTestBoolean,
  kTestFail,
  kTestFloat32,
  kTestFrequency,
  kTestHex,
  kTestInteger,
  kTestList,
  kTestMulti,
  kTestOptional,
  kTestQuit,
  kTestReal,
  kTestResponse,
  kTestShort,
  kTestSpecial,
  kTestString,
  kTestText,
  kTestUint,
  kTestUnit,
  kCls,
  kEse,
  kIdn,
  kOpc,
  kRst,
  kTrg,
  kTrgEntry,
  kWai,
  kFcodCount,
};

// The command tree (port 0: "listBuilderHandle") and the common commands.
const Scpi_KeywordDescriptor& CommandDescriptor();
const Scpi_KeywordDescriptor& CommonDescriptor();
const Scum_UnitDescriptor& UnitDescriptor();

// The command's path as the tests name it ("SENS:FREQ:CENT").
const char* FcodName(int32_t fcod);

// The mnemonics of CALC:PN:TRAC:FORM with their codes 0, 1, 2.
const Scpi_MnemonicList& TraceFormats();

}  // namespace kpx_test
