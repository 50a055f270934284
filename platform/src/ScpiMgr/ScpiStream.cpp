/*
 * Resolves a colon-separated path to a node of the item tree and runs commands, queries and
 * refreshes on it. Values travel in the stream's args_: a command consumes them, while a query may
 * take some and then adds its answers. The three node functions fix the order of an item's steps,
 * and ScpiStream wraps them so that a ScpiException is logged under the item's path and thrown on.
 * Whoever uses a stream must take out all answers before it ends, because the destructor reports
 * leftovers.
 */
#include "ScpiMgr/ScpiStream.h"

#include <exception>
#include <iostream>

#include "ScpiMgr/ScpiError.h"
#include "ScpiMgr/ScpiItem.h"
#include "ScpiMgr/ScpiVar.h"
#include "ScpiPrivate.h"
#include "stx/assert.h"

using ScpiMgr::kScpiParameterNotAllowed;
using ScpiMgr::kScpiUndefinedHeader;

namespace {

// Links standing for links: more steps than this is a cycle.
constexpr int kMaxLinkSteps = 32;

// Up to 32 links are followed; if the item reached then is still a link, the result is null, which
// the path search treats as not found.
ScpiItem* FollowLinks(ScpiItem* item) {
  for (int steps = 0; ScpiItem* target = item->LinkTarget(); ++steps) {
    if (!STX_VERIFY_MSG(steps < kMaxLinkSteps, "link chain without end")) return nullptr;
    item = target;
  }
  return item;
}

void ApplyAncestors(ScpiItem* item) {
  for (ScpiItem* p = item->Parent(); p; p = p->Parent()) p->Apply();
}

}  // namespace

ScpiItem* FindScpiNodeByPath(std::string_view path, ScpiItem* start) {
  ScpiItem* current = start ? start : ScpiMgr::GetRoot();
  if (!current) return nullptr;
  if (ScpiItem* target = current->LinkTarget()) current = target;
  size_t pos = 0;
  // Colons only separate, so leading, doubled and trailing ones are skipped: ":A::B:" visits A,
  // then B. An empty path gives the start node.
  while (pos < path.size()) {
    if (path[pos] == ':') {
      ++pos;
      continue;
    }
    const size_t end = std::min(path.find(':', pos), path.size());
    ScpiItem* child = current->GetChild(path.substr(pos, end - pos));
    if (!child) return nullptr;
    current = FollowLinks(child);
    if (!current) return nullptr;
    pos = end;
  }
  return current;
}

// Set comes before Apply, so a value refused by an exception is never applied. Ancestors follow
// last, from the parent up to the root.
void CommandScpiNode(ScpiItem* item, ScpiArgs& args, bool notify) {
  if (!STX_VERIFY_MSG(item, "command on no item")) return;
  item->Prepare();
  item->Set(args);
  item->Apply();
  if (notify) ApplyAncestors(item);
}

void QueryScpiNode(ScpiItem* item, ScpiArgs& args) {
  if (!STX_VERIFY_MSG(item, "query on no item")) return;
  item->Prepare();
  item->Query(args);
}

void RefreshScpiNode(ScpiItem* item, bool notify) {
  if (!STX_VERIFY_MSG(item, "refresh on no item")) return;
  item->Prepare();
  item->Refresh();
  item->Apply();
  if (notify) ApplyAncestors(item);
}

// ---- ScpiStream -------------------------------------------------------------------

ScpiStream::ScpiStream(std::string_view path, ScpiItem* start, bool notifyAncestors)
    : item_(FindScpiNodeByPath(path, start)), notify_(notifyAncestors), uncaught_(std::uncaught_exceptions()) {
  // There is no item yet whose path Fail could log, so the path is logged as it was asked.
  if (!item_) {
    LogScpiFailure(path, kScpiUndefinedHeader);
    throw ScpiException(kScpiUndefinedHeader);
  }
}

ScpiStream::ScpiStream(ScpiItem& item, bool notifyAncestors)
    : item_(&item), notify_(notifyAncestors), uncaught_(std::uncaught_exceptions()) {}

