#pragma once
// A node of the STATus tree that stands for one SCPI status register of the
// sending session: its CONDition, NTRansition, PTRansition, EVENt and
// ENABle leaves (only EVENt and ENABle for the registers whose bits are
// events). The leaves keep no value: every set and query goes to the
// session's reporter. Values are 0..65535 (-222 outside); bit 15 is never
// stored and always reads 0.
//
// Thread: UI thread only, like the tree.
#include <cstdint>
#include <string>

#include "ScpiMgr/ScpiItem.h"

namespace BrellScpiCommon {

class StatRegisterNode : public ScpiNode {
 public:
  // reg: the register's index (kpx/shr_catalogue.h); text: the register's
  // word in the help texts ("operation", "questionable-power").
  StatRegisterNode(uint16_t reg, const char* text, bool withCondition);
  // Adds the register's leaves; a derived node adds its own children
  // after them.
  void Init() override;

 private:
  uint16_t reg_;
  const char* text_;
  bool withCondition_;
};

}  // namespace BrellScpiCommon
