// The Collection object: its items and keys, the cursors of the For Each
// loops over it, and the collection of the cycles collections make.
#include "collection.h"

#include <algorithm>
#include <new>
#include <unordered_map>
#include <vector>

#include "errors.h"
#include "text.h"
#include "work.h"

namespace compat_vba {

// One item: its value, and its key in lower case when it has one (an
// empty text is a key of its own).
struct Collection::Entry {
  Value value;
  VString key;
  bool keyed = false;

  static void* operator new(size_t bytes) { return TakeValueBlock(bytes); }
  static void operator delete(void* block, size_t bytes) noexcept { GiveValueBlock(block, bytes); }
};

namespace {

// The thread's collections, newest first.
thread_local Collection* t_collections = nullptr;

// The key a Collection compares: the text in lower case.
VString FoldedKey(const Value& key, WorkMeter& work) {
  if (key.type != VType::String) Raise(VbaError::kTypeMismatch);
  return LowerText(key.Text(), &work);
}

// A position as the language reads it (a number rounded; a text that is
// no key is not reached here).
int64_t PositionNumber(const Value& index) {
  if (index.type == VType::Object || index.type == VType::Array || index.type == VType::Record)
    Raise(VbaError::kTypeMismatch);
  if (index.type == VType::Error) Raise(VbaError::kArgumentNotOptional);
  return ToLong(index);
}

}  // namespace

Collection::Collection() : ComObject() {
  next_ = t_collections;
  if (next_) next_->prev_ = this;
  t_collections = this;
}

Collection::~Collection() {
  if (prev_) prev_->next_ = next_;
  else t_collections = next_;
  if (next_) next_->prev_ = prev_;
  keys_.clear();
  // What the items hold may release other collections, which unlink
  // themselves: this one is out of the list already.
  VVector<Entry*> items;
  items.swap(items_);
  for (Entry* e : items) delete e;
}

void* Collection::operator new(size_t bytes) { return TakeValueBlock(bytes); }
void Collection::operator delete(void* block, size_t bytes) noexcept { GiveValueBlock(block, bytes); }

size_t Collection::PositionOfEntry(const Entry* entry, WorkMeter* work) const {
  for (size_t k = 0; k < items_.size(); ++k) {
    if (items_[k] == entry) return k;
    if (work && k % 64 == 63) work->Add(64);
  }
  return items_.size();
}

size_t Collection::PositionOf(const Value& index) const {
  if (index.type == VType::String) {
    WorkMeter none;
    const VString key = FoldedKey(index, none);
    const auto it = keys_.find(std::string_view(key));
    if (it == keys_.end()) Raise(VbaError::kInvalidCall);
    return PositionOfEntry(it->second, nullptr);
  }
  const int64_t at = PositionNumber(index);
  if (at < 1 || static_cast<uint64_t>(at) > items_.size()) Raise(VbaError::kSubscript);
  return static_cast<size_t>(at - 1);
}

const Value& Collection::Item(const Value& index) const {
  if (index.type == VType::String) {
    WorkMeter none;
    const VString key = FoldedKey(index, none);
    const auto it = keys_.find(std::string_view(key));
    if (it == keys_.end()) Raise(VbaError::kInvalidCall);
    return it->second->value;
  }
  const int64_t at = PositionNumber(index);
  if (at < 1 || static_cast<uint64_t>(at) > items_.size()) Raise(VbaError::kSubscript);
  return items_[static_cast<size_t>(at - 1)]->value;
}

// Everything that may fail (the item's copy, its key, room in the list and
// in the keys) is done before the collection changes.
void Collection::Add(const Value& item, const Value* key, const Value* before, const Value* after, WorkMeter& work) {
  if (item.type == VType::Record) Raise(VbaError::kTypeMismatch);
  if (before && after) Raise(VbaError::kInvalidCall);
  size_t at = items_.size();
  if (const Value* where = before ? before : after) {
    // A key no item has is an invalid argument here, as is a position
    // outside the items.
    if (where->type == VType::String) {
      const VString folded = FoldedKey(*where, work);
      const auto it = keys_.find(std::string_view(folded));
      if (it == keys_.end()) Raise(VbaError::kInvalidCall);
      at = PositionOfEntry(it->second, &work);
    } else {
      const int64_t n = PositionNumber(*where);
      if (n < 1 || static_cast<uint64_t>(n) > items_.size()) Raise(VbaError::kInvalidCall);
      at = static_cast<size_t>(n - 1);
    }
    if (after) ++at;
  }
  std::unique_ptr<Entry> entry(new Entry);
  if (key) {
    entry->key = FoldedKey(*key, work);
    entry->keyed = true;
    if (keys_.count(std::string_view(entry->key))) Raise(VbaError::kDuplicateKey);
  }
  entry->value = CopyValue(item);
  if (items_.size() == items_.capacity()) items_.reserve(std::max<size_t>(8, items_.capacity() * 2));
  work.Add(items_.size() - at);
  if (entry->keyed) keys_.emplace(std::string_view(entry->key), entry.get());
  // Nothing below allocates or fails.
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(at), entry.release());
  Moved(at, true);
}

