#include "program/AutomationSweep.h"

#include <ostream>

#include "autogen/com_node.h"
#include "check/tree_table.h"
#include "rows.h"

namespace BrellAutomation {
namespace {

using tablegen::Kind;

struct Step {
  std::string name;
  bool suffixed = false;
};

// The keywords a row's handler sends to the tree.
std::vector<Step> StepsOf(const tablegen::CommandRow& row, const tree_table::RowResult& result) {
  std::vector<Step> steps;
  if (!row.common) {
    for (const tablegen::Keyword& k : row.path) steps.push_back({k.name, k.suffixed});
    return steps;
  }
  size_t start = 0;
  while (start <= result.path.size()) {
    const size_t end = result.path.find(':', start);
    steps.push_back({result.path.substr(start, end - start), false});
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return steps;
}

DISPID IdOf(IDispatch* object, const std::string& name) {
  std::u16string text(name.begin(), name.end());
  LPOLESTR names[] = {text.data()};
  DISPID id = DISPID_UNKNOWN;
  object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  return id;
}

// The child a getter returns late-bound (index 1 when the keyword takes a
// suffix); null when there is none.
IDispatch* ChildOf(IDispatch* object, const Step& step) {
  const DISPID id = IdOf(object, step.name);
  if (id == DISPID_UNKNOWN) return nullptr;
  VARIANT index, result;
  VariantInit(&index);
  VariantInit(&result);
  index.vt = VT_I4;
  index.lVal = 1;
  DISPPARAMS params{&index, nullptr, step.suffixed ? 1u : 0u, 0};
  if (FAILED(object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &params, &result, nullptr,
                            nullptr)) ||
      result.vt != VT_DISPATCH) {
    VariantClear(&result);
    return nullptr;
  }
  return result.pdispVal;
}

bool SameKind(Kind kind, VARTYPE vt) {
  switch (vt & ~VT_BYREF) {
    case VT_BOOL: return kind == Kind::boolean;
    case VT_I4: return kind == Kind::integer;
    case VT_R8: return kind == Kind::real;
    case VT_BSTR: return kind == Kind::enumeration || kind == Kind::string;
    case VT_ARRAY | VT_R8: return kind == Kind::reals;
    case VT_ARRAY | VT_UI1: return kind == Kind::block;
    default: return false;
  }
}

// The value kinds of a function's parameters: ins or outs, an index
// parameter (optional, first) left out.
std::vector<VARTYPE> ParamKinds(const FUNCDESC& f, bool outs) {
  std::vector<VARTYPE> kinds;
  for (short p = 0; p < f.cParams; ++p) {
    const ELEMDESC& e = f.elemdescParam[p];
    if (e.wParamFlags & PARAMFLAG_FOPT) continue;
    if (((e.wParamFlags & PARAMFLAG_FOUT) != 0) == outs) kinds.push_back(e.vt);
  }
  return kinds;
}

bool SameKinds(const std::vector<Kind>& kinds, const std::vector<VARTYPE>& vts) {
  if (kinds.size() != vts.size()) return false;
  for (size_t i = 0; i < kinds.size(); ++i)
    if (!SameKind(kinds[i], vts[i])) return false;
  return true;
}

// The functions of a member id: a put, a get, a method.
struct Functions {
  const FUNCDESC* put = nullptr;
  const FUNCDESC* get = nullptr;
  const FUNCDESC* method = nullptr;
};

class FuncTable {
 public:
  explicit FuncTable(ITypeInfo& info) : info_(info) {
    TYPEATTR* attr = nullptr;
    if (FAILED(info.GetTypeAttr(&attr))) return;
    for (UINT i = 0; i < attr->cFuncs; ++i) {
      FUNCDESC* d = nullptr;
      if (SUCCEEDED(info.GetFuncDesc(i, &d))) descs_.push_back(d);
    }
    info.ReleaseTypeAttr(attr);
  }
  ~FuncTable() {
    for (FUNCDESC* d : descs_) info_.ReleaseFuncDesc(d);
  }
  FuncTable(const FuncTable&) = delete;
  FuncTable& operator=(const FuncTable&) = delete;

