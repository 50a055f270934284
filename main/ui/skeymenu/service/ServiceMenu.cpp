// "Service Menu", the System page's way into the service tree: the test
// pages, the two protected pages and the error log.
#include "ui/skeymenu/service/ServicePages.h"

namespace SkeyMenu::Service {

PagePtr MakeServiceMenu() {
  return std::make_unique<RowPage>("Service Menu", std::initializer_list<Key>{
                                                       Sub(&MakeTestMenu, true),
                                                       Sub(&MakeAdministratorMenu, true),
                                                       Sub(&MakeServiceFuncMenu, true),
                                                       Sub(&MakeErrorLogMenu, true),
                                                   });
}

}  // namespace SkeyMenu::Service
