#pragma once
// The per-value-kind text operations ("ops") the writers are built on.
//
// Argument ops (BaseArgStrOp) turn a value leaf, or each argument of a
// method, into source text in one direction: the command form
// (parameters) or the query form (results are the arguments with the
// query bit). Each processed item draws a name, "par1data", "par2data" ...
// for parameters and "resp1data" ... for results (two counters that start
// at 1 with each op object), which replaces every "%s" of its format.
//
// Column ops (BaseGetStrOp) give one cell text of a command list: " -"
// unless the concrete op has a rule for the leaf; a method's cell is its
// arguments' texts joined with line feeds.
//
// Thread: the UI thread, with the tree.
#include <string>

class ScpiItem;

namespace ScpiGen {

class BaseArgStrOp {
 public:
  // Which arguments an op takes.
  enum Mode : int {
    kPushed = 1,  // pushed into the argument list: command-form arguments
    kPopped = 2,  // popped from it: query results
    kEvery = 3,
  };

  BaseArgStrOp(bool query, int mode, std::string separator);
  virtual ~BaseArgStrOp() = default;

  // The text of a leaf, or of a method's arguments joined with the
  // separator (an argument the op does not take leaves an empty text).
  std::string Apply(const ScpiItem& item);

  bool Query() const { return query_; }
  // An argument the query form answers.
  bool IsOutput(const ScpiItem& item) const;

 protected:
  // The format of one taken value leaf; "%s" stands for its drawn name.
  virtual std::string Format(const ScpiItem& leaf) const = 0;

 private:
  bool TakesArgument(const ScpiItem& item) const;
  std::string DrawName(const ScpiItem& item);

  bool query_;
  int mode_;
  std::string separator_;
  int params_ = 0;
  int responses_ = 0;
};

class BaseGetStrOp {
 public:
  virtual ~BaseGetStrOp() = default;
  std::string Apply(const ScpiItem& item) const;

 protected:
  // Replaces text (" -" on entry) for the kinds the op has a rule for.
  virtual void Kind(const ScpiItem& leaf, std::string& text) const = 0;
};

// Removes line feeds from the end (trailing) or the start (leading).
std::string TrimTrailingLineFeeds(std::string text);
std::string TrimLeadingLineFeeds(std::string text);

}  // namespace ScpiGen
