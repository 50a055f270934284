/*
 * Finds the sending session's parser and, through it, its happening reporter.
 */
#include "ui/scpi/WexlHelper.h"

#include "ScpiMgr/ScpiArgs.h"
#include "base/ProgramContext.h"
#include "kpx/parser.h"
#include "kpx/shr.h"

namespace WexlHelper {

Scpi_Handle* GetScpiHandle(const ScpiArgs& args) {
  ScpiSession* session = args.context() ? args.context() : BrellContext::Current().internalScpi.load();
  return static_cast<Scpi_Parser*>(session);
}

Shr_HappeningReporter* GetScpiHrHandle(const ScpiArgs& args) {
  Scpi_Handle* handle = GetScpiHandle(args);
  // dynamic_cast gives null for a module of another type as well as for none, so callers have a
  // single case to test.
  return handle ? dynamic_cast<Shr_HappeningReporter*>(handle->Get("hapreporter")) : nullptr;
}

}  // namespace WexlHelper
