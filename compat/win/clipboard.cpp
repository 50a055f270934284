// The clipboard of the edit controls: the host's while the display offers
// it, else the process's own. The program's text is code page 1253, the
// host's UTF-8.
#include <mutex>
#include <string>

#include "stx/cp1253.h"
#include "stx/string.h"
#include "win/win.h"

namespace compat_win {
namespace {

// What the clipboard holds when no host clipboard is set, and the host's
// while it is. mutex guards both; the host's functions are called outside
// it (they may take the display's own locks).
// Thread: any thread; the host's functions run on the thread that calls.
struct ClipboardState {
  std::mutex mutex;
  std::string own;  // code page 1253
  HostClipboard host;
};

ClipboardState& Clipboard() {
  static ClipboardState state;
  return state;
}

HostClipboard Host() {
  ClipboardState& clipboard = Clipboard();
  std::scoped_lock lock(clipboard.mutex);
  return clipboard.host;
}

std::string Utf8FromCp1253(std::string_view text) {
  std::wstring wide;
  wide.reserve(text.size());
  for (unsigned char byte : text) {
    const char32_t code = stx::Cp1253ToUnicode(byte);
    wide += static_cast<wchar_t>(code ? code : U'?');
  }
  return stx::WideToUtf8(wide);
}

std::string Cp1253FromUtf8(std::string_view text) {
  std::string out;
  for (wchar_t code : stx::Utf8ToWide(text)) {
    const int byte = stx::UnicodeToCp1253(static_cast<char32_t>(code));
    out += static_cast<char>(byte < 0 ? '?' : byte);
  }
  return out;
}

}  // namespace

void SetHostClipboard(const HostClipboard& host) {
  ClipboardState& clipboard = Clipboard();
  std::scoped_lock lock(clipboard.mutex);
  clipboard.host = host.put && host.take ? host : HostClipboard{};
}

void SetClipboardText(std::string_view text) {
  if (const HostClipboard host = Host(); host.put) {
    host.put(Utf8FromCp1253(text), host.context);
    return;
  }
  ClipboardState& clipboard = Clipboard();
  std::scoped_lock lock(clipboard.mutex);
  clipboard.own.assign(text);
}

std::string ClipboardText() {
  if (const HostClipboard host = Host(); host.take) return Cp1253FromUtf8(host.take(host.context));
  ClipboardState& clipboard = Clipboard();
  std::scoped_lock lock(clipboard.mutex);
  return clipboard.own;
}

}  // namespace compat_win
