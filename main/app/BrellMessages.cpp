#include "app/BrellMessages.h"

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

// Constructed ahead of every initialiser of default priority, whatever the
// link order, so no other window takes one of these numbers first.
__attribute__((init_priority(200))) const BrellPrivateMessages g_brellMessages = AllocateBrellMessages();

}  // namespace

const BrellPrivateMessages& BrellMessages() { return g_brellMessages; }
