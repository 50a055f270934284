#pragma once
// Test items and helpers: leaves and nodes that record what the stream does
// to them, the initialisation walk of a hand-built tree, the executor's way
// of running a header, and a capture of the standard error stream.
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ScpiMgr/ScpiArgs.h"
#include "ScpiMgr/ScpiError.h"
#include "ScpiMgr/ScpiItem.h"
#include "ScpiMgr/ScpiStream.h"
#include "ScpiMgr/ScpiVar.h"
#include "../ScpiPrivate.h"

namespace scpitest {

// Shared record of Apply and Update calls, by item path.
using CallLog = std::vector<std::string>;

// A leaf of kind Base whose operations are recorded; onUpdate plays the
// instrument changing the value behind the tree's back.
template <class Base>
class Probe : public Base {
 public:
  explicit Probe(CallLog* log = nullptr) : log_(log) {}
  void Init() override {}
  void Apply() override {
    ++applies;
    if (log_) log_->push_back("Apply " + ScpiItem::Path(this));
  }
  void Update() override {
    ++updates;
    if (onUpdate) onUpdate(*this);
  }
  using Base::default_;
  using Base::keepOnPreset_;
  using Base::value_;

  int applies = 0;
  int updates = 0;
  std::function<void(Probe&)> onUpdate;

 private:
  CallLog* log_;
};

template <class Base>
class NumProbe : public Probe<Base> {
 public:
  using Probe<Base>::Probe;
  using Base::clip_;
  using Base::max_;
  using Base::min_;
  using Base::res_;
};

using IntLeaf = NumProbe<ScpiVar_INT>;
using RealLeaf = NumProbe<ScpiVar_REAL>;
using EnumLeaf = Probe<ScpiVar_ENUM>;
using StrLeaf = Probe<ScpiVar_STR>;
using BoolLeaf = Probe<ScpiVar_BOOL>;
using ArrayLeaf = Probe<ScpiVar_ARRAY>;
using BlockLeaf = Probe<ScpiVar_BLOCK>;

class Node : public ScpiNode {
 public:
  explicit Node(CallLog* log = nullptr) : log_(log) {}
  void Init() override {}
  void Apply() override {
    if (log_) log_->push_back("Apply " + (IsRoot() ? std::string("<root>") : Path(this)));
  }

 private:
  CallLog* log_;
};

// A method that runs in Apply and computes its outputs in Update.
class Method : public ScpiMethod {
 public:
  explicit Method(CallLog* log = nullptr) : log_(log) {}
  void Apply() override {
    ++applies;
    if (log_) log_->push_back("Apply " + Path(this));
  }
  void Update() override {
    ++updates;
    if (onUpdate) onUpdate(*this);
  }
  int applies = 0;
  int updates = 0;
  std::function<void(Method&)> onUpdate;

 private:
  CallLog* log_;
};

// Init on every item, parent before children, then PostInit the same way,
// as the manager's tree initialisation does.
inline void RunPass(ScpiItem& item, bool post) {
  post ? item.PostInit() : item.Init();
  auto it = item.CreateIterator();
  for (it->First(); !it->IsLast(); it->Next()) RunPass(*it->CurrentItem(), post);
}
inline void InitTree(ScpiItem& root) {
  RunPass(root, false);
  ScpiMgr::SetInitialized(true);
  RunPass(root, true);
}

// The executor's sequences: a stream on the header takes the caller's
// values, runs, hands a query's response back and ends; 0 or the code.
// After a failure the caller's list is empty.
inline int RunCommand(const std::string& header, ScpiArgs& args) {
  try {
    ScpiStream stream = Scpi(header);
    stream.Args().TakeFrom(args);
    stream.Command();
    stream.Finish();
    return 0;
  } catch (const ScpiException& e) {
    args.Clear();
    return e.code;
  }
}
inline int RunQuery(const std::string& header, ScpiArgs& args) {
  try {
    ScpiStream stream = Scpi(header);
    stream.Args().TakeFrom(args);
    stream.Query();
    stream.Args().MoveTo(args);
    stream.Finish();
    return 0;
  } catch (const ScpiException& e) {
    args.Clear();
    return e.code;
  }
}

// Collects what is written to std::cerr while it lives.
class CerrCapture {
 public:
  // The failure log starts afresh, so that the lines of earlier tests do
  // not count against this one's.
  CerrCapture() : old_(std::cerr.rdbuf(text_.rdbuf())) { ResetScpiFailureLog(); }
  ~CerrCapture() { std::cerr.rdbuf(old_); }
  CerrCapture(const CerrCapture&) = delete;
  CerrCapture& operator=(const CerrCapture&) = delete;
  std::string Text() const { return text_.str(); }

 private:
  std::ostringstream text_;
  std::streambuf* old_;
};

}  // namespace scpitest
