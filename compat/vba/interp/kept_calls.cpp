// An automation member's call that happened, whose results the value
// budget then refused: the member's work is done and is not done again.
// Its result and out-arguments stay as the member gave them (VARIANTs,
// outside the budget) until the statement runs again after a Resume, which
// converts them instead of calling the member, or until the statement ends
// otherwise or its frame does, when they go.
#include <vector>

#include "vba/front/named_args.h"
#include "vba/interp/frames.h"
#include "vba/interp/interp_internal.h"

namespace compat_vba {

struct KeptCall {
  const Frame* frame = nullptr;
  ObjRef object;
  DISPID id = 0;
  WORD flags = 0;
  const Expr* const* args = nullptr;
  size_t count = 0;
  VARIANT result;
  std::vector<VARIANT> refs;
};

void KeptCallDeleter::operator()(KeptCall* call) const noexcept {
  VariantClear(&call->result);
  for (VARIANT& v : call->refs) VariantClear(&v);
  delete call;
}

namespace {

// Hands a VARIANT over: to holds what from held, from is left empty.
void MoveVariant(VARIANT& to, VARIANT& from) noexcept {
  VariantClear(&to);
  to = from;
  VariantInit(&from);
}

}  // namespace

bool Interp::TakeKeptCall(IDispatch* object, DISPID id, WORD flags, ExprList args, const Frame& f, VARIANT& result,
                          std::vector<VARIANT>& refs) {
  // The handler's own calls are its own, even of the same member.
  if (!kept_ || f.inHandler || !fast) return false;
  const KeptCall& k = *kept_;
  if (k.frame != &f || k.object.Get() != object || k.id != id || k.flags != flags || k.args != args.data() ||
      k.count != args.size() || k.refs.size() != refs.size())
    return false;
  const std::unique_ptr<KeptCall, KeptCallDeleter> taken = std::move(kept_);
  MoveVariant(result, taken->result);
  for (size_t n = 0; n < refs.size(); ++n) MoveVariant(refs[n], taken->refs[n]);
  return true;
}

Value Interp::TakeResults(IDispatch* object, DISPID id, WORD flags, ExprList args, Frame& f, VARIANT& result,
                          std::vector<VARIANT>& refs, const std::vector<bool>& byRef) {
  Value out;
  std::vector<Value> backs(args.size());
  std::vector<PlaceType> types(args.size());
  try {
    out = FromVariant(result);
    for (size_t k = 0; k < args.size(); ++k) {
      if (!byRef[k]) continue;
      Value back = FromVariant(refs[k]);
      types[k] = TypeOfName(ArgumentValue(*args[k]), f);
      // Converted to what the variable holds, in a value of its own.
      AssignTo(backs[k], std::move(back), types[k]);
    }
  } catch (...) {
    // One call is kept at a time: a call refused while another is kept
    // (in a handler's code) is not; the plain paths keep none.
    if (!kept_ && fast) {
      std::unique_ptr<KeptCall, KeptCallDeleter> kept(new KeptCall{&f, ObjRef(object), id, flags, args.data(),
                                                                    args.size(), {}, {}});
      VariantInit(&kept->result);
      kept->refs.resize(refs.size());
      for (VARIANT& v : kept->refs) VariantInit(&v);
      MoveVariant(kept->result, result);
      for (size_t n = 0; n < refs.size(); ++n) MoveVariant(kept->refs[n], refs[n]);
      kept_ = std::move(kept);
    }
    VariantClear(&result);
    throw;
  }
  VariantClear(&result);
  // Every variable is checked before any is written.
  for (size_t k = 0; k < args.size(); ++k) {
    if (!byRef[k]) continue;
    const Value& place = *VariableOf(ArgumentValue(*args[k]), f);
    RefuseIfLocked(place);
    if (types[k].isArray) RefuseIfFixed(place);
  }
  for (size_t k = 0; k < args.size(); ++k)
    if (byRef[k]) *VariableOf(ArgumentValue(*args[k]), f) = std::move(backs[k]);
  return out;
}

void Interp::DropKept(const Frame& f) noexcept {
  if (kept_->frame == &f) kept_.reset();
}

}  // namespace compat_vba
