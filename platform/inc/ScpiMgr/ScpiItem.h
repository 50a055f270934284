#pragma once
// The SCPI item tree: every SCPI header (CALCulate:PN1:TRACe1:MARKer2:X) is a
// path of item names from the root, and every command class is an item.
//
// Names are matched in their long form (TRACe1) or their short form (TRAC1),
// case-sensitively and with the numeric suffix written out. A bare family
// name (TRACe) reaches the instance its index property selects through the
// family's index link, added by ScpiNode::AddIndexed.
//
// Ownership: an item owns its children and deletes them with itself; a
// child is handed over as std::unique_ptr or made in place (ScpiNode::Add).
// Thread: the tree is built and used on the UI thread only.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "Mivo/Factory.h"
#include "Mivo/TreeNode.h"
#include "Mivo/Visitor.h"

class ScpiArgs;
class ScpiChildMap;

// Short form of a mnemonic: the characters before the first lower-case
// letter, then the rest of the name from the first digit at or after it.
// TRACe12 gives TRAC12, CALCulate CALC; names without lower-case letters, or
// starting with one (IEEE4882, dcas), are their own short form.
std::string ShortMnemonic(std::string_view name);

namespace ScpiMgr {
class ScpiNumEntry;
// True when key names the mnemonic m: key is m itself or its short form.
bool ScpiNameMatches(std::string_view key, std::string_view m);
}  // namespace ScpiMgr

namespace ScpiItem_private {

// Order of the children of a node: by short form, then by the whole name,
// both compared byte by byte. A strict weak ordering (a total order on
// names), so names that share a short form stay distinct entries.
struct ScpiLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const;
};

}  // namespace ScpiItem_private

