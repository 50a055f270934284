#pragma once
// Calls (calls.cpp): what passing an argument shares with the statements
// on arrays. A copy standing for the caller's array where the language
// passes the array itself (a ByRef parameter of another type, a
// ParamArray's element, an element ReDim Preserve keeps) stays fixed when
// the array was, so that a ReDim through it is refused as on the array.
//
// Thread: the UI thread.
#include "vba/values/value.h"

namespace compat_vba {

inline bool IsFixedArray(const Value& v) { return v.type == VType::Array && v.arr && v.arr->fixed; }

inline void KeepFixed(bool fixed, Value& copy) {
  if (fixed && copy.type == VType::Array && copy.arr) copy.arr->fixed = true;
}

}  // namespace compat_vba
