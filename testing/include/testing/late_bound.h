#pragma once
// Late-bound calls on automation objects as a macro makes them (a name
// looked up, then Invoke), the arguments they take, and the refusal of an
// index out of range: what the automation tests of every layer share.
//
// Thread: the test's thread (the objects' apartment).
#include <initializer_list>
#include <string>
#include <vector>

#include "com/oleauto.h"
#include "com/typeinfo.h"

namespace torva::test {

// One argument of each kind. A text argument owns its string: VariantClear
// it after the call.
VARIANT LongArg(LONG v);
VARIANT RealArg(double v);
VARIANT BoolArg(VARIANT_BOOL v);
VARIANT TextArg(const std::string& utf8);

// An index argument list: the index, or none for 0 (left out).
std::vector<VARIANT> IndexArgs(LONG index);

// A late-bound get (or method call, with kind) of name with the arguments
// last first, as DISPPARAMS holds them. A failure of the member comes back
// as its HRESULT; result is empty unless the member gave one.
HRESULT InvokeGet(IDispatch* object, const std::u16string& name, VARIANT& result, std::vector<VARIANT> args = {},
                  WORD kind = DISPATCH_PROPERTYGET);

// A late-bound put of one value, the index arguments after it.
HRESULT InvokePut(IDispatch* object, const std::u16string& name, VARIANT value, std::vector<VARIANT> index = {});

// Every one of the indices makes the late-bound get of name E_INVALIDARG
// and gives no result.
void ExpectIndicesRefused(IDispatch* object, const std::u16string& name, std::initializer_list<LONG> indices);

}  // namespace torva::test
