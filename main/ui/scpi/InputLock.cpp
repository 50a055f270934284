#include "ui/scpi/InputLock.h"

#include "base/ProgramContext.h"

namespace {

constexpr UINT kKeyFirst = 0x0100;
constexpr UINT kKeyLast = 0x0109;
constexpr UINT kMouseFirst = 0x0200;
constexpr UINT kMouseLast = 0x020E;

}  // namespace

InputLockHooks& InputLockHooks::Of(BrellContext::ProgramContext& context) { return context.Part<InputLockHooks>(); }

bool InputLockHooks::Discards(UINT message) const {
  if (message >= kKeyFirst && message <= kKeyLast) return keyboard_;
  if (message >= kMouseFirst && message <= kMouseLast) return mouse_;
  return false;
}
