#include "base/ProgramContext.h"

namespace BrellContext {
namespace {

// The process's one published-context slot and the empty default context
// Current() answers outside a published one: the only process-wide state
// of the program's parts.
struct Slot {
  std::atomic<ProgramContext*> published{nullptr};
  ProgramContext fallback;
};

Slot& TheSlot() {
  static Slot slot;
  return slot;
}

std::atomic<ProgramContext*>& Published() { return TheSlot().published; }
ProgramContext& Default() { return TheSlot().fallback; }

}  // namespace

ProgramContext::ProgramContext() = default;

// The parts go first, the last made first: one made later may use an
// earlier one.
ProgramContext::~ProgramContext() {
  while (!parts_.empty()) parts_.pop_back();
}

ProgramContext::AnyPart* ProgramContext::Find(const void* key) {
  for (auto& [partKey, part] : parts_)
    if (partKey == key) return part.get();
  return nullptr;
}

// The part is made outside the lock, so its constructor may use other
// parts; of two threads making the same part at once, the first one stays.
ProgramContext::AnyPart& ProgramContext::FindOrMake(const void* key, MakeFn make) {
  {
    std::scoped_lock lock(partsMutex_);
    if (AnyPart* part = Find(key)) return *part;
  }
  std::unique_ptr<AnyPart> made = make();
  std::scoped_lock lock(partsMutex_);
  if (AnyPart* part = Find(key)) return *part;
  parts_.emplace_back(key, std::move(made));
  return *parts_.back().second;
}

ProgramContext& Current() {
  ProgramContext* context = Published().load();
  return context ? *context : Default();
}

Ibrell_instances* Registry() { return Current().registry; }

ContextScope::ContextScope(ProgramContext& context) : previous_(Published().exchange(&context)) {}

ContextScope::~ContextScope() { Published().store(previous_); }

}  // namespace BrellContext
