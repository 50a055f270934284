// The PN service pages (placeholder until they are written).
#include "ui/skeymenu/service/ServicePages.h"

namespace SkeyMenu::Service {

PagePtr MakeSvcPnMenu() { return std::make_unique<PlaceholderPage>("PN"); }

}  // namespace SkeyMenu::Service
