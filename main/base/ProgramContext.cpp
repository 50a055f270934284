#include "base/ProgramContext.h"

namespace BrellContext {
namespace {

// The process's one published-context slot and its empty default: the
// only process-wide state of the program's parts.
std::atomic<ProgramContext*>& Published() {
  static std::atomic<ProgramContext*> published{nullptr};
  return published;
}

ProgramContext& Default() {
  static ProgramContext context;
  return context;
}

}  // namespace

ProgramContext& Current() {
  ProgramContext* context = Published().load();
  return context ? *context : Default();
}

ContextScope::ContextScope(ProgramContext& context) : previous_(Published().exchange(&context)) {}

ContextScope::~ContextScope() { Published().store(previous_); }

}  // namespace BrellContext
