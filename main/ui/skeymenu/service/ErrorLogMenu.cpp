// The error log and debug pages (placeholders until they are written).
#include "ui/skeymenu/service/ServicePages.h"

namespace SkeyMenu::Service {

PagePtr MakeErrorLogMenu() { return std::make_unique<PlaceholderPage>("Error Log"); }
PagePtr MakeDebugMenu() { return std::make_unique<PlaceholderPage>("Debug"); }

}  // namespace SkeyMenu::Service
