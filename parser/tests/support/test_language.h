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
//   SYSTem:DATE <int>,<int>,<int>; SYSTem:ERRor[:NEXT]?; SYSTem:VERSion?;
//     SYSTem:COMMunicate:LAN:CONTrol? (query only)
//   STATus:OPERation|QUEStionable[:EVENt]? / :CONDition? / :ENABle /
//     :PTRansition / :NTRansition (the register is the header's level value)
//   FORMat[:DATA] ASCii|REAL32|REAL64; FORMat:BORDer NORMal|SWAPped
//   TEST:<shape> one leaf per converter and formatter (see test_language.cpp)
//   *CLS *ESE *ESR? *IDN? *OPC *RST *SRE *STB? *TRG *WAI and the trigger
//   entry _TRG
//
// The command table gives every command a set and a query handler record
// for the forms its keyword has (all of them direct calls of one entry
// function under the "default" lock), except two faults on purpose:
// TEST:HALF has a query form but its record no query handler, and
// TEST:ORPHan names a record that is not in the table.
#include <cstdint>

#include "kpx/evaluator.h"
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
  kTestExtreme,
  kTestString,
  kTestText,
  kTestUint,
  kTestUnit,
  kTestHalf,
  kTestStray,
  kTestPost,
  kTestLimited,
  kTestShortString,
  kTestLongString,
  kTestRealList,
  kTestLargeBlock,
  kStatEvent,
  kStatCondition,
  kStatEnable,
  kStatPtr,
  kStatNtr,
  kFormData,
  kFormBorder,
  kCls,
  kEse,
  kEsr,
  kIdn,
  kOpc,
  kRst,
  kSre,
  kStb,
  kTrg,
  kTrgEntry,
  kWai,
  kSystLanControl,
  kFcodCount,
};

// The command tree (port 0: "listBuilderHandle") and the common commands.
const Scpi_KeywordDescriptor& CommandDescriptor();
const Scpi_KeywordDescriptor& CommonDescriptor();
const Scum_UnitDescriptor& UnitDescriptor();

// The command table: one chunk from FCOD 0 without names, the port-name
// list of the program ("", "istate", "rlock", "memmgr", "hapreporter",
// "scpiDebug", "scpiHr", "scpi", "se", "listBuilderHandle", "name"). Every
// handler record calls CommandEntry (the session's, kpx_session.cpp).
const Se_LanguageDescriptor& LanguageDescriptor();
Kpx_Happening CommandEntry(Kpx_Module* istate, Kpx_Module* const* ports, const Se_CallRecord* call,
                           Kpx_Value* const* results);
// Where CommandEntry sends the units of sessions that are not KpxSessions
// (their evaluator carries no TestHandlers): the port tests' handlers.
// Without one such units answer -56.
void SetCommandHook(Se_Handler hook);
inline constexpr uint16_t kScpiSlot = 7;
// The record TEST:ORPHan names: FCOD kTestStray, but not the table's.
const Se_OpcodeRecord& StrayRecord();

// The command's path as the tests name it ("SENS:FREQ:CENT").
const char* FcodName(int32_t fcod);

// The fixed level values of STATus:OPERation and STATus:QUEStionable: their
// registers' indexes.
inline constexpr int16_t kOperationRegister = 17;
inline constexpr int16_t kQuestionableRegister = 1;

// The mnemonics of CALC:PN:TRAC:FORM with their codes 0, 1, 2.
const Scpi_MnemonicList& TraceFormats();

}  // namespace kpx_test