class ScpiItem : public Mivo::TreeNode<ScpiItem, std::string>,
                 public Mivo::Factory<ScpiItem, std::pair<std::string, int>>,
                 public Mivo::Visitable<void> {
 public:
  // Type codes (GetType).
  enum Type : int {
    T_NODE = 0,
    T_INT = 1,
    T_REAL = 2,
    T_ENUM = 3,
    T_STR = 4,
    T_BOOL = 5,
    T_ARRAY = 6,
    T_BLOCK = 7,
    T_METHOD = 8,
  };
  // Flag bits; 0xFC at construction, children start with their parent's.
  enum Flag : unsigned {
    F_OPTIONAL = 0x01,  // written "[...]" in syntax texts
    F_HIDDEN = 0x02,    // hidden in the automation interface
    F_PRESET = 0x04,    // the preset walk presets the item
    F_SAVE = 0x08,      // written to state files
    F_COMMAND = 0x10,   // the command form exists
    F_QUERY = 0x20,     // the query form exists
    F_GRAMMAR = 0x40,   // emitted by the parser grammar writer
    F_RESERVED = 0x80,
  };
  static constexpr unsigned kInitialFlags = 0xFC;
  static constexpr int kDefaultPriority = 50;

  ScpiItem();
  ~ScpiItem() override;

  // Child matching the name in long or short form; null when none does.
  // Allocates nothing.
  ScpiItem* GetChild(std::string_view name) const;
  // Removes the child the name matches from the collection, then deletes it.
  // False when no child matches.
  bool RemoveChild(std::string_view name);

  virtual int GetType() const { return T_NODE; }
  virtual std::string LowerName() const;
  virtual bool DiffersFromDefault() const { return false; }
  virtual bool IsSecured() const { return false; }

  // Builds the item's children and settings; runs once, parent first.
  virtual void Init() = 0;
  // Runs after every item's Init (registrations that need the whole tree).
  virtual void PostInit() {}
  // The item a path passing through this one continues in; null for items
  // that stand for themselves.
  virtual ScpiItem* LinkTarget() { return nullptr; }
  // Takes the item's value from the front of args.
  virtual void Set(ScpiArgs&) {}
  // Appends the item's value to args.
  virtual void Query(ScpiArgs&) {}
  // Steps a value with a discrete set to its next value (cycle keys).
  virtual void Refresh() {}
  // Runs before every Set, Query and Refresh.
  virtual void Prepare() {}
  virtual void Preset() {}
  virtual void Reset() {}
  // Pushes the value to the instrument; a method executes here.
  virtual void Apply() {}
  // Reads the value back from the instrument before a query.
  virtual void Update() {}

  // Flags.
  unsigned GetFlags() const { return flags_; }
  bool HasFlag(unsigned mask) const { return (flags_ & mask) != 0; }
  void SetOptional() { flags_ |= F_OPTIONAL; }
  void SetHidden() { flags_ |= F_HIDDEN; }
  void SetNoPreset() { flags_ &= ~F_PRESET & 0xFFu; }
  void SetNoSave() { flags_ &= ~F_SAVE & 0xFFu; }
  void SetSetOnly() { flags_ = static_cast<uint8_t>((flags_ & ~(F_COMMAND | F_QUERY)) | F_COMMAND); }
  void SetQueryOnly() { flags_ = static_cast<uint8_t>((flags_ & ~(F_COMMAND | F_QUERY)) | F_QUERY); }
  // The parent's flag word without the optional bit.
  void InheritFlags(unsigned parentFlags) { flags_ = static_cast<uint8_t>(parentFlags & ~F_OPTIONAL); }

  // Instance number 1..n of a numbered child, 0 for other items, -1 for an
  // index link; count is the family size n (0 for other items).
  int GetIndex() const { return index_; }
  int GetCount() const { return count_; }
  // Preset and save order, 0..100, higher first.
  int GetPriority() const { return priority_; }
  void SetPriority(int priority);
  int GetSecurityMask() const { return securityMask_; }
  void SetSecurityMask(int mask) { securityMask_ = static_cast<uint16_t>(mask); }
  // True for items whose settings restart the running measurement.
  bool GetUserAttr() const { return bMeasRestart; }
  bool IsDataArray() const { return dataArray_; }
  void SetDataArray(bool on) { dataArray_ = on; }

  // One-line help text; the text is not copied (give a literal).
  void SetDescription(const char* text) { description_ = text; }
  const char* GetDescription() const { return description_ ? description_ : ""; }
  // Soft-key and entry label; one per item.
  void SetLabel(const std::string& text);
  std::string GetLabel() const;
  // Gives the INT or REAL item its own numeric entry (owned by the manager
  // from then on, deleted with the item); one per item (assertion "item
  // given a second entry").
  void SetNumEntry(std::unique_ptr<ScpiMgr::ScpiNumEntry> entry);
  // Declares a number the item may throw (ThrowScpiError).
  void AddErrorNumber(int number);

  // Index of the nearest item, this one first, whose name without its
  // trailing digits is named by name (long or short form). No such item is
  // a programming error (reported; 0 is returned).
  int AncestorIndex(std::string_view name) const;

  // Names of the item and its ancestors below the root joined with ":",
  // outermost first; with shortForm each name in its short form.
  static std::string Path(const ScpiItem* item, bool shortForm = false);
  // The same names each preceded by ":"; unless plain, a numbered name is
  // written without its digits and with its range ("TRACe[1-4]"), and an
  // optional name is enclosed with its colon in "[]".
  static std::string SyntaxPath(const ScpiItem* item, bool plain);

 protected:
  std::unique_ptr<ChildCollection> CreateCollection() const override;
  void SetIndex(int index, int count);

 private:
  friend class ScpiNode;
  friend class ScpiMethod;
  friend void ForgetScpiItemTables(ScpiItem* item);
  friend void NoteScpiItemTables(ScpiItem* item);

  const char* description_ = nullptr;
  mutable ScpiChildMap* childMap_ = nullptr;  // owned by the TreeNode part
  int8_t index_ = 0;
  int8_t count_ = 0;
  uint8_t priority_ = kDefaultPriority;
  uint8_t flags_ = kInitialFlags;
  uint16_t securityMask_ = 0;
  bool dataArray_ : 1 = false;
  bool inTables_ : 1 = false;  // entered in a manager table: forget it on deletion

 protected:
  // Set by the Init of command classes whose settings restart the measurement.
  bool bMeasRestart = false;
};

// An inner node; command node classes derive from it and add their children
// in Init:
//
//   void Init() override {
//     Add<SystErrorNext>("NEXT");                    // one child
//     for (int t = 1; t <= 4; ++t) AddIndexed<Trace>("TRACe", t, 4, mode);
//   }
//
// Names are unique among the children of a node. A name already used, or a
// null child, is a programming error: it is reported as a broken invariant
// ("child name not used yet", "child"), the child is destroyed, and
// std::logic_error is thrown, since there is no child to hand back. The
// tree's growth, and with it the program's start, then fails with that text.
class ScpiNode : public ScpiItem {
 public:
  // Stores child under name and returns it. It starts with this node's
  // flags, the optional bit cleared.
  ScpiItem& AddChild(std::unique_ptr<ScpiItem> child, const std::string& name);
  // Makes a T from args, stores it under name as AddChild does and returns it.
  template <class T, class... Args>
  T& Add(const std::string& name, Args&&... args) {
    return static_cast<T&>(AddChild(std::make_unique<T>(std::forward<Args>(args)...), name));
  }

