#pragma once
// The automation node objects: what every generated node class
// (CSCPI_<PATH>, namespace brell_com_entries::autogen_scpicom) shares, and
// the rows the generator writes from automation.tsv. A node object holds
// its vtable and reference count only; its indices follow from its place
// in its class's static array (row-major over the dimension table). Child
// getters check their index (1..N, the full 32-bit value) before anything
// else and add a reference to the child they return; navigation allocates
// nothing. AddRef and Release only count (ComObject's kKeepAtZero): the
// objects are never freed, a count of 0 leaves the object usable, and a
// Release at 0 is reported and changes nothing.
//
// The member bodies (one template per value kind, one for methods and
// query methods) format the member's SCPI header with the node's indices
// (and the member's own index, checked first) into 256 characters, run it
// with brell_com_entries::SendScpiCmd or SendScpiQry and an argument list
// of the STRING port's session (the program context's internalScpi), and
// answer S_OK, E_INVALIDARG, E_POINTER (a null out pointer: nothing run,
// nothing written) or E_FAIL (after a SCPI error, which goes to the STRING
// port's error queue through the context's stringPortErrors; or for a
// null or not one-dimensional input array or one of another element type
// than the member's, nothing sent; or when no registry runs). Out values
// are written only on success. An input array is read from its lower to
// its upper bound, locked while it is read, and stays the caller's.
//
// The IDispatch side is the type library's (compat/com/typeinfo.h): it
// works while the library TorvaLib 1.0 is registered.
//
// Thread: the UI thread (the automation server's apartment).
#include <cstdint>
#include <initializer_list>
#include <span>

#include "com/object.h"
#include "com/registrar.h"
#include "com/typeinfo.h"

namespace brell_com_entries {

inline constexpr GUID LIBID_TorvaLib = MakeGuid("{BDE64FDF-54ED-401C-9A25-224AD94ADFE2}");

// Zero-based flat position to one-based indices: working from the first
// index to the next-to-last, each is the position divided by the product
// of all later dimensions, plus 1, the position going on as the
// remainder; the last is the remaining position plus 1 (the first
// dimension itself is never used). (2, 3, 4) and 17 give (2, 2, 2). A
// count of indices other than the dimensions' or a zero dimension is a
// broken invariant: false, and the indices are left.
bool CalcIndexPos(long flatIndex, std::span<const uint16_t> dimensions, std::span<long> indices);

namespace autogen_scpicom {

enum class ValueKind : uint8_t { none, boolean, integer, real, enumeration, string, reals, block };

struct ArgRow {
  ValueKind kind;
  bool out;
};

// One type-library member: its SCPI header format (empty for a child
// getter), the kind of a property's value, the bound of its own index (0:
// none), a child getter's interface, a method's arguments in order, and
// the interface it belongs to.
struct MemberRow {
  const char* header;
  ValueKind kind;
  uint16_t bound;
  uint16_t target;
  const ArgRow* args;
  uint8_t argCount;
  uint16_t owner;
};

// One interface: its name, dimension table, and the functions that give
// the element at a flat position and a node's flat position.
struct InterfaceRow {
  const char* name;
  const uint16_t* dims;
  uint8_t dimCount;
  IDispatch* (*element)(size_t flat);
  size_t (*position)(const IDispatch* node);
};

// The generated tables (ScpiCom_data.cpp).
std::span<const InterfaceRow> Interfaces();
std::span<const MemberRow> Members();
const compat_com::TypeLibData& TypeLibrary();
// The interfaces as the registration lists them.
std::span<const compat_com::TypeLibInterface> RegisteredInterfaces();

// The root object ISCPI with one reference added.
IDispatch* ScpiRoot();

// ---- what the generated classes call --------------------------------------------

// The IID of interface row iface, as the type library declares it.
const IID& NodeIid(int iface);
HRESULT NodeTypeInfo(int iface, UINT index, ITypeInfo** out);
HRESULT NodeIDsOfNames(int iface, LPOLESTR* names, UINT count, DISPID* ids);
HRESULT NodeInvoke(IDispatch* self, int iface, DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* exception, UINT* argError);
// The node's one-based indices, outermost first; returns how many.
size_t SetIndices(const IDispatch* self, int iface, long* indices);

// The child of member (a getter) with one reference added.
HRESULT ChildNode(IDispatch* self, int member, LONG index, IDispatch*& child);
template <class T>
HRESULT Child(IDispatch* self, int member, LONG index, T** out) {
  if (!out) return E_POINTER;
  IDispatch* child = nullptr;
  const HRESULT hr = ChildNode(self, member, index, child);
  if (hr == S_OK) *out = static_cast<T*>(child);
  return hr;
}

HRESULT Put(IDispatch* self, int member, LONG index, VARIANT_BOOL value);
HRESULT Put(IDispatch* self, int member, LONG index, LONG value);
HRESULT Put(IDispatch* self, int member, LONG index, double value);
HRESULT Put(IDispatch* self, int member, LONG index, BSTR value);
HRESULT Put(IDispatch* self, int member, LONG index, SAFEARRAY** value);
HRESULT Get(IDispatch* self, int member, LONG index, VARIANT_BOOL* value);
HRESULT Get(IDispatch* self, int member, LONG index, LONG* value);
HRESULT Get(IDispatch* self, int member, LONG index, double* value);
HRESULT Get(IDispatch* self, int member, LONG index, BSTR* value);
HRESULT Get(IDispatch* self, int member, LONG index, SAFEARRAY** value);
// A method or query method; args point at the parameters in order (the
// value of an in parameter, the caller's place of an out one).
HRESULT Call(IDispatch* self, int member, LONG index, std::initializer_list<void*> args);

// The base of every node class: IUnknown and IDispatch of interface I,
// row R of Interfaces(). The objects live in static arrays: their count
// starts at 0 and only records references.
template <class I, int R>
class Node : public compat_com::ComObject<I> {
 public:
  constexpr Node()
      : compat_com::ComObject<I>({.lifetime = compat_com::ComLifetime::kKeepAtZero, .initialRefs = 0}) {}

  HRESULT GetTypeInfoCount(UINT* count) final { return count ? (*count = 1, S_OK) : E_POINTER; }
  HRESULT GetTypeInfo(UINT index, LCID, ITypeInfo** out) final { return NodeTypeInfo(R, index, out); }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) final {
    return NodeIDsOfNames(R, names, count, ids);
  }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                 UINT* argError) final {
    return NodeInvoke(this, R, id, flags, params, result, exception, argError);
  }

 protected:
  // The interface's own IID is the type library's, a table value.
  void* QueryMore(REFIID iid) final { return iid == NodeIid(R) ? static_cast<IDispatch*>(this) : nullptr; }
};

}  // namespace autogen_scpicom
}  // namespace brell_com_entries
