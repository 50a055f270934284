#pragma once
// The program's own private window messages, taken from the process-wide
// counter (AllocPrivateMessageId) on the first call. Nothing takes a number
// during static initialisation, and the program's entry makes that first
// call before anything else runs, so they are always 0x401 to 0x40A in
// this order; other windows take theirs afterwards. Read-only; any thread.
#include "win/win.h"

struct BrellPrivateMessages {
  UINT vbaRunMacro;         // macro window: run a queued macro
  UINT vbaUserLabel;        // macro window: user-label event
  UINT vbaRqs;              // macro window: service-request event
  UINT vbaSweepEnd;         // macro window: sweep-end event
  UINT mainCloseCommand;    // main window command id: post WM_CLOSE to itself
  UINT mainResetSoftkeys;   // main window, posted by *RST: reset the soft-key trees
  UINT dspDataReady;        // DSP monitors to the sweep window: a data block is ready
  UINT dspProgress;         // PN, NTR, AM and BB monitors: progress
  UINT fpMonitor;           // FP monitor to its own window
  UINT frontKeyFromMenu;    // measurement menus to the front-panel key window
};

const BrellPrivateMessages& BrellMessages();
