#pragma once
// The leaf kinds of the MMEMory subtree, for every file command's source.
//
// MmemFileLeaf: the one base of every leaf that takes a file or folder
// name. It is set-only, never preset or saved, with an empty default, and
// raises only the errors it declares. Setting it stores the name; its
// apply shows the wait cursor (unless the command works without one),
// applies the path rule (CheckMmemPath: a refused name is -257, nothing
// else happens) and then runs the command's body with the stored name,
// now in its normal form, which the leaf keeps.
//
// Thread: the UI thread (the tree).
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "ScpiMgr/ScpiVar.h"
#include "ui/scpi/brell_ScpiVar.h"

namespace MMEM {

struct FileLeafOptions {
  bool hidden = false;     // not offered to automation clients
  bool waitCursor = true;  // the wait cursor for the whole apply
  bool restart = false;    // the body restarts the measurement (bMeasRestart)
};

class MmemFileLeaf : public brell_ScpiVar<ScpiVar_STR> {
 public:
  // The body gets the leaf (to raise its errors) and the normalised name.
  using Body = std::function<void(ScpiItem& leaf, std::string& path)>;
  using Options = FileLeafOptions;
  // errors: the numbers the leaf may raise, -257 among them.
  MmemFileLeaf(const char* help, std::initializer_list<int> errors, Body body, Options options = {})
      : help_(help), errors_(errors), body_(std::move(body)), options_(options) {}
  void Init() override;
  void Apply() override;

 private:
  const char* help_;
  std::vector<int> errors_;
  Body body_;
  Options options_;
};

}  // namespace MMEM
