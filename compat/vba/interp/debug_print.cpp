// Debug.Print: the line a run's Debug.Print statements build, handed to
// the host once it ends.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "vba/interp/frames.h"
#include "vba/interp/interp_internal.h"
#include "vba/library/builtins.h"
#include "vba/library/text.h"
#include "vba/values/variant_kinds.h"

namespace compat_vba {

// Debug.Print: numbers with a blank before them (unless negative) and
// after them, texts as they are; ";" joins, "," goes on at the next zone of
// 14 columns; a separator at the end leaves the line open for the next
// Debug.Print. The statement's items are added to the open line, which a
// failing item (Out of memory included) cuts back to what it was: the
// statement adds nothing then, and on the fast paths costs what it adds,
// never a copy of the line (AddToDebugLine).
void Interp::ExecDebugPrint(const Stmt& s, Frame& f) {
  constexpr size_t kZone = 14;
  constexpr std::string_view kBlanks = "              ";
  static_assert(kBlanks.size() == kZone);
  const StmtTail& t = *s.tail;
  const size_t before = debugLine_.size();
  const size_t columnBefore = debugColumn_;
  const uint64_t linesBefore = debugLines_;
  char last = 0;
  try {
    for (size_t k = 0; k < t.conditions.size(); ++k) {
      if (const Expr* item = t.conditions[k]) {
        Value scratch;
        const Value& v = EvalRef(*item, f, scratch);
        VString text;
        if (IsNumberKind(v.type)) {
          text = PrintText(v);
          text += ' ';
          AddToDebugLine(text);
        } else {
          AddToDebugLine(v.type == VType::Null ? std::string_view("Null") : TextOf(v, text));
        }
      }
      last = t.separators[k];
      if (last == ',') AddToDebugLine(kBlanks.substr(debugColumn_ % kZone));
    }
  } catch (...) {
    // A function among the items may have printed and ended the line.
    if (debugLines_ == linesBefore) {
      debugLine_.resize(before);
      debugColumn_ = columnBefore;
    }
    throw;
  }
  debugOpen_ = true;
  if (last == 0) FlushDebugLine();
}

// The fast path adds to the line where it is kept and counts the column
// from what it adds; the plain one makes the line anew and counts it whole.
void Interp::AddToDebugLine(std::string_view text) {
  if (fast) {
    debugLine_.append(text);
    debugColumn_ += UnitCount(text);
    return;
  }
  VString line;
  line.reserve(debugLine_.size() + text.size());
  line.append(debugLine_).append(text);
  debugLine_.swap(line);
  debugColumn_ = UnitCount(debugLine_);
}

void Interp::FlushDebugLine() {
  if (!debugOpen_) return;
  host.DebugPrint(debugLine_);
  debugLine_.clear();
  debugColumn_ = 0;
  ++debugLines_;
  debugOpen_ = false;
}

}  // namespace compat_vba
