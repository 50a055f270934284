// The A4 and A6 board service pages (placeholders until they are written).
#include "ui/skeymenu/service/ServicePages.h"

namespace SkeyMenu::Service {

PagePtr MakeSvcBdA4Menu() { return std::make_unique<PlaceholderPage>("A4"); }
PagePtr MakeSvcBdA6Menu() { return std::make_unique<PlaceholderPage>("A6"); }

}  // namespace SkeyMenu::Service
