// The Collection object: its items and keys, the cursors of the For Each
// loops over it, and the collection of the cycles collections make.
#include "vba/values/collection.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <unordered_map>
#include <vector>

#include "vba/host/errors.h"
#include "vba/host/work.h"
#include "vba/library/text.h"

namespace compat_vba {

// One item: its value, its key in lower case when it has one (an empty
// text is a key of its own), and its slot.
struct Collection::Entry {
  Value value;
  VString key;
  bool keyed = false;
  size_t slot = 0;

  static void* operator new(size_t bytes) { return TakeValueBlock(bytes); }
  static void operator delete(void* block, size_t bytes) noexcept { GiveValueBlock(block, bytes); }
};

namespace {

// The thread's collections, newest first, and whether one was made or
// let go of since the last sweep.
thread_local Collection* t_collections = nullptr;
thread_local bool t_changedSinceSweep = false;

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

// The lowest bit of a Fenwick tree's index (from 1): the span it sums.
size_t Span(size_t i) noexcept { return i & (~i + 1); }

// The items beyond which an add refuses (the index counts in 32 bits).
constexpr size_t kMostItems = UINT32_MAX;

}  // namespace

Collection::Collection() : ComObject() {
  t_changedSinceSweep = true;
  next_ = t_collections;
  if (next_) next_->prev_ = this;
  t_collections = this;
}

Collection::~Collection() {
  if (prev_) prev_->next_ = next_;
  else t_collections = next_;
  if (next_) next_->prev_ = prev_;
  // What the items hold may release other collections, which unlink
  // themselves: this one is out of the list already.
  Empty();
}

ULONG Collection::Release() {
  t_changedSinceSweep = true;
  return ComObject::Release();
}

void* Collection::operator new(size_t bytes) { return TakeValueBlock(bytes); }
void Collection::operator delete(void* block, size_t bytes) noexcept { GiveValueBlock(block, bytes); }

void Collection::Empty() noexcept {
  keys_.clear();
  VVector<Entry*> taken;
  taken.swap(slots_);
  VVector<uint32_t>().swap(index_);
  count_ = 0;
  for (Entry* e : taken)
    if (e) delete e;
}

size_t Collection::Present(size_t slots) const noexcept {
  size_t sum = 0;
  for (size_t i = slots; i > 0; i -= Span(i)) sum += index_[i - 1];
  return sum;
}

// Each node of the tree sums the slots of its span: made in one pass up.
void Collection::Reindex() noexcept {
  for (size_t k = 0; k < slots_.size(); ++k) index_[k] = slots_[k] ? 1 : 0;
  for (size_t i = 1; i <= slots_.size(); ++i)
    if (const size_t up = i + Span(i); up <= slots_.size()) index_[up - 1] += index_[i - 1];
}

void Collection::Compact() noexcept {
  for (Cursor* c = cursors_; c; c = c->outer_) c->next_ = Present(std::min(c->next_, slots_.size()));
  size_t kept = 0;
  for (Entry* e : slots_) {
    if (!e) continue;
    e->slot = kept;
    slots_[kept++] = e;
  }
  slots_.resize(kept);
  index_.resize(kept);
  Reindex();
}

Collection::Entry* Collection::Find(std::string_view key, Paths paths, WorkMeter& work) const {
  if (paths == Paths::kFast) {
    const auto it = keys_.find(key);
    return it == keys_.end() ? nullptr : it->second;
  }
  for (size_t k = 0; k < slots_.size(); ++k) {
    if (Entry* e = slots_[k]; e && e->keyed && e->key == key) return e;
    work.Add(1);
  }
  return nullptr;
}

// The fast path descends the tree: each step keeps the larger prefix of
// slots that holds no more than position items.
size_t Collection::SlotAt(size_t position, Paths paths, WorkMeter& work) const {
  if (paths == Paths::kFast) {
    size_t slot = 0;
    size_t step = 1;
    while (step * 2 <= slots_.size()) step *= 2;
    for (; step > 0; step /= 2) {
      if (slot + step <= slots_.size() && index_[slot + step - 1] <= position) {
        slot += step;
        position -= index_[slot - 1];
      }
    }
    return slot;
  }
  for (size_t k = 0;; ++k) {
    work.Add(1);
    if (slots_[k] && position-- == 0) return k;
  }
}

size_t Collection::PositionOf(size_t slot, Paths paths, WorkMeter& work) const {
  if (paths == Paths::kFast) return Present(slot);
  size_t position = 0;
  for (size_t k = 0; k < slot; ++k) position += slots_[k] ? 1 : 0;
  work.Add(slot);
  return position;
}

size_t Collection::KeyedSlot(const Value& key, Paths paths, WorkMeter& work) const {
  const VString folded = FoldedKey(key, work);
  const Entry* e = Find(folded, paths, work);
  if (!e) Raise(VbaError::kInvalidCall);
  return e->slot;
}

size_t Collection::SlotOf(const Value& index, Paths paths, WorkMeter& work) const {
  if (index.type == VType::String) return KeyedSlot(index, paths, work);
  const int64_t at = PositionNumber(index);
  if (at < 1 || static_cast<uint64_t>(at) > count_) Raise(VbaError::kSubscript);
  return SlotAt(static_cast<size_t>(at - 1), paths, work);
}

const Value& Collection::Item(const Value& index, Paths paths, WorkMeter& work) const {
  return slots_[SlotOf(index, paths, work)]->value;
}

// Everything that may fail (the item's copy, its key, room in the slots,
// the index and the keys) is done before the collection changes. An item
// added at the end takes a new slot; one added before another closes the
// gaps first and moves the items after it.
void Collection::Add(const Value& item, const Value* key, const Value* before, const Value* after, Paths paths,
                     WorkMeter& work) {
  if (item.type == VType::Record) Raise(VbaError::kTypeMismatch);
  if (before && after) Raise(VbaError::kInvalidCall);
  size_t at = count_;
  if (const Value* where = before ? before : after) {
    // A key no item has is an invalid argument here, as is a position
    // outside the items.
    if (where->type == VType::String) {
      at = PositionOf(KeyedSlot(*where, paths, work), paths, work);
    } else {
      const int64_t n = PositionNumber(*where);
      if (n < 1 || static_cast<uint64_t>(n) > count_) Raise(VbaError::kInvalidCall);
      at = static_cast<size_t>(n - 1);
    }
    if (after) ++at;
  }
  std::unique_ptr<Entry> entry(new Entry);
  if (key) {
    entry->key = FoldedKey(*key, work);
    entry->keyed = true;
    if (Find(entry->key, paths, work)) Raise(VbaError::kDuplicateKey);
  }
  entry->value = CopyValue(item);
  if (slots_.size() >= kMostItems) Raise(VbaError::kOutOfMemory);
  if (slots_.size() == slots_.capacity()) slots_.reserve(std::max<size_t>(8, slots_.capacity() * 2));
  if (index_.size() == index_.capacity()) index_.reserve(slots_.capacity());
  if (entry->keyed) keys_.emplace(std::string_view(entry->key), entry.get());
  // Nothing below allocates or fails.
  Entry* e = entry.release();
  if (at == count_) {
    const size_t i = slots_.size() + 1;
    e->slot = slots_.size();
    slots_.push_back(e);
    index_.push_back(static_cast<uint32_t>(1 + Present(i - 1) - Present(i - Span(i))));
  } else {
    work.Add(slots_.size());
    Compact();
    slots_.insert(slots_.begin() + static_cast<std::ptrdiff_t>(at), e);
    index_.push_back(0);
    for (size_t k = at; k < slots_.size(); ++k) slots_[k]->slot = k;
    Reindex();
    for (Cursor* c = cursors_; c; c = c->outer_)
      if (at < c->next_) ++c->next_;
  }
  ++count_;
}

// The removed item leaves a gap in its slot; the gaps are closed once
// they outnumber the items.
void Collection::Remove(const Value& index, Paths paths, WorkMeter& work) {
  constexpr size_t kFewGaps = 16;
  const size_t slot = SlotOf(index, paths, work);
  std::unique_ptr<Entry> entry(slots_[slot]);
  if (entry->keyed) keys_.erase(std::string_view(entry->key));
  slots_[slot] = nullptr;
  for (size_t i = slot + 1; i <= slots_.size(); i += Span(i)) --index_[i - 1];
  --count_;
  if (slots_.size() - count_ > std::max(count_, kFewGaps)) {
    work.Add(slots_.size());
    Compact();
  }
  // The value goes last: what it releases (another collection, this one's
  // last reference through it) finds the collection whole.
}

void Collection::Visit(const std::function<void(const Value& item, const VString* key)>& visit) const {
  for (const Entry* e : slots_)
    if (e) visit(e->value, e->keyed ? &e->key : nullptr);
}

Collection::Cursor::Cursor(Collection& c) : c_(c), outer_(c.cursors_) { c.cursors_ = this; }

Collection::Cursor::~Cursor() {
  for (Cursor** p = &c_.cursors_; *p; p = &(*p)->outer_)
    if (*p == this) {
      *p = outer_;
      return;
    }
}

// The gaps a cursor steps over are fewer than the items it visits (the
// collection closes them before they outnumber its items).
const Value* Collection::Cursor::Next() {
  while (next_ < c_.slots_.size() && !c_.slots_[next_]) ++next_;
  if (next_ >= c_.slots_.size()) return nullptr;
  return &c_.slots_[next_++]->value;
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
  t_changedSinceSweep = false;
  try {
    std::unordered_map<Collection*, long> inner;
    for (Collection* c = t_collections; c; c = c->next_) inner.try_emplace(c, 0);
    if (inner.empty()) return;
    for (auto& [c, count] : inner)
      for (const Collection::Entry* e : c->slots_)
        if (e) CollectionsIn(e->value, [&](Collection* d) { ++inner[d]; });
    std::vector<Collection*> reached;
    for (auto& [c, count] : inner) {
      if (static_cast<long>(c->References()) > count) reached.push_back(c);
    }
    std::unordered_map<Collection*, bool> live;
    while (!reached.empty()) {
      Collection* c = reached.back();
      reached.pop_back();
      if (!live.try_emplace(c, true).second) continue;
      for (const Collection::Entry* e : c->slots_)
        if (e) CollectionsIn(e->value, [&](Collection* d) { reached.push_back(d); });
    }
    std::vector<ObjRef> garbage;
    for (auto& [c, count] : inner)
      if (!live.count(c)) garbage.emplace_back(c);
    for (ObjRef& held : garbage) static_cast<Collection*>(held.Get())->Empty();
  } catch (...) {
    // Nothing taken from the budget here; a heap that has nothing left
    // leaves the cycles for the next sweep.
  }
}

void CollectNewCollectionCycles() noexcept {
  if (t_changedSinceSweep) CollectCollectionCycles();
}

}  // namespace compat_vba
