#pragma once
// Value leaves of the SCPI tree: integer, real, enumeration, string,
// boolean, real array and byte block. A leaf keeps a current and a default
// value, takes a new value from a ScpiArgs list, checks and normalises it
// (Validate) and appends its value on a query. Command classes derive from
// these and add Init (range, default, labels), Apply (push the value to the
// instrument) and Update (read it back).
//
// Order of the operations: Set takes, validates, then stores, so a refused
// value leaves the current one as it was; Query runs Update, validates the
// current value in place (a value the instrument changed is clipped or
// rounded like an incoming one) and appends it.
//
// Thread: UI thread only, like the whole tree.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ScpiMgr/ScpiArgs.h"
#include "ScpiMgr/ScpiItem.h"

namespace ScpiMgr {
class ScpiStrEntry;
}

// Longest text a STR leaf can be given as its maximum length.
inline constexpr int SCPI_MAX_STR_LEN = 2000;
namespace ScpiMgr {
// Largest block a BLOCK leaf accepts, in bytes.
inline constexpr size_t kScpiMaxBlockSize = 0x800000;
}  // namespace ScpiMgr

template <class T>
class ScpiVar_ : public ScpiItem {
 public:
  using ValueType = T;

  const T& GetValue() const { return value_; }
  const T& GetDefault() const { return default_; }
  // The discrete set (cycle order and snapping order); null when continuous.
  const std::vector<T>* GetDiscrete() const { return disc_.get(); }
  bool GetKeepOnPreset() const { return keepOnPreset_; }
  void SetKeepOnPreset(bool keep) { keepOnPreset_ = keep; }

  bool DiffersFromDefault() const override;
  // Enters the leaf in the manager's priority list, unless it belongs to a
  // method (parameters and outputs are saved with their method).
  void PostInit() override;
  void Set(ScpiArgs& args) override;
  void Query(ScpiArgs& args) override;
  // Steps to the discrete value after the current one, wrapping to the
  // first. A leaf without a discrete set is a programming error.
  void Refresh() override;
  void Preset() override;
  void Reset() override;

  // The value a variable named after this leaf stands for; the identity
  // here (GetScpiVarValue passes every value through it).
  virtual double Convert(std::string_view name, double value) const;
  // Checks and normalises a value in place; throws ScpiException.
  virtual void Validate(T& value);

 protected:
  T value_{};
  T default_{};
  std::unique_ptr<std::vector<T>> disc_;  // once set never replaced
  bool keepOnPreset_ = false;             // Preset and Reset leave the value
};

// Integer and real leaves: a range, a resolution and optional variables
// (registered leaves) that give the bounds at every use.
template <class T>
class ScpiVar_Num : public ScpiVar_<T> {
 public:
  ScpiVar_Num();
  ~ScpiVar_Num() override;

  // Gives the leaf its discrete values (ascending) and makes initial its
  // value and default; a set value then snaps to the first listed value not
  // below it. Only once.
  void SetDiscrete(const std::vector<T>& values, T initial);

  // Bounds in force: a bound variable's current value, else the stored one.
  T GetMin() const;
  T GetMax() const;
  // Bounds reported by the minimum and maximum queries: a bound variable's
  // own minimum or maximum, else the stored bound.
  T GetAbsMin() const;
  T GetAbsMax() const;
  T GetRes() const { return res_; }
  bool GetClip() const { return clip_; }

  const std::string& GetUnit() const;
  void SetUnit(std::string unit);
  const std::string& GetMinVar() const;
  const std::string& GetMaxVar() const;
  void SetMinVar(std::string name);
  void SetMaxVar(std::string name);

  // Discrete set: snap. Otherwise a value outside the bounds (inclusive) is
  // clipped, or refused with -222 unless clip is on; a value inside is
  // rounded: INT with a resolution above 1 to the default plus a multiple of
  // it, REAL with a resolution above 1e-15 to a multiple of it.
  void Validate(T& value) override;

 protected:
  bool clip_ = false;
  T min_;
  T max_;
  T res_;

 private:
  struct Texts;
  T BoundFromVar(const std::string& name, const char* which) const;
  Texts& EnsureTexts();

  std::unique_ptr<Texts> texts_;  // unit and variable names, made when set
};

class ScpiVar_INT : public ScpiVar_Num<long> {
 public:
  int GetType() const override { return T_INT; }
  void Accept(Mivo::BaseVisitor_<void>& visitor) override;
};

class ScpiVar_REAL : public ScpiVar_Num<double> {
 public:
  int GetType() const override { return T_REAL; }
  void Accept(Mivo::BaseVisitor_<void>& visitor) override;
};

// Enumeration leaf; its discrete set is its choice list {index, mnemonic}.
class ScpiVar_ENUM : public ScpiVar_<ScpiEnum> {
 public:
  int GetType() const override { return T_ENUM; }
  // Choices from "|"-separated mnemonics (empty parts dropped), numbered 0,
  // 1, ... in order. Unless the leaf keeps its value on preset, initial is
  // validated and becomes value and default. Only once.
  void SetEnumList(const ScpiEnum& initial, std::string_view list);
  // Soft-key texts of the choices, "|"-separated (manager table).
  void SetValueLabels(const std::string& labels);
  std::string GetValueLabels() const;
  const std::vector<ScpiEnum>& GetChoices() const;

