// SERVice:A6: the IF board's identifier, reset, DC bus, DAC clear and DC
// block, and per channel its RF band, PFD and divider, IF filters, gain
// stages, DAC, attenuator, the module-level band, filter and gain, and the
// offset-cancel table with the two gain settings that cancel the offset.
#include <strings.h>

#include <array>
#include <functional>
#include <optional>
#include <string>

#include "ScpiMgr/ScpiError.h"
#include "ScpiMgr/ScpiErrorTable.h"
#include "hw/analog/IMeasCtrl.h"
#include "hw/analog/a6/IA6Ctrl.h"
#include "hw/analog/dspif/A6Fields.h"
#include "ui/scpi/diag/BoardCalls.h"
#include "ui/scpi/diag/BoardLeaves.h"
#include "ui/scpi/diag/DiagTree.h"

namespace BrellDiag {
namespace {
namespace a6 {

// Builds the SCPI command subtree of the IF board and carries its leaves through to the board.
// BuildA6 adds the board-wide leaves and a family of two channels, and Channel joins the RF, IF,
// offset-cancel and module-level rows below one of them. Simple leaves are bound to an IA6CtrlEx
// setter or getter with kChannel and kValue as placeholders filled when the leaf runs; leaves that
// must check or translate a value do so in a lambda and then use Call. Constant tables turn names
// and dB steps into board codes, and a value outside them ends in kIllegal before the board is
// reached. The two offset-cancel methods go through IMeasCtrl instead, with the sweep held.
constexpr int kIllegal = scpi_errors::kIllegalParameterValue;

// The rows are not in code order: the C2 names come first although their codes, 0x6006 to 0x600A,
// follow those of C1. A choice must therefore be translated through its row, not by adding its
// position to a base; C2P13 is the second row but stands for 0x6006.
constexpr std::array<ChoiceCode, 11> kA6DcBus = {{
    {"OFF", 0x6000},
    {"C2P13", 0x6006},
    {"C2P7", 0x6007},
    {"C2P5", 0x6008},
    {"C2N5", 0x6009},
    {"C2N13", 0x600A},
    {"C1P13", 0x6001},
    {"C1P7", 0x6002},
    {"C1P5", 0x6003},
    {"C1N5", 0x6004},
    {"C1N13", 0x6005},
}};
// The labels string of the DCBLock leaf in BuildA6 has four parts in the order of these rows, so a
// row added or moved here needs the same change there.
constexpr std::array<ChoiceCode, 4> kDcBlock = {{{"OFF", 0}, {"LOW", 1}, {"HIGH", 2}, {"DCCouple", 3}}};
// The codes have a gap at 2 and do not follow the row order. The module-level list below uses the
// same codes but has no OFF.
constexpr std::array<ChoiceCode, 4> kRfBand = {{{"IF", 3}, {"LOW", 0}, {"HIGH", 1}, {"OFF", 4}}};
constexpr std::array<ChoiceCode, 3> kModuleRfBand = {{{"IF", 3}, {"LOW", 0}, {"HIGH", 1}}};
// The first channel's list; the second has no divided-clock filter (the
// last row).
constexpr std::array<ChoiceCode, 6> kIfLowPass = {
    {{"OFF", 5}, {"HIGH", 2}, {"MED", 1}, {"LOW", 0}, {"F100M", 3}, {"DIVN", 6}}};
// Used in both directions by the HPF leaf: a set sends the code of the name, and a query turns the
// code read back into the name.
constexpr std::array<ChoiceCode, 3> kIfHighPass = {{{"THRU", 2}, {"HIGH", 1}, {"LOW", 0}}};
// The same four codes as kModuleLowPass, but code 1 is spelled MID here and MED there, so the two
// tables are not interchangeable for a program that sends or reads the names.
constexpr std::array<ChoiceCode, 4> kTableLowPass = {{{"LOW", 0}, {"MID", 1}, {"HIGH", 2}, {"F100M", 3}}};
constexpr std::array<ChoiceCode, 4> kModuleLowPass = {{{"HIGH", 2}, {"MED", 1}, {"LOW", 0}, {"F100M", 3}}};

// A gain code: mode 0 (N), 1 (C) or 2 (A) and the gain in dB.
struct GainCode {
  // Both the choice offered by GainChoices and the key searched by GainOf, so the two cannot drift
  // apart.
  const char* name;
  // In dB. The steps of 2.5 are exact in binary floating point, which lets ModuleGain compare with
  // ==.
  double gain;
  // Needed besides the gain to tell codes apart: 10 dB is C10 with mode 1, N10 with mode 0 and A10
  // with mode 2.
  int mode;
};
constexpr std::array<GainCode, 23> kGainCodes = {{
    {"C0", 0, 1},     {"C10", 10, 1},   {"C20", 20, 1},     {"C30", 30, 1},   {"N0", 0, 0},     {"N10", 10, 0},
    {"N20", 20, 0},   {"N30", 30, 0},   {"N40", 40, 0},     {"N50", 50, 0},   {"A0", 0, 2},     {"A2_5", 2.5, 2},
    {"A5", 5, 2},     {"A7_5", 7.5, 2}, {"A10", 10, 2},     {"A12_5", 12.5, 2}, {"A15", 15, 2}, {"A17_5", 17.5, 2},
    {"A20", 20, 2},   {"A22_5", 22.5, 2}, {"A25", 25, 2},   {"A27_5", 27.5, 2}, {"A30", 30, 2},
}};

// Joins the names in table order into the choice text that the enum leaves and the ifgain
// parameters take: C0|C10|C20 and so on up to A30.
std::string GainChoices() {
  std::string text;
  // The text is empty only before the first name, so the separator stands between names and not in
  // front of the list.
  for (const GainCode& code : kGainCodes) text += (text.empty() ? "" : "|") + std::string(code.name);
  return text;
}

// The code of name; -224 on item for a name outside the table.
const GainCode& GainOf(const std::string& name, const ScpiItem& item) {
  // The whole name must match, in upper or lower case: a12_5 finds 12.5 dB with mode 2. The
  // reference returned points into the constant table and stays valid after the call.
  for (const GainCode& code : kGainCodes)
    if (strcasecmp(name.c_str(), code.name) == 0) return code;
  // There is no return after this, so ThrowScpiError has to leave by an exception; coming back
  // would run off the end of a function that returns a reference.
  ThrowScpiError(kIllegal, &item);
}

// A gain stage: the accepted gains in dB and the stage code each stands for.
struct StageStep {
  // The gain as the program sends it, matched exactly; a value between two steps is not rounded.
  long dB;
  // What the board setter gets in place of the dB. Several gains may share one code.
  int code;
};
// Searches the steps in order and returns the code of the first equal gain. With kG1H, 15 and 20
// both give 2, while 12 matches no row and is refused with -224.
int StageCode(std::span<const StageStep> steps, long dB, const ScpiItem& item) {
  for (const StageStep& step : steps)
    if (step.dB == dB) return step.code;
  ThrowScpiError(kIllegal, &item);
}
// The codes count 0, 1, 2 here, but the two-step stages below go from 0 straight to 2, so a code
// cannot be worked out from the row number.
constexpr std::array<StageStep, 3> kG1L = {{{0, 0}, {10, 1}, {20, 2}}};
// 0 and 20 dB stand for 5 and 15 dB, as older programs sent them.
constexpr std::array<StageStep, 5> kG1H = {{{0, 0}, {5, 0}, {10, 1}, {15, 2}, {20, 2}}};
constexpr std::array<StageStep, 2> kG2 = {{{0, 0}, {20, 2}}};
constexpr std::array<StageStep, 2> kG3 = {{{0, 0}, {10, 2}}};

using StageSetter = AnaHw::Status (IA6CtrlEx::*)(int, int);
// Makes a set-only leaf for one gain stage. The lambda keeps the span, not a copy of the rows, so
// steps must refer to storage that outlives the command tree, as the constant tables do. The leaf
// takes a plain integer, which leaves the choice of valid gains to StageCode.
std::unique_ptr<ScpiItem> Stage(const char* description, std::span<const StageStep> steps, StageSetter set) {
  return Declares(Int({.description = description, .setOnly = true}, kPlainInt,
                      [steps, set](ScpiItem& leaf, const long& dB) {
                        // StageCode runs while the arguments are being evaluated, so a gain
                        // without a step throws before Call is entered. On G1L, 10 dB reaches the
                        // setter as code 1.
                        Call(leaf, A6, set, kChannel, StageCode(steps, dB, leaf));
                      }),
                  {kIllegal});
}

// ---- RF -----------------------------------------------------------------------

// The PFD and the dividers belong to the first channel; below the second
// a set is refused before the board is reached.
void FirstChannelOnly(const ScpiItem& leaf) {
  // ChannelOf counts from 0, whereas the instance numbers given to Channel and IfRows start at 1.
  if (ChannelOf(leaf) != 0) ThrowScpiError(kIllegal, &leaf);
}

using RatioSetter = AnaHw::Status (IA6CtrlEx::*)(int);
// A divider ratio the board refuses is -224.
// A ratio the divider does not have is -224; one the board refused the
// System error.
std::unique_ptr<ScpiItem> Divider(const char* description, const NumRange& range, RatioSetter set,
                                  bool (*has)(int ratio)) {
  // The function pointers are captured by value, so one builder serves both dividers, each with
  // its own range, setter and ratio test.
  return Declares(Int({.description = description, .setOnly = true}, range,
                      [set, has](ScpiItem& leaf, const long& ratio) {
                        // Comes before the ratio test and the call. The setter takes no channel,
                        // so without this check a set below the second channel would act on the
                        // first channel's divider.
                        FirstChannelOnly(leaf);
                        // The range only bounds the number; this test decides which ratios inside
                        // it exist.
                        if (!has(static_cast<int>(ratio))) ThrowScpiError(kIllegal, &leaf);
                        Call(leaf, A6, set, static_cast<int>(ratio));
                      }),
                  {kIllegal});
}

// Called without the channel number, so PFD and DIV also appear below the second channel and are
// refused there when run. BAND passes kChannel and works for both.
RowList RfRows() {
  return Rows(
      Leaf("BAND", CodeEnum({.attr = {.description = "Set RF Band", .setOnly = true},
                             .table = kRfBand,
                             .initial = "OFF",
                             .set = Sets(A6, &IA6CtrlEx::SetChannelRfband, kChannel, kValue)})),
      Leaf("PFD", Declares(Bool({.description = "Set RF PFD", .setOnly = true}, false,
                                [](ScpiItem& leaf, const bool& on) {
                                  FirstChannelOnly(leaf);
                                  Call(leaf, A6, &IA6CtrlEx::SetChannelRfpfd, on);
                                }),
                           {kIllegal})),
      Leaf("DIV", Node(Leaf("LOW", Divider("Set RF Div Low", {4, 128, 0, 1}, &IA6CtrlEx::SetChannelRfdivlow,
                                           &A6Ctrl::IsLowDividerRatio)),
                       Leaf("HIGH", Divider("Set RF Div High", {32, 256, 0, 1}, &IA6CtrlEx::SetChannelRfdivhigh,
                                            &A6Ctrl::IsHighDividerRatio)),
                       Leaf("OFF", Action({.description = "Set RF DIV OFF"},
                                          [](ScpiItem& leaf) {
                                            // OFF is not built by Divider, so it has to make the
                                            // channel check itself.
                                            FirstChannelOnly(leaf);
                                            Call(leaf, A6, &IA6CtrlEx::SetChannelRfdivoff);
                                          },
                                          {kIllegal})))));
}

// ---- IF -----------------------------------------------------------------------

// The IF DAC is four parts written together: a leaf reads all four,
// replaces its own and writes them back; a refused read writes nothing
// (and answers nothing).
struct IfDac {
  // The DacValue leaf limits this to 0 to 4095; the three bits are kept beside it and are not part
  // of the number.
  int value = 0;
  bool bit2 = false;
  bool bit1 = false;
  bool bit0 = false;
};
// Reads the four parts from the board at each call; no copy is kept between commands, so a change
// starts from what the board reports.
std::optional<IfDac> ReadIfDac(ScpiItem& leaf) {
  IfDac dac;
  // The pointers go in the order value, bit 2, bit 1, bit 0, the same order in which ChangeIfDac
  // writes. Swapping two bits in one place alone would exchange them on each change.
  if (CallRefused(leaf, A6, &IA6CtrlEx::GetChannelIfdac, kChannel, &dac.value, &dac.bit2, &dac.bit1, &dac.bit0))
    return std::nullopt;
  return dac;
}
// Replaces the field of the DAC's word that change names.
void ChangeIfDac(ScpiItem& leaf, const std::function<void(IfDac&)>& change) {
  std::optional<IfDac> dac = ReadIfDac(leaf);
  // Going on without a value would mean writing parts that were never read, and so losing the
  // other three settings.
  if (!dac) return;
  // Runs at once, before this function returns, which is why the callers' lambdas may capture
  // their argument by reference.
  change(*dac);
  Call(leaf, A6, &IA6CtrlEx::SetChannelIfdac, kChannel, dac->value, dac->bit2, dac->bit1, dac->bit0);
}

// One builder for the three bits: the member pointer picks the field, both for the change and for
// the query.
std::unique_ptr<ScpiItem> DacBit(const char* description, bool IfDac::*bit) {
  return Bool({.description = description}, false,
              [bit](ScpiItem& leaf, const bool& on) { ChangeIfDac(leaf, [&](IfDac& dac) { dac.*bit = on; }); },
              [bit](ScpiItem& leaf) -> std::optional<bool> {
                const std::optional<IfDac> dac = ReadIfDac(leaf);
                // The explicit optional gives both branches a common type; an empty result means
                // the read was refused, which is kept apart from a bit that reads false.
                return dac ? std::optional<bool>((*dac).*bit) : std::nullopt;
              });
}

std::unique_ptr<ScpiItem> DacValue() {
  return Int({.description = "Set DAC Value"}, {0, 4095, 0, 1},
             [](ScpiItem& leaf, const long& v) {
               ChangeIfDac(leaf, [&](IfDac& dac) { dac.value = static_cast<int>(v); });
             },
             [](ScpiItem& leaf) -> std::optional<long> {
               const std::optional<IfDac> dac = ReadIfDac(leaf);
               return dac ? std::optional<long>(dac->value) : std::nullopt;
             });
}

std::unique_ptr<ScpiItem> IfLowPass(int instance) {
  // For the second channel first(5) cuts off DIVN, so the name itself is not offered there. This
  // relies on DIVN being the last row and on five rows before it. The span points into the
  // constant table, so it stays valid after this function returns.
  const std::span<const ChoiceCode> table =
      instance == 1 ? std::span<const ChoiceCode>(kIfLowPass) : std::span<const ChoiceCode>(kIfLowPass).first(5);
  return CodeEnum({.attr = {.description = "Set IF LPF", .setOnly = true},
                   .table = table,
                   .initial = "OFF",
                   .set = [](ScpiItem& leaf, int code) {
                     // A filter the channel lacks is -224; one the board refused the System error.
                     if (!A6Ctrl::LowPassField(ChannelOf(leaf), code)) ThrowScpiError(kIllegal, &leaf);
                     Call(leaf, A6, &IA6CtrlEx::SetChannelIflpf, kChannel, code);
                   }});
}

// The instance only selects the LPF list; the other board leaves find their channel through
// kChannel when they run.
RowList IfRows(int instance) {
  return Rows(
      Leaf("LPF", IfLowPass(instance)), Leaf("G1L", Stage("Set IF Gain 1L 0, 10 or 20", kG1L, &IA6CtrlEx::SetChannelIfg1L)),
      Leaf("G1H", Stage("Set IF Gain 1H 5, 10 or 15dB (10dB @A26 only, 0->5, 20->15 for compatibility)", kG1H,
                        &IA6CtrlEx::SetChannelIfg1H)),
      Leaf("G2", Stage("Set IF Gain2 0dB or 20dB", kG2, &IA6CtrlEx::SetChannelIfg2)),
      Leaf("G3", Stage("Set IF Gain3 0dB or 10dB", kG3, &IA6CtrlEx::SetChannelIfg3)),
      Leaf("EXTend",
           Node(Leaf("STATus", Bool({.description = "Set IF Extend 0: off, 1: on", .setOnly = true, .optional = true},
                                    false, Sets(A6, &IA6CtrlEx::SetChannelIfextendStatus, kChannel, kValue))))),
      Leaf("DAC", Node(Leaf("BIT0", DacBit("Set DAC BIT0", &IfDac::bit0)), Leaf("BIT1", DacBit(nullptr, &IfDac::bit1)),
                       Leaf("BIT2", DacBit("Set DAC BIT2", &IfDac::bit2)), Leaf("VALue", DacValue()))),
      // The variable attenuator is stored only; no board access.
      Leaf("ATTenuator",
           Node(Leaf("LEVel", Int({.description = "Set variable attenuator", .optional = true}, {0, 31, 0, 1})),
                Leaf("STATe", Bool({.description = "Set variable attenuator path"}, false)))),
      Leaf("HPF", CodeEnum({.attr = {.description = "Set IF HPF"},
                            .table = kIfHighPass,
                            .initial = "THRU",
                            .set = Sets(A6, &IA6CtrlEx::SetChannelIfhpf, kChannel, kValue),
                            .get = Gets(A6, &IA6CtrlEx::GetChannelIfhpf, kChannel, kValue)})),
      Leaf("FAMP", Int({.description = "Set IF 1st Amp. Gain"}, {10, 15, 20}, 0,
                       Sets(A6, &IA6CtrlEx::SetChannelIffamp, kChannel, kValue),
                       Gets(A6, &IA6CtrlEx::GetChannelIffamp, kChannel, kValue))),
      Leaf("ACGain", Real({.description = "Set IF AC Gain"}, {0, 2.5}, 0,
                          Sets(A6, &IA6CtrlEx::SetChannelIfacgain, kChannel, kValue),
                          Gets(A6, &IA6CtrlEx::GetChannelIfacgain, kChannel, kValue))));
}

// ---- offset cancel ------------------------------------------------------------

// Without an initial code the leaf starts empty, kept on preset.
std::unique_ptr<ScpiItem> GainLeaf(LeafAttr attr, const char* initial, ApplyFn<ScpiEnum> apply,
                                   UpdateFn<ScpiEnum> update = {}) {
  // Changes the local copy of attr, not the caller's. The text is dereferenced here, so initial
  // must not be a null pointer.
  if (*initial == '\0') attr.keepOnPreset = true;
  // Declares kIllegal because the apply functions passed in look the name up with GainOf, which
  // can throw it.
  return Declares(Enum(attr, GainChoices(), initial, std::move(apply), std::move(update)), {kIllegal});
}

RowList TableParameterRows() {
  return Rows(
      Leaf("LPF", CodeEnum({.attr = {.description = "Set Offset cancel table parameter lpf"},
                            .table = kTableLowPass,
                            .initial = "LOW",
                            .set = Sets(A6, &IA6CtrlEx::SetChannelOfscancelTableParameterLpf, kChannel, kValue)})),
      Leaf("GAIN", GainLeaf({.description = "Set Offset cancel table parameter gain"}, "C0",
                            [](ScpiItem& leaf, const ScpiEnum& v) {
                              // The leaf holds a name but the board takes two numbers: C20 is sent
                              // as gain 20 and mode 1.
                              const GainCode& code = GainOf(v.str(), leaf);
                              Call(leaf, A6, &IA6CtrlEx::SetChannelOfscancelTableParameterGain, kChannel, code.gain,
                                   code.mode);
                            })),
      Leaf("SVAL", Int({.description = "Set Offset cancel table parameter shift value"}, kPlainInt,
                       Sets(A6, &IA6CtrlEx::SetChannelOfscancelTableParameterSval, kChannel, kValue))));
}

RowList TableValueRows() {
  // Family numbers its members from 1 and i is handed on unchanged, so the board call gets 1 to 3
  // and not an index from 0.
  return Rows(Family("SWVRef", 3,
                     [](int i) {
                       return Bool({.description = "Get Offset cancel table SW_VREF[1-3]", .queryOnly = true}, false,
                                   nullptr,
                                   Gets(A6, &IA6CtrlEx::GetChannelOfscancelTableValueSwvref, kChannel, i, kValue));
                     }),
              Leaf("VDAC", Int({.description = "Get Offset cancel table VDAC", .queryOnly = true}, kPlainInt, nullptr,
                               Gets(A6, &IA6CtrlEx::GetChannelOfscancelTableValueVdac, kChannel, kValue))),
              Leaf("GIFGa", Real({.description = "Get Offset cancel table GIFGA", .queryOnly = true}, kMeasured,
                                 nullptr, Gets(A6, &IA6CtrlEx::GetChannelOfscancelTableValueGifga, kChannel, kValue))));
}

// Sets the IF gain of the method's ifgain code with the offset cancelled,
// the sweep held and its continuous mode restored afterwards.
void CancelWithTable(ScpiItem& method) {
  // Looked up before the sweep is held, so an unknown code ends the method without disturbing the
  // sweep. The parameter name must equal the one declared in OffsetCancelRows.
  const GainCode& code = GainOf(ParamEnum(method, "ifgain"), method);
  // A local object, so the hold lasts through the measurement and ends when the function is left,
  // by an exception too.
  SweepHold hold;
  int dacval = 0;
  int mixofs = 0;
  Call(method, Meas, &IMeasCtrl::A6OfsCancelTable, kChannel, code.gain, code.mode, &dacval, &mixofs);
  // The output names are matched as text with the rows declared for the method, so renaming one
  // means changing both places.
  SetOutput(method, "dacval", static_cast<long>(dacval));
  SetOutput(method, "mixofs", static_cast<long>(mixofs));
}

// The variant without the table: it takes the same gain codes and holds the sweep in the same way,
// but calls the loop measurement and returns one real value instead of two integers.
void CancelByLoop(ScpiItem& method) {
  const GainCode& code = GainOf(ParamEnum(method, "ifgain"), method);
  SweepHold hold;
  double dcval = 0;
  Call(method, Meas, &IMeasCtrl::A6OfsCancelLoop, kChannel, code.gain, code.mode, &dcval);
  SetOutput(method, "dcval", dcval);
}

// TABLe and VREF work on the board's table directly, while the two IFGain methods run a
// measurement. In a method the first row list holds the inputs and the second the outputs filled
// by its handler.
RowList OffsetCancelRows() {
  return Rows(
      Leaf("TABLe", Node(Leaf("PARameter", Node(TableParameterRows())), Leaf("VALue", Node(TableValueRows())))),
      Family("VREF", 3,
             [](int i) {
               return Real({.description = "get Offset Cancel Table Vref Value", .queryOnly = true}, kMeasured, nullptr,
                           Gets(A6, &IA6CtrlEx::GetChannelOfscancelVref, kChannel, i, kValue));
             }),
      Leaf("IFGain",
           Node(Leaf("TABLe",
                     std::make_unique<Method>(LeafAttr{.description = "Set IF GAIN and DC Offset cancel with table"},
                                              Rows(Leaf("ifgain", EnumParam(GainChoices(), ""))),
                                              Rows(Leaf("dacval", IntParam()), Leaf("mixofs", IntParam())), nullptr,
                                              &CancelWithTable, std::vector<int>{kIllegal})),
                Leaf("LOOP", std::make_unique<Method>(
                                 LeafAttr{.description = "Set IF GAIN and DC Offset cancel without table"},
                                 Rows(Leaf("ifgain", EnumParam(GainChoices(), ""))), Rows(Leaf("dcval", RealParam())),
                                 nullptr, &CancelByLoop, std::vector<int>{kIllegal})))));
}

// ---- module level -------------------------------------------------------------

// The pair the board reports as its code; a pair outside the table keeps
// the code last held.
std::optional<ScpiEnum> ModuleGain(ScpiItem& leaf) {
  double gain = 0;
  // No code has mode -1, so if the call leaves this untouched the search below finds nothing and
  // does not mistake it for N0.
  int mode = -1;
  Call(leaf, A6, &IA6CtrlEx::GetChannelFunctionalIfgain, kChannel, &gain, &mode);
  // Gain and mode must both agree: 20 with mode 2 gives A20, while 20 with mode 1 gives C20.
  for (const GainCode& code : kGainCodes)
    if (code.gain == gain && code.mode == mode) return ScpiEnum(code.name);
  return std::nullopt;
}

// Unlike the single IF stages, these leaves can also be queried. RFBand and IFLPf name no initial
// choice.
RowList FunctionalRows() {
  return Rows(
      Leaf("RFBand", CodeEnum({.attr = {.description = "Module level RF BAND Command"},
                               .table = kModuleRfBand,
                               .set = Sets(A6, &IA6CtrlEx::SetChannelFunctionalRfband, kChannel, kValue),
                               .get = Gets(A6, &IA6CtrlEx::GetChannelFunctionalRfband, kChannel, kValue)})),
      Leaf("IFLPf", CodeEnum({.attr = {.description = "Module level IF LPF Command (F100M @A26 only)"},
                              .table = kModuleLowPass,
                              .set = Sets(A6, &IA6CtrlEx::SetChannelFunctionalIflpf, kChannel, kValue, false),
                              .get = Gets(A6, &IA6CtrlEx::GetChannelFunctionalIflpf, kChannel, kValue)})),
      Leaf("IFGain", GainLeaf(
                         {.description = "Module level IF GAIN Command"}, "",
                         [](ScpiItem& leaf, const ScpiEnum& v) {
                           const GainCode& code = GainOf(v.str(), leaf);
                           // Gain and mode come from the same row, so a pair sent here is one that
                           // ModuleGain can turn back into a name.
                           Call(leaf, A6, &IA6CtrlEx::SetChannelFunctionalIfgain, kChannel, code.gain, code.mode,
                                false);
                         },
                         &ModuleGain)));
}

// Called by Family with 1 or 2. Only the IF rows depend on the number; the other groups are built
// alike for both channels.
std::unique_ptr<ScpiItem> Channel(int instance) {
  return Node(Leaf("RF", Node(RfRows())), Leaf("IF", Node(IfRows(instance))),
              Leaf("OFSCancel", Node(OffsetCancelRows())), Leaf("FUNCtional", Node(FunctionalRows())));
}

}  // namespace a6
}  // namespace

// The parameter has the same name as the namespace; the using directive looks up namespace names
// only, so it still finds the namespace.
void BuildA6(ScpiNode& a6) {
  using namespace a6;
  AddRows(a6,
          Rows(Leaf("BDID", Int({.description = "A6 BD ID", .queryOnly = true}, kPlainInt, nullptr,
                                Gets(A6, &IA6CtrlEx::GetBdid))),
               Leaf("RESet", Bool({.description = "A6 RESET, 1: assert Reset, 0: negate Reset", .setOnly = true}, false,
                                  Sets(A6, &IA6CtrlEx::SetReset))),
               Leaf("DCBus", Node(Leaf("SELect", CodeEnum({.attr = {.description = "Select A6 DCBUS", .setOnly = true},
                                                           .table = kA6DcBus,
                                                           .initial = "OFF",
                                                           .set = Sets(A6, &IA6CtrlEx::SetDcbusSelect)})))),
               Leaf("DACClear", Action({.description = "Dac All Clear"}, Runs(A6, &IA6CtrlEx::SetDacclear))),
               Leaf("DCBLock", CodeEnum({.attr = {.description = "Select DC Block path"},
                                         .table = kDcBlock,
                                         .initial = "DCCouple",
                                         .set = Sets(A6, &IA6CtrlEx::SetDcblock),
                                         .get = Gets(A6, &IA6CtrlEx::GetDcblock),
                                         .labels = "OFF (Discharge)|LOW (1410uF)|High (10uF)|DC Couple"})),
               Family("CHANnel", 2, &Channel)));
}

}  // namespace BrellDiag
