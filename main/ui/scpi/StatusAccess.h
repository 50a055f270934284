#pragma once
// The status registers and error queue of the session that sent a command,
// for the IEEE 488.2 common commands, STATus and SYSTem:ERRor. A missing
// reporter or a refused register operation is a broken invariant: it is
// reported and the command goes on without effect.
//
// Thread: UI thread (the command classes).
#include <cstdint>

#include "kpx/happening.h"

class ScpiArgs;
class Shr_HappeningReporter;
struct Shr_RegisterDescriptor;

namespace StatusAccess {

// The sending session's reporter; null (reported) when it has none.
Shr_HappeningReporter* Sender(const ScpiArgs& args);
// Reports a non-zero status of a reporter operation.
void Check(Kpx_Happening hap);
// The register of that index (kpx/shr_catalogue.h).
const Shr_RegisterDescriptor* Register(uint16_t index);

// The register operations on the sender's reporter; reads answer 0 when
// there is no reporter.
void SetEnable(const ScpiArgs& args, uint16_t reg, uint16_t mask);
uint16_t GetEnable(const ScpiArgs& args, uint16_t reg);
uint16_t ReadEvent(const ScpiArgs& args, uint16_t reg);
uint16_t GetCondition(const ScpiArgs& args, uint16_t reg);
void SetPtr(const ScpiArgs& args, uint16_t reg, uint16_t mask);
uint16_t GetPtr(const ScpiArgs& args, uint16_t reg);
void SetNtr(const ScpiArgs& args, uint16_t reg, uint16_t mask);
uint16_t GetNtr(const ScpiArgs& args, uint16_t reg);

}  // namespace StatusAccess
