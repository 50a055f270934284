// Late binding: members of automation objects by name through
// GetIDsOfNames and Invoke, plain variables passed by reference so that a
// member's out-arguments reach them, and the Err object.
#include "com/typeinfo.h"
#include "vba/front/lexer.h"
#include "vba/front/named_args.h"
#include "vba/interp/frames.h"
#include "vba/interp/interp_internal.h"

namespace compat_vba {
namespace {

// The arguments of one Invoke: each VARIANT is cleared when the call is
// over, whatever happened. What their conversion takes is charged to the
// value budget meanwhile.
struct InvokeArgs {
  explicit InvokeArgs(size_t n) : values(n), refs(n) {
    for (VARIANT& v : values) VariantInit(&v);
    for (VARIANT& v : refs) VariantInit(&v);
  }
  ~InvokeArgs() {
    for (VARIANT& v : values) VariantClear(&v);
    for (VARIANT& v : refs) VariantClear(&v);
  }
  std::vector<VARIANT> values;  // in DISPPARAMS order: the last argument first
  std::vector<VARIANT> refs;    // what a by-reference argument points at
  ChargedBytes charged;
  // The value converted into the variant, charged first.
  void Convert(const Value& v, VARIANT* into) {
    charged.Add(VariantBytes(v));
    ToVariant(v, into);
  }
};

struct ExceptionInfo {
  EXCEPINFO info{};
  ~ExceptionInfo() {
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrDescription);
  }
};

[[noreturn]] void RaiseStatus(HRESULT hr, const ExceptionInfo& ex) {
  HRESULT status = hr;
  std::string text;
  if (hr == DISP_E_EXCEPTION) {
    status = ex.info.scode ? ex.info.scode : static_cast<HRESULT>(ex.info.wCode);
    text = compat_com::Utf8FromBstr(ex.info.bstrDescription);
  }
  const int32_t number = NumberOfStatus(status);
  if (text.empty()) text = number == status ? std::string(ErrorText(VbaError::kAutomation)) : TextOfNumber(number);
  Raise(number, std::move(text));
}

}  // namespace

namespace {

// The ids of the arguments given by name, in their order, as the member's
// GetIDsOfNames gives them after its own: Named argument not found for a
// name it does not know; Object doesn't support named arguments where the
// member is not known by name (a default member).
std::vector<DISPID> NamedArgumentIds(IDispatch* object, ExprList args, const std::string* member) {
  std::vector<DISPID> ids;
  if (!HasNamedArguments(args)) return ids;
  if (!member) Raise(VbaError::kNoNamedArgs);
  std::vector<std::u16string> wide{compat_com::Utf16FromUtf8(*member)};
  for (const Expr* a : args)
    if (a->kind == ExprKind::Named) wide.push_back(compat_com::Utf16FromUtf8(*a->name));
  std::vector<LPOLESTR> names;
  for (std::u16string& w : wide) names.push_back(w.data());
  std::vector<DISPID> all(names.size(), DISPID_UNKNOWN);
  const HRESULT hr =
      object->GetIDsOfNames(IID_NULL, names.data(), static_cast<UINT>(names.size()), LOCALE_USER_DEFAULT, all.data());
  if (all[0] == DISPID_UNKNOWN) Raise(VbaError::kNoSuchMember);
  if (FAILED(hr)) Raise(VbaError::kNamedArgNotFound);
  ids.assign(all.begin() + 1, all.end());
  return ids;
}

}  // namespace

DISPID Interp::IdOf(IDispatch* object, const std::string& name) {
  std::u16string wide = compat_com::Utf16FromUtf8(name);
  LPOLESTR names[] = {wide.data()};
  DISPID id = DISPID_UNKNOWN;
  if (HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id); FAILED(hr))
    Raise(VbaError::kNoSuchMember);
  return id;
}

