/*
 * Turns a command item into text: a leaf directly, a method by recursing over its arguments and
 * joining the pieces. Argument operations choose arguments by mode, let Format supply a template
 * and replace its %s with a numbered name. Column operations start each leaf at " -" and let Kind
 * change it. The trimming helpers remove separators left by skipped arguments.
 */
#include "ScpiGen/ScpiOps.h"

#include <utility>

#include "ScpiMgr/ScpiItem.h"
#include "stx/assert.h"
#include "stx/string.h"

namespace ScpiGen {
namespace {

bool IsMethod(const ScpiItem& item) { return item.GetType() == ScpiItem::T_METHOD; }

}  // namespace

BaseArgStrOp::BaseArgStrOp(bool query, int mode, std::string separator)
    : query_(query), mode_(mode), separator_(std::move(separator)) {}

bool BaseArgStrOp::IsOutput(const ScpiItem& item) const { return query_ && item.HasFlag(ScpiItem::F_QUERY); }

bool BaseArgStrOp::TakesArgument(const ScpiItem& item) const {
  switch (mode_) {
    case kPushed: return item.HasFlag(ScpiItem::F_COMMAND) && !IsOutput(item);
    case kPopped: return IsOutput(item);
    case kEvery: return true;
    default: STX_VERIFY_MSG(false, "argument selection outside pushed, popped and every"); return false;
  }
}

// Inputs and responses are counted separately, and the counters are not reset, so an operation
// object serves one Apply from outside.
std::string BaseArgStrOp::DrawName(const ScpiItem& item) {
  return IsOutput(item) ? "resp" + std::to_string(++responses_) + "data" : "par" + std::to_string(++params_) + "data";
}

std::string BaseArgStrOp::Apply(const ScpiItem& item) {
  const bool method = IsMethod(item);
  // A skipped leaf returns before a name is drawn, so it uses up no number.
  if (!(method && item.GetChildCount() > 0) && !TakesArgument(item)) return {};
  std::string text;
  if (method) {
    bool first = true;
    auto it = item.CreateIterator();
    for (it->First(); !it->IsLast(); it->Next(), first = false) text += (first ? "" : separator_) + Apply(*it->CurrentItem());
  } else {
    text = Format(item);
  }
  // Replaces each %s of a leaf's template with the same name; in a method's joined text the
  // arguments have already been filled in.
  stx::ReplaceAll(text, "%s", DrawName(item));
  return text;
}

std::string BaseGetStrOp::Apply(const ScpiItem& item) const {
  if (!IsMethod(item)) {
    std::string text = " -";
    Kind(item, text);
    return text;
  }
  std::string text;
  bool first = true;
  auto it = item.CreateIterator();
  for (it->First(); !it->IsLast(); it->Next(), first = false) text += (first ? "" : "\n") + Apply(*it->CurrentItem());
  return text;
}

std::string TrimTrailingLineFeeds(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

std::string TrimLeadingLineFeeds(std::string text) {
  text.erase(0, text.find_first_not_of('\n') == std::string::npos ? text.size() : text.find_first_not_of('\n'));
  return text;
}

}  // namespace ScpiGen