  Functions Of(DISPID id) const {
    Functions f;
    for (const FUNCDESC* d : descs_) {
      if (d->memid != id) continue;
      if (d->invkind == INVOKE_PROPERTYPUT) f.put = d;
      else if (d->invkind == INVOKE_PROPERTYGET) f.get = d;
      else f.method = d;
    }
    return f;
  }

 private:
  ITypeInfo& info_;
  std::vector<FUNCDESC*> descs_;
};

// Why the member does not serve the row; empty when it does.
std::string CompareMember(const tablegen::CommandRow& row, IDispatch* node, const Step& leaf) {
  ITypeInfo* info = nullptr;
  if (FAILED(node->GetTypeInfo(0, LOCALE_USER_DEFAULT, &info))) return "no type information";
  const FuncTable table(*info);
  const Functions value = table.Of(IdOf(node, leaf.name));
  const Functions query = table.Of(IdOf(node, leaf.name.ends_with("_Q") ? leaf.name : leaf.name + "_Q"));
  const bool property = value.put || value.get;
  const FUNCDESC* set = property ? value.put : value.method;
  const FUNCDESC* ask = property ? value.get : query.method;
  if (!set && !ask) return "no member " + leaf.name;
  if (row.set.present != (set != nullptr)) return row.set.present ? "no command member" : "a command member the row lacks";
  if (row.query.present != (ask != nullptr)) return row.query.present ? "no query member" : "a query member the row lacks";
  if (row.special != tablegen::Special::none) return {};
  if (set && !row.set.params.empty() && !SameKinds(row.set.params, ParamKinds(*set, false)))
    return "the command's kinds differ";
  if (ask && !SameKinds(row.query.results, ParamKinds(*ask, true))) return "the query's results differ";
  if (ask && !property && !SameKinds(row.query.params, ParamKinds(*ask, false))) return "the query's parameters differ";
  return {};
}

std::string Bind(IDispatch* root, const tablegen::CommandRow& row, const tree_table::RowResult& result) {
  const std::vector<Step> steps = StepsOf(row, result);
  IDispatch* node = root;
  node->AddRef();
  std::string problem;
  for (size_t i = 0; i + 1 < steps.size() && problem.empty(); ++i) {
    IDispatch* child = ChildOf(node, steps[i]);
    if (!child) problem = "no node " + steps[i].name;
    node->Release();
    node = child;
  }
  if (problem.empty()) problem = CompareMember(row, node, steps.back());
  if (node) node->Release();
  return problem;
}

}  // namespace

SweepReport SweepCommandRows(const tablegen::CommandTable& table, const tree_table::Report& coverage) {
  SweepReport sweep;
  sweep.total = coverage.total;
  IDispatch* root = brell_com_entries::autogen_scpicom::ScpiRoot();
  for (const tree_table::RowResult& result : coverage.rows) {
    if (result.state != tree_table::RowState::live) continue;
    const tablegen::CommandRow& row = table.rows[static_cast<size_t>(result.fcod)];
    const std::string problem = Bind(root, row, result);
    if (!problem.empty()) {
      sweep.problems.push_back(std::to_string(row.fcod) + " " + row.header + ": " + problem);
      continue;
    }
    ++sweep.reached[result.root];
    ++sweep.reachedAll;
  }
  root->Release();
  return sweep;
}

void WriteSweep(std::ostream& out, const SweepReport& sweep, const tree_table::Report& coverage) {
  for (const tree_table::RootCoverage& root : coverage.roots) {
    const auto it = sweep.reached.find(root.root);
    out << root.root << ": " << (it == sweep.reached.end() ? 0 : it->second) << " of " << root.rows
        << " command numbers reach an automation member\n";
  }
  for (const std::string& p : sweep.problems) out << "  no automation member: " << p << "\n";
  out << sweep.reachedAll << " of " << sweep.total << " command numbers reach an automation member\n";
}

}  // namespace BrellAutomation
