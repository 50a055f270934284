/*
 * Builds menu keys that show and change items of the SCPI tree. CreateScpiMenuOp picks a key class
 * from the item's type and the wanted kind; AddScpiKey uses it for a single key, and
 * CreateScpiMenuTree walks a subtree and mirrors it as pages and keys. A key stores the item's
 * path rather than a pointer, and reads and writes values through a stream made from that path.
 * Updates and presses pass through the key first and then reach its parent page. The functions at
 * the end map pages back to the items they are bound to.
 */
#include "ScpiMgr/ScpiMenu.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "MathUtil/NumText.h"
#include "ScpiGen/ScpiTraverser.h"
#include "ScpiMgr/ScpiEntry.h"
#include "ScpiMgr/ScpiError.h"
#include "ScpiMgr/ScpiItem.h"
#include "ScpiMgr/ScpiStream.h"
#include "ScpiMgr/ScpiVar.h"
#include "stx/assert.h"

namespace ScpiMgr {
namespace {

using MenuMgr::ICmdUI;
using MenuMgr::MenuPage;

constexpr const char* kSecuredText = "****";

// A parent of another type is reported and comes back as null, so callers test the result before
// using it.
ScpiMenuPage* ScpiParent(const MenuPage& page) {
  auto* parent = dynamic_cast<ScpiMenuPage*>(page.GetParent());
  STX_VERIFY_MSG(parent, "SCPI key on a page that is no SCPI page");
  return parent;
}

std::vector<std::string> SplitText(const std::string& text) {
  std::vector<std::string> parts;
  size_t at = 0;
  while (at <= text.size()) {
    // Empty pieces are dropped: A||B gives A and B. Labels are matched to values by position, so
    // an empty piece cannot hold a place. Moving past the bar, or past the end, is what ends the
    // loop.
    const size_t bar = std::min(text.find('|', at), text.size());
    if (bar > at) parts.push_back(text.substr(at, bar - at));
    at = bar + 1;
  }
  return parts;
}

// Per leaf kind: its value type, the texts of values and their positions
// in the discrete set.
template <class Leaf>
struct LeafTraits;

template <>
struct LeafTraits<ScpiVar_INT> {
  using Value = long;
  static std::string Text(const ScpiVar_INT& leaf, long v) { return std::to_string(v) + leaf.GetUnit(); }
  static bool Same(long a, long b) { return a == b; }
};
template <>
struct LeafTraits<ScpiVar_REAL> {
  using Value = double;
  static std::string Text(const ScpiVar_REAL& leaf, double v) { return MathUtil::RealToText(v, true) + leaf.GetUnit(); }
  // The comparison is exact, so a choice is marked only when the leaf holds the very value from
  // the set.
  static bool Same(double a, double b) { return a == b; }
};
template <>
struct LeafTraits<ScpiVar_BOOL> {
  using Value = bool;
  static std::string Text(const ScpiVar_BOOL&, bool v) { return v ? "ON" : "OFF"; }
  static bool Same(bool a, bool b) { return a == b; }
};
template <>
struct LeafTraits<ScpiVar_ENUM> {
  using Value = ScpiEnum;
  static std::string Text(const ScpiVar_ENUM&, const ScpiEnum& v) { return Capitalize(v.str()); }
  // Enumeration values are equal when their indexes are; the text plays no part.
  static bool Same(const ScpiEnum& a, const ScpiEnum& b) { return a.index == b.index; }
};

// The position of a value in the discrete set: for numbers the first
// element not below it (else the last), for the others the equal one.
template <class Leaf, class V>
size_t PositionOf(const std::vector<V>& set, const V& value) {
  if (set.empty()) return 0;
  for (size_t i = 0; i < set.size(); ++i) {
    if constexpr (std::is_arithmetic_v<V> && !std::is_same_v<V, bool>) {
      // This needs a set in ascending order: with 1, 2, 5 the value 3 gives position 2, and 9
      // falls through to the last position, also 2.
      if (set[i] >= value) return i;
    } else if (LeafTraits<Leaf>::Same(set[i], value)) {
      return i;
    }
  }
  return set.size() - 1;
}

// A key bound to one item by its path; the item is looked up again at
// every update and press.
class ScpiMenuPage_ : public ScpiMenuPage {
 public:
  ScpiMenuPage_(std::string label, std::string path) : ScpiMenuPage(std::move(label)), path_(std::move(path)) {}

