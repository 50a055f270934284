#pragma once
// Arguments given by their parameters' names ("Call Setup(Points:=401)",
// "MsgBox Prompt:=t, Title:=c"): put where their parameters are, with the
// parameters left out between them given as Missing. The module's own
// procedures and the built-in functions take them when the module loads
// (resolve.cpp); a Collection's members as they run; an automation
// object's members through the names its GetIDsOfNames knows (invoke.cpp).
//
// Thread: any (the tables are constant).
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vba/front/ast.h"
#include "vba/host/errors.h"

namespace compat_vba {

// Why arguments do not fit their parameters: a name no parameter has
// (Named argument not found), one given positionally too (Named argument
// already specified), a required parameter left out (Argument not
// optional); what names the parameter or the name.
struct NamedArgRefusal {
  VbaError error;
  std::string what;
};

// A parameter of a call's callee.
struct ParamName {
  std::string_view name;
  bool required = false;
};

// Whether any of the arguments is given by name.
bool HasNamedArguments(ExprList args);
// The arguments in parameter order: the positional ones first, each
// named one at its parameter's position, the parameters left out before
// the last one given as missing (a Missing node); throws NamedArgRefusal.
std::vector<Expr*> ArgumentsInOrder(ExprList args, std::span<const ParamName> params, Expr* missing);
// The arguments of a built-in function in its parameters' order (as
// ArgumentsInOrder); a function that takes none by name refuses every
// name. InStr without its start takes its two texts first, as written
// without it.
std::vector<Expr*> BuiltinArgumentsInOrder(std::string_view function, ExprList args, Expr* missing);
// The value of an argument, named or not.
inline const Expr& ArgumentValue(const Expr& arg) { return arg.kind == ExprKind::Named ? *arg.left : arg; }

}  // namespace compat_vba
