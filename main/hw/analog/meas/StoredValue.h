#pragma once
// The measurement controller's stored settings: a setter stores its value
// and a getter hands the stored one out (a null pointer takes nothing);
// both answer S_OK.
//
// Thread: the controller's caller.
#include "hw/analog/common/ana_status.h"

namespace AnaHw {

template <class T, class V>
HRESULT StoreValue(T& field, const V& value) {
  field = value;
  return ANA_S_OK;
}

template <class T, class V>
void PutValue(T* out, const V& value) {
  if (out) *out = value;
}

template <class T, class V>
HRESULT LoadValue(T* out, const V& value) {
  PutValue(out, value);
  return ANA_S_OK;
}

}  // namespace AnaHw