// Arguments given by name follow the positional ones (the parser sees to
// it); in DISPPARAMS they come first, a put's value before them, each with
// the id the member's GetIDsOfNames gives its name.
Value Interp::Invoke(IDispatch* object, DISPID id, WORD flags, ExprList args, const Value* putValue, Frame& f,
                     const std::string* name) {
  const size_t count = args.size() + (putValue ? 1 : 0);
  std::vector<DISPID> namedIds = NamedArgumentIds(object, args, name);
  if (putValue) namedIds.insert(namedIds.begin(), DISPID_PROPERTYPUT);
  const size_t positional = args.size() - (namedIds.size() - (putValue ? 1 : 0));
  InvokeArgs call(count);
  std::vector<bool> byRef(args.size(), false);
  for (size_t k = 0; k < args.size(); ++k) {
    const Expr& arg = ArgumentValue(*args[k]);
    VARIANT& slot = k < positional ? call.values[count - 1 - k] : call.values[(putValue ? 1 : 0) + k - positional];
    const VarInfo* decl = putValue ? nullptr : DeclOf(arg, f);
    if (decl && !decl->isConst) {
      call.Convert(*VariableOf(arg, f), &call.refs[k]);
      slot.vt = VT_BYREF | VT_VARIANT;
      slot.pvarVal = &call.refs[k];
      byRef[k] = true;
    } else {
      Value scratch;
      call.Convert(EvalRef(arg, f, scratch), &slot);
    }
  }
  if (putValue) call.Convert(*putValue, &call.values[0]);
  DISPPARAMS params{call.values.data(), namedIds.empty() ? nullptr : namedIds.data(), static_cast<UINT>(count),
                    static_cast<UINT>(namedIds.size())};
  VARIANT result;
  VariantInit(&result);
  if (!TakeKeptCall(object, id, flags, args, f, result, call.refs)) {
    ExceptionInfo ex;
    UINT argError = 0;
    const HRESULT hr = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params,
                                      putValue ? nullptr : &result, &ex.info, &argError);
    if (FAILED(hr)) {
      VariantClear(&result);
      RaiseStatus(hr, ex);
    }
  }
  return TakeResults(object, id, flags, args, f, result, call.refs, byRef);
}

// Err: Number, Description and Source (read and written), Clear and
// Raise (number[, source[, description]], any of the last two left out).
// A description the macro gives is its value, charged like its texts.
Value Interp::ErrMember(const std::string& name, ExprList args, const Value* put, Frame& f) {
  if (SameName(name, "Number")) {
    if (put) err.number = ToLong(*put);
    return Value::Long(err.number);
  }
  if (SameName(name, "Description")) {
    if (put) err.description = ToStr(*put);
    return Value::Str(VString(err.description));
  }
  if (SameName(name, "Source")) {
    if (put) errSource = ToStr(*put);
    return Value::Str(VString(errSource));
  }
  if (SameName(name, "Clear") && !put && args.empty()) {
    err = RuntimeError{0, {}};
    errSource.clear();
    return Value();
  }
  if (SameName(name, "Raise") && !put) throw ErrRaised(args, f);
  Raise(VbaError::kNoSuchMember);
}

// Raise takes its arguments by name too. Raising error 0 raises Invalid
// procedure call, as nothing can raise "no error". The table's texts are
// counted, never refused: the error raised is the one asked for.
RuntimeError Interp::ErrRaised(ExprList args, Frame& f) {
  static constexpr ParamName kRaise[] = {
      {"Number", true}, {"Source", false}, {"Description", false}, {"HelpFile", false}, {"HelpContext", false}};
  Expr missing;
  missing.kind = ExprKind::Missing;
  std::vector<Expr*> ordered;
  if (HasNamedArguments(args)) {
    try {
      ordered = ArgumentsInOrder(args, kRaise, &missing);
    } catch (const NamedArgRefusal& refused) {
      Raise(refused.error);
    }
    args = ordered;
  }
  const auto given = [&](size_t k) { return k < args.size() && args[k]->kind != ExprKind::Missing; };
  if (!given(0) || args.size() > 5) Raise(VbaError::kNoSuchMember);
  // Every argument is evaluated before Err changes: one that fails (Out
  // of memory for its text) leaves Err.Source as it was.
  const int32_t number = ToLong(Eval(*args[0], f));
  VString source = given(1) ? ToStr(Eval(*args[1], f)) : VString();
  VString description = given(2) ? ToStr(Eval(*args[2], f)) : VString();
  if (given(1)) errSource = std::move(source);
  const ValueMemory::Unrefused text;
  if (number == 0) return {ErrorNumber(VbaError::kInvalidCall), VString(ErrorText(VbaError::kInvalidCall))};
  if (given(2)) return {number, std::move(description)};
  return {number, VString(TextOfNumber(number))};
}

}  // namespace compat_vba