  bool DiffersFromDefault() const override;
  // Index -1: the first choice whose short form or upper-cased mnemonic
  // equals the upper-cased text; no match raises -224. The value then
  // becomes the choice itself, index and spelling. An index outside the
  // list raises -224 as well.
  void Validate(ScpiEnum& value) override;
  void Accept(Mivo::BaseVisitor_<void>& visitor) override;
};

class ScpiVar_STR : public ScpiVar_<std::string> {
 public:
  int GetType() const override { return T_STR; }
  // Value and default.
  void SetValue(const std::string& text);
  // Value and default with a maximum length (at most SCPI_MAX_STR_LEN);
  // truncate cuts longer texts instead of refusing them (never for 2000).
  void SetValueAndMaxLen(const std::string& text, int maxLen, bool truncate);
  int GetMaxLen() const { return maxLen_; }
  // Gives the leaf its own string entry (owned by the manager, deleted with
  // the leaf); one per leaf (assertion "item given a second entry").
  void SetStrEntry(std::unique_ptr<ScpiMgr::ScpiStrEntry> entry);
  bool GetTruncate() const { return truncate_; }

  // Longer than the maximum: cut or -223; a character outside printable
  // ASCII (0x20..0x7E): -224.
  void Validate(std::string& value) override;
  void Accept(Mivo::BaseVisitor_<void>& visitor) override;

 protected:
  int maxLen_ = 254;
  bool truncate_ = false;
};

class ScpiVar_BOOL : public ScpiVar_<bool> {
 public:
  int GetType() const override { return T_BOOL; }
  // The set {false, true}, so a cycle key toggles; value and default
  // become initial. Only once.
  void SetDiscrete(bool initial);
  void Accept(Mivo::BaseVisitor_<void>& visitor) override;
};

// Real array whose element count is fixed, or given by a size variable.
class ScpiVar_ARRAY : public ScpiVar_<ScpiArray> {
 public:
  ScpiVar_ARRAY();
  int GetType() const override { return T_ARRAY; }

  // The element count follows the registered variable name; PostInit
  // reserves its maximum.
  void SetSizeVar(const std::string& name, double fill = 0.0);
  // Reserves and sets count elements, new ones filled with fill.
  void SetSize(int count, double fill = 0.0);
  // Resizes within the room SetSize (or PostInit) reserved, whatever vector
  // the array holds meanwhile; new elements are 0.
  void SetCount(int count);
  // Takes the count from the size variable, when one is named.
  void ResizeFromVar();
  int GetSize() const { return size_; }
  const std::string& GetSizeVar() const { return sizeVar_; }

  bool DiffersFromDefault() const override { return false; }
  void PostInit() override;
  void Set(ScpiArgs& args) override;
  void Query(ScpiArgs& args) override;
  void Preset() override {}
  void Reset() override {}
  // Exactly as many elements as the array has: fewer -109, more -108.
  void Validate(ScpiArray& value) override;
  void Accept(Mivo::BaseVisitor_<void>& visitor) override;

 private:
  void CheckSizeFollowsVar() const;

  int size_ = 0;
  int capacity_ = 0;  // the most elements SetCount allows
  double fill_ = 0.0;
  std::string sizeVar_;
};

class ScpiVar_BLOCK : public ScpiVar_<ScpiBlock> {
 public:
  int GetType() const override { return T_BLOCK; }
  bool DiffersFromDefault() const override { return false; }
  // More than ScpiMgr::kScpiMaxBlockSize bytes: -223.
  void Validate(ScpiBlock& value) override;
  void Accept(Mivo::BaseVisitor_<void>& visitor) override;
};

// The selected instance 1..n of a numbered family (the item "#name").
// Values outside the range are clipped; not preset, not saved.
class ScpiIndexProp : public ScpiVar_INT {
 public:
  explicit ScpiIndexProp(int familySize) : familySize_(familySize) {}
  void Init() override;
  // The selected instance after Update and Validate, as a query gives it.
  long Selected();

 private:
  int familySize_;
};

// Text forms for the command reference writers.
// The discrete values ("|"-joined) of an INT, REAL or ENUM leaf.
std::string LeafChoicesText(const ScpiItem& item);
// "<MINVAR> ~ 10" style range of a leaf with bound variables, "1...<VAR>"
// for an array with a size variable; empty otherwise.
std::string LeafRangeText(const ScpiItem& item);
// Default value text of a queryable REAL, ENUM, BOOL or STR leaf that does
// not keep its value on preset; empty otherwise.
std::string LeafInitialText(const ScpiItem& item);

extern template class ScpiVar_<long>;
extern template class ScpiVar_<double>;
extern template class ScpiVar_<ScpiEnum>;
extern template class ScpiVar_<std::string>;
extern template class ScpiVar_<bool>;
extern template class ScpiVar_<ScpiArray>;
extern template class ScpiVar_<ScpiBlock>;
extern template class ScpiVar_Num<long>;
extern template class ScpiVar_Num<double>;
