/*
 * Builds, from constant tables, the small SCPI command language that the parser tests run against.
 * The keyword trees lead from mnemonics to leaf entries, and each leaf ties a set of header forms
 * (parameters and response items) to an opcode record through Op(). The language descriptor
 * reaches opcode records by FCOD instead, and apart from TEST:ORPHan both paths end at the same
 * record. Position carries meaning: kOps and kNames are indexed by FCOD, and default keywords are
 * given by index. Tables refer to one another by address, so they are defined from the leaves up,
 * and the accessors at the end hand out references to the finished descriptors.
 */
#include "test_language.h"

#include <array>
#include <iterator>

#include "kpx/convert.h"
#include "kpx/dataformat.h"
#include "kpx/evaluator.h"
#include "kpx/rlock.h"

namespace kpx_test {
namespace {

// The version functions fill the first slot of the descriptor headers below: 311 for the two
// keyword descriptors, 400 for the units and 320 for the language. They ignore their argument, so
// the answer does not depend on the object passed in.
constexpr int VersionOf311(const void*) { return 311; }
constexpr int VersionOf400(const void*) { return 400; }
// Fills the second slot of those same headers. It returns hap_badArgument whatever pointer it
// gets, so a caller must be ready for that result and can expect no other effect.
constexpr Kpx_Happening Refuse(const void*) { return hap_badArgument; }

// ---- Command table ----------------------------------------------------------------

const Se_HandlerRecord kHandler{se_kindDirect, CommandEntry, &rlock_defaultLockList};
// One handler record serves every direction marked S, so all these commands enter through the same
// CommandEntry with the same lock list. The handler pointer therefore says only that a direction
// exists; the FCOD in the opcode record is what differs from command to command.
constexpr const Se_HandlerRecord* S = &kHandler;  // a direction that has a handler
constexpr const Se_HandlerRecord* N = nullptr;    // one that has none

// Takes the FCOD first for readability, but the record stores the two handlers first, then the
// FCOD, then a pointer to the record itself. That self pointer is computed from the FCOD, not from
// the place where the line stands, so it is right only if the entry sits at index f.
#define KPX_TEST_OP(f, set, query) \
  { set, query, f, &kOps[f] }
// The order must follow the values of Fcod, because Op() and MakeOpTable() index this array
// directly. Swapping two lines would leave each record with its neighbour's FCOD and a self
// pointer to the other one. A new command needs its line here and its name in kNames at the same
// position.
const Se_OpcodeRecord kOps[kFcodCount] = {
    KPX_TEST_OP(kAbort, S, N),           KPX_TEST_OP(kSensFreqCenter, S, S), KPX_TEST_OP(kSensFreqStart, S, S),
    KPX_TEST_OP(kSensFreqStop, S, S),    KPX_TEST_OP(kSensSpan, S, S),       KPX_TEST_OP(kSensAverCount, S, S),
    KPX_TEST_OP(kSensAverState, S, S),   KPX_TEST_OP(kSensPnFreqStart, S, S), KPX_TEST_OP(kSensPnFreqStop, S, S),
    KPX_TEST_OP(kCalcTraceFormat, S, S), KPX_TEST_OP(kCalcMarkerX, S, S),    KPX_TEST_OP(kCalcMarkerY, N, S),
    KPX_TEST_OP(kSystDate, S, S),        KPX_TEST_OP(kSystErrorNext, N, S),  KPX_TEST_OP(kSystVersion, N, S),
    KPX_TEST_OP(kTestBlock, S, S),       KPX_TEST_OP(kTestBoolean, S, S),    KPX_TEST_OP(kTestFail, S, S),
    KPX_TEST_OP(kTestFloat32, S, S),     KPX_TEST_OP(kTestFrequency, S, S),  KPX_TEST_OP(kTestHex, S, S),
    KPX_TEST_OP(kTestInteger, S, S),     KPX_TEST_OP(kTestList, S, S),       KPX_TEST_OP(kTestMulti, S, N),
    KPX_TEST_OP(kTestOptional, S, N),    KPX_TEST_OP(kTestQuit, S, N),       KPX_TEST_OP(kTestReal, S, S),
    KPX_TEST_OP(kTestResponse, N, S),    KPX_TEST_OP(kTestShort, S, S),      KPX_TEST_OP(kTestExtreme, S, S),
    KPX_TEST_OP(kTestString, S, S),      KPX_TEST_OP(kTestText, S, S),       KPX_TEST_OP(kTestUint, S, S),
    KPX_TEST_OP(kTestUnit, S, S),        KPX_TEST_OP(kTestHalf, S, N),       KPX_TEST_OP(kTestStray, S, S),
    KPX_TEST_OP(kTestPost, S, N),        KPX_TEST_OP(kTestLimited, S, S),    KPX_TEST_OP(kTestShortString, S, S),
    KPX_TEST_OP(kTestLongString, S, S),  KPX_TEST_OP(kTestRealList, S, S),   KPX_TEST_OP(kTestLargeBlock, S, S),
    KPX_TEST_OP(kStatEvent, N, S),       KPX_TEST_OP(kStatCondition, N, S),  KPX_TEST_OP(kStatEnable, S, S),
    KPX_TEST_OP(kStatPtr, S, S),         KPX_TEST_OP(kStatNtr, S, S),        KPX_TEST_OP(kFormData, S, S),
    KPX_TEST_OP(kFormBorder, S, S),      KPX_TEST_OP(kCls, S, N),            KPX_TEST_OP(kEse, S, S),
    KPX_TEST_OP(kEsr, N, S),             KPX_TEST_OP(kIdn, N, S),            KPX_TEST_OP(kOpc, S, S),
    KPX_TEST_OP(kRst, S, N),             KPX_TEST_OP(kSre, S, S),            KPX_TEST_OP(kStb, N, S),
    KPX_TEST_OP(kTrg, S, N),             KPX_TEST_OP(kTrgEntry, S, N),       KPX_TEST_OP(kWai, S, N),
    KPX_TEST_OP(kSystLanControl, N, S),
};
#undef KPX_TEST_OP

// Entry i points to the record of FCOD i.
constexpr std::array<const Se_OpcodeRecord*, kFcodCount> MakeOpTable() {
  // The braces matter: before C++20 a constexpr function may not contain a variable without an
  // initializer.
  std::array<const Se_OpcodeRecord*, kFcodCount> table{};
  // Only addresses of kOps elements are taken and no record is read, which lets this run at
  // compile time although kOps itself is not constexpr.
  for (int i = 0; i < kFcodCount; ++i) table[static_cast<size_t>(i)] = &kOps[i];
  return table;
}
// Has static storage because kChunk keeps the raw pointer from data(); a temporary array would
// leave that pointer dangling.
constexpr std::array<const Se_OpcodeRecord*, kFcodCount> kOpTable = MakeOpTable();

// Same FCOD as TEST:ORPHan's place in the table, but another record.
const Se_OpcodeRecord kStray{&kHandler, &kHandler, kTestStray, &kStray};

// Returns the address of the record's self field, not of the record, so a keyword entry reaches
// its record through two dereferences. For kTestStray it gives the separate kStray, while kOpTable
// still lists &kOps[kTestStray]: both carry the same FCOD, and only a comparison by address tells
// them apart. The function is not constexpr, so the leaf entries that call it may be filled during
// dynamic initialization; static initializers in other source files should not rely on them.
const Se_OpcodeRecord* const* Op(Fcod f) { return f == kTestStray ? &kStray.self : &kOps[f].self; }

int VersionOf320(const void*) { return 320; }
// A single chunk covers the whole language: it passes on kOpTable together with its length, so
// FCODs 0 to kFcodCount - 1 are found there by plain indexing.
const Se_OpcodeChunk kChunk{0, kFcodCount, nullptr, kOpTable.data(), nullptr};
// The number of names is repeated by hand as the last field of kLanguage, currently 11, counting
// the empty first one. Adding or removing a name means changing that number too.
const char* const kPortNames[] = {"",   "istate", "rlock", "memmgr", "hapreporter",       "scpiDebug",
                                  "scpiHr", "scpi", "se",    "listBuilderHandle", "name"};
const Se_LanguageDescriptor kLanguage{
    {VersionOf320, Refuse}, nullptr, &kChunk, {0, 1, 2, 3, 4, 5}, nullptr, kPortNames, 11};

// Indexed by FCOD for FcodName(), so the order has to match kOps line by line. A missing name at
// the end would still compile and leave a null pointer in the last slot. The two STATus branches
// share their leaves, which is why names such as STAT:EVEN mention neither OPERation nor
// QUEStionable.
const char* const kNames[kFcodCount] = {
    "ABOR",           "SENS:FREQ:CENT", "SENS:FREQ:STAR", "SENS:FREQ:STOP", "SENS:SPAN",   "SENS:AVER:COUN",
    "SENS:AVER:STAT", "SENS:PN:FREQ:STAR", "SENS:PN:FREQ:STOP", "CALC:TRAC:FORM", "CALC:MARK:X",
    "CALC:MARK:Y",    "SYST:DATE",      "SYST:ERR:NEXT",  "SYST:VERS",      "TEST:BLOC",   "TEST:BOOL",
    "TEST:FAIL",      "TEST:FLO",       "TEST:FREQ",      "TEST:HEX",       "TEST:INT",    "TEST:LIST",
    "TEST:MULT",      "TEST:OPT",       "TEST:QUIT",      "TEST:REAL",      "TEST:RESP",   "TEST:SHOR",
    "TEST:EXTR",      "TEST:STR",       "TEST:TEXT",      "TEST:UINT",      "TEST:UNIT",   "TEST:HALF",
    "TEST:ORPH",      "TEST:POST",      "TEST:LIM",       "TEST:SSTR",      "TEST:LSTR",   "TEST:RLIS",
    "TEST:LBL",       "STAT:EVEN",      "STAT:COND",      "STAT:ENAB",      "STAT:PTR",    "STAT:NTR",
    "FORM:DATA",      "FORM:BORD",      "*CLS",           "*ESE",           "*ESR",        "*IDN",
    "*OPC",           "*RST",           "*SRE",           "*STB",           "*TRG",        "_TRG",
    "*WAI",           "SYST:COMM:LAN:CONT",
};

// ---- Units ---------------------------------------------------------------------------

// Frequency: hertz is the base unit; MHZ is a unit of its own (scale -6:
// a value in MHz is divided by 10^-6 to give hertz).
const Scum_Unit kHertzTable{{11, scum_standardTypeMap}, scum_standardConverters, nullptr, nullptr, 0, 0};
// Differs from the hertz table only in the last field, the scale. With -6, an input of 2.5 MHZ
// becomes 2.5 / 10^-6 = 2500000 Hz, whereas hertz with scale 0 is divided by 1 and stays as it is.
const Scum_Unit kMegahertz{{11, scum_standardTypeMap}, scum_standardConverters, nullptr, nullptr, 0, -6};
const Scum_UnitDescriptor kUnits{{VersionOf400, Refuse}};

// HZ with any multiplier, and MHZ of its own; HZ is the default.
const Scpi_UnitEntry kFrequencyUnits[] = {
    {"HZ", &kHertzTable, scpi_unitDefaultText},
    {"HZ", nullptr, scpi_unitAnyMultiplier},
    {"MHZ", &kMegahertz, 0},
    {nullptr, nullptr, 0},
};
// HZ with any multiplier only.
const Scpi_UnitEntry kHertzOnly[] = {
    {"HZ", nullptr, scpi_unitAnyMultiplier},
    {nullptr, nullptr, 0},
};

// ---- Mnemonic lists ------------------------------------------------------------------

const char* const kFormatTexts[] = {"MLOG\0ARITHMIC", "PHAS\0E", "REAL\0", nullptr};
// Codes run parallel to the texts: PHASe is text 1 and so yields kFormatCodes[1]. Only the text
// array ends in nullptr, so the end of the list has to be found there, and both arrays must grow
// together. In each text the \0 separates the short form from the rest of the long form: "PHAS\0E"
// stands for PHAS and PHASE, while "REAL\0" has an empty rest and thus a single spelling.
const int16_t kFormatCodes[] = {0, 1, 2};
const Scpi_MnemonicList kFormats{kFormatTexts, kFormatCodes};

// The digits belong before the \0 here. A rest that began with an octal digit would be absorbed
// into the escape sequence, since \0 may be followed by up to two more octal digits.
const char* const kDataFormatTexts[] = {"ASC\0II", "REAL32\0", "REAL64\0", nullptr};
// Uses the library's own format constants instead of positions, so the order has to be checked
// against the texts: ASCii, REAL32, REAL64.
const int16_t kDataFormatCodes[] = {scpi_formatAscii, scpi_formatReal32, scpi_formatReal64};
const Scpi_MnemonicList kDataFormats{kDataFormatTexts, kDataFormatCodes};
const char* const kByteOrderTexts[] = {"NORM\0AL", "SWAP\0PED", nullptr};
// NORMal gives 0 and SWAPped gives 1; the same list serves both the parameter and the response of
// FORMat:BORDer, so a value read back is spelled from the same texts.
const int16_t kByteOrderCodes[] = {0, 1};
const Scpi_MnemonicList kByteOrders{kByteOrderTexts, kByteOrderCodes};

const char* const kSpecialTexts[] = {"MIN\0IMUM", "MAX\0IMUM", "UP\0",         "DOWN\0",
                                     "DEF\0AULT", "NAN\0",       "INF\0INITY", "NINF\0INITY", nullptr};
// Eight codes for eight texts, matched purely by position. MINimum and MAXimum stand next to UP
// and DOWN, and the two infinities come last with the positive one first, so inserting a text
// means inserting its code at the same index.
const int16_t kSpecialCodes[] = {scpi_specialMin,     scpi_specialMax, scpi_specialUp,
                                 scpi_specialDown,    scpi_specialDefault, scpi_specialNaN,
                                 scpi_specialPlusInfinity, scpi_specialMinusInfinity};
// Shared by the kSpecial and kLimited parameters, which differ in their converters but accept the
// same words.
const Scpi_MnemonicList kSpecials{kSpecialTexts, kSpecialCodes};

// ---- Converter tables (by kind: decimal, string, char, block, nondecimal, expr) -------

const Scpi_Converter kRealConv[scpi_kindCount] = {scpi_convFloat64, nullptr, nullptr, nullptr, nullptr, nullptr};
// Covers decimal, character and nondecimal input with one converter. The character slot is what
// lets words such as MAX through, and it needs the mnemonic list that kSpecial supplies. A null
// slot in any of these tables means that the parameter has no converter for that kind of data.
const Scpi_Converter kSpecialConv[scpi_kindCount] = {scpi_convFloat64, nullptr, scpi_convFloat64,
                                                     nullptr,          scpi_convFloat64, nullptr};
const Scpi_Converter kFloat32Conv[scpi_kindCount] = {scpi_convFloat32, nullptr, nullptr, nullptr, nullptr, nullptr};
// Integers go through the limited converter and in decimal form only; kHexConv next to it uses the
// plain int32 converter and adds the nondecimal slot.
const Scpi_Converter kIntConv[scpi_kindCount] = {scpi_convInt32Limited, nullptr, nullptr, nullptr, nullptr, nullptr};
const Scpi_Converter kHexConv[scpi_kindCount] = {scpi_convInt32, nullptr, nullptr, nullptr, scpi_convInt32, nullptr};
const Scpi_Converter kShortConv[scpi_kindCount] = {scpi_convInt16, nullptr, nullptr, nullptr, nullptr, nullptr};
const Scpi_Converter kUintConv[scpi_kindCount] = {scpi_convUInt32, nullptr, nullptr, nullptr, nullptr, nullptr};
// Decimal, character and nondecimal data all end in the same Boolean converter, so the different
// ways of writing a Boolean value share one routine.
const Scpi_Converter kBoolConv[scpi_kindCount] = {scpi_convBoolean, nullptr, scpi_convBoolean,
                                                  nullptr,          scpi_convBoolean, nullptr};
const Scpi_Converter kEnumConv[scpi_kindCount] = {nullptr, nullptr, scpi_convCharData, nullptr, nullptr, nullptr};
const Scpi_Converter kStringConv[scpi_kindCount] = {nullptr, scpi_convString, nullptr, nullptr, nullptr, nullptr};
// Accepts a quoted string or bare character data, each through its own converter. TEST:STRing, by
// contrast, uses kStringConv and has a converter for the string kind alone.
const Scpi_Converter kTextConv[scpi_kindCount] = {nullptr, scpi_convString, scpi_convCharText,
                                                  nullptr, nullptr,         nullptr};
const Scpi_Converter kBlockConv[scpi_kindCount] = {nullptr, nullptr, nullptr, scpi_convBlock, nullptr, nullptr};
// The list can be given as decimal values or as a block, and the two kinds have different
// converters. A change to one form therefore does not carry over to the other.
const Scpi_Converter kListConv[scpi_kindCount] = {scpi_convFloat64, nullptr, nullptr, scpi_convBlock, nullptr, nullptr};
// Runs parallel to the converter tables: the flag is set for the decimal slot and clear for the
// rest, block included. Both list parameters, kRealList and kRealListHook, point to it.
const uint8_t kListFlags[scpi_kindCount] = {1, 0, 0, 0, 0, 0};
// Has a decimal and a character slot like kSpecialConv but nothing for nondecimal data, so the two
// parameters differ in more than the limited converter.
const Scpi_Converter kLimitedConv[scpi_kindCount] = {scpi_convFloat64Limited, nullptr, scpi_convFloat64Limited,
                                                     nullptr, nullptr, nullptr};
const Scpi_Converter kShortStringConv[scpi_kindCount] = {nullptr, scpi_convShortString, nullptr, nullptr, nullptr, nullptr};
const Scpi_Converter kLongStringConv[scpi_kindCount] = {nullptr, scpi_convLongString, nullptr, nullptr, nullptr, nullptr};
const Scpi_Converter kRealListConv[scpi_kindCount] = {scpi_convRealListText, nullptr, nullptr,
                                                      scpi_convRealListBlock, nullptr, nullptr};
const Scpi_Converter kLargeBlockConv[scpi_kindCount] = {nullptr, nullptr, nullptr, scpi_convLargeBlock, nullptr, nullptr};
// Same contents as kEnumConv. kDataFormat and kByteOrder both use it, and only the mnemonic list
// in their descriptors makes them accept different words.
const Scpi_Converter kDataFormatConv[scpi_kindCount] = {nullptr, nullptr, scpi_convCharData, nullptr, nullptr, nullptr};

// Every parameter and response item declares the size of a whole Kpx_Value, even where the
// converter yields an int16 or a Boolean. This keeps the value slots uniform, so parameters of
// different types can follow one another in a command without separate size rules.
constexpr uint16_t kSize = sizeof(Kpx_Value);
// The fields are positional: size, optional flag, a number that is -1 for single values, unit
// table, mnemonic list, converter table and flag table. The descriptors below vary only these, so
// comparing one with kReal shows what it adds.
const Scpi_ParamDescriptor kReal{kSize, 0, -1, nullptr, nullptr, kRealConv, nullptr};
// The 1 in the second field is the sole difference from kReal: this parameter may be left out.
// kOptionalBool and kOptionalString are made from their required counterparts in the same way.
const Scpi_ParamDescriptor kOptionalReal{kSize, 1, -1, nullptr, nullptr, kRealConv, nullptr};
const Scpi_ParamDescriptor kSpecial{kSize, 0, -1, nullptr, &kSpecials, kSpecialConv, nullptr};
// Shares its decimal converter with kReal; what makes it a frequency is the unit table, which
// allows HZ with multipliers and MHZ as a unit of its own.
const Scpi_ParamDescriptor kFrequency{kSize, 0, -1, kFrequencyUnits, nullptr, kRealConv, nullptr};
const Scpi_ParamDescriptor kUnitReal{kSize, 0, -1, kHertzOnly, nullptr, kRealConv, nullptr};
const Scpi_ParamDescriptor kFloat32{kSize, 0, -1, nullptr, nullptr, kFloat32Conv, nullptr};
const Scpi_ParamDescriptor kInt{kSize, 0, -1, nullptr, nullptr, kIntConv, nullptr};
const Scpi_ParamDescriptor kHex{kSize, 0, -1, nullptr, nullptr, kHexConv, nullptr};
const Scpi_ParamDescriptor kShort{kSize, 0, -1, nullptr, nullptr, kShortConv, nullptr};
const Scpi_ParamDescriptor kUint{kSize, 0, -1, nullptr, nullptr, kUintConv, nullptr};
const Scpi_ParamDescriptor kBool{kSize, 0, -1, nullptr, nullptr, kBoolConv, nullptr};
const Scpi_ParamDescriptor kOptionalBool{kSize, 1, -1, nullptr, nullptr, kBoolConv, nullptr};
const Scpi_ParamDescriptor kEnum{kSize, 0, -1, nullptr, &kFormats, kEnumConv, nullptr};
const Scpi_ParamDescriptor kString{kSize, 0, -1, nullptr, nullptr, kStringConv, nullptr};
const Scpi_ParamDescriptor kOptionalString{kSize, 1, -1, nullptr, nullptr, kStringConv, nullptr};
const Scpi_ParamDescriptor kText{kSize, 0, -1, nullptr, nullptr, kTextConv, nullptr};
const Scpi_ParamDescriptor kBlock{kSize, 0, -1, nullptr, nullptr, kBlockConv, nullptr};
// Both list descriptors have 0 in the third field where single values have -1, and both carry
// kListFlags. kRealListHook below keeps this layout and replaces just the converter table.
const Scpi_ParamDescriptor kRealList{kSize, 0, 0, nullptr, nullptr, kListConv, kListFlags};
const Scpi_ParamDescriptor kLimited{kSize, 0, -1, nullptr, &kSpecials, kLimitedConv, nullptr};
const Scpi_ParamDescriptor kShortString{kSize, 0, -1, nullptr, nullptr, kShortStringConv, nullptr};
const Scpi_ParamDescriptor kLongString{kSize, 0, -1, nullptr, nullptr, kLongStringConv, nullptr};
const Scpi_ParamDescriptor kRealListHook{kSize, 0, 0, nullptr, nullptr, kRealListConv, kListFlags};
const Scpi_ParamDescriptor kLargeBlock{kSize, 0, -1, nullptr, nullptr, kLargeBlockConv, nullptr};
const Scpi_ParamDescriptor kDataFormat{kSize, 0, -1, nullptr, &kDataFormats, kDataFormatConv, nullptr};
const Scpi_ParamDescriptor kByteOrder{kSize, 0, -1, nullptr, &kByteOrders, kDataFormatConv, nullptr};

// Holds nothing but the terminator, which means a form that exists and takes no parameters. A form
// that does not exist is written {0, nullptr} in the header forms instead, so the two must not be
// interchanged.
const Scpi_ParamDescriptor* const kNone[] = {nullptr};
const Scpi_ParamDescriptor* const kRealP[] = {&kReal, nullptr};
const Scpi_ParamDescriptor* const kSpecialP[] = {&kSpecial, nullptr};
const Scpi_ParamDescriptor* const kFrequencyP[] = {&kFrequency, nullptr};
const Scpi_ParamDescriptor* const kUnitP[] = {&kUnitReal, nullptr};
const Scpi_ParamDescriptor* const kFloat32P[] = {&kFloat32, nullptr};
const Scpi_ParamDescriptor* const kIntP[] = {&kInt, nullptr};
const Scpi_ParamDescriptor* const kHexP[] = {&kHex, nullptr};
const Scpi_ParamDescriptor* const kShortP[] = {&kShort, nullptr};
const Scpi_ParamDescriptor* const kUintP[] = {&kUint, nullptr};
const Scpi_ParamDescriptor* const kBoolP[] = {&kBool, nullptr};
const Scpi_ParamDescriptor* const kEnumP[] = {&kEnum, nullptr};
const Scpi_ParamDescriptor* const kStringP[] = {&kString, nullptr};
const Scpi_ParamDescriptor* const kTextP[] = {&kText, nullptr};
const Scpi_ParamDescriptor* const kBlockP[] = {&kBlock, nullptr};
const Scpi_ParamDescriptor* const kListP[] = {&kRealList, nullptr};
// One descriptor may appear several times, since it describes a type and holds no value: the date
// is simply three integers in a row. Every parameter array ends in nullptr, which is how its
// length is known.
const Scpi_ParamDescriptor* const kDateP[] = {&kInt, &kInt, &kInt, nullptr};
const Scpi_ParamDescriptor* const kMultiP[] = {&kInt, &kReal, &kString, nullptr};
// The optional string comes before a required real, so parameters can be missing at the front as
// well as at the end.
const Scpi_ParamDescriptor* const kOptionalP[] = {&kOptionalString, &kReal, &kOptionalBool, nullptr};
// The optional parameter belongs to the query of TEST:FAIL; the command form of the same header
// takes none.
const Scpi_ParamDescriptor* const kFailQueryP[] = {&kOptionalReal, nullptr};
const Scpi_ParamDescriptor* const kLimitedP[] = {&kLimited, nullptr};
const Scpi_ParamDescriptor* const kShortStringP[] = {&kShortString, nullptr};
const Scpi_ParamDescriptor* const kLongStringP[] = {&kLongString, nullptr};
const Scpi_ParamDescriptor* const kRealListHookP[] = {&kRealListHook, nullptr};
const Scpi_ParamDescriptor* const kLargeBlockP[] = {&kLargeBlock, nullptr};
const Scpi_ParamDescriptor* const kDataFormatP[] = {&kDataFormat, nullptr};
const Scpi_ParamDescriptor* const kByteOrderP[] = {&kByteOrder, nullptr};

// ---- Response items ----------------------------------------------------------------------

#define KPX_TEST_ITEM(fmt, arg) \
  { fmt, kSize, arg, nullptr, -1, 0 }
// Ends each response array. Its formatter is null, so an item with a null formatter in the middle
// would cut the response short.
const Scpi_ResponseItem kEndItem{nullptr, 0, nullptr, nullptr, -1, 0};
const Scpi_ResponseItem kRealR[] = {KPX_TEST_ITEM(scpi_fmtFloat64, nullptr), kEndItem};
const Scpi_ResponseItem kRealLimitedR[] = {KPX_TEST_ITEM(scpi_fmtFloat64Limited, nullptr), kEndItem};
const Scpi_ResponseItem kFloat32R[] = {KPX_TEST_ITEM(scpi_fmtFloat32, nullptr), kEndItem};
const Scpi_ResponseItem kIntR[] = {KPX_TEST_ITEM(scpi_fmtInt32Limited, nullptr), kEndItem};
const Scpi_ResponseItem kPlainIntR[] = {KPX_TEST_ITEM(scpi_fmtInt32, nullptr), kEndItem};
const Scpi_ResponseItem kShortR[] = {KPX_TEST_ITEM(scpi_fmtInt16, nullptr), kEndItem};
const Scpi_ResponseItem kUintR[] = {KPX_TEST_ITEM(scpi_fmtUInt32, nullptr), kEndItem};
const Scpi_ResponseItem kBoolR[] = {KPX_TEST_ITEM(scpi_fmtBoolean, nullptr), kEndItem};
// Passes kFormats as the formatter's argument, the same list kEnum reads with. That keeps the
// words in replies in step with the words accepted as input.
const Scpi_ResponseItem kEnumR[] = {KPX_TEST_ITEM(scpi_fmtCharData, &kFormats), kEndItem};
const Scpi_ResponseItem kStringR[] = {KPX_TEST_ITEM(scpi_fmtString, nullptr), kEndItem};
const Scpi_ResponseItem kTextR[] = {KPX_TEST_ITEM(scpi_fmtText, nullptr), kEndItem};
const Scpi_ResponseItem kBlockR[] = {KPX_TEST_ITEM(scpi_fmtBlock, nullptr), kEndItem};
const Scpi_ResponseItem kFrequencyR[] = {KPX_TEST_ITEM(scpi_fmtFloat64Unit, kFrequencyUnits), kEndItem};
// Written out because its last two fields, 0 and 1, differ from the -1 and 0 that the macro
// supplies. The formatter is still the one used for a single float64.
const Scpi_ResponseItem kListR[] = {{scpi_fmtFloat64, kSize, nullptr, nullptr, 0, 1}, kEndItem};
const Scpi_ResponseItem kDateR[] = {KPX_TEST_ITEM(scpi_fmtInt32Limited, nullptr),
                                    KPX_TEST_ITEM(scpi_fmtInt32Limited, nullptr),
                                    KPX_TEST_ITEM(scpi_fmtInt32Limited, nullptr), kEndItem};
const Scpi_ResponseItem kErrorR[] = {KPX_TEST_ITEM(scpi_fmtInt32, nullptr), KPX_TEST_ITEM(scpi_fmtString, nullptr),
                                     kEndItem};
// Puts five differently typed items into a single reply, including the strict Boolean formatter,
// which no other response here uses. Whoever supplies the values must deliver them in exactly this
// order.
const Scpi_ResponseItem kMixedR[] = {KPX_TEST_ITEM(scpi_fmtFloat64, nullptr), KPX_TEST_ITEM(scpi_fmtInt32, nullptr),
                                     KPX_TEST_ITEM(scpi_fmtBooleanStrict, nullptr),
                                     KPX_TEST_ITEM(scpi_fmtCharData, &kFormats),
                                     KPX_TEST_ITEM(scpi_fmtString, nullptr), kEndItem};
// Unlike kListR, this hands the list to one dedicated formatter and keeps the field values of an
// ordinary single item.
const Scpi_ResponseItem kRealListHookR[] = {KPX_TEST_ITEM(scpi_fmtRealList, nullptr), kEndItem};
const Scpi_ResponseItem kDataFormatR[] = {KPX_TEST_ITEM(scpi_fmtCharData, &kDataFormats), kEndItem};
const Scpi_ResponseItem kByteOrderR[] = {KPX_TEST_ITEM(scpi_fmtCharData, &kByteOrders), kEndItem};
#undef KPX_TEST_ITEM

// ---- Header forms: {command form, query form, responses} ------------------------------------

const Scpi_HeaderForms kCommandOnly{{1, kNone}, {0, nullptr}, nullptr};
// Each record reads as command form, query form, response items. kRealF has both directions: one
// real goes in, and the query takes nothing and answers with one real.
const Scpi_HeaderForms kRealF{{1, kRealP}, {1, kNone}, kRealR};
const Scpi_HeaderForms kRealLimitedF{{1, kRealP}, {1, kNone}, kRealLimitedR};
const Scpi_HeaderForms kQueryRealF{{0, nullptr}, {1, kNone}, kRealLimitedR};
const Scpi_HeaderForms kSpecialF{{1, kSpecialP}, {1, kNone}, kRealR};
const Scpi_HeaderForms kFrequencyF{{1, kFrequencyP}, {1, kNone}, kFrequencyR};
// Input may carry a unit, but the reply uses the plain float64 formatter; kFrequencyF above is the
// one that formats its reply with the unit table.
const Scpi_HeaderForms kUnitF{{1, kUnitP}, {1, kNone}, kRealR};
const Scpi_HeaderForms kFloat32F{{1, kFloat32P}, {1, kNone}, kFloat32R};
const Scpi_HeaderForms kIntF{{1, kIntP}, {1, kNone}, kIntR};
const Scpi_HeaderForms kHexF{{1, kHexP}, {1, kNone}, kPlainIntR};
const Scpi_HeaderForms kShortF{{1, kShortP}, {1, kNone}, kShortR};
const Scpi_HeaderForms kUintF{{1, kUintP}, {1, kNone}, kUintR};
const Scpi_HeaderForms kBoolF{{1, kBoolP}, {1, kNone}, kBoolR};
const Scpi_HeaderForms kEnumF{{1, kEnumP}, {1, kNone}, kEnumR};
const Scpi_HeaderForms kStringF{{1, kStringP}, {1, kNone}, kStringR};
// Input may be a quoted string or bare text, yet the reply always goes through the string
// formatter, so a value sent as bare text comes back in string form.
const Scpi_HeaderForms kTextF{{1, kTextP}, {1, kNone}, kStringR};
const Scpi_HeaderForms kBlockF{{1, kBlockP}, {1, kNone}, kBlockR};
const Scpi_HeaderForms kListF{{1, kListP}, {1, kNone}, kListR};
const Scpi_HeaderForms kDateF{{1, kDateP}, {1, kNone}, kDateR};
const Scpi_HeaderForms kMultiF{{1, kMultiP}, {0, nullptr}, nullptr};
const Scpi_HeaderForms kOptionalF{{1, kOptionalP}, {0, nullptr}, nullptr};
const Scpi_HeaderForms kErrorF{{0, nullptr}, {1, kNone}, kErrorR};
const Scpi_HeaderForms kVersionF{{0, nullptr}, {1, kNone}, kStringR};
// The reverse of the usual shape: the command takes no parameter, while the query takes one, and
// that one is optional.
const Scpi_HeaderForms kFailF{{1, kNone}, {1, kFailQueryP}, kEnumR};
const Scpi_HeaderForms kResponseF{{0, nullptr}, {1, kNone}, kMixedR};
// Uses the text formatter where kVersionF uses the string formatter, so the two replies are laid
// out by different rules although both consist of characters.
const Scpi_HeaderForms kIdnF{{0, nullptr}, {1, kNone}, kTextR};
const Scpi_HeaderForms kOpcF{{1, kNone}, {1, kNone}, kPlainIntR};
const Scpi_HeaderForms kEseF{{1, kIntP}, {1, kNone}, kPlainIntR};
const Scpi_HeaderForms kQueryIntF{{0, nullptr}, {1, kNone}, kPlainIntR};
// Command only, with the hex parameter, so its integer may be written in decimal or nondecimal
// notation.
const Scpi_HeaderForms kPostF{{1, kHexP}, {0, nullptr}, nullptr};
const Scpi_HeaderForms kLimitedF{{1, kLimitedP}, {1, kNone}, kRealLimitedR};
const Scpi_HeaderForms kShortStringF{{1, kShortStringP}, {1, kNone}, kStringR};
const Scpi_HeaderForms kLongStringF{{1, kLongStringP}, {1, kNone}, kStringR};
const Scpi_HeaderForms kRealListHookF{{1, kRealListHookP}, {1, kNone}, kRealListHookR};
const Scpi_HeaderForms kLargeBlockF{{1, kLargeBlockP}, {1, kNone}, kBlockR};
const Scpi_HeaderForms kDataFormatF{{1, kDataFormatP}, {1, kNone}, kDataFormatR};
const Scpi_HeaderForms kByteOrderF{{1, kByteOrderP}, {1, kNone}, kByteOrderR};

// ---- Keyword trees --------------------------------------------------------------------------

const Scpi_KeywordEntry kAbortE{nullptr, &kCommandOnly, -1, Op(kAbort)};

// SENSe
const Scpi_KeywordEntry kFreqCenterE{nullptr, &kRealLimitedF, -1, Op(kSensFreqCenter)};
const Scpi_KeywordEntry kFreqStartE{nullptr, &kRealLimitedF, -1, Op(kSensFreqStart)};
const Scpi_KeywordEntry kFreqStopE{nullptr, &kRealLimitedF, -1, Op(kSensFreqStop)};
// Each pair joins a child entry to its spelling, with \0 between the short form and the rest. Here
// and in the other trees the pairs stand in ASCII order of their keywords; keep that order when
// adding one.
const Scpi_KeywordPair kFreqPairs[] = {{&kFreqCenterE, "CENT\0ER"}, {&kFreqStartE, "STAR\0T"}, {&kFreqStopE, "STOP\0"}};
// The second field counts the pairs and the third is the index of the default child, or -1 if
// there is none. Here index 0 makes CENTer the default, so SENS:FREQ names the same leaf as
// SENS:FREQ:CENT. Both numbers are set by hand: a pair added ahead of the default moves it, and
// the index must follow.
const Scpi_KeywordNode kFreqNode{20, 3, 0, 0, kFreqPairs};
// An inner entry has a node but no forms and no opcode record, whereas a leaf has the latter two
// and no node.
const Scpi_KeywordEntry kFreqE{&kFreqNode, nullptr, -1, nullptr};

const Scpi_KeywordEntry kSpanE{nullptr, &kRealLimitedF, -1, Op(kSensSpan)};

const Scpi_KeywordEntry kAverCountE{nullptr, &kIntF, -1, Op(kSensAverCount)};
const Scpi_KeywordEntry kAverStateE{nullptr, &kBoolF, -1, Op(kSensAverState)};
const Scpi_KeywordPair kAverPairs[] = {{&kAverCountE, "COUN\0T"}, {&kAverStateE, "STAT\0E"}};
// Index 1 is STATe, so SENS:AVER without a further keyword refers to the on/off setting and not to
// the count.
const Scpi_KeywordNode kAverNode{21, 2, 1, 0, kAverPairs};
const Scpi_KeywordEntry kAverE{&kAverNode, nullptr, -1, nullptr};

const Scpi_KeywordEntry kPnStartE{nullptr, &kRealLimitedF, -1, Op(kSensPnFreqStart)};
const Scpi_KeywordEntry kPnStopE{nullptr, &kRealLimitedF, -1, Op(kSensPnFreqStop)};
const Scpi_KeywordPair kPnFreqPairs[] = {{&kPnStartE, "STAR\0T"}, {&kPnStopE, "STOP\0"}};
const Scpi_KeywordNode kPnFreqNode{22, 2, -1, 0, kPnFreqPairs};
const Scpi_KeywordEntry kPnFreqE{&kPnFreqNode, nullptr, -1, nullptr};
const Scpi_KeywordPair kSensPnPairs[] = {{&kPnFreqE, "FREQ\0UENCY"}};
const Scpi_KeywordNode kSensPnNode{23, 1, -1, 0, kSensPnPairs};
const Scpi_KeywordEntry kSensPnE{&kSensPnNode, nullptr, -1, nullptr};

const Scpi_KeywordPair kSensPairs[] = {
    {&kAverE, "AVER\0AGE"}, {&kFreqE, "FREQ\0UENCY"}, {&kSensPnE, "PN\0"}, {&kSpanE, "SPAN\0"}};
const Scpi_KeywordNode kSensNode{2, 4, -1, 0, kSensPairs};
const Scpi_KeywordEntry kSensE{&kSensNode, nullptr, -1, nullptr};

// CALCulate:PN:TRACe<n>
const Scpi_KeywordEntry kMarkerXE{nullptr, &kRealLimitedF, -1, Op(kCalcMarkerX)};
const Scpi_KeywordEntry kMarkerYE{nullptr, &kQueryRealF, -1, Op(kCalcMarkerY)};
// Both leaves hang below two numbered keywords, TRACe and MARKer. X can be set and queried, while
// Y has a query form only, in line with its opcode record.
const Scpi_KeywordPair kMarkerPairs[] = {{&kMarkerXE, "X\0"}, {&kMarkerYE, "Y\0"}};
const Scpi_KeywordNode kMarkerNode{31, 2, -1, 0, kMarkerPairs};
const Scpi_KeywordEntry kMarkerE{&kMarkerNode, nullptr, -1, nullptr};
const Scpi_KeywordEntry kTraceFormatE{nullptr, &kEnumF, -1, Op(kCalcTraceFormat)};
const Scpi_KeywordPair kTracePairs[] = {
    {&kTraceFormatE, "FORM\0AT"}, {&kMarkerE, "MARK*\0"}, {&kMarkerE, "MARKER*\0"}};
const Scpi_KeywordNode kTraceNode{32, 3, -1, 0, kTracePairs};
const Scpi_KeywordEntry kTraceE{&kTraceNode, nullptr, -1, nullptr};
// A numeric suffix can follow the short or the long form, so each gets its own pair with the star
// at its end. Both point to one entry, so TRAC and TRACE lead into the same subtree; the MARKer
// pairs above work alike.
const Scpi_KeywordPair kCalcPnPairs[] = {{&kTraceE, "TRAC*\0"}, {&kTraceE, "TRACE*\0"}};
const Scpi_KeywordNode kCalcPnNode{33, 2, -1, 0, kCalcPnPairs};
const Scpi_KeywordEntry kCalcPnE{&kCalcPnNode, nullptr, -1, nullptr};
const Scpi_KeywordPair kCalcPairs[] = {{&kCalcPnE, "PN\0"}};
const Scpi_KeywordNode kCalcNode{3, 1, -1, 0, kCalcPairs};
const Scpi_KeywordEntry kCalcE{&kCalcNode, nullptr, -1, nullptr};

// SYSTem
const Scpi_KeywordEntry kDateE{nullptr, &kDateF, -1, Op(kSystDate)};
const Scpi_KeywordEntry kErrorNextE{nullptr, &kErrorF, -1, Op(kSystErrorNext)};
const Scpi_KeywordPair kErrorPairs[] = {{&kErrorNextE, "NEXT\0"}};
// NEXT is the default child as well as the only one, so SYST:ERR? and SYST:ERR:NEXT? reach the
// same leaf.
const Scpi_KeywordNode kErrorNode{41, 1, 0, 0, kErrorPairs};
const Scpi_KeywordEntry kErrorE{&kErrorNode, nullptr, -1, nullptr};
const Scpi_KeywordEntry kVersionE{nullptr, &kVersionF, -1, Op(kSystVersion)};
const Scpi_KeywordEntry kLanControlE{nullptr, &kQueryIntF, -1, Op(kSystLanControl)};
const Scpi_KeywordPair kLanPairs[] = {{&kLanControlE, "CONT\0ROL"}};
const Scpi_KeywordNode kLanNode{43, 1, -1, 0, kLanPairs};
const Scpi_KeywordEntry kLanE{&kLanNode, nullptr, -1, nullptr};
const Scpi_KeywordPair kCommPairs[] = {{&kLanE, "LAN\0"}};
const Scpi_KeywordNode kCommNode{42, 1, -1, 0, kCommPairs};
const Scpi_KeywordEntry kCommE{&kCommNode, nullptr, -1, nullptr};
const Scpi_KeywordPair kSystPairs[] = {
    {&kCommE, "COMM\0UNICATE"}, {&kDateE, "DATE\0"}, {&kErrorE, "ERR\0OR"}, {&kVersionE, "VERS\0ION"}};
const Scpi_KeywordNode kSystNode{4, 4, -1, 0, kSystPairs};
const Scpi_KeywordEntry kSystE{&kSystNode, nullptr, -1, nullptr};

// TEST: one leaf per shape.
const Scpi_KeywordEntry kTestBlockE{nullptr, &kBlockF, -1, Op(kTestBlock)};
const Scpi_KeywordEntry kTestBoolE{nullptr, &kBoolF, -1, Op(kTestBoolean)};
const Scpi_KeywordEntry kTestFailE{nullptr, &kFailF, -1, Op(kTestFail)};
const Scpi_KeywordEntry kTestFloat32E{nullptr, &kFloat32F, -1, Op(kTestFloat32)};
const Scpi_KeywordEntry kTestFrequencyE{nullptr, &kFrequencyF, -1, Op(kTestFrequency)};
const Scpi_KeywordEntry kTestHexE{nullptr, &kHexF, -1, Op(kTestHex)};
const Scpi_KeywordEntry kTestIntE{nullptr, &kIntF, -1, Op(kTestInteger)};
const Scpi_KeywordEntry kTestListE{nullptr, &kListF, -1, Op(kTestList)};
const Scpi_KeywordEntry kTestMultiE{nullptr, &kMultiF, -1, Op(kTestMulti)};
const Scpi_KeywordEntry kTestOptionalE{nullptr, &kOptionalF, -1, Op(kTestOptional)};
const Scpi_KeywordEntry kTestQuitE{nullptr, &kCommandOnly, -1, Op(kTestQuit)};
const Scpi_KeywordEntry kTestRealE{nullptr, &kRealF, -1, Op(kTestReal)};
const Scpi_KeywordEntry kTestResponseE{nullptr, &kResponseF, -1, Op(kTestResponse)};
const Scpi_KeywordEntry kTestShortE{nullptr, &kShortF, -1, Op(kTestShort)};
const Scpi_KeywordEntry kTestExtremeE{nullptr, &kSpecialF, -1, Op(kTestExtreme)};
const Scpi_KeywordEntry kTestStringE{nullptr, &kStringF, -1, Op(kTestString)};
const Scpi_KeywordEntry kTestTextE{nullptr, &kTextF, -1, Op(kTestText)};
const Scpi_KeywordEntry kTestUintE{nullptr, &kUintF, -1, Op(kTestUint)};
const Scpi_KeywordEntry kTestUnitE{nullptr, &kUnitF, -1, Op(kTestUnit)};
// The forms describe a command and a query, but the opcode record of kTestHalf has a handler for
// the command alone. The query is thus known to the keyword tree and has nothing to run it, a
// combination no other leaf here has.
const Scpi_KeywordEntry kTestHalfE{nullptr, &kRealF, -1, Op(kTestHalf)};
// Op() returns kStray's self field for this one, so the leaf leads to a record that is not in the
// language's opcode table, even though its FCOD is.
const Scpi_KeywordEntry kTestStrayE{nullptr, &kRealF, -1, Op(kTestStray)};
const Scpi_KeywordEntry kTestPostE{nullptr, &kPostF, -1, Op(kTestPost)};
const Scpi_KeywordEntry kTestLimitedE{nullptr, &kLimitedF, -1, Op(kTestLimited)};
const Scpi_KeywordEntry kTestShortStringE{nullptr, &kShortStringF, -1, Op(kTestShortString)};
const Scpi_KeywordEntry kTestLongStringE{nullptr, &kLongStringF, -1, Op(kTestLongString)};
const Scpi_KeywordEntry kTestRealListE{nullptr, &kRealListHookF, -1, Op(kTestRealList)};
const Scpi_KeywordEntry kTestLargeBlockE{nullptr, &kLargeBlockF, -1, Op(kTestLargeBlock)};
const Scpi_KeywordPair kTestPairs[] = {
    {&kTestBlockE, "BLOC\0K"},       {&kTestBoolE, "BOOL\0EAN"},       {&kTestExtremeE, "EXTR\0EME"},
    {&kTestFailE, "FAIL\0"},
    {&kTestFloat32E, "FLO\0AT32"},    {&kTestFrequencyE, "FREQ\0UENCY"}, {&kTestHalfE, "HALF\0"},
    {&kTestHexE, "HEX\0"},            {&kTestIntE, "INT\0EGER"},         {&kTestLargeBlockE, "LBL\0OCK"},
    {&kTestLimitedE, "LIM\0ITED"},    {&kTestListE, "LIST\0"},           {&kTestLongStringE, "LSTR\0ING"},
    {&kTestMultiE, "MULT\0I"},        {&kTestOptionalE, "OPT\0IONAL"},   {&kTestStrayE, "ORPH\0AN"},
    {&kTestPostE, "POST\0"},
    {&kTestQuitE, "QUIT\0"},          {&kTestRealE, "REAL\0"},
    // The tree's longest keyword (14 characters): mnemonics as long are read.
    {&kTestRealE, "REALV\0ALUEFIELD"}, {&kTestResponseE, "RESP\0ONSE"},
    {&kTestRealListE, "RLIS\0T"},     {&kTestShortE, "SHOR\0T"},
    {&kTestShortStringE, "SSTR\0ING"}, {&kTestStringE, "STR\0ING"},
    {&kTestTextE, "TEXT\0"},          {&kTestUintE, "UINT\0"},           {&kTestUnitE, "UNIT\0"},
};
// The count comes from the array itself, so pairs can be added here without further edits. The
// other nodes state their count as a literal.
const Scpi_KeywordNode kTestNode{5, static_cast<uint16_t>(std::size(kTestPairs)), -1, 0, kTestPairs};
const Scpi_KeywordEntry kTestE{&kTestNode, nullptr, -1, nullptr};

// STATus: OPERation and QUEStionable share their leaves; the fixed level
// value of each names its register.
const Scpi_KeywordEntry kStatConditionE{nullptr, &kQueryIntF, -1, Op(kStatCondition)};
const Scpi_KeywordEntry kStatEnableE{nullptr, &kEseF, -1, Op(kStatEnable)};
const Scpi_KeywordEntry kStatEventE{nullptr, &kQueryIntF, -1, Op(kStatEvent)};
const Scpi_KeywordEntry kStatNtrE{nullptr, &kEseF, -1, Op(kStatNtr)};
const Scpi_KeywordEntry kStatPtrE{nullptr, &kEseF, -1, Op(kStatPtr)};
const Scpi_KeywordPair kStatRegPairs[] = {{&kStatConditionE, "COND\0ITION"}, {&kStatEnableE, "ENAB\0LE"},
                                          {&kStatEventE, "EVEN\0T"},         {&kStatNtrE, "NTR\0ANSITION"},
                                          {&kStatPtrE, "PTR\0ANSITION"}};
// Default index 2 is EVENt, so STAT:OPER? reads the event register. The node is shared by both
// branches, and a leaf added here appears under OPERation and QUEStionable at once.
const Scpi_KeywordNode kStatRegNode{51, 5, 2, 0, kStatRegPairs};
// The third field, -1 in the other entries, carries the register number. It is needed because the
// leaf and its FCOD are the same for both branches: STAT:OPER:ENAB and STAT:QUES:ENAB both arrive
// as kStatEnable.
const Scpi_KeywordEntry kStatOperE{&kStatRegNode, nullptr, kOperationRegister, nullptr};
const Scpi_KeywordEntry kStatQuesE{&kStatRegNode, nullptr, kQuestionableRegister, nullptr};
const Scpi_KeywordPair kStatPairs[] = {{&kStatOperE, "OPER\0ATION"}, {&kStatQuesE, "QUES\0TIONABLE"}};
const Scpi_KeywordNode kStatNode{50, 2, -1, 0, kStatPairs};
const Scpi_KeywordEntry kStatE{&kStatNode, nullptr, -1, nullptr};

// FORMat; DATA is the default node.
const Scpi_KeywordEntry kFormBorderE{nullptr, &kByteOrderF, -1, Op(kFormBorder)};
const Scpi_KeywordEntry kFormDataE{nullptr, &kDataFormatF, -1, Op(kFormData)};
const Scpi_KeywordPair kFormPairs[] = {{&kFormBorderE, "BORD\0ER"}, {&kFormDataE, "DATA\0"}};
const Scpi_KeywordNode kFormNode{60, 2, 1, 0, kFormPairs};
const Scpi_KeywordEntry kFormE{&kFormNode, nullptr, -1, nullptr};

// The root; SENSe is its default node.
const Scpi_KeywordPair kRootPairs[] = {{&kAbortE, "ABOR\0T"}, {&kCalcE, "CALC\0ULATE"}, {&kFormE, "FORM\0AT"},
                                       {&kSensE, "SENS\0E"},  {&kStatE, "STAT\0US"},     {&kSystE, "SYST\0EM"},
                                       {&kTestE, "TEST\0"}};
// Default index 3 is SENSe. Together with the default in kFreqNode this means that FREQ alone
// stands for SENS:FREQ:CENT. Adding a root keyword that sorts before SENSe requires raising the
// index along with the count.
const Scpi_KeywordNode kRootNode{1, 7, 3, 0, kRootPairs};

const char* const kCommandPorts[] = {"listBuilderHandle"};
// Names one port, listBuilderHandle, which also occurs in kPortNames; the final 1 is the length of
// kCommandPorts. The common commands below need no port and pass nullptr and 0.
const Scpi_KeywordDescriptor kCommands{{VersionOf311, Refuse}, &kRootNode, kCommandPorts, 1};

// Common commands.
const Scpi_KeywordEntry kClsE{nullptr, &kCommandOnly, -1, Op(kCls)};
const Scpi_KeywordEntry kEseE{nullptr, &kEseF, -1, Op(kEse)};
const Scpi_KeywordEntry kIdnE{nullptr, &kIdnF, -1, Op(kIdn)};
const Scpi_KeywordEntry kOpcE{nullptr, &kOpcF, -1, Op(kOpc)};
const Scpi_KeywordEntry kRstE{nullptr, &kCommandOnly, -1, Op(kRst)};
const Scpi_KeywordEntry kTrgE{nullptr, &kCommandOnly, -1, Op(kTrg)};
const Scpi_KeywordEntry kTrgEntryE{nullptr, &kCommandOnly, -1, Op(kTrgEntry)};
const Scpi_KeywordEntry kWaiE{nullptr, &kCommandOnly, -1, Op(kWai)};
const Scpi_KeywordEntry kEsrE{nullptr, &kQueryIntF, -1, Op(kEsr)};
const Scpi_KeywordEntry kSreE{nullptr, &kEseF, -1, Op(kSre)};
const Scpi_KeywordEntry kStbE{nullptr, &kQueryIntF, -1, Op(kStb)};
// The asterisk is not part of the keyword here, although kNames spells these commands with it.
// _TRG stands last because the underscore follows the capital letters in ASCII, and it has an FCOD
// of its own, separate from that of TRG.
const Scpi_KeywordPair kCommonPairs[] = {
    {&kClsE, "CLS\0"}, {&kEseE, "ESE\0"}, {&kEsrE, "ESR\0"}, {&kIdnE, "IDN\0"}, {&kOpcE, "OPC\0"},      {&kRstE, "RST\0"},
    {&kSreE, "SRE\0"}, {&kStbE, "STB\0"}, {&kTrgE, "TRG\0"}, {&kWaiE, "WAI\0"}, {&kTrgEntryE, "_TRG\0"}};
const Scpi_KeywordNode kCommonNode{100, 11, -1, 0, kCommonPairs};
const Scpi_KeywordDescriptor kCommon{{VersionOf311, Refuse}, &kCommonNode, nullptr, 0};

}  // namespace

// The accessors return references to objects with static storage, so callers may keep them for the
// life of the program and must not free anything.
const Scpi_KeywordDescriptor& CommandDescriptor() { return kCommands; }
const Scpi_KeywordDescriptor& CommonDescriptor() { return kCommon; }
const Scum_UnitDescriptor& UnitDescriptor() { return kUnits; }
const Scpi_MnemonicList& TraceFormats() { return kFormats; }

const Se_LanguageDescriptor& LanguageDescriptor() { return kLanguage; }
// Gives access to the record behind TEST:ORPHan, so that its address can be compared with the
// table's record for the same FCOD.
const Se_OpcodeRecord& StrayRecord() { return kStray; }

// Takes a plain int32_t and checks both ends, so a negative value or kFcodCount itself gives "?"
// and never reads outside kNames. The result points to a string literal that the caller must not
// free.
const char* FcodName(int32_t fcod) { return fcod >= 0 && fcod < kFcodCount ? kNames[fcod] : "?"; }

}  // namespace kpx_test
