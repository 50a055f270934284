#pragma once
// The string leaf of the DISPlay leaves as data (the other kinds are the
// measurement roots' leaves, ui/scpi/MeasLeaves.h): a text of at most 254
// printable characters, refused with -223 when longer and -224 when it
// holds another character; never secured.
//
// Thread: the UI thread.
#include <string>
#include <utility>

#include "ui/scpi/MeasLeaves.h"

namespace BrellDisp {

class StrLeaf final : public BrellScpiMeas::FnLeaf<ScpiVar_STR> {
 public:
  StrLeaf(const BrellScpiMeas::LeafAttr& attr, std::string initial, ApplyFn apply, UpdateFn update)
      : FnLeaf(attr, std::move(apply), std::move(update)), initial_(std::move(initial)) {}
  void Init() override {
    SetValue(initial_);
    InitAttr();
  }

 private:
  std::string initial_;
};

}  // namespace BrellDisp
