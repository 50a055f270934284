#pragma once
// The A4 board controller of the hardware simulation, one per channel: it
// becomes installed at Initialize, stores the reference and frequency
// settings, and reports every loop locked. Operations not listed in
// a4_ctrl_ops.tsv do nothing and return ANA_S_OK.
#include <functional>

#include "hw/analog/a4/IA4Ctrl.h"

class CDummyA4Ctrl : public IA4Ctrl {
 public:
  // The controller of a channel, as SetFrequency reaches both channels.
  using PeerLookup = std::function<IA4Ctrl*(int channel)>;

  // peers: the A4 controllers by channel (the controllers' set passes its
  // own pair); when empty the dummy reaches its own channel only.
  explicit CDummyA4Ctrl(int channel, PeerLookup peers = {});

#include "hw/analog/a4/CDummyA4Ctrl_decl.inc"

 private:
  int channel_;
  PeerLookup peers_;
  bool installed_ = false;
};
