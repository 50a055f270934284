#include "hw/analog/common/BoardBox.h"

#include "base/BrellEventHost.h"
#include "base/UiDispatch.h"

namespace AnaHw {

int ShowBoardBox(const std::string& text, const char* caption, UINT type) {
  const std::string title = caption ? caption : "";
  const bool tellsOnly = (type & MB_TYPEMASK) == MB_OK;
  if (tellsOnly && BrellEvent::SessionSyncEnabled())
    if (BrellEvent::CUiDispatcher* ui = BrellEvent::GetUiDispatcher())
      if (ui->Post([text, title, type] { MessageBox(nullptr, text.c_str(), title.c_str(), type); })) return IDOK;
  return MessageBox(nullptr, text.c_str(), title.c_str(), type);
}

}  // namespace AnaHw
