// The board service root and the A1 to A3 pages (placeholder until written).
#include "ui/skeymenu/service/ServicePages.h"

namespace SkeyMenu::Service {

PagePtr MakeSvcBdMenu() { return std::make_unique<PlaceholderPage>("B'd"); }

}  // namespace SkeyMenu::Service
