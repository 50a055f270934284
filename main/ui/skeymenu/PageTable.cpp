// The page table: every page id the menus register, with its mode, title
// and creator, and its registration in a program context's factory.
#include <cstdlib>
#include <functional>
#include <iterator>
#include <iostream>
#include <utility>

#include "Pages.h"
#include "base/ProgramContext.h"
#include "ui/skeymenu/MacroMenus.h"
#include "ui/skeymenu/SkeyMenuPage.h"
#include "ui/skeymenu/SkeyMenus.h"
#include "stx/assert.h"

namespace SkeyMenu {
namespace {

// Binds modes and hard keys into parameterless creator functions at compile time, lists them in a
// constant table, and hands that table to the page factory held by each program context.
// RegisterPageTable fetches the context's state and, on the first call, has RegisterPages walk the
// rows; Pages returns the same factory for use afterwards. Registration stores creators only, so a
// page is built when its creator is called. A table row that names no creator gets a generated
// placeholder, matched to the row by its position in the table.
template <PagePtr (*Make)(int), int N>
PagePtr ByMode() {
  return Make(N);
}

// The two-argument counterpart for creators that also depend on the hard key.
// ByModeKey<&CreateOffsetMenu, PN, 14> becomes a function without parameters that calls
// CreateOffsetMenu(PN, 14), which yields the PN Stop page.
template <PagePtr (*Make)(int, int), int N, int Hardkey>
PagePtr ByModeKey() {
  return Make(N, Hardkey);
}

// These serve as template arguments in the table below, so they have to be compile-time constants.
constexpr int FP = inst_FP, PN = inst_PN, SP = inst_SP, TR = inst_TR, AM = inst_AM, BB = inst_BB, ZZ = inst_ZZ;
// Marks the pages that belong to no single mode. Their creators take no mode, so the rows name
// them directly instead of through ByMode.
constexpr int ALL = kAllModes;

// From id 84 on, the ids run in blocks of seven in the order PN, SP, FP, TR, AM, BB, ZZ: Marker
// Search starts at 168, so its TR page is 168 + 3 = 171. The mode stands twice in most of these
// rows, as the row's field and as the template argument, and nothing compares the two, so change
// both together. Start and Stop rows must use CreateOffsetMenu for PN, AM and BB only, because it
// returns null for other modes.
constexpr PageRow kRows[] = {
    {6, ALL, "Input Port", &CreateInputMenu},
    {16, ALL, "DC Control Voltage", &CreateDcCtrlMenu},
    {17, ALL, "DC Power Voltage", &CreateDcPowerMenu},
    {67, ALL, "Macro Setup", &CreateMacroSetupMenu},
    {71, ALL, "System", &CreateSystemMenu},
    {72, ALL, "Preset", &CreatePresetMenu},
    {76, ALL, "Root Menu", &CreateRootMenu},
    {84, PN, "PN Menu", &ByMode<&CreateModeRoot, PN>},
    {85, SP, "SP Menu", &ByMode<&CreateModeRoot, SP>},
    {86, FP, "FP Menu", &ByMode<&CreateModeRoot, FP>},
    {87, TR, "TR Menu", &ByMode<&CreateModeRoot, TR>},
    {88, AM, "AM Menu", &ByMode<&CreateModeRoot, AM>},
    {89, BB, "BB Menu", &ByMode<&CreateModeRoot, BB>},
    {90, ZZ, "USER Menu", &ByMode<&CreateModeRoot, ZZ>},
    {91, PN, "Measurement View", &ByMode<&CreateMeasMenu, PN>},
    {92, SP, "Measurement View", &ByMode<&CreateMeasMenu, SP>},
    {93, FP, "Measurement View", &ByMode<&CreateMeasMenu, FP>},
    {94, TR, "Measurement View", &ByMode<&CreateMeasMenu, TR>},
    {95, AM, "Measurement View", &ByMode<&CreateMeasMenu, AM>},
    {96, BB, "Measurement View", &ByMode<&CreateMeasMenu, BB>},
    {97, ZZ, "Measurement View", &ByMode<&CreateMeasMenu, ZZ>},
    {98, PN, "Format", &ByMode<&CreateFormatMenu, PN>},
    {99, SP, "Format", &ByMode<&CreateFormatMenu, SP>},
    {100, FP, "Format", &ByMode<&CreateFormatMenu, FP>},
    {101, TR, "Format", &ByMode<&CreateFormatMenu, TR>},
    {102, AM, "Format", &ByMode<&CreateFormatMenu, AM>},
    {103, BB, "Format", &ByMode<&CreateFormatMenu, BB>},
    {104, ZZ, "Format", &ByMode<&CreateFormatMenu, ZZ>},
    {105, PN, "Scale", &ByMode<&CreateScaleMenu, PN>},
    {106, SP, "Scale", &ByMode<&CreateScaleMenu, SP>},
    {107, FP, "Scale", &ByMode<&CreateScaleMenu, FP>},
    {108, TR, "Scale", &ByMode<&CreateScaleMenu, TR>},
    {109, AM, "Scale", &ByMode<&CreateScaleMenu, AM>},
    {110, BB, "Scale", &ByMode<&CreateScaleMenu, BB>},
    {111, ZZ, "Scale", &ByMode<&CreateScaleMenu, ZZ>},
    {112, PN, "Display", &ByMode<&CreateDisplayMenu, PN>},
    {113, SP, "Display", &ByMode<&CreateDisplayMenu, SP>},
    {114, FP, "Display", &ByMode<&CreateDisplayMenu, FP>},
    {115, TR, "Display", &ByMode<&CreateDisplayMenu, TR>},
    {116, AM, "Display", &ByMode<&CreateDisplayMenu, AM>},
    {117, BB, "Display", &ByMode<&CreateDisplayMenu, BB>},
    {118, ZZ, "Display", &ByMode<&CreateDisplayMenu, ZZ>},
    {119, PN, "Average", &ByMode<&CreateAverageMenu, PN>},
    {120, SP, "Average/BW", &ByMode<&CreateAverageMenu, SP>},
    {121, FP, "Average", &ByMode<&CreateAverageMenu, FP>},
    {122, TR, "Average", &ByMode<&CreateAverageMenu, TR>},
    {123, AM, "Average", &ByMode<&CreateAverageMenu, AM>},
    {124, BB, "Average", &ByMode<&CreateAverageMenu, BB>},
    {125, ZZ, "Average", &ByMode<&CreateAverageMenu, ZZ>},
    {126, PN, "Trace View", &ByMode<&CreateTraceMenu, PN>},
    {127, SP, "Trace View", &ByMode<&CreateTraceMenu, SP>},
    {128, FP, "Trace View", &ByMode<&CreateTraceMenu, FP>},
    {129, TR, "Trace View", &ByMode<&CreateTraceMenu, TR>},
    {130, AM, "Trace View", &ByMode<&CreateTraceMenu, AM>},
    {131, BB, "Trace View", &ByMode<&CreateTraceMenu, BB>},
    {132, ZZ, "Trace View", &ByMode<&CreateTraceMenu, ZZ>},
    {133, PN, "Setup", &ByMode<&CreateSetupMenu, PN>},
    {134, SP, "Setup", &ByMode<&CreateSetupMenu, SP>},
    {135, FP, "Setup", &ByMode<&CreateSetupMenu, FP>},
    {136, TR, "Setup", &CreateSetupMenuTR},
    {137, AM, "Setup", &ByMode<&CreateSetupMenu, AM>},
    {138, BB, "Setup", &ByMode<&CreateSetupMenu, BB>},
    {139, ZZ, "Setup", &ByMode<&CreateSetupMenu, ZZ>},
    {140, PN, "Start", &ByModeKey<&CreateOffsetMenu, PN, 13>},
    {141, SP, "Start/Center", &ByModeKey<&CreateStimulusMenu, SP, 13>},
    {142, FP, "Start/Center", &ByModeKey<&CreateStimulusMenu, FP, 13>},
    {143, TR, "Time Offset", &ByModeKey<&CreateStimulusMenu, TR, 13>},
    {144, AM, "Start", &ByModeKey<&CreateOffsetMenu, AM, 13>},
    {145, BB, "Start", &ByModeKey<&CreateOffsetMenu, BB, 13>},
    {146, ZZ, "Start/Center", &ByModeKey<&CreateStimulusMenu, ZZ, 13>},
    {147, PN, "Stop", &ByModeKey<&CreateOffsetMenu, PN, 14>},
    {148, SP, "Stop/Span", &ByModeKey<&CreateStimulusMenu, SP, 14>},
    {149, FP, "Stop/Span", &ByModeKey<&CreateStimulusMenu, FP, 14>},
    {150, TR, "Span", &ByModeKey<&CreateStimulusMenu, TR, 14>},
    {151, AM, "Stop", &ByModeKey<&CreateOffsetMenu, AM, 14>},
    {152, BB, "Stop", &ByModeKey<&CreateOffsetMenu, BB, 14>},
    {153, ZZ, "Stop/Span", &ByModeKey<&CreateStimulusMenu, ZZ, 14>},
    {154, PN, "Trigger", &ByMode<&CreateTriggerMenu, PN>},
    {155, SP, "Trigger", &ByMode<&CreateTriggerMenu, SP>},
    {156, FP, "Trigger", &ByMode<&CreateTriggerMenu, FP>},
    {157, TR, "Trigger", &ByMode<&CreateTriggerMenu, TR>},
    {158, AM, "Trigger", &ByMode<&CreateTriggerMenu, AM>},
    {159, BB, "Trigger", &ByMode<&CreateTriggerMenu, BB>},
    {160, ZZ, "Trigger", &CreateTriggerMenuZZ},
    {161, PN, "Marker", &ByMode<&CreateMarkerMenu, PN>},
    {162, SP, "Marker", &ByMode<&CreateMarkerMenu, SP>},
    {163, FP, "Marker", &ByMode<&CreateMarkerMenu, FP>},
    {164, TR, "Marker", &ByMode<&CreateMarkerMenu, TR>},
    {165, AM, "Marker", &ByMode<&CreateMarkerMenu, AM>},
    {166, BB, "Marker", &ByMode<&CreateMarkerMenu, BB>},
    {167, ZZ, "Marker", &ByMode<&CreateMarkerMenu, ZZ>},
    {168, PN, "Marker Search", &ByMode<&CreateMkrSearchMenu, PN>},
    {169, SP, "Marker Search", &ByMode<&CreateMkrSearchMenu, SP>},
    {170, FP, "Marker Search", &ByMode<&CreateMkrSearchMenu, FP>},
    {171, TR, "Marker Search", &ByMode<&CreateMkrSearchMenu, TR>},
    {172, AM, "Marker Search", &ByMode<&CreateMkrSearchMenu, AM>},
    {173, BB, "Marker Search", &ByMode<&CreateMkrSearchMenu, BB>},
    {174, ZZ, "Marker Search", &ByMode<&CreateMkrSearchMenu, ZZ>},
    {175, PN, "Marker To", &ByMode<&CreateMkrToMenu, PN>},
    {176, SP, "Marker To", &ByMode<&CreateMkrToMenu, SP>},
    {177, FP, "Marker To", &ByMode<&CreateMkrToMenu, FP>},
    {178, TR, "Marker To", &ByMode<&CreateMkrToMenu, TR>},
    {179, AM, "Marker To", &ByMode<&CreateMkrToMenu, AM>},
    {180, BB, "Marker To", &ByMode<&CreateMkrToMenu, BB>},
    {181, ZZ, "Marker To", &ByMode<&CreateMkrToMenu, ZZ>},
    {182, PN, "Marker Function", &ByMode<&CreateMkrFctnMenu, PN>},
    {183, SP, "Marker Function", &ByMode<&CreateMkrFctnMenu, SP>},
    {184, FP, "Marker Function", &ByMode<&CreateMkrFctnMenu, FP>},
    {185, TR, "Marker Function", &ByMode<&CreateMkrFctnMenu, TR>},
    {186, AM, "Marker Function", &ByMode<&CreateMkrFctnMenu, AM>},
    {187, BB, "Marker Function", &ByMode<&CreateMkrFctnMenu, BB>},
    {188, ZZ, "Marker Function", &ByMode<&CreateMkrFctnMenu, ZZ>},
    {189, PN, "Attenuator", &ByMode<&CreateAttenuatorMenu, PN>},
    {190, SP, "Attenuator", &ByMode<&CreateAttenuatorMenu, SP>},
    {191, FP, "Attenuator", &ByMode<&CreateAttenuatorMenu, FP>},
    {192, TR, "Attenuator", &ByMode<&CreateAttenuatorMenu, TR>},
    {193, AM, "Attenuator", &ByMode<&CreateAttenuatorMenu, AM>},
    {194, BB, "Attenuator", &ByMode<&CreateAttenuatorMenu, BB>},
    {195, ZZ, "Attenuator", &ByMode<&CreateAttenuatorMenu, ZZ>},
    {196, PN, "Save/Recall", &ByMode<&CreateSaveRecallMenu, PN>},
    {197, SP, "Save/Recall", &ByMode<&CreateSaveRecallMenu, SP>},
    {198, FP, "Save/Recall", &ByMode<&CreateSaveRecallMenu, FP>},
    {199, TR, "Save/Recall", &ByMode<&CreateSaveRecallMenu, TR>},
    {200, AM, "Save/Recall", &ByMode<&CreateSaveRecallMenu, AM>},
    {201, BB, "Save/Recall", &ByMode<&CreateSaveRecallMenu, BB>},
    {202, ZZ, "Save/Recall", &ByMode<&CreateSaveRecallMenu, ZZ>},
};

// The creator of a row without a class: a placeholder page with the
// row's title. Function pointers cannot carry the title, so each row
// index has its own instance.
template <size_t I>
PagePtr Placeholder() {
  // The title is read from the table when the page is built, so a placeholder shows whatever its
  // row says.
  return std::make_unique<PlaceholderPage>(kRows[I].title);
}

template <size_t... I>
constexpr std::array<MenuMgr::PageFactory::Creator, sizeof...(I)> PlaceholderCreators(std::index_sequence<I...>) {
  return {&Placeholder<I>...};
}

// Sized from the table itself, so adding or removing a row adjusts the placeholders without
// further edits.
constexpr auto kPlaceholders = PlaceholderCreators(std::make_index_sequence<std::size(kRows)>());

// The creators a factory of a context holds, and whether the table is
// registered in it.
struct PageState {
  MenuMgr::PageFactory factory;
  // Kept beside the factory so that each context tracks its own registration; filling one
  // context's factory leaves another's flag false.
  bool registered = false;
};

}  // namespace

// A view of the static table, not a copy. The rows keep their addresses, which RegisterPages
// relies on to recognise them.
std::span<const PageRow> PageTable() { return kRows; }

// Accepts any rows, not just the table's. A foreign row without a creator is skipped, while a
// registration that returns false ends the process.
void RegisterPages(MenuMgr::PageFactory& factory, std::span<const PageRow> rows) {
  // std::less orders pointers even when they point into different arrays, where the built-in
  // comparison gives no guaranteed result. The rows passed in may come from another array.
  const std::less<const PageRow*> before;
  // The loop must bind by reference: a copied row would have an address outside the table and lose
  // its placeholder.
  for (const PageRow& row : rows) {
    // The subtraction below is valid only after both range checks. It gives the index in the
    // table, not in the span: for a span that starts at id 84, the first row still has index 7.
    MenuMgr::PageFactory::Creator creator = row.creator;
    if (!creator && !before(&row, std::begin(kRows)) && before(&row, std::end(kRows)))
      creator = kPlaceholders[static_cast<size_t>(&row - std::begin(kRows))];
    // Only the page table's own rows have placeholders.
    if (!STX_VERIFY_MSG(creator, "creator")) continue;
    // Success moves on to the next row; what follows runs only when the factory refuses the id.
    if (factory.Register(row.id, creator)) continue;
    std::cerr << "Fatal: Register factory failed." << std::endl;
    std::abort();
  }
}

// Registers nothing itself: before RegisterPageTable has run for this context, the factory
// returned lacks the table's pages.
MenuMgr::PageFactory& Pages(BrellContext::ProgramContext& context) { return context.Part<PageState>().factory; }

void RegisterPageTable(BrellContext::ProgramContext& context) {
  PageState& state = context.Part<PageState>();
  // Makes repeated calls harmless. Without it a second call would offer the same ids again, and a
  // refusal aborts the program.
  if (state.registered) return;
  RegisterPages(state.factory, kRows);
  // Set only once the whole table has been walked, so the flag never stands for a partly filled
  // factory.
  state.registered = true;
}

// Looks at the table, not at a factory, so it needs no context and can run before registration. A
// row served by a placeholder still counts as missing; an empty result means each row names its
// own creator.
std::vector<int> MissingPages() {
  std::vector<int> missing;
  for (const PageRow& row : kRows)
    if (!row.creator) missing.push_back(row.id);
  return missing;
}

}  // namespace SkeyMenu
