#pragma once
// The leaf kinds of the MMEMory subtree, for every file command's source.
//
// MmemFileLeaf: the one base of every leaf that takes a file or folder
// name. It is set-only, never preset or saved, with an empty default, and
// raises only the errors it declares. Setting it stores the name; its
// apply shows the wait cursor (unless told otherwise; restored on every
// way out), applies the path rule (CheckMmemPath: a refused name is -257
// and nothing else happens) and then runs the command's body with the
// name in its normal form, which the leaf keeps.
//
// Thread: the UI thread (the tree).
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "ScpiMgr/ScpiVar.h"
#include "ui/scpi/brell_ScpiVar.h"

namespace MMEM {

class MmemFileLeaf : public brell_ScpiVar<ScpiVar_STR> {
 public:
  // The body gets the leaf (to raise its errors) and the normalised name.
  using Body = std::function<void(ScpiItem& leaf, std::string& path)>;
  // kHidden: not offered to automation clients; kMeasRestart: the body
  // restarts the measurement (the leaf carries bMeasRestart).
  enum Flags : unsigned { kHidden = 1, kNoWaitCursor = 2, kMeasRestart = 4 };
  // errors: the numbers the leaf may raise, -257 among them.
  MmemFileLeaf(const char* help, std::initializer_list<int> errors, Body body, unsigned flags = 0)
      : help_(help), errors_(errors), body_(std::move(body)), flags_(flags) {}
  void Init() override;
  void Apply() override;

 private:
  void CheckedBody();

  const char* help_;
  std::vector<int> errors_;
  Body body_;
  unsigned flags_;
};

}  // namespace MMEM
