#pragma once
// Parses one standard module's source into its procedures and module
// variables (ast.h), and finds the runnable macros of a source without
// running anything. A syntax error is a RuntimeError whose description
// names the line.
//
// Thread: any (no shared state).
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vba/front/ast.h"

namespace compat_vba {

std::unique_ptr<Module> ParseModule(const std::string& name, std::string_view source);

// The public Subs without parameters, in source order; a source that does
// not parse has none.
std::vector<std::string> RunnableProcedures(std::string_view source);

}  // namespace compat_vba
