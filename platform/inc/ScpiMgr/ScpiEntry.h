#pragma once
// Numeric and string entries bound to SCPI items: what the on-screen entry
// windows talk to. An entry reads, sets, steps and formats one INT, REAL or
// STR leaf, always through a ScpiStream on that leaf, so editing on the
// screen behaves exactly like the remote command.
//
// Command subsystems attach specialised entries to leaves while the tree is
// initialised (ScpiItem::SetNumEntry, ScpiVar_STR::SetStrEntry); every other
// leaf is edited through a shared default entry. ScpiEntry::OpenEntry hands
// the right entry to the application's entry control (IEntryCtrl), which
// opens the window.
//
// Thread: the UI thread only, like the tree.
#include <memory>
#include <string>

class ScpiItem;
class ScpiStream;

namespace EntryMgr {

// What the numeric entry window edits. The window calls StepValue for its
// step keys and StepValueEx for the knob (see SpinValue), applies every
// stepped or typed value at once with SetValue and shows GetValue, so it
// always shows what the item accepted.
class INumEntryInfo {
 public:
  virtual ~INumEntryInfo() = default;
  virtual void SetValue(double x) = 0;
  virtual double GetValue() = 0;
  // The next value from x for a step key.
  virtual double StepValue(double x, bool up) = 0;
  // The next value from x for one knob step at speed magnitude (1, 2 or 5).
  virtual double StepValueEx(double x, bool up, unsigned char magnitude) = 0;
  virtual std::string FormatValue(double x) = 0;
  virtual double ParseValue(const std::string& text) = 0;
  // True: the unit keys mean G, M and k; false: n, u and m.
  virtual bool IsWideRange() = 0;
  virtual std::string GetTitle() = 0;
  virtual std::string GetUnit() = 0;
  virtual bool IsSecured() = 0;
};

// What the string entry window edits.
class IStrEntryInfo {
 public:
  virtual ~IStrEntryInfo() = default;
  // A refused text raises ScpiException to the window.
  virtual void SetValue(const std::string& text) = 0;
  virtual std::string GetValue() = 0;
  // Longest text the edit field accepts.
  virtual int GetMaxLength() = 0;
  virtual std::string GetTitle() = 0;
};

// The knob's rule: 1, 2, or 3 and more detents make 1, 3 or 6 steps at speed
// 1, 2 or 5.
struct KnobSteps {
  int count;
  unsigned char speed;
};
KnobSteps KnobStepsFor(int detents);

// x moved by a knob event of detents (> 0) through the entry's StepValueEx,
// stopping early as soon as a step leaves the value unchanged. Only proposes
// the value; the caller applies it.
double SpinValue(INumEntryInfo& entry, double x, bool up, int detents);

}  // namespace EntryMgr

namespace ScpiMgr {

// The application's side: opens and closes the entry windows.
class IEntryCtrl {
 public:
  virtual ~IEntryCtrl() = default;
  virtual void OpenNumEntry(EntryMgr::INumEntryInfo* entry) = 0;
  virtual void OpenStrEntry(EntryMgr::IStrEntryInfo* entry) = 0;
  virtual void CloseEntry() = 0;
  // The item refused a value typed or stepped into the numeric entry (the
  // ScpiException's code); the item keeps its value.
  virtual void OnValueRefused(int /*code*/) {}
};

class AuxNumEntry;

// Numeric entry of an INT or REAL leaf. Every operation goes to a delegate
// made for the leaf's kind when the entry is attached:
//   INT:            keys and knob x +- step (knob: magnitude x step),
//                   rules "linear step";
//   REAL:           keys 1-2-5 sequence, knob third significant digit,
//                   rules "1-2-5 step" and "proportinal step";
//   discrete set:   the neighbouring set element, ends kept,
//                   rules "discrete step".
// A set the leaf refuses is dropped silently (the window reads the kept
// value back); INT values are limited to +-65536 and truncated before a set.
// Subclasses override the step rules and their names.
class ScpiNumEntry : public EntryMgr::INumEntryInfo {
 public:
  ScpiNumEntry();
  ~ScpiNumEntry() override;
  ScpiNumEntry(const ScpiNumEntry&) = delete;
  ScpiNumEntry& operator=(const ScpiNumEntry&) = delete;

  // Binds the entry to item (INT or REAL), replacing the previous delegate.
  // Another kind of item is a programming error (reported; entry unchanged).
  void Attach(ScpiItem* item);
  ScpiItem* GetItem() const;

  void SetValue(double x) override;
  double GetValue() override;
  double StepValue(double x, bool up) override;
  double StepValueEx(double x, bool up, unsigned char magnitude) override;
  std::string FormatValue(double x) override;
  // Engineering text ("1.5k", "2m") to a number.
  double ParseValue(const std::string& text) override;
  bool IsWideRange() override;
  std::string GetTitle() override;
  std::string GetUnit() override;
  bool IsSecured() override;
  // Names of the step-key rule and of the knob rule.
  virtual std::string GetStepName();
  virtual std::string GetStepNameEx();

 private:
  AuxNumEntry* Aux() const;

  std::unique_ptr<AuxNumEntry> aux_;
};

// String entry of a STR leaf.
class ScpiStrEntry : public EntryMgr::IStrEntryInfo {
 public:
  // Binds the entry to item (STR); another kind is a programming error.
  void Attach(ScpiItem* item);
  ScpiItem* GetItem() const { return item_; }

  void SetValue(const std::string& text) override;
  std::string GetValue() override;
  int GetMaxLength() override;
  std::string GetTitle() override;

 private:
  ScpiItem* item_ = nullptr;
};

}  // namespace ScpiMgr

namespace ScpiEntry {

// Hands the application's entry control to the entry layer, which keeps it
// (a later call replaces and deletes the previous one; null clears it).
void SetEntryCtrl(std::unique_ptr<ScpiMgr::IEntryCtrl> ctrl);
ScpiMgr::IEntryCtrl* GetEntryCtrl();

// Opens the entry window for the stream's item: the numeric entry for INT
// and REAL, the string entry for STR. No entry control, or another kind of
// item, is a programming error (reported; nothing opens).
void OpenEntry(ScpiStream& stream);

// The item's registered entry or the shared default, attached to the item.
// The numeric one's IsWideRange becomes the wide-range flag.
ScpiMgr::ScpiNumEntry* GetNumEntry(ScpiItem* item);
ScpiMgr::ScpiStrEntry* GetStrEntry(ScpiItem* item);
// IsWideRange of the numeric entry opened last (false before any).
bool IsWideRangeEntry();

// The item's label, else its name with only the first letter upper-case
// (FREQuency gives Frequency).
std::string GetEntryTitle(const ScpiItem* item);

}  // namespace ScpiEntry
