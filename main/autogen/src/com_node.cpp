// The node objects' IUnknown and IDispatch, their indices and child getters.
#include <vector>

#include "autogen/com_node.h"
#include "stx/assert.h"

namespace brell_com_entries {

// Splits a zero-based flat index into one-based indices, the last dimension running fastest. With
// dimensions {2, 3}, flat index 4 gives later = {3, 1}, then 4 / 3 + 1 = 2 and 4 % 3 + 1 = 2, so
// {2, 2}.
bool CalcIndexPos(long flatIndex, std::span<const uint16_t> dimensions, std::span<long> indices) {
  if (!STX_VERIFY(!dimensions.empty() && indices.size() == dimensions.size())) return false;
  long later[8];  // product of the dimensions after each index
  if (!STX_VERIFY_MSG(dimensions.size() <= std::size(later), "at most 8 dimensions")) return false;
  later[dimensions.size() - 1] = 1;
  for (size_t i = dimensions.size() - 1; i > 0; --i) later[i - 1] = later[i] * dimensions[i];
  // later[0] holds the product of all dimensions but the first, so this one test keeps every
  // division below from dividing by zero.
  if (!STX_VERIFY_MSG(later[0] != 0, "array dimension of zero")) return false;
  for (size_t i = 0; i + 1 < dimensions.size(); ++i) {
    indices[i] = flatIndex / later[i] + 1;
    flatIndex %= later[i];
  }
  indices.back() = flatIndex + 1;
  return true;
}

namespace autogen_scpicom {

const IID& NodeIid(int iface) { return TypeLibrary().interfaces[static_cast<size_t>(iface)].iid; }

HRESULT NodeTypeInfo(int iface, UINT index, ITypeInfo** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (index != 0) return DISP_E_BADINDEX;
  ITypeLib* lib = nullptr;
  if (HRESULT hr = compat_com::LoadRegTypeLib(TypeLibrary(), &lib); FAILED(hr)) return hr;
  return lib->GetTypeInfo(static_cast<UINT>(iface), out);
}

HRESULT NodeIDsOfNames(int iface, LPOLESTR* names, UINT count, DISPID* ids) {
  ITypeInfo* info = nullptr;
  if (HRESULT hr = NodeTypeInfo(iface, 0, &info); FAILED(hr)) return hr;
  return info->GetIDsOfNames(names, count, ids);
}

// The type info finds the member by its DISPID and calls it on `self`, so no dispatch table is
// kept here.
HRESULT NodeInvoke(IDispatch* self, int iface, DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* exception, UINT* argError) {
  ITypeInfo* info = nullptr;
  if (HRESULT hr = NodeTypeInfo(iface, 0, &info); FAILED(hr)) return hr;
  return info->Invoke(self, id, flags, params, result, exception, argError);
}

// Fills the front of `indices` with the node's own position and returns how many were written,
// which is also the slot where callers put the member's index. The array must have room for them.
size_t SetIndices(const IDispatch* self, int iface, long* indices) {
  const InterfaceRow& row = Interfaces()[static_cast<size_t>(iface)];
  if (row.dimCount == 0) return 0;
  CalcIndexPos(static_cast<long>(row.position(self)), {row.dims, row.dimCount}, {indices, row.dimCount});
  return row.dimCount;
}

// The element at one-based indices, row-major over the dimensions.
static IDispatch* ElementAt(const InterfaceRow& row, const long* indices) {
  size_t flat = 0;
  // Reverses CalcIndexPos: {2, 2} over {2, 3} gives 1, then 1 * 3 + 1 = 4. Indices are not checked
  // here.
  for (uint8_t d = 0; d < row.dimCount; ++d) flat = flat * row.dims[d] + static_cast<size_t>(indices[d] - 1);
  return row.element(flat);
}

HRESULT ChildNode(IDispatch* self, int member, LONG index, IDispatch*& child) try {
  const MemberRow& m = Members()[static_cast<size_t>(member)];
  // A bound of 0 marks a member without an index of its own; `index` is then ignored.
  if (m.bound > 0 && (index < 1 || index > m.bound)) return E_INVALIDARG;
  long n[8] = {};
  const size_t own = SetIndices(self, m.owner, n);
  const InterfaceRow& target = Interfaces()[m.target];
  if (m.bound > 0) n[own] = static_cast<short>(index);
  child = ElementAt(target, n);
  // The caller receives its own reference and must release it.
  child->AddRef();
  return S_OK;
} catch (...) {
  return E_FAIL;
}

IDispatch* ScpiRoot() {
  IDispatch* root = Interfaces().front().element(0);
  root->AddRef();
  return root;
}

}  // namespace autogen_scpicom
}  // namespace brell_com_entries
