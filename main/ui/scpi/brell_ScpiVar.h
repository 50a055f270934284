#pragma once
// The instrument's leaf bases: each platform leaf with a display security
// mask. Integer and real leaves start with mask 2 (blanked at security
// level HIGH), the others with 0. A leaf is blanked while its mask and the
// level of SYSTem:SECurity:LEVel share a bit.
//
// Thread: UI thread only, like the tree.
#include <type_traits>
#include <utility>

#include "ScpiMgr/ScpiVar.h"
#include "base/UiSecurity.h"

template <class Base>
class brell_ScpiVar : public Base {
 public:
  brell_ScpiVar() { this->SetSecurityMask(kInitialMask); }
  bool IsSecured() const override { return UiUtil::IsMasked(this->GetSecurityMask()); }

 private:
  static constexpr int kInitialMask =
      std::is_base_of_v<ScpiVar_Num<long>, Base> || std::is_base_of_v<ScpiVar_Num<double>, Base> ? 2 : 0;
};

// The array leaf: a list of reals whose length follows a size variable (a
// point count) or is fixed. Its mask is 0, so no security level hides it.
//
// A set must bring exactly the current count (-109 fewer, -108 more). A
// query answers what Update leaves in the array: the owner's real values,
// even when their count and the size variable disagree, so no command ends
// in a broken invariant. The room for the largest count is reserved once
// (PostInit); sets and queries within it allocate nothing.
//
// A leaf that knows its count better than a fixed size or a registered
// variable (CurrentCount) is resized to it before every set and query.
template <>
class brell_ScpiVar<ScpiVar_ARRAY> : public ScpiVar_ARRAY {
 public:
  brell_ScpiVar() { SetSecurityMask(0); }
  bool IsSecured() const override { return UiUtil::IsMasked(GetSecurityMask()); }
  void Set(ScpiArgs& args) override {
    FollowCount();
    ScpiVar_ARRAY::Set(args);
  }
  void Query(ScpiArgs& args) override {
    FollowCount();
    ResizeFromVar();
    Update();
    args << value_;
  }

 protected:
  // The count the array has now; -1 to keep the fixed size or the size
  // variable's.
  virtual int CurrentCount() { return -1; }
  // The elements, for Apply and Update.
  std::vector<double>& Elements() { return value_; }

 private:
  void FollowCount() {
    const int count = CurrentCount();
    if (count < 0) return;
    if (static_cast<size_t>(count) > value_.capacity()) value_.reserve(static_cast<size_t>(count));
    SetCount(count);
  }
};

namespace BrellScpiCommon {

// The block a method answers (a file, a screen image): held from the
// method's Update until the answer is written, then released, so no large
// block stays in the tree. More than ScpiMgr::kScpiMaxBlockSize bytes is
// -223 (Validate).
class HeldBlock : public brell_ScpiVar<ScpiVar_BLOCK> {
 public:
  void Init() override {}
  void Hold(ScpiBlock bytes) {
    Validate(bytes);
    value_ = std::move(bytes);
  }
  void Release() { ScpiBlock().swap(value_); }
  // The block a command brought, the leaf left empty.
  ScpiBlock Take() { return std::exchange(value_, ScpiBlock()); }
};

}  // namespace BrellScpiCommon
