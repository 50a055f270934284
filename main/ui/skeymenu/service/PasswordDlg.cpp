// The password-protected pages (placeholders until they are written).
#include "ui/skeymenu/service/ServicePages.h"

namespace SkeyMenu::Service {

PagePtr MakeAdministratorMenu() { return std::make_unique<PlaceholderPage>("Administrator Menu"); }
PagePtr MakeServiceFuncMenu() { return std::make_unique<PlaceholderPage>("Service Function"); }

}  // namespace SkeyMenu::Service
