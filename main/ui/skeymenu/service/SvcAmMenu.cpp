// The AM and BB service pages (placeholders until they are written).
#include "ui/skeymenu/service/ServicePages.h"

namespace SkeyMenu::Service {

PagePtr MakeSvcAmMenu() { return std::make_unique<PlaceholderPage>("AM"); }
PagePtr MakeSvcBbMenu() { return std::make_unique<PlaceholderPage>("BB"); }

}  // namespace SkeyMenu::Service
