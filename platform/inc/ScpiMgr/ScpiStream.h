#pragma once
// One SCPI execution: a header resolved to an item of the tree, the list
// that carries the parameters in and the response out, and whether a
// command also applies the item's ancestors.
//
// Every front end ends here (executor window, automation, soft keys, state
// recall, start-up, other subsystems):
//
//   Scpi("SENS:PN:FREQ:STAR") << 10e6;  ...  .Command();
//   double f; Scpi(":SENSe:PN:FREQuency:STARt").Query() >> f;
//
// Paths: split at ":" (leading, trailing and doubled colons are ignored);
// each name in long or short form, case-sensitive, numeric suffix written
// out; links are followed after every step. No "?" and no parameters.
//
// Errors: every failure leaves as ScpiException after the stream has
// cleared its list and written "[Scpi] \"<path>\" - <message>" to the
// standard error stream.
//
// Thread: UI thread only; other threads reach the tree through the
// executor window.
#include <string>
#include <string_view>

#include "ScpiMgr/ScpiArgs.h"

class ScpiItem;

namespace ScpiMgr {

// The root of the tree, set once at start-up. A deleted root is forgotten.
// Assertion "SCPI root set empty or twice" for a null or second root.
void SetRoot(ScpiItem* root);
ScpiItem* GetRoot();
// True once the tree's Init walk has finished; Scpi warns before that.
bool IsInitialized();
void SetInitialized(bool initialized);

}  // namespace ScpiMgr

// The item path names from start (null: the root); null when a name is not
// found. A start that is a link is replaced by its target first. Allocates
// nothing.
ScpiItem* FindScpiNodeByPath(std::string_view path, ScpiItem* start = nullptr);

// The execution sequences of ScpiStream (no logging here; the item must not
// be null). Command: Prepare, Set, Apply, then Apply on every ancestor up to
// the root when notify is on. Query: Prepare, Query. Refresh: Prepare,
// Refresh, Apply (and the ancestors' Apply when notify is on).
void CommandScpiNode(ScpiItem* item, ScpiArgs& args, bool notify);
void QueryScpiNode(ScpiItem* item, ScpiArgs& args);
void RefreshScpiNode(ScpiItem* item, bool notify);

class ScpiStream {
 public:
  // Resolves path from start; an unknown header is logged and raises
  // ScpiException(-113).
  ScpiStream(std::string_view path, ScpiItem* start, bool notifyAncestors);
  // A stream bound to the item itself, without lookup.
  ScpiStream(ScpiItem& item, bool notifyAncestors);
  // A stream still holding values is a caller's mistake: the leftover is
  // logged as "Parameter not allowed" and reported, never thrown. Call
  // Finish to fail the execution with -108 instead.
  virtual ~ScpiStream();
  ScpiStream(const ScpiStream&) = delete;
  ScpiStream& operator=(const ScpiStream&) = delete;

  template <class T>
  ScpiStream& operator<<(const T& value) {
    args_ << value;
    return *this;
  }
  template <class T>
  ScpiStream& operator>>(T& value) {
    args_ >> value;
    return *this;
  }

  // Runs the command; parameters it did not take fail it with -108 after
  // it has been applied.
  ScpiStream& Command();
  // Runs the query; the response is left in the list. Parameters the item
  // did not take fail it with -108.
  ScpiStream& Query();
  // Steps a leaf with a discrete set to its next value and applies it.
  ScpiStream& Refresh();
  // Append the item's absolute minimum / maximum (INT as long, REAL as
  // double); other items are a programming error.
  ScpiStream& QueryScpiMin();
  ScpiStream& QueryScpiMax();
  // Ends the execution: values still in the list (surplus parameters, a
  // response nobody took) fail it with -108.
  void Finish();

  ScpiArgs& Args() { return args_; }
  ScpiItem* Item() const { return item_; }

 private:
  [[noreturn]] void Fail(int code);
  template <class Fn>
  void Run(Fn fn);

  ScpiArgs args_;
  ScpiItem* item_;
  bool notify_;
  int uncaught_;  // exceptions in flight when the stream was made
};

// The usual stream: a command also applies every ancestor up to the root.
// Before the tree is initialised it writes a warning and still runs.
ScpiStream Scpi(std::string_view path, ScpiItem* start = nullptr);
// A command applies only the addressed item (for command classes whose own
// Apply or Preset drives another item).
ScpiStream ScpiLeafOnly(std::string_view path, ScpiItem* start = nullptr);
// A stream on the item itself; notify ancestors on. A null item is a
// programming error (reported; raises -113).
ScpiStream ScpiStreamOnItem(ScpiItem* item);

// Text access to a STR leaf through SCPI execution.
class ScpiStrAccessor {
 public:
  explicit ScpiStrAccessor(ScpiItem* item) : item_(item) {}
  void SetText(const std::string& text);
  std::string GetText();

 private:
  ScpiItem* item_;
};
