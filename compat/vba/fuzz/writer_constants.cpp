// Constants where the language wants them (writer.h): module Consts that
// name the ones before them, an Enum whose members take constant values or
// count on, a user type and a module array declared with constant bounds,
// and D0, whose Optional default and Const are constant expressions. The
// writer knows every value, and each runnable Sub checks them after its
// body (kConstantsMark). Now and then one of those places is written again
// in a copy of the module with what the language refuses there (a
// parameter, a module or local variable, a call of the module's or a
// built-in function, a name nothing declares): that copy must not load.
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vba/fuzz/module_writer.h"
#include "vba/fuzz/writer.h"

namespace vbafuzz {
namespace {

std::string Number(int64_t n) { return std::to_string(n); }

}  // namespace

// An expression of literals and the constants written so far, with its
// value: small, so that no operator overflows.
Writer::Known Writer::ConstantExpression() {
  const auto literal = [&] {
    const int64_t n = Pick(6);
    return Known{Number(n), n};
  };
  const auto named = [&] {
    if (constants_.empty()) return literal();
    return constants_[static_cast<size_t>(Pick(constants_.size()))];
  };
  switch (Pick(6)) {
    case 0: return literal();
    case 1: return named();
    case 2: {
      const Known a = named(), b = literal();
      return {a.text + " + " + b.text, a.value + b.value};
    }
    case 3: {
      const Known a = named(), b = named();
      return {"(" + a.text + " - " + b.text + ")", a.value - b.value};
    }
    case 4: {
      const Known a = named(), b = literal();
      return {a.text + " * " + b.text, a.value * b.value};
    }
    default: {
      const Known a = named();
      return {"-" + a.text, -a.value};
    }
  }
}

// A bound from lowest to lowest + 5: the expression itself where its value
// lies there, else the expression times 0 plus a literal.
Writer::Known Writer::ConstantBound(int64_t lowest) {
  const Known e = ConstantExpression();
  if (e.value >= lowest && e.value <= lowest + 5) return e;
  const int64_t n = lowest + Pick(6);
  return {"(" + e.text + ") * 0 + " + Number(n), n};
}

// What the language refuses where it wants a constant: a module variable,
// a call of the module's function or of a built-in, a name nothing
// declares, and where the place has them a parameter or a local variable.
std::string Writer::NotConstant(bool inProcedure) {
  static constexpr const char* kAnywhere[] = {"n", "C(0, 1)", "Abs(-1)", "q9", "vP + 1", "n * 0"};
  static constexpr const char* kInProcedure[] = {"x", "z", "x + 1"};
  if (inProcedure && OneIn(2)) return kInProcedure[static_cast<size_t>(Pick(std::size(kInProcedure)))];
  return kAnywhere[static_cast<size_t>(Pick(std::size(kAnywhere)))];
}

// The module's constants, their Enum, type and array (declarations, after
// what the module wrote so far) and D0 (the procedure it answers): Consts
// K0..K2, Enum E0 with members Ea, Eb, Ec, Type TK with a field f(lower To
// upper), Dim kf(lower To upper) As Long and kt As TK. One place may be
// chosen for the copy that must not load.
std::string Writer::Constants() {
  const bool refuse = OneIn(3);
  const ConstantPlace chosen = static_cast<ConstantPlace>(Pick(6));
  refusedConstant_ = refuse ? std::optional(chosen) : std::nullopt;
  constantLine_.clear();
  constants_.clear();
  ConstsAndEnum();
  const std::array<Known, 2> bounds = ConstantBounds();
  const std::string declarations = std::exchange(out_, {});
  const std::array<Known, 2> answers = DefaultProcedure();
  std::string procedure = std::exchange(out_, declarations);
  checks_.assign({answers[0], answers[1], bounds[0], bounds[1]});
  checks_.insert(checks_.end(), constants_.begin(), constants_.end());
  return procedure;
}

// Writes a line that wants a constant at the place given; where that is
// the place chosen for the copy that must not load (its first line, when
// the place has several), notes the line and what the copy has there.
void Writer::ConstantLine(ConstantPlace at, const std::string& good, const std::string& notConstant) {
  Line(good);
  if (refusedConstant_ != at) return;
  constantLine_ = out_.substr(out_.rfind('\n', out_.size() - 2) + 1);
  constantRefused_ = std::string(static_cast<size_t>(2 * indent_), ' ') + notConstant + "\n";
  refusedConstant_.reset();
}

// Consts K0..K2, each naming the ones before it, and Enum E0, whose
// members take a constant's value or count on from the one before.
void Writer::ConstsAndEnum() {
  for (int k = 0; k < 3; ++k) {
    const Known e = ConstantExpression();
    const std::string name = "K" + Number(k);
    ConstantLine(ConstantPlace::Const, "Const " + name + " = " + e.text, "Const " + name + " = " + NotConstant(false));
    constants_.push_back({name, e.value});
  }
  Line("Enum E0");
  ++indent_;
  int64_t next = 0;
  for (const char* member : {"Ea", "Eb", "Ec"}) {
    if (OneIn(2)) {
      const Known e = ConstantExpression();
      ConstantLine(ConstantPlace::EnumMember, std::string(member) + " = " + e.text,
                   std::string(member) + " = " + NotConstant(false));
      next = e.value;
    } else {
      Line(member);
    }
    constants_.push_back({member, next});
    ++next;
  }
  --indent_;
  Line("End Enum");
}

// Type TK's field f and the module's array kf, declared with constant
// bounds; answers the checks of kf's bounds and of kt.f's.
std::array<Writer::Known, 2> Writer::ConstantBounds() {
  const Known fieldLower = ConstantBound(0), fieldUpper = ConstantBound(fieldLower.value);
  Line("Type TK");
  ++indent_;
  ConstantLine(ConstantPlace::FieldBound, "f(" + fieldLower.text + " To " + fieldUpper.text + ") As Long",
               "f(" + fieldLower.text + " To " + NotConstant(false) + ") As Long");
  --indent_;
  Line("End Type");
  const Known lower = ConstantBound(0), upper = ConstantBound(lower.value);
  ConstantLine(ConstantPlace::ArrayBound, "Dim kf(" + lower.text + " To " + upper.text + ") As Long, kt As TK",
               "Dim kf(" + NotConstant(false) + " To " + upper.text + ") As Long, kt As TK");
  return {Known{"LBound(kf) * 100 + UBound(kf)", lower.value * 100 + upper.value},
          Known{"LBound(kt.f) * 100 + UBound(kt.f)", fieldLower.value * 100 + fieldUpper.value}};
}

// D0(x[, y]), which answers y * 100 + its Const L0, y's default and L0
// constant expressions; answers the checks of D0 without y and with it.
std::array<Writer::Known, 2> Writer::DefaultProcedure() {
  const Known byDefault = ConstantExpression(), local = ConstantExpression();
  ConstantLine(ConstantPlace::Default,
               "Function D0(ByVal x As Long, Optional ByVal y As Long = " + byDefault.text + ") As Long",
               "Function D0(ByVal x As Long, Optional ByVal y As Long = " + NotConstant(true) + ") As Long");
  ++indent_;
  Line("Dim z As Long");
  Line("z = x + 100");
  ConstantLine(ConstantPlace::LocalConst, "Const L0 = " + local.text, "Const L0 = " + NotConstant(true));
  Line("D0 = y * 100 + L0");
  --indent_;
  Line("End Function");
  return {Known{"D0(7)", byDefault.value * 100 + local.value}, Known{"D0(7, 3)", 300 + local.value}};
}

// After a runnable Sub's body: every constant's value, each read into tmp
// first, so that an error on the way (a refused charge) shows in Err.
void Writer::ConstantChecks() {
  for (const Known& check : checks_) {
    ClearErrors();
    Line("tmp = " + check.text);
    Report(kConstantsMark, "tmp <> " + Number(check.value) + " And Err.Number = 0 And nE = 0",
           check.text + " is \" & tmp & \" for " + Number(check.value) + "\"");
  }
}

}  // namespace vbafuzz
