#pragma once
// The one implementation of IUnknown. An object names the interfaces it
// implements and derives from ComObject<First, Rest...>, which derives from
// each of them and gives their QueryInterface, AddRef and Release:
//
//   class CSite final : public compat_com::ComObject<IApcSite, ISupportErrorInfo> { ... };
//
// QueryInterface answers IID_IUnknown with First (the object's identity),
// each listed interface's kIid with that interface (an interface that
// declares none of its own answers its base's: it is reached only through
// the getters of its object) and IID_IDispatch with the first listed
// interface that derives from IDispatch. Each answer adds a reference
// through AddRef. Anything else is E_NOINTERFACE with *out null; a null
// out is E_POINTER.
//
// The count is atomic and starts at one, the creator's reference (the
// object is made with new and handed on with that reference), unless the
// options say otherwise. The options' lifetime says what the count means:
// see ComLifetime.
//
// Thread: AddRef and Release on any thread; the rest is the object's.
#include <atomic>
#include <cstdint>
#include <type_traits>

#include "com/oleauto.h"
#include "stx/assert.h"

namespace compat_com {

enum class ComLifetime : uint8_t {
  // Made with new: the last Release deletes it.
  kDeleteAtZero,
  // The count records references only (a static or member object): at 0
  // the object stays usable, and a Release at 0 is reported as a broken
  // invariant and changes nothing.
  kKeepAtZero,
  // Owned elsewhere (a unique_ptr, a member) for longer than any client
  // holds it: nothing is counted, AddRef answers 2 and Release 1.
  kUncounted,
};

struct ComOptions {
  ComLifetime lifetime = ComLifetime::kDeleteAtZero;
  ULONG initialRefs = 1;
};

template <class First, class... Rest>
class ComObject : public First, public Rest... {
  static_assert((std::is_base_of_v<IUnknown, First> && ... && std::is_base_of_v<IUnknown, Rest>),
                "ComObject lists COM interfaces only");

 public:
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = FindInterface(iid);
    if (!*out) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }

  ULONG AddRef() override {
    if (lifetime_ == ComLifetime::kUncounted) return 2;
    return ++refs_;
  }

  ULONG Release() override {
    switch (lifetime_) {
      case ComLifetime::kUncounted:
        return 1;
      case ComLifetime::kKeepAtZero: {
        ULONG n = refs_.load();
        do {
          if (!STX_VERIFY_MSG(n > 0, "release without a reference")) return 0;
        } while (!refs_.compare_exchange_weak(n, n - 1));
        return n - 1;
      }
      case ComLifetime::kDeleteAtZero:
        break;
    }
    const ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }

  // The references held now (what an uncounted object was made with).
  ULONG References() const { return refs_.load(); }

 protected:
  constexpr explicit ComObject(ComOptions options = {}) : refs_(options.initialRefs), lifetime_(options.lifetime) {}
  ~ComObject() override = default;

  // An interface whose identity is known only at run time (an event
  // interface, a generated node's own): the pointer to answer with, or
  // null. Asked after the listed interfaces.
  virtual void* QueryMore(REFIID) { return nullptr; }
  // Whether a listed interface is refused in the object's present state
  // (a storage answers IRootStorage only at the root). IUnknown is always
  // answered.
  virtual bool Withholds(REFIID) const { return false; }

 private:
  void* FindInterface(REFIID iid) {
    if (iid == IID_IUnknown) return static_cast<IUnknown*>(static_cast<First*>(this));
    if (Withholds(iid)) return nullptr;
    void* found = ListedInterface<First>(iid);
    ((found = found ? found : ListedInterface<Rest>(iid)), ...);
    if (!found && iid == IID_IDispatch) found = FirstDispatchInterface<First, Rest...>();
    return found ? found : QueryMore(iid);
  }

  template <class I>
  void* ListedInterface(REFIID iid) {
    return iid == I::kIid ? static_cast<I*>(this) : nullptr;
  }

  template <class I, class... More>
  void* FirstDispatchInterface() {
    if constexpr (std::is_base_of_v<IDispatch, I>)
      return static_cast<IDispatch*>(static_cast<I*>(this));
    else if constexpr (sizeof...(More) > 0)
      return FirstDispatchInterface<More...>();
    else
      return nullptr;
  }

  std::atomic<ULONG> refs_;
  ComLifetime lifetime_;
};

}  // namespace compat_com
