/*
 * Turns each instrument event into a happening code, the register's base code plus the bit number,
 * and posts it to the sessions.
 */
#include "ui/scpi/StatusPost.h"

#include "base/BrellEventHost.h"
#include "kpx/shr_catalogue.h"

namespace {

// The limit keeps the two code ranges apart: setting bit 14 posts 25031 + 14 = 25045, and 15 would
// give 25046, the code that clears bit 0.
constexpr unsigned kBit12Bits = 15;

// Through the port manager's session hook, which hands the happening to
// every session's reporter.
void Post(int happening) { BrellEvent::PostStatusHappening(happening); }

}  // namespace

void PostDcControlOverloadEvent() { Post(shr_hapCurrentEvent + 0); }
void PostDcPowerOverloadEvent() { Post(shr_hapCurrentEvent + 1); }
void PostPllFreqRangeOverEvent() { Post(shr_hapPhaseEvent + 1); }
void PostOvenColdEvent() { Post(shr_hapReferenceEvent + 5); }
void PostAfcOutOfLoopEvent() { Post(shr_hapMiscEvent + 6); }
void PostDcnvRefPllUnlockEvent() { Post(shr_hapDconverterEvent + 11); }
void PostDcnvFanStopEvent() { Post(shr_hapDconverterEvent + 12); }
void PostDcnvPowerFailEvent() { Post(shr_hapDconverterEvent + 13); }

void PostBit12Set(unsigned n) {
  if (n < kBit12Bits) Post(shr_hapBit12Set + static_cast<int>(n));
}

void PostBit12Clear(unsigned n) {
  if (n < kBit12Bits) Post(shr_hapBit12Clear + static_cast<int>(n));
}
