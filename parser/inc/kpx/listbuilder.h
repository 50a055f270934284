#pragma once
// The list builder: collects the values of a list parameter, and hands out
// the elements of a list response one by one. One per port session.
//
// A list (Lp_List, kpx/value.h) keeps its elements packed in a buffer of the
// memory manager; the parser frees every list it has begun or written.
//
// Thread: the session's worker thread.
#include "kpx/module.h"
#include "kpx/value.h"

class Kpx_MemMgr;

class Lp_ListBuilder final : public Kpx_Module {
 public:
  static Kpx_Ptr<Lp_ListBuilder> Create(Kpx_MemMgr& mm);
  explicit Lp_ListBuilder(Kpx_MemMgr& mm) : mm_(mm) {}

  int Version() const override { return 0; }
  void Destroy() override;

  // Starts an empty list of element type `elemType` (a Kpx_NumType up to
  // kpx_charIndex) with room for one element. -78 for a type that cannot be
  // listed, -5 without memory.
  Kpx_Happening Begin(unsigned elemType, Lp_List* list);
  // Appends a value whose kind fits the list: a number of the list's type,
  // character data for kpx_charIndex, a boolean for kpx_boolean; else -57
  // and the list is unchanged. -5 without memory.
  Kpx_Happening Append(Lp_List* list, const Kpx_Value& value);
  // Gives back the room beyond the elements.
  Kpx_Happening Finish(Lp_List* list);
  void Free(Lp_List* list);
  Kpx_Happening IsEmpty(const Lp_List* list, bool* empty) const;
  // The next element as a value of its kind, and whether it was the last;
  // -56 when the list is exhausted.
  Kpx_Happening Next(Lp_List* list, Kpx_Value* value, bool* last) const;

 private:
  ~Lp_ListBuilder() override = default;
  Kpx_MemMgr& mm_;
};
