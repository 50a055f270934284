#pragma once
// The leaf kinds of the MMEMory subtree, for every file command's source.
//
// MmemFileLeaf: a set-only string leaf that takes a file or folder name,
// never preset or saved, with an empty default. Setting it stores the
// name; its apply runs the command's body with the stored name, which the
// body normalises in place (CheckMmemPath), so the leaf keeps the
// normal form. Unless told otherwise the wait cursor shows while the body
// runs (restored on every way out).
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
  using Body = std::function<void(ScpiItem& leaf, std::string& path)>;
  enum Flags : unsigned { kHidden = 1, kNoWaitCursor = 2 };
  // errors: the numbers the body may raise; kHidden: not offered to
  // automation clients.
  MmemFileLeaf(const char* help, std::initializer_list<int> errors, Body body, unsigned flags = 0)
      : help_(help), errors_(errors), body_(std::move(body)), flags_(flags) {}
  void Init() override;
  void Apply() override;

 private:
  const char* help_;
  std::vector<int> errors_;
  Body body_;
  unsigned flags_;
};

}  // namespace MMEM
