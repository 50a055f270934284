// The miscellaneous, correction and AFC pages (placeholders until written).
#include "ui/skeymenu/service/ServicePages.h"

namespace SkeyMenu::Service {

PagePtr MakeCorrectionMenu() { return std::make_unique<PlaceholderPage>("Correction"); }
PagePtr MakeMiscMenu() { return std::make_unique<PlaceholderPage>("Misc"); }
PagePtr MakeAfcMenu() { return std::make_unique<PlaceholderPage>("AFC"); }
PagePtr MakeKelvoCorrMenu() { return std::make_unique<PlaceholderPage>("Correction"); }

}  // namespace SkeyMenu::Service
