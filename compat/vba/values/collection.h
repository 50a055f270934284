#pragma once
// The language's Collection: an ordered list of values, each with an
// optional key (a text, compared without regard to case), reached by its
// position from 1 or by its key. A Collection is an object: variables
// hold references to it (Set), two of them may hold the same one, and it
// goes when its last reference does. Its items and keys are charged to the
// value budget like the values themselves; adding one that does not fit
// leaves the collection as it was.
//
// Item, Remove and For Each cost near the same whatever the count: keys
// are found in a map, positions in an index of the items present (a
// Fenwick tree over the item slots, where a removed item leaves a gap
// until the gaps outnumber the items). Adding at the end costs the same;
// adding before or after another item moves those after it. On the plain
// paths (paths.h) keys and positions are found by walking the items.
//
// A collection that holds itself (directly or through others) keeps
// itself alive: CollectCollectionCycles, called when a run ends, when a
// compiled program goes and before the value budget refuses a charge,
// empties every collection that only such cycles hold, so that none
// outlives what can still reach it.
//
// Thread: the UI thread that runs the macro (a thread's collections are
// its own).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "com/object.h"
#include "vba/interp/paths.h"
#include "vba/values/value.h"

namespace compat_vba {

class WorkMeter;

class Collection final : public compat_com::ComObject<IDispatch> {
 public:
  Collection();
  ~Collection() override;
  // Notes that a reference went: what it leaves may be only cycles now.
  ULONG Release() override;
  // Its blocks are charged to the budget like a value's.
  static void* operator new(size_t bytes);
  static void operator delete(void* block, size_t bytes) noexcept;

  // The number of items.
  size_t Count() const noexcept { return count_; }
  // The item at position (from 1), or the item of the key (a String):
  // Subscript out of range (9) for a position outside 1..Count, Invalid
  // procedure call (5) for a key no item has.
  const Value& Item(const Value& index, Paths paths, WorkMeter& work) const;
  // Adds item (a record: Type mismatch) with its key (a String or not
  // given: Type mismatch else; one an item has already: 457) before or
  // after another item (not both: 5), at the end when neither is given.
  // Nothing changes when any of it fails, Out of memory included.
  void Add(const Value& item, const Value* key, const Value* before, const Value* after, Paths paths,
           WorkMeter& work);
  // Removes the item at position or of the key (errors as Item).
  void Remove(const Value& index, Paths paths, WorkMeter& work);
  // Each item in order with its key in lower case (null: none).
  void Visit(const std::function<void(const Value& item, const VString* key)>& visit) const;

  // A For Each over the collection: the slot of the next item to visit,
  // which adding items before it moves, so that the loop goes on with the
  // item that followed the one it is on whatever is removed, and visits
  // the items added after it.
  class Cursor {
   public:
    explicit Cursor(Collection& c);
    ~Cursor();
    Cursor(const Cursor&) = delete;
    Cursor& operator=(const Cursor&) = delete;
    // The next item (null at the end), stepping past it.
    const Value* Next();

   private:
    friend class Collection;
    Collection& c_;
    size_t next_ = 0;
    Cursor* outer_ = nullptr;
  };

  // IDispatch: the interpreter reaches the members directly (values, not
  // VARIANTs); a client that holds the object through automation finds none.
  HRESULT GetTypeInfoCount(UINT* count) override;
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override;
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT count, LCID, DISPID* ids) override;
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override;

  struct Entry;

 private:
  friend void CollectCollectionCycles() noexcept;
  // The entry of the folded key (null: none).
  Entry* Find(std::string_view key, Paths paths, WorkMeter& work) const;
  // The slot of the item at position (from 0, below Count), and the
  // position of the item in a slot.
  size_t SlotAt(size_t position, Paths paths, WorkMeter& work) const;
  size_t PositionOf(size_t slot, Paths paths, WorkMeter& work) const;
  // The slot index names (errors as Item).
  size_t SlotOf(const Value& index, Paths paths, WorkMeter& work) const;
  // How many items the first `slots` slots hold (the index's sum).
  size_t Present(size_t slots) const noexcept;
  // Closes the gaps removed items left (slots move, cursors follow) and
  // makes the index again; takes no memory.
  void Compact() noexcept;
  void Reindex() noexcept;
  // Takes everything out, then deletes the entries: what their values hold
  // may release other collections (or this one's last holder) while the
  // collection is already empty. For the destructor and the cycles'
  // collection.
  void Empty() noexcept;
  // The key's item's slot (Invalid procedure call: no item has it).
  size_t KeyedSlot(const Value& key, Paths paths, WorkMeter& work) const;

  VVector<Entry*> slots_;  // the items in order; null where one was removed
  VVector<uint32_t> index_;  // the Fenwick tree of the items present, by slot
  size_t count_ = 0;
  // The keyed items by their key in lower case (the entry's own text).
  std::unordered_map<std::string_view, Entry*, std::hash<std::string_view>, std::equal_to<>,
                     ValueAllocator<std::pair<const std::string_view, Entry*>>>
      keys_;
  Cursor* cursors_ = nullptr;
  // The thread's collections, for CollectCollectionCycles.
  Collection* prev_ = nullptr;
  Collection* next_ = nullptr;
};

// A new, empty Collection (its one reference held by the result); Out of
// memory when it does not fit the budget.
ObjRef NewCollection();
// The collection the object is (null: another object, or Nothing).
Collection* AsCollection(IDispatch* object) noexcept;
// Empties the thread's collections that nothing but collections of such
// cycles holds (see above); never refused by the budget.
void CollectCollectionCycles() noexcept;
// The same when the value budget is about to refuse a charge, unless no
// collection was made or let go of since the last sweep (there is nothing
// new to find then, and a macro that keeps meeting the budget does not
// pay a sweep each time).
void CollectNewCollectionCycles() noexcept;

}  // namespace compat_vba