  void OnCommand() override {
    ScpiMenuPage* parent = ScpiParent(*this);
    // The parent's OnChildCommand runs inside the try as well, so a ScpiException it raises is
    // reported like one from Execute. Other exceptions pass through to the caller.
    try {
      Execute();
      if (parent) parent->OnChildCommand(GetKey());
    } catch (const ScpiException& e) {
      if (parent) parent->OnChildScpiError(GetKey(), e);
    }
  }

  void OnUpdateCmdUI(ICmdUI& ui) override {
    ScpiItem* item = Item();
    // When the path leads to no item, the key is disabled and the parent is not asked.
    if (!item) {
      ui.Enable(false);
      return;
    }
    UpdateKeyCmdUI(ui);
    ui.Enable(item->HasFlag(ScpiItem::F_COMMAND));
    // The parent comes last so that it can override the text and the enabled state set above.
    if (MenuPage* parent = GetParent()) parent->OnChildUpdateCmdUI(GetKey(), ui);
  }

 protected:
  virtual void UpdateKeyCmdUI(ICmdUI&) {}
  virtual void Execute() {}

 public:
  ScpiItem* Item() const { return FindScpiNodeByPath(path_); }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// The leaf's value through the stream; false when it cannot be queried.
template <class Leaf>
bool QueryValue(const std::string& path, ScpiItem* item, typename LeafTraits<Leaf>::Value& value) {
  // Testing the flag first avoids a query on an item that does not support one; value is then left
  // untouched.
  if (!item || !item->HasFlag(ScpiItem::F_QUERY)) return false;
  Scpi(path).Query() >> value;
  return true;
}

template <class Leaf>
class ScpiDiscreteMenu : public ScpiMenuPage_ {
 public:
  using Value = typename LeafTraits<Leaf>::Value;
  // disc_ is taken from the leaf once and not refreshed, although the item itself is looked up
  // anew each time. The set must therefore live as long as the key.
  ScpiDiscreteMenu(std::string label, std::string path, Leaf& leaf)
      : ScpiMenuPage_(std::move(label), std::move(path)), disc_(leaf.GetDiscrete()) {
    STX_VERIFY_MSG(disc_, "disc_");
  }

 protected:
  Leaf* TheLeaf() const { return dynamic_cast<Leaf*>(Item()); }
  // The value labels of the item, when it has them.
  std::vector<std::string> Labels(const Leaf& leaf) const {
    if constexpr (std::is_same_v<Leaf, ScpiVar_ENUM>)
      return SplitText(leaf.GetValueLabels());
    else
      return {};
  }
  std::string ChoiceLabel(const Leaf& leaf, const Value& value) const {
    const std::vector<std::string> labels = Labels(leaf);
    if (!labels.empty() && disc_) {
      // With the labels Low|High, the second element of the set shows High. Without labels, or
      // with a list too short for the position, the value's own text is used.
      const size_t at = PositionOf<Leaf>(*disc_, value);
      if (STX_VERIFY_MSG(at < labels.size(), "value label list shorter than the set")) return labels[at];
    }
    return LeafTraits<Leaf>::Text(leaf, value);
  }
  void UpdateKeyCmdUI(ICmdUI& ui) override {
    Leaf* leaf = TheLeaf();
    Value value{};
    if (!leaf || !QueryValue<Leaf>(Path(), leaf, value)) return;
    // A secured leaf shows a fixed mask, so neither the value nor its length can be read from the
    // key.
    ui.SetValueText(leaf->IsSecured() ? std::string(kSecuredText) : ChoiceLabel(*leaf, value));
  }