// Comparing with the count taken at construction, not with zero, keeps the check working for a
// stream made while another exception is already unwinding.
ScpiStream::~ScpiStream() {
  // Unwinding from another exception drops the values quietly.
  if (args_.empty() || std::uncaught_exceptions() > uncaught_) return;
  LogScpiFailure(ScpiItem::Path(item_), kScpiParameterNotAllowed);
  STX_ASSERT_MSG(false, "ScpiStream ended with values left");
}

// The values are dropped first, so a stream that outlives the caught exception is not reported
// again by its destructor.
void ScpiStream::Fail(int code) {
  args_.Clear();
  LogScpiFailure(ScpiItem::Path(item_), code);
  throw ScpiException(code);
}

template <class Fn>
void ScpiStream::Run(Fn fn) {
  try {
    fn();
  } catch (const ScpiException& e) {
    Fail(e.code);
  }
}

ScpiStream& ScpiStream::Command() {
  Run([this] { CommandScpiNode(item_, args_, notify_); });
  // Leftovers show only after the item has run, so the new value is already set and applied when
  // this fails.
  if (!args_.empty()) Fail(kScpiParameterNotAllowed);
  return *this;
}

// Answers join the given values in args_, so emptiness proves nothing here. The number taken is
// compared instead: with two given and one taken, 1 < 2 fails.
ScpiStream& ScpiStream::Query() {
  const size_t given = args_.size();
  const size_t takenBefore = args_.taken();
  Run([this] { QueryScpiNode(item_, args_); });
  if (args_.taken() - takenBefore < given) Fail(kScpiParameterNotAllowed);
  return *this;
}

ScpiStream& ScpiStream::Refresh() {
  Run([this] { RefreshScpiNode(item_, notify_); });
  if (!args_.empty()) Fail(kScpiParameterNotAllowed);
  return *this;
}

ScpiStream& ScpiStream::QueryScpiMin() {
  Run([this] {
    if (item_->GetType() == ScpiItem::T_INT)
      args_ << static_cast<ScpiVar_Num<long>*>(item_)->GetAbsMin();
    else if (item_->GetType() == ScpiItem::T_REAL)
      args_ << static_cast<ScpiVar_Num<double>*>(item_)->GetAbsMin();
    else
      STX_ASSERT_MSG(false, "minimum asked of an item that is no number");
  });
  return *this;
}

ScpiStream& ScpiStream::QueryScpiMax() {
  Run([this] {
    if (item_->GetType() == ScpiItem::T_INT)
      args_ << static_cast<ScpiVar_Num<long>*>(item_)->GetAbsMax();
    else if (item_->GetType() == ScpiItem::T_REAL)
      args_ << static_cast<ScpiVar_Num<double>*>(item_)->GetAbsMax();
    else
      STX_ASSERT_MSG(false, "maximum asked of an item that is no number");
  });
  return *this;
}

void ScpiStream::Finish() {
  if (!args_.empty()) Fail(kScpiParameterNotAllowed);
}

ScpiStream Scpi(std::string_view path, ScpiItem* start) {
  if (!ScpiMgr::IsInitialized())
    std::cerr << "Scpi(\"" << ScpiItem::Path(start) << "\") called before initialized" << '\n';
  return ScpiStream(path, start, true);
}

ScpiStream ScpiLeafOnly(std::string_view path, ScpiItem* start) { return ScpiStream(path, start, false); }

// Starts from a known item, so no path search or root is needed.
ScpiStream ScpiStreamOnItem(ScpiItem* item) {
  if (!STX_VERIFY_MSG(item, "stream on no item")) throw ScpiException(kScpiUndefinedHeader);
  return ScpiStream(*item, true);
}

void ScpiStrAccessor::SetText(const std::string& text) { (ScpiStreamOnItem(item_) << text).Command(); }

std::string ScpiStrAccessor::GetText() {
  std::string text;
  ScpiStreamOnItem(item_).Query() >> text;
  return text;
}
