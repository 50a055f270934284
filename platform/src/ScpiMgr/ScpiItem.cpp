/*
 * Keeps the tree of named items: each has a parent, children, flags and, within a numbered family,
 * an instance index. Names match by their short form, and one comparison serves both matching and
 * ordering. CreateCollection hands the child map to its caller and leaves childMap_ pointing at
 * it; lookups and the method walks use that pointer and take null as no children. A family is
 * stored as one item per instance, plus a property with the selection and a link that resolves to
 * the selected instance.
 */
#include "ScpiMgr/ScpiItem.h"

#include <cctype>
#include <charconv>
#include <cstring>
#include <deque>
#include <stdexcept>

#include "ScpiChildMap.h"
#include "ScpiMgr/ScpiArgs.h"
#include "ScpiMgr/ScpiStream.h"
#include "ScpiMgr/ScpiTables.h"
#include "ScpiMgr/ScpiVar.h"
#include "ScpiPrivate.h"
#include "stx/assert.h"
#include "stx/string.h"

namespace {

bool IsLower(char c) { return c >= 'a' && c <= 'z'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// name without its trailing digits (TRACe12 -> TRACe).
std::string_view StripSuffix(std::string_view name) {
  size_t n = name.size();
  while (n > 0 && IsDigit(name[n - 1])) --n;
  return name.substr(0, n);
}

// Longest item name that lookups build on the stack (index links).
constexpr size_t kMaxNameLength = 64;

}  // namespace

// ---- names ------------------------------------------------------------------

ScpiShortForm SplitShortForm(std::string_view name) {
  // TRACe12 gives head TRAC and tail 12. A name with no lowercase letter, or starting with one,
  // goes whole into the head.
  size_t lower = 0;
  while (lower < name.size() && !IsLower(name[lower])) ++lower;
  if (lower == 0 || lower == name.size()) return {name, {}};
  size_t digit = lower;
  while (digit < name.size() && !IsDigit(name[digit])) ++digit;
  return {name.substr(0, lower), name.substr(digit)};
}

// Compares the runs the two pieces of each side have in common with memcmp
// (bytes as unsigned char), then moves on to the rest.
int CompareShortForms(const ScpiShortForm& a, const ScpiShortForm& b) {
  std::string_view ra = a.head, rb = b.head;
  bool aTail = false, bTail = false;
  for (;;) {
    // Each side moves from head to tail once, so an unsplit key can meet a split name: TRAC12
    // against TRAC plus 12 compares TRAC, then 12, and ends equal. The side that runs out first
    // sorts lower.
    if (ra.empty() && !aTail) {
      ra = a.tail;
      aTail = true;
    }
    if (rb.empty() && !bTail) {
      rb = b.tail;
      bTail = true;
    }
    if (ra.empty() || rb.empty()) return ra.empty() ? (rb.empty() ? 0 : -1) : 1;
    const size_t n = std::min(ra.size(), rb.size());
    if (const int c = std::memcmp(ra.data(), rb.data(), n)) return c < 0 ? -1 : 1;
    ra.remove_prefix(n);
    rb.remove_prefix(n);
  }
}

std::string ShortMnemonic(std::string_view name) {
  const ScpiShortForm s = SplitShortForm(name);
  std::string out(s.head);
  out += s.tail;
  return out;
}

// The key is not shortened: TRACe and TRAC both match the name TRACe, while TRACE and trac do not.
bool ScpiMgr::ScpiNameMatches(std::string_view key, std::string_view m) {
  return key == m || CompareShortForms({key, {}}, SplitShortForm(m)) == 0;
}

bool ScpiItem_private::ScpiLess::operator()(std::string_view a, std::string_view b) const {
  const int c = CompareShortForms(SplitShortForm(a), SplitShortForm(b));
  // Names with equal short forms, such as TRAC and TRACe, sort side by side but stay distinct
  // through their full text.
  return c != 0 ? c < 0 : a < b;
}

// ---- ScpiItem ---------------------------------------------------------------

ScpiItem::ScpiItem() = default;

ScpiItem::~ScpiItem() {
  // The children go first; childMap_ does not own the map, so it is cleared before the remaining
  // cleanup calls.
  DeleteChildren();
  childMap_ = nullptr;
  if (inTables_) ForgetScpiItemTables(this);
  ForgetScpiRoot(this);
}

std::unique_ptr<ScpiItem::ChildCollection> ScpiItem::CreateCollection() const {
  auto map = std::make_unique<ScpiChildMap>(false);
  childMap_ = map.get();
  return map;
}

ScpiItem* ScpiItem::GetChild(std::string_view name) const { return childMap_ ? childMap_->Find(name) : nullptr; }

bool ScpiItem::RemoveChild(std::string_view name) {
  // Its entry is gone: no lookup, walk or destructor reaches it any more.
  const std::unique_ptr<ScpiItem> child(childMap_ ? childMap_->Remove(name) : nullptr);
  return child != nullptr;
}

std::string ScpiItem::LowerName() const { return stx::transform_string(GetKey(), ::tolower); }

void ScpiItem::SetPriority(int priority) {
  if (STX_VERIFY_MSG(0 <= priority && priority <= 100, "item priority outside 0..100"))
    priority_ = static_cast<uint8_t>(priority);
}

void ScpiItem::SetIndex(int index, int count) {
  // Both values are stored in eight signed bits, hence the limit of 127. An index link uses -1, as
  // it stands for no fixed instance.
  STX_ASSERT(-1 <= index && index <= 127 && 0 <= count && count <= 127);
  index_ = static_cast<int8_t>(index);
  count_ = static_cast<int8_t>(count);
}

int ScpiItem::AncestorIndex(std::string_view name) const {
  for (const ScpiItem* p = this; p && !p->IsRoot(); p = p->Parent()) {
    const std::string key = p->GetKey();
    // The search starts at this item itself. TRACe3 loses its digits first, so both TRACe and TRAC
    // find it and give its stored index.
    if (ScpiMgr::ScpiNameMatches(name, StripSuffix(key))) return p->index_;
  }
  STX_ASSERT_MSG(false, "no ancestor of that name");
  return 0;
}

std::string ScpiItem::Path(const ScpiItem* item, bool shortForm) {
  std::deque<std::string> names;
  for (const ScpiItem* p = item; p && !p->IsRoot(); p = p->Parent())
    names.push_front(shortForm ? ShortMnemonic(p->GetKey()) : p->GetKey());
  return stx::JoinText(names.begin(), names.end(), ":");
}

std::string ScpiItem::SyntaxPath(const ScpiItem* item, bool plain) {
  std::string out;
  for (const ScpiItem* p = item; p && !p->IsRoot(); p = p->Parent()) {
    const std::string key = p->GetKey();
    std::string piece = ":";
    // With a count of 4, TRACe2 becomes :TRACe[1-4], and [:TRACe[1-4]] when optional. The plain
    // form keeps :TRACe2 but still brackets optional items.
    if (!plain && p->count_ > 0)
      piece += std::string(StripSuffix(key)) + stx::format("[1-%d]", p->count_);
    else
      piece += key;
    if (p->HasFlag(F_OPTIONAL)) piece = "[" + piece + "]";
    out.insert(0, piece);
  }
  return out;
}

// ---- ScpiNode ---------------------------------------------------------------

namespace {

// The child named name is not stored (and already destroyed): there is no
// child to hand back, so the Init adding it ends here.
[[noreturn]] void RefuseChild(const ScpiNode& parent, const std::string& name, const char* why) {
  const std::string path = ScpiItem::Path(&parent);
  throw std::logic_error(std::string(why) + ": " + (path.empty() ? name : path + ":" + name));
}

}  // namespace

ScpiItem& ScpiNode::AddChild(std::unique_ptr<ScpiItem> child, const std::string& name) {
  if (!STX_VERIFY_MSG(child, "child")) RefuseChild(*this, name, "null SCPI child");
  // Flags must be handed down before the next call, which gives the child away.
  child->InheritFlags(GetFlags());
  ScpiItem* stored = TreeNode::AddChild(std::move(child), name);
  // Throwing on a name already in use lets callers rely on the returned reference.
  if (!STX_VERIFY_MSG(stored, "child name not used yet")) RefuseChild(*this, name, "SCPI child name used twice");
  return *stored;
}

ScpiItem& ScpiNode::AddIndexedChild(std::unique_ptr<ScpiItem> child, const std::string& name, int i, int n) {
  if (!STX_VERIFY_MSG(child, "child")) RefuseChild(*this, name, "null SCPI child");
  STX_ASSERT(1 <= i && i <= n);
  child->SetIndex(i, n);
  // Call with i equal to n once per family. For TRACe and n = 4, that call adds the property
  // #TRACe, the link TRACe that points to it, and then TRACe4.
  if (i == n) {
    auto& prop = Add<ScpiIndexProp>("#" + name, n);
    Add<ScpiIndexLink>(name, &prop, n);
  }
  return AddChild(std::move(child), name + std::to_string(i));
}

void ScpiNode::SetSourceInfo(const char* file, const std::string& name) {
  sourceFile_ = file;
  SetKey(name);
}

void ScpiNode::Accept(Mivo::BaseVisitor_<void>& visitor) { Mivo::AcceptVisitor(*this, visitor); }

// ---- ScpiMethod -------------------------------------------------------------

std::unique_ptr<ScpiItem::ChildCollection> ScpiMethod::CreateCollection() const {
  auto map = std::make_unique<ScpiChildMap>(true);
  childMap_ = map.get();
  return map;
}

void ScpiMethod::MarkParametersSetOnly() {
  // Call this after adding the parameters and before adding the outputs: Query treats the children
  // present now as parameters and later ones as outputs.
  paramCount_ = GetChildCount();
  if (childMap_) childMap_->ForEach([](ScpiItem* child) { child->SetSetOnly(); });
}

void ScpiMethod::PostInit() {
  // InitScpiTree runs PostInit after the Init pass over the whole tree, so children added by Init
  // are counted here.
  if (GetChildCount() == 0) {
    SetSetOnly();
    SetNoPreset();
    SetNoSave();
  }
  RegisterScpiItemPriority(GetPriority(), this);
}

void ScpiMethod::Set(ScpiArgs& args) {
  if (childMap_) childMap_->ForEach([&](ScpiItem* child) { child->Set(args); });
}

// Parameters take their values, then Update computes the outputs, which
// append theirs.
void ScpiMethod::Query(ScpiArgs& args) {
  if (!childMap_) return;
  int i = 0;
  childMap_->ForEach([&](ScpiItem* child) {
    // With two parameters and one output, children 0 and 1 are set, then Update runs once, just
    // before child 2 is queried.
    if (i == paramCount_) Update();
    if (i < paramCount_)
      child->Set(args);
    else
      child->Query(args);
    ++i;
  });
}

void ScpiMethod::Prepare() {
  if (childMap_) childMap_->ForEach([](ScpiItem* child) { child->Prepare(); });
}

void ScpiMethod::Preset() {
  if (childMap_) childMap_->ForEach([](ScpiItem* child) { child->Preset(); });
}

void ScpiMethod::Accept(Mivo::BaseVisitor_<void>& visitor) { Mivo::AcceptVisitor(*this, visitor); }

// ---- links ------------------------------------------------------------------

ScpiItem* ScpiLink::LinkTarget() {
  // A direct target wins over the path. The path is resolved again at each call, so the result
  // follows the tree as it is now.
  if (target_) return target_;
  return targetPath_.empty() ? nullptr : FindScpiNodeByPath(targetPath_, nullptr);
}

ScpiItem* ScpiLink::SetTarget(ScpiItem* target) {
  ScpiItem* previous = target_;
  target_ = target;
  return previous;
}

void ScpiLink::Accept(Mivo::BaseVisitor_<void>& visitor) { Mivo::AcceptVisitor(*this, visitor); }

ScpiIndexLink::ScpiIndexLink(ScpiItem* indexProp, int count) : ScpiLink(indexProp) { SetIndex(-1, count); }

// The sibling named after this link with the selected instance number.
ScpiItem* ScpiIndexLink::LinkTarget() {
  auto* prop = dynamic_cast<ScpiIndexProp*>(Target());
  ScpiItem* parent = Parent();
  if (!STX_VERIFY_MSG(prop && parent, "prop && parent")) return nullptr;
  const long selected = prop->Selected();

  const std::string key = GetKey();
  char name[kMaxNameLength];
  // Twenty characters hold the longest 64-bit number with its sign, so to_chars cannot run out of
  // room; keys may have up to 43 characters.
  if (!STX_VERIFY(key.size() + 20 < sizeof name)) return nullptr;
  key.copy(name, key.size());
  const auto end = std::to_chars(name + key.size(), name + sizeof name, selected).ptr;
  // With the key TRACe and selection 3 this looks up TRACe3.
  return parent->GetChild(std::string_view(name, static_cast<size_t>(end - name)));
}

void ScpiIndexLink::Accept(Mivo::BaseVisitor_<void>& visitor) { Mivo::AcceptVisitor(*this, visitor); }