  const std::vector<Value>* disc_;
};

// One choice key per element of the set; a choice sets it and returns to
// the parent page.
template <class Leaf>
class ScpiSelectMenu final : public ScpiDiscreteMenu<Leaf> {
 public:
  using Base = ScpiDiscreteMenu<Leaf>;
  ScpiSelectMenu(std::string label, std::string path, Leaf& leaf) : Base(std::move(label), std::move(path), leaf) {
    // Child i stands for element i of the set, and both handlers below index the set with the
    // child's number. Keep these choices first and in the set's order.
    if (this->disc_)
      for (const auto& element : *this->disc_) this->AddChild(std::make_unique<MenuPage>(this->ChoiceLabel(leaf, element)));
    this->SetBackLabel("Cancel");
  }
  void OnChildCommand(int i) override {
    if (!this->disc_ || i < 0 || i >= static_cast<int>(this->disc_->size())) return;
    (Scpi(this->Path()) << (*this->disc_)[static_cast<size_t>(i)]).Command();
    // The parent is told only once the command has gone through, and under this key's own number,
    // not that of the choice. If the command throws, the one-shot flag is not set either.
    if (MenuPage* parent = this->GetParent()) parent->OnChildCommand(this->GetKey());
    this->SetOneShot(true);
  }
  void OnChildUpdateCmdUI(int i, ICmdUI& ui) override {
    Leaf* leaf = this->TheLeaf();
    typename Base::Value current{};
    const bool known = leaf && QueryValue<Leaf>(this->Path(), leaf, current);
    const bool valid = this->disc_ && i >= 0 && i < static_cast<int>(this->disc_->size());
    // An unknown current value clears the mark instead of leaving an old one standing.
    if (valid) ui.SetRadio(known && LeafTraits<Leaf>::Same((*this->disc_)[static_cast<size_t>(i)], current));
    if (known && valid) {
      // For a secured leaf the mark set above is taken away again, so the page does not show which
      // value is in force; the choice keeps the label it was created with.
      if (leaf->IsSecured())
        ui.SetRadio(false);
      else
        ui.SetText(this->ChoiceLabel(*leaf, (*this->disc_)[static_cast<size_t>(i)]));
    }
    if (ScpiMenuPage* parent = dynamic_cast<ScpiMenuPage*>(this->GetParent()))
      parent->OnChildChoiceUpdateCmdUI(this->GetKey(), i, ui);
  }
};

// A press moves the leaf to its next value.
template <class Leaf>
class ScpiCycleMenu final : public ScpiDiscreteMenu<Leaf> {
 public:
  using ScpiDiscreteMenu<Leaf>::ScpiDiscreteMenu;

 protected:
  // The key keeps no position of its own; the step is left to the stream.
  void Execute() override { Scpi(this->Path()).Refresh(); }
};

// The value and unit of any leaf as its key shows them; false when it
// cannot be queried.
bool EntryText(const std::string& path, ScpiItem* item, std::string& text) {
  // The item must not be null; the caller tests it. Only REAL, INT and STR leaves have a text
  // here, and other kinds return false, which leaves the key without a value text.
  if (!item->HasFlag(ScpiItem::F_QUERY)) return false;
  if (auto* num = dynamic_cast<ScpiVar_REAL*>(item)) {
    double v = 0;
    Scpi(path).Query() >> v;
    // The mask replaces only the number: a secured leaf with the unit Hz shows ****Hz.
    text = item->IsSecured() ? kSecuredText + num->GetUnit() : LeafTraits<ScpiVar_REAL>::Text(*num, v);
  } else if (auto* integer = dynamic_cast<ScpiVar_INT*>(item)) {
    long v = 0;
    Scpi(path).Query() >> v;
    text = item->IsSecured() ? kSecuredText + integer->GetUnit() : LeafTraits<ScpiVar_INT>::Text(*integer, v);
  } else if (dynamic_cast<ScpiVar_STR*>(item)) {
    std::string v;
    Scpi(path).Query() >> v;
    text = item->IsSecured() ? kSecuredText : v;
  } else {
    return false;
  }
  return true;
}

class ScpiEntryMenu final : public ScpiMenuPage_ {
 public:
  using ScpiMenuPage_::ScpiMenuPage_;

