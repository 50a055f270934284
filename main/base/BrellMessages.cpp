/*
 * Hands out one shared table of private window-message numbers, filled on first use.
 */
#include "base/BrellMessages.h"

namespace {

// Members are initialised in declaration order, one number each.
BrellPrivateMessages AllocateBrellMessages() {
  BrellPrivateMessages m{};
  m.vbaRunMacro = AllocPrivateMessageId();
  m.vbaUserLabel = AllocPrivateMessageId();
  m.vbaRqs = AllocPrivateMessageId();
  m.vbaSweepEnd = AllocPrivateMessageId();
  m.mainCloseCommand = AllocPrivateMessageId();
  m.mainResetSoftkeys = AllocPrivateMessageId();
  m.dspDataReady = AllocPrivateMessageId();
  m.dspProgress = AllocPrivateMessageId();
  m.fpMonitor = AllocPrivateMessageId();
  m.frontKeyFromMenu = AllocPrivateMessageId();
  return m;
}

}  // namespace

const BrellPrivateMessages& BrellMessages() {
  // The function-local static is initialised exactly once, even when several threads make the
  // first call together; later calls draw no further numbers.
  static const BrellPrivateMessages messages = AllocateBrellMessages();
  return messages;
}