void Collection::Remove(const Value& index, WorkMeter& work) {
  const size_t at = PositionOf(index);
  work.Add(items_.size());
  std::unique_ptr<Entry> entry(items_[at]);
  if (entry->keyed) keys_.erase(std::string_view(entry->key));
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(at));
  Moved(at, false);
  // The value goes last: what it releases (another collection, this one's
  // last reference through it) finds the collection whole.
}

void Collection::Moved(size_t at, bool added) noexcept {
  for (Cursor* c = cursors_; c; c = c->outer_) {
    if (at < c->next_) added ? ++c->next_ : --c->next_;
  }
}

Collection::Cursor::Cursor(Collection& c) : c_(c), outer_(c.cursors_) { c.cursors_ = this; }

Collection::Cursor::~Cursor() {
  for (Cursor** p = &c_.cursors_; *p; p = &(*p)->outer_)
    if (*p == this) {
      *p = outer_;
      return;
    }
}

const Value* Collection::Cursor::Next() {
  if (next_ >= c_.items_.size()) return nullptr;
  return &c_.items_[next_++]->value;
}

HRESULT Collection::GetTypeInfoCount(UINT* count) {
  if (!count) return E_POINTER;
  *count = 0;
  return S_OK;
}
HRESULT Collection::GetTypeInfo(UINT, LCID, ITypeInfo**) { return E_NOTIMPL; }
HRESULT Collection::GetIDsOfNames(REFIID, LPOLESTR*, UINT count, LCID, DISPID* ids) {
  for (UINT k = 0; ids && k < count; ++k) ids[k] = DISPID_UNKNOWN;
  return DISP_E_UNKNOWNNAME;
}
// Its value as a whole (the default member without an index) is no value.
HRESULT Collection::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) {
  return DISP_E_BADPARAMCOUNT;
}

ObjRef NewCollection() { return ObjRef(new Collection, false); }

Collection* AsCollection(IDispatch* object) noexcept { return dynamic_cast<Collection*>(object); }

namespace {

// The collections a value holds: itself when it is one, and those its
// array's elements or its record's fields hold, however deep.
template <class Visit>
void CollectionsIn(const Value& root, Visit visit) {
  std::vector<const Value*> pending{&root};
  while (!pending.empty()) {
    const Value* v = pending.back();
    pending.pop_back();
    if (v->type == VType::Object) {
      if (Collection* c = AsCollection(v->Dispatch())) visit(c);
    } else if ((v->type == VType::Array || v->type == VType::Record) && v->arr) {
      for (const Value& item : v->arr->items) pending.push_back(&item);
    }
  }
}

}  // namespace

// Trial deletion: the references each collection receives from the items
// of the thread's collections are taken from its count; one with more
// references than that is held from outside, and so is every collection it
// reaches. The others only hold one another: each is emptied (held by the
// sweep meanwhile, so that none goes while it is emptied).
void CollectCollectionCycles() noexcept {
  try {
    std::unordered_map<Collection*, long> inner;
    for (Collection* c = t_collections; c; c = c->next_) inner.try_emplace(c, 0);
    if (inner.empty()) return;
    for (auto& [c, count] : inner)
      for (const Collection::Entry* e : c->items_) CollectionsIn(e->value, [&](Collection* d) { ++inner[d]; });
    std::vector<Collection*> reached;
    for (auto& [c, count] : inner) {
      if (static_cast<long>(c->References()) > count) reached.push_back(c);
    }
    std::unordered_map<Collection*, bool> live;
    while (!reached.empty()) {
      Collection* c = reached.back();
      reached.pop_back();
      if (!live.try_emplace(c, true).second) continue;
      for (const Collection::Entry* e : c->items_) CollectionsIn(e->value, [&](Collection* d) { reached.push_back(d); });
    }
    std::vector<ObjRef> garbage;
    for (auto& [c, count] : inner)
      if (!live.count(c)) garbage.emplace_back(c);
    for (ObjRef& held : garbage) {
      Collection* c = static_cast<Collection*>(held.Get());
      c->keys_.clear();
      VVector<Collection::Entry*> items;
      items.swap(c->items_);
      for (Collection::Entry* e : items) delete e;
    }
  } catch (...) {
    // Nothing taken from the budget here; a heap that has nothing left
    // leaves the cycles for the next sweep.
  }
}

}  // namespace compat_vba
