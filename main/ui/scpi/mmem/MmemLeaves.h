#pragma once
// The leaf kinds of the MMEMory subtree, for every file command's source.
//
// MmemFileLeaf: a set-only string leaf that takes a file or folder name,
// never preset or saved, with an empty default. Setting it stores the
// name; its apply runs the command's body with the stored name, which the
// body normalises in place (CheckMmemPath), so the leaf keeps the
// normal form.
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
  // errors: the numbers the body may raise; hidden: not offered to
  // automation clients.
  MmemFileLeaf(const char* help, std::initializer_list<int> errors, Body body, bool hidden = false)
      : help_(help), errors_(errors), body_(std::move(body)), hidden_(hidden) {}
  void Init() override;
  void Apply() override { body_(*this, value_); }

 private:
  const char* help_;
  std::vector<int> errors_;
  Body body_;
  bool hidden_;
};

}  // namespace MMEM
