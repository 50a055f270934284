#pragma once
// The creators of the page families, one source per family, for the page
// table; the mode is an inst_type, the hard key 13 ("Start/Center") or 14
// ("Stop/Span").
//
// Thread: the UI thread only.
#include <memory>
#include <string>

#include "MenuMgr/MenuMgr.h"

namespace SkeyMenu {

using PagePtr = std::unique_ptr<MenuMgr::MenuPage>;

PagePtr CreateRootMenu();
PagePtr CreateModeRoot(int mode);
PagePtr CreateScaleMenu(int mode);
PagePtr CreateTriggerMenu(int mode);
PagePtr CreateTriggerMenuZZ();
PagePtr CreateMarkerMenu(int mode);
PagePtr CreateMkrFctnMenu(int mode);
PagePtr CreateMkrSearchMenu(int mode);
PagePtr CreateMkrToMenu(int mode);
// SP, FP, TR and USER: Start/Center and Stop/Span.
PagePtr CreateStimulusMenu(int mode, int hardkey);
// PN, AM and BB: the offset lists.
PagePtr CreateOffsetMenu(int mode, int hardkey);
PagePtr CreateAttenuatorMenu(int mode);
PagePtr CreateAverageMenu(int mode);
PagePtr CreateInputMenu();
PagePtr CreateDcCtrlMenu();
PagePtr CreateDcPowerMenu();
PagePtr CreateDisplayMenu(int mode);
PagePtr CreateFormatMenu(int mode);
PagePtr CreateMeasMenu(int mode);
PagePtr CreateTraceMenu(int mode);
// PN, SP, FP, AM, BB and USER (TR: CreateSetupMenuTR).
PagePtr CreateSetupMenu(int mode);
PagePtr CreateSetupMenuTR();
// The Save/Recall page of a mode, the Preset page and the System page.
PagePtr CreateSaveRecallMenu(int mode);
PagePtr CreatePresetMenu();
PagePtr CreateSystemMenu();
// The Spurious page of a noise mode's Trace View page.
PagePtr CreateSpuriousMenu(const std::string& mode);

// The band-marker page of axis "X" or "Y" (a sub-page of the Marker
// Function and Marker Search pages).
PagePtr CreateBandMarkerMenu(const std::string& axis, const std::string& mode);

// The mode root below the root page whose page id is rootPage; null when
// there is none. Its key of a menu hard key: -1 when the root lacks it.
MenuMgr::MenuPage* FindModeRoot(MenuMgr::MenuPage& root, int rootPage);
int RootKeyOfHardkey(const MenuMgr::MenuPage& modeRoot, int keyId);

}  // namespace SkeyMenu
