#include "ui/scpi/WexlHelper.h"

#include <atomic>

#include "ScpiMgr/ScpiArgs.h"
#include "kpx/parser.h"
#include "kpx/shr.h"

namespace WexlHelper {
namespace {

std::atomic<Scpi_Handle*> g_internal{nullptr};

}  // namespace

void SetInternalScpiHandle(Scpi_Handle* handle) { g_internal = handle; }

Scpi_Handle* GetScpiHandle(const ScpiArgs& args) { return args.context() ? args.context() : g_internal.load(); }

Shr_HappeningReporter* GetScpiHrHandle(const ScpiArgs& args) {
  Scpi_Handle* handle = GetScpiHandle(args);
  return handle ? dynamic_cast<Shr_HappeningReporter*>(handle->Get("hapreporter")) : nullptr;
}

}  // namespace WexlHelper
