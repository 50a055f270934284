/*
 * Runs each status register operation on the reporter of the session that sent the command. The
 * set and get accessors pass a member function pointer to Get or Put, which find the reporter
 * through Sender, turn the index into a descriptor through Register and hand the returned code to
 * Check; ReadEvent makes the same calls itself. Nothing is kept between calls.
 */
#include "StatusAccess.h"

#include "kpx/shr.h"
#include "kpx/shr_catalogue.h"
#include "stx/assert.h"
#include "ui/scpi/WexlHelper.h"

namespace StatusAccess {
namespace {

using Getter = Kpx_Happening (Shr_HappeningReporter::*)(const Shr_RegisterDescriptor*, uint16_t*) const;
using Setter = Kpx_Happening (Shr_HappeningReporter::*)(const Shr_RegisterDescriptor*, uint16_t);

// value starts at 0 so that a missing reporter reads as an empty register. After a refused
// operation the result is still 0 unless the reporter wrote to value.
uint16_t Get(const ScpiArgs& args, uint16_t reg, Getter get) {
  uint16_t value = 0;
  if (Shr_HappeningReporter* reporter = Sender(args)) Check((reporter->*get)(Register(reg), &value));
  return value;
}

void Put(const ScpiArgs& args, uint16_t reg, uint16_t mask, Setter set) {
  if (Shr_HappeningReporter* reporter = Sender(args)) Check((reporter->*set)(Register(reg), mask));
}

}  // namespace

Shr_HappeningReporter* Sender(const ScpiArgs& args) {
  Shr_HappeningReporter* reporter = WexlHelper::GetScpiHrHandle(args);
  STX_VERIFY_MSG(reporter, "no status reporter for the session");
  return reporter;
}

void Check(Kpx_Happening hap) { STX_VERIFY_MSG(hap == hap_success, "status happening refused"); }

const Shr_RegisterDescriptor* Register(uint16_t index) { return Shr_ProgramRegister(index); }

void SetEnable(const ScpiArgs& args, uint16_t reg, uint16_t mask) {
  Put(args, reg, mask, &Shr_HappeningReporter::SetEnable);
}
uint16_t GetEnable(const ScpiArgs& args, uint16_t reg) { return Get(args, reg, &Shr_HappeningReporter::GetEnable); }
uint16_t GetCondition(const ScpiArgs& args, uint16_t reg) {
  return Get(args, reg, &Shr_HappeningReporter::GetCondition);
}
void SetPtr(const ScpiArgs& args, uint16_t reg, uint16_t mask) {
  Put(args, reg, mask, &Shr_HappeningReporter::SetPositiveFilter);
}
uint16_t GetPtr(const ScpiArgs& args, uint16_t reg) {
  return Get(args, reg, &Shr_HappeningReporter::GetPositiveFilter);
}
void SetNtr(const ScpiArgs& args, uint16_t reg, uint16_t mask) {
  Put(args, reg, mask, &Shr_HappeningReporter::SetNegativeFilter);
}
uint16_t GetNtr(const ScpiArgs& args, uint16_t reg) {
  return Get(args, reg, &Shr_HappeningReporter::GetNegativeFilter);
}

// Getter takes const members only, and this read clears the register, so the call is spelled out
// here instead of going through Get.
uint16_t ReadEvent(const ScpiArgs& args, uint16_t reg) {
  uint16_t value = 0;
  if (Shr_HappeningReporter* reporter = Sender(args)) Check(reporter->ReadEvent(Register(reg), &value));
  return value;
}

}  // namespace StatusAccess