  // Stores child as instance i (1..n) of a family of n under name followed
  // by i, and returns it. With the last instance it first adds the family's
  // index property "#name" (the selected instance, 1..n) and the index link
  // "name" that stands for that instance.
  ScpiItem& AddIndexedChild(std::unique_ptr<ScpiItem> child, const std::string& name, int i, int n);
  // Makes a T from args and stores it as AddIndexedChild does; returns it.
  template <class T, class... Args>
  T& AddIndexed(const std::string& name, int i, int n, Args&&... args) {
    return static_cast<T&>(AddIndexedChild(std::make_unique<T>(std::forward<Args>(args)...), name, i, n));
  }

  // Records the defining source file of a root node and sets its name
  // (before the node is added anywhere). The text is not copied.
  void SetSourceInfo(const char* file, const std::string& name);
  const char* GetSourceFile() const { return sourceFile_ ? sourceFile_ : ""; }

  void PostInit() override { SetQueryOnly(); }
  void Accept(Mivo::BaseVisitor_<void>& visitor) override;

 private:
  const char* sourceFile_ = nullptr;
};

namespace ScpiMgr {

// The body of a root creator: a new T made from args, named name, with its
// defining source file recorded.
//
//   std::unique_ptr<ScpiItem> CreateScpiRoot_FORMat() {
//     return ScpiMgr::MakeScpiRoot<SCPI_FORMat>("ui\\scpi\\form", "FORMat");
//   }
template <class T, class... Args>
std::unique_ptr<T> MakeScpiRoot(const char* file, const std::string& name, Args&&... args) {
  auto root = std::make_unique<T>(std::forward<Args>(args)...);
  root->SetSourceInfo(file, name);
  return root;
}

// A creator of a node class made without arguments, for roots that record
// no source file (tests):  RegisterScpiRootFactory("SENSe", 0, &ScpiMgr::CreateScpiItem<SenseRoot>);
template <class T>
std::unique_ptr<ScpiItem> CreateScpiItem() {
  return std::make_unique<T>();
}

}  // namespace ScpiMgr

// A command whose children are its input parameters followed by its outputs,
// kept in the order they were added. It executes in Apply (command) or, with
// outputs, computes them in Update (query).
class ScpiMethod : public ScpiNode {
 public:
  int GetType() const override { return T_METHOD; }
  void Init() override {}
  // Marks the children added so far as the parameters (set-only); call at
  // the end of Init before adding the outputs.
  void MarkParametersSetOnly();
  int GetParameterCount() const { return paramCount_; }

  void PostInit() override;
  void Set(ScpiArgs& args) override;
  void Query(ScpiArgs& args) override;
  void Prepare() override;
  void Preset() override;
  void Accept(Mivo::BaseVisitor_<void>& visitor) override;

 protected:
  std::unique_ptr<ChildCollection> CreateCollection() const override;

 private:
  int paramCount_ = 0;
};

// Stands for another item, given directly or as a path from the root.
class ScpiLink : public ScpiItem {
 public:
  explicit ScpiLink(ScpiItem* target = nullptr) : target_(target) {}
  void Init() override {}
  // The target when set, else the item the target path names; null when
  // neither is given.
  ScpiItem* LinkTarget() override;
  // Stores the target and returns the previous one.
  ScpiItem* SetTarget(ScpiItem* target);
  void SetTargetPath(std::string path) { targetPath_ = std::move(path); }
  void Accept(Mivo::BaseVisitor_<void>& visitor) override;

 protected:
  ScpiItem* Target() const { return target_; }

 private:
  ScpiItem* target_;
  std::string targetPath_;
};

// The bare name of a numbered family: stands for the instance that the
// family's index property selects.
class ScpiIndexLink : public ScpiLink {
 public:
  ScpiIndexLink(ScpiItem* indexProp, int count);
  ScpiItem* LinkTarget() override;
  void Accept(Mivo::BaseVisitor_<void>& visitor) override;
};
