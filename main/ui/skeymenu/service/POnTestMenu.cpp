// The bus measurement, read-out and test pages (placeholders until written).
#include "ui/skeymenu/service/ServicePages.h"

namespace SkeyMenu::Service {

PagePtr MakeTestMenu() { return std::make_unique<PlaceholderPage>("Test Menu"); }
PagePtr MakePOnTestMenu() { return std::make_unique<PlaceholderPage>("Power On Test"); }
PagePtr MakeKelvoTestMenu() { return std::make_unique<PlaceholderPage>("Kelvo Test"); }

}  // namespace SkeyMenu::Service
