#pragma once
// The memory a macro's values hold (the text of its strings, the elements
// and bounds of its arrays, the variables of its calls and modules) and
// the budget it is bounded by. Every such block is taken through
// ValueAllocator, which charges the budget before it takes the block and
// credits it when the block is freed, so that the count is exact however a
// value goes. A block that would pass the budget is the Out of memory
// error (7), raised before anything is taken (and before it, Collections
// that only hold one another are collected: collection.h): a macro can
// neither grow the program without bound nor run the host out of memory.
// Objects a macro
// holds are the application's, which it hands out without allocating; a
// reference costs the value that holds it.
//
// A large block is made resident page by page before it is handed out,
// and between its pieces the thread serves what others wait for (the
// runtime's hook while a macro runs): on a host where memory first
// touched is slow, a statement that makes a long text or a large array
// still lets the other sessions be answered.
//
// What a statement is about to build whole (a record, an array, a copy of
// one) is measured before it is built, and refused at once when it would
// pass what is left (RefuseBeyond); the building counts its steps on the
// meter of the running macro (Meter), so that a stop reaches it.
//
// Thread: one budget per thread, the calling thread's own. Values are made
// and freed on the thread that runs their macro (the UI thread).
#include <cstddef>
#include <string>
#include <vector>

#include "vba/interp/paths.h"

namespace compat_vba {

class WorkMeter;

// The budget when the runtime was given none.
inline constexpr size_t kDefaultValueBudget = size_t{256} << 20;

class ValueMemory {
 public:
  size_t Budget() const { return budget_; }
  void SetBudget(size_t bytes) { budget_ = bytes; }
  // The bytes the thread's values hold now, and the most they held since
  // the last ResetPeak.
  size_t Used() const { return used_; }
  size_t Peak() const { return peak_; }
  void ResetPeak() { peak_ = used_; }
  // Takes bytes of the budget; Out of memory, with nothing taken, when
  // they would pass it (never while an Unrefused lives).
  void Charge(size_t bytes);
  void Credit(size_t bytes) { used_ -= bytes < used_ ? bytes : used_; }
  // Out of memory, with nothing taken, when bytes more would pass the
  // budget (never while an Unrefused lives): for what is measured before
  // it is built.
  void RefuseBeyond(size_t bytes);

  // For tests of what a refusal leaves behind: every point where the
  // budget may refuse (a Charge or a RefuseBeyond while no Unrefused
  // lives) is counted from the last RefuseCharges, and the nth of them is
  // refused as if the budget were spent (Out of memory, nothing taken);
  // with kOnward every one after it too. n 0 refuses none and only counts.
  enum class Refusal : unsigned char { kOnly, kOnward };
  void RefuseCharges(size_t n, Refusal refusal = Refusal::kOnly) {
    refuseAt_ = n;
    refusal_ = refusal;
    charges_ = 0;
    refused_ = 0;
  }
  // The points counted since the last RefuseCharges, and those of them
  // refused (by the budget or as asked).
  size_t Charges() const { return charges_; }
  size_t Refused() const { return refused_; }

  // The meter that the building of large values counts its steps on: the
  // running macro's, whose check serves and ends the run at a stop (null:
  // none, the steps are not counted), and the paths the run takes: on the
  // plain ones a charge the budget would refuse sweeps the collections'
  // cycles every time, not only after a change. Set for the length of a run.
  WorkMeter* Meter() const { return meter_; }
  class MeterScope {
   public:
    explicit MeterScope(WorkMeter* meter, Paths paths = Paths::kFast);
    ~MeterScope();
    MeterScope(const MeterScope&) = delete;
    MeterScope& operator=(const MeterScope&) = delete;

   private:
    WorkMeter* outer_;
    Paths outerPaths_;
  };

  // What the thread serves while it makes a large block resident (null:
  // nothing); called again only after the previous call returned.
  using ServeHook = void (*)(void* context);
  void SetServeHook(ServeHook hook, void* context) {
    hook_ = hook;
    hookContext_ = context;
  }
  void Serve();

  // While one lives on the thread, charges are counted and never refused:
  // for a module's parse, whose literals are the project's (bounded by its
  // text), not a run's to refuse; a parse while a macro holds the budget
  // must not fail.
  class Unrefused {
   public:
    Unrefused();
    ~Unrefused();
    Unrefused(const Unrefused&) = delete;
    Unrefused& operator=(const Unrefused&) = delete;
  };

 private:
  size_t budget_ = kDefaultValueBudget;
  size_t used_ = 0;
  size_t peak_ = 0;
  int unrefused_ = 0;
  size_t charges_ = 0;
  size_t refused_ = 0;
  size_t refuseAt_ = 0;
  Refusal refusal_ = Refusal::kOnly;
  WorkMeter* meter_ = nullptr;
  Paths paths_ = Paths::kFast;
  ServeHook hook_ = nullptr;
  void* hookContext_ = nullptr;
  bool serving_ = false;
  bool sweeping_ = false;  // collections' cycles are being collected
};

// The calling thread's budget (trivially destructible, so that a value
// freed late in the thread's exit still finds it).
ValueMemory& ThreadValueMemory();

// A block of the thread's budget: charged first, then taken from the heap
// (a heap that has nothing left credits the charge back and throws
// std::bad_alloc) and, from kPreparedBlockBytes on, made resident; given
// back with its size.
void* TakeValueBlock(size_t bytes);
void GiveValueBlock(void* block, size_t bytes);

// Writes a byte of each page of the block (whose content is not yet
// defined), a piece at a time, serving between the pieces.
void PrepareBlock(void* block, size_t bytes);
inline constexpr size_t kPreparedBlockBytes = size_t{1} << 20;

// Gives the heap's free pages back to the system: called when a run that
// took much has ended, since the heap keeps freed memory for itself.
void ReturnFreedMemory();

// Bytes charged for the length of a scope, for memory that the value
// types do not hold themselves (an automation call's converted
// arguments): Out of memory when they do not fit, as for a value.
class ChargedBytes {
 public:
  ChargedBytes() = default;
  ChargedBytes(const ChargedBytes&) = delete;
  ChargedBytes& operator=(const ChargedBytes&) = delete;
  ~ChargedBytes() { ThreadValueMemory().Credit(bytes_); }
  void Add(size_t bytes) {
    ThreadValueMemory().Charge(bytes);
    bytes_ += bytes;
  }

 private:
  size_t bytes_ = 0;
};

// The allocator of the value types: every block charged to the thread's
// budget.
template <class T>
struct ValueAllocator {
  using value_type = T;
  static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);

  ValueAllocator() = default;
  template <class U>
  ValueAllocator(const ValueAllocator<U>&) noexcept {}

  T* allocate(size_t n) {
    // A count whose bytes do not fit a size_t is more than any budget.
    const size_t bytes = n <= static_cast<size_t>(-1) / sizeof(T) ? n * sizeof(T) : static_cast<size_t>(-1);
    return static_cast<T*>(TakeValueBlock(bytes));
  }
  void deallocate(T* p, size_t n) noexcept { GiveValueBlock(p, n * sizeof(T)); }

  template <class U>
  friend bool operator==(const ValueAllocator&, const ValueAllocator<U>&) noexcept {
    return true;
  }
};

// A macro's string, and the containers of its arrays and calls.
using VString = std::basic_string<char, std::char_traits<char>, ValueAllocator<char>>;
template <class T>
using VVector = std::vector<T, ValueAllocator<T>>;

}  // namespace compat_vba