 protected:
  void UpdateKeyCmdUI(ICmdUI& ui) override {
    std::string text;
    if (ScpiItem* item = Item(); item && EntryText(Path(), item, text)) ui.SetValueText(text);
  }
  void Execute() override {
    ScpiStream stream = Scpi(Path());
    ScpiEntry::OpenEntry(stream);
  }
};

class ScpiSetArgsMenu final : public ScpiMenuPage_ {
 public:
  using ScpiMenuPage_::ScpiMenuPage_;

 protected:
  void Execute() override {
    // The arguments come from the parent page, so without an SCPI page as parent nothing is sent.
    ScpiMenuPage* parent = ScpiParent(*this);
    if (!parent) return;
    ScpiStream stream = Scpi(Path());
    parent->GetChildSetArgs(GetKey(), stream.Args());
    stream.Command();
  }
};

class ScpiImmMenu final : public ScpiMenuPage_ {
 public:
  using ScpiMenuPage_::ScpiMenuPage_;

 protected:
  void Execute() override { Scpi(Path()).Command(); }
};

class ScpiDisableMenu final : public ScpiMenuPage_ {
 public:
  using ScpiMenuPage_::ScpiMenuPage_;
  // This replaces the whole update, so neither the item's flags nor the parent page can enable the
  // key.
  void OnUpdateCmdUI(ICmdUI& ui) override { ui.Enable(false); }
};

// The discrete kinds of a value leaf: kind 0 becomes 1 or 2 by the rows of
// the kinds table (numbers with a set and enumerations select, booleans
// cycle, numbers without a set open an entry).
template <class Leaf>
std::unique_ptr<MenuPage> DiscreteKey(const std::string& path, Leaf& leaf, int kind) {
  switch (kind) {
    case ScpiMenuPage::kSelectKey: return std::make_unique<ScpiSelectMenu<Leaf>>("", path, leaf);
    case ScpiMenuPage::kCycleKey: return std::make_unique<ScpiCycleMenu<Leaf>>("", path, leaf);
    default: return nullptr;
  }
}

template <class Leaf>
std::unique_ptr<MenuPage> NumberKey(const std::string& path, Leaf& leaf, int kind) {
  // Left to choose, a number with a discrete set gets a select key and one without gets an entry
  // key.
  if (kind == ScpiMenuPage::kAutoKey) kind = leaf.GetDiscrete() ? ScpiMenuPage::kSelectKey : ScpiMenuPage::kEntryKey;
  if (kind == ScpiMenuPage::kEntryKey) return std::make_unique<ScpiEntryMenu>("", path);
  // Select and cycle keys need a set to work on. Refusing here gives the caller a null key instead
  // of a page with no choices.
  if ((kind == ScpiMenuPage::kSelectKey || kind == ScpiMenuPage::kCycleKey) && !leaf.GetDiscrete()) return nullptr;
  return DiscreteKey(path, leaf, kind);
}

template <class Leaf>
std::unique_ptr<MenuPage> ChoiceKey(const std::string& path, Leaf& leaf, int kind, int automatic) {
  // The automatic kind is the caller's: cycle for booleans, select for enumerations.
  if (kind == ScpiMenuPage::kAutoKey) kind = automatic;
  if (!STX_VERIFY_MSG(kind != ScpiMenuPage::kEntryKey, "no entry key for a choice item")) return nullptr;
  return DiscreteKey(path, leaf, kind);
}

}  // namespace

std::string Capitalize(std::string_view name) {
  std::string out(name);
  for (size_t i = 0; i < out.size(); ++i) {
    // The cast matters because toupper and tolower are undefined for negative char values. TRACe
    // becomes Trace.
    const auto c = static_cast<unsigned char>(out[i]);
    out[i] = static_cast<char>(i == 0 ? std::toupper(c) : std::tolower(c));
  }
  return out;
}

void ScpiMenuPage::OnLeave() {
  // Leaving the page closes the entry control, if there is one, so it does not outlast the page
  // whose key opened it.
  if (IEntryCtrl* ctrl = ScpiEntry::GetEntryCtrl()) ctrl->CloseEntry();
}

// A page that holds a set-args key must override this to fill the arguments; the default only
// reports the misuse.
void ScpiMenuPage::GetChildSetArgs(int, ScpiArgs&) {
  STX_VERIFY_MSG(false, "set-args key on a page that gives no arguments");
}

// Keys are made without a label, which the caller sets. A null item gives a disabled key, while a
// null result means that no key of this kind fits the item. The set-args test stands before the
// type tests and so applies to every item type; for types other than the four value leaves, the
// other kinds are ignored.
std::unique_ptr<MenuPage> CreateScpiMenuOp(const std::string& path, ScpiItem* item, int kind) {
  if (!item) return std::make_unique<ScpiDisableMenu>("", path);
  if (kind == ScpiMenuPage::kSetArgsKey) return std::make_unique<ScpiSetArgsMenu>("", path);
  if (auto* leaf = dynamic_cast<ScpiVar_INT*>(item)) return NumberKey(path, *leaf, kind);
  if (auto* leaf = dynamic_cast<ScpiVar_REAL*>(item)) return NumberKey(path, *leaf, kind);
  if (auto* leaf = dynamic_cast<ScpiVar_BOOL*>(item))
    return ChoiceKey(path, *leaf, kind, ScpiMenuPage::kCycleKey);
  if (auto* leaf = dynamic_cast<ScpiVar_ENUM*>(item))
    return ChoiceKey(path, *leaf, kind, ScpiMenuPage::kSelectKey);
  switch (item->GetType()) {
    case ScpiItem::T_STR: return std::make_unique<ScpiEntryMenu>("", path);
    case ScpiItem::T_ARRAY:
    case ScpiItem::T_BLOCK: return std::make_unique<ScpiDisableMenu>("", path);
    case ScpiItem::T_METHOD:
      // An immediate key sends no arguments, so a method with children gets a disabled key
      // instead.
      if (item->HasChildren() && item->GetChildCount() > 0) return std::make_unique<ScpiDisableMenu>("", path);
      return std::make_unique<ScpiImmMenu>("", path);
    default: return nullptr;
  }
}

int ScpiMenuPage::AddScpiKey(const std::string& path, const std::string& label, int kind) {
  ScpiItem* item = FindScpiNodeByPath(path);
  // Both failures return -1 before anything is added, so the page stays as it was.
  if (!STX_VERIFY_MSG(item, "no SCPI item at the key's path")) return -1;
  std::unique_ptr<MenuPage> key = CreateScpiMenuOp(path, item, kind);
  if (!STX_VERIFY_MSG(key, "no key of that kind for the item")) return -1;
  key->SetLabel(label.empty() ? Capitalize(item->GetKey()) : label);
  return AddChild(std::move(key));
}

int ScpiMenuPage::AddPlainKey(const std::string& label) { return AddChild(std::make_unique<MenuPage>(label)); }

namespace {

std::string TreeLabel(const std::string& name) {
  // FREQuency becomes Frequency, while a name that does not start with a capital goes all
  // lowercase: #TRACe becomes #trace.
  if (!name.empty() && std::isupper(static_cast<unsigned char>(name[0]))) return Capitalize(name);
  std::string lower = name;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// The mirror grows as the walk goes: a page for every node entered and a
// key for every leaf, below the page of the innermost node entered (the
// stack of pages follows the walk's path). Labels are the names as met on
// the path, so a numbered instance reads "Channel1" and, when the walk
// sees a family through its index link, the link's "Channel".
class MenuTreeBuilder final : public ScpiGen::ScpiTraverser {
 public:
  MenuTreeBuilder(MenuPage& parent, ScpiItem& start, int selectFlags, bool instanceMode)
      : ScpiTraverser(&start, selectFlags, instanceMode), pages_{&parent} {
    // Run calls the overrides below during construction. That works here because the class is
    // final and pages_ and added_ are already initialised; the base constructor could not reach
    // these overrides.
    Run();
  }
  // The index under the parent of what the walk added first; -1 for none.
  int Added() const { return added_; }

 protected:
  void EnterNode(ScpiItem&) override {
    auto page = std::make_unique<ScpiMenuPage>(TreeLabel(Path().back()->GetKey()));
    MenuPage* entered = page.get();
    // If the page is refused, the current page is pushed a second time. LeaveNode can then pop
    // once per node as usual, and the node's leaves land on the enclosing page.
    pages_.push_back(Append(std::move(page)) >= 0 ? entered : pages_.back());
  }
  void LeaveNode(ScpiItem&) override { pages_.pop_back(); }
  void VisitLeaf(ScpiItem& leaf) override {
    std::unique_ptr<MenuPage> key = CreateScpiMenuOp(GetPathText(""), &leaf, ScpiMenuPage::kAutoKey);
    // A leaf that no key fits is left out of the mirror without a report.
    if (!key) return;
    key->SetLabel(TreeLabel(Path().back()->GetKey()));
    Append(std::move(key));
  }

 private:
  int Append(std::unique_ptr<MenuPage> child) {
    const int index = pages_.back()->AddChild(std::move(child));
    // A stack of one means the child went straight onto the caller's page. Only the first such
    // index is kept.
    if (pages_.size() == 1 && added_ < 0) added_ = index;
    return index;
  }

  // The pointers do not own the pages; the first is the caller's page and the last is where new
  // children go.
  std::vector<MenuPage*> pages_;
  int added_ = -1;
};

}  // namespace

int CreateScpiMenuTree(MenuPage& page, ScpiItem& node, const std::string& label, int selectFlags,
                       bool instanceMode) {
  // The builder is gone after this line, but the pages it made belong to the tree under page. The
  // label replaces only that of the first child added there.
  const int index = MenuTreeBuilder(page, node, selectFlags, instanceMode).Added();
  if (!label.empty() && index >= 0) page.GetChild(index)->SetLabel(label);
  return index;
}

namespace {

void CollectKeys(const MenuPage& page, ScpiKeyIndex& out) {
  // Each page is visited before its children, so an item with several keys lists them in menu
  // order. Keys whose path finds no item are skipped.
  if (const auto* key = dynamic_cast<const ScpiMenuPage_*>(&page))
    if (const ScpiItem* item = key->Item()) out[item].push_back(&page);
  for (int i = 0; i < page.GetChildCount(); ++i)
    if (const MenuPage* child = page.GetChild(i)) CollectKeys(*child, out);
}

}  // namespace

bool IsScpiBound(const MenuPage& page) { return dynamic_cast<const ScpiMenuPage_*>(&page) != nullptr; }

ScpiItem* BoundItemOf(const MenuPage& page) {
  const auto* key = dynamic_cast<const ScpiMenuPage_*>(&page);
  // Null can mean an unbound page or a path that finds no item now; IsScpiBound tells the two
  // apart.
  return key ? key->Item() : nullptr;
}

std::string BoundPathOf(const MenuPage& page) {
  const auto* key = dynamic_cast<const ScpiMenuPage_*>(&page);
  return key ? key->Path() : std::string();
}

bool IsEntryKey(const MenuPage& page) { return dynamic_cast<const ScpiEntryMenu*>(&page) != nullptr; }

// The index holds plain pointers to items and pages, so it has to be built again after either tree
// changes.
ScpiKeyIndex ScpiKeysByItem(const MenuPage& root) {
  ScpiKeyIndex index;
  CollectKeys(root, index);
  return index;
}

}  // namespace ScpiMgr
