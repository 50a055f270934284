// The SP, FP and TR service pages (placeholders until they are written).
#include "ui/skeymenu/service/ServicePages.h"

namespace SkeyMenu::Service {

PagePtr MakeSvcSpMenu() { return std::make_unique<PlaceholderPage>("SP"); }
PagePtr MakeSvcFpMenu() { return std::make_unique<PlaceholderPage>("FP"); }
PagePtr MakeSvcTrMenu() { return std::make_unique<PlaceholderPage>("TR"); }

}  // namespace SkeyMenu::Service
