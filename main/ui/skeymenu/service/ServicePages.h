#pragma once
// The makers of the service tree's pages, by the source that builds them.
// The service pages have no page id: each is made by its parent page.
//
// Thread: the UI thread only.
#include "ui/skeymenu/service/ServicePageKit.h"

namespace SkeyMenu::Service {

// ServiceMenu.cpp: "Service Menu" (the System page's key), with the
// Service Functions page and the downconverter pages under it.
PagePtr MakeServiceMenu();
PagePtr MakeServiceFunctionsMenu();
PagePtr MakeSvcKelvoMenu();
// The page id under which the start-up registers the file generator's
// page (its library builds on this one) in the context's page factory;
// not a row of the page table.
inline constexpr int kGeneratorMenuPage = 1115;
// PasswordDlg.cpp: the two protected pages.
PagePtr MakeAdministratorMenu();
PagePtr MakeServiceFuncMenu();
// ErrorLogMenu.cpp
PagePtr MakeErrorLogMenu();
PagePtr MakeDebugMenu();
// SvcPnMenu.cpp
PagePtr MakeSvcPnMenu();
// SvcFpMenu.cpp
PagePtr MakeSvcSpMenu();
PagePtr MakeSvcFpMenu();
PagePtr MakeSvcTrMenu();
// SvcAmMenu.cpp
PagePtr MakeSvcAmMenu();
PagePtr MakeSvcBbMenu();
// SvcBdMenu.cpp: the board root and the A1 to A3 pages.
PagePtr MakeSvcBdMenu();
// SvcBdA4Menu.cpp
PagePtr MakeSvcBdA4Menu();
PagePtr MakeSvcBdA6Menu();
// POnTestMenu.cpp: bus measurement, read-out and test pages.
PagePtr MakeTestMenu();
PagePtr MakePOnTestMenu();
PagePtr MakeKelvoTestMenu();
PagePtr MakeSvcBdA3DcMeasMenu();
PagePtr MakeSvcBdA3DetHoldDataMenu();
PagePtr MakeFbusMenu();
PagePtr MakeDcBusMenu();
// AfcMenu.cpp: miscellaneous, correction and AFC pages.
PagePtr MakeCorrectionMenu();
PagePtr MakeMiscMenu();
PagePtr MakeAfcMenu();
PagePtr MakeKelvoCorrMenu();

}  // namespace SkeyMenu::Service
