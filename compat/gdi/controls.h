#pragma once
// The painters of the window code's built-in controls ("SCROLLBAR",
// "EDIT", "BUTTON", "STATIC", "LISTBOX") and of its dialogs' frames,
// drawn by this rasteriser. The window code cannot call up into the
// drawing layer, so whoever uses both installs them before the first
// control paints: the program's start-up (BrellStaticReg::RegisterAll) and
// the tests that paint controls. Installing them again changes nothing.
//
// Thread: any, before a control paints.
namespace torva_gdi {

void RegisterControlPainters();

}  // namespace torva_gdi
