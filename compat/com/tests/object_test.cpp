// ComObject, the one IUnknown: which interfaces QueryInterface answers and
// with what pointer, how the count moves under each lifetime, deletion at
// zero, and the two hooks for interfaces that depend on the object.
#include "com/object.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "testing/asserts.h"

namespace object_test {

using compat_com::ComLifetime;
using compat_com::ComObject;

constexpr IID kIidWidget = MakeGuid("{6B1C0001-0000-4000-8000-000000000001}");
constexpr IID kIidGauge = MakeGuid("{6B1C0002-0000-4000-8000-000000000002}");
constexpr IID kIidUnknownToAll = MakeGuid("{6B1C0003-0000-4000-8000-000000000003}");
constexpr IID kIidEvents = MakeGuid("{6B1C0004-0000-4000-8000-000000000004}");

class IWidget : public IUnknown {
 public:
  static constexpr const IID& kIid = kIidWidget;
  virtual int Turn() = 0;
};

// A dual interface: it also answers IID_IDispatch.
class IGauge : public IDispatch {
 public:
  static constexpr const IID& kIid = kIidGauge;
  virtual int Level() = 0;
};

// No IID of its own: implemented, reached only through a getter.
class IPart : public IUnknown {
 public:
  virtual int Size() = 0;
};

// Listed in that order; sets *destroyed when it goes.
class Thing final : public ComObject<IWidget, IPart, IGauge> {
 public:
  explicit Thing(bool* destroyed, compat_com::ComOptions options = {}) : ComObject(options), destroyed_(destroyed) {}
  ~Thing() override {
    if (destroyed_) *destroyed_ = true;
  }

  int Turn() override { return 1; }
  int Size() override { return 2; }
  int Level() override { return 3; }
  HRESULT GetTypeInfoCount(UINT* count) override { return (*count = 0, S_OK); }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }

 private:
  bool* destroyed_;
};

// Which pointer an answer must be: the address of the object as that
// interface (each base sits at its own offset).
enum class As { kWidget, kGauge, kNone };

void* Expected(Thing& t, As as) {
  switch (as) {
    case As::kWidget:
      return static_cast<IWidget*>(&t);
    case As::kGauge:
      return static_cast<IGauge*>(&t);
    case As::kNone:
      break;
  }
  return nullptr;
}

struct QueryRow {
  const char* name;
  const IID* iid;
  HRESULT hr;
  As as;
};

class ComObjectQuery : public testing::TestWithParam<QueryRow> {};

// An answer is the interface's own pointer with one reference added; a
// refusal leaves *out null and the count where it was.
TEST_P(ComObjectQuery, AnswersTheListedInterfacesOnly) {
  const QueryRow& row = GetParam();
  bool destroyed = false;
  auto* thing = new Thing(&destroyed);
  void* out = thing;  // a refusal must clear it
  EXPECT_EQ(thing->QueryInterface(*row.iid, &out), row.hr);
  EXPECT_EQ(out, Expected(*thing, row.as));
  EXPECT_EQ(thing->References(), row.hr == S_OK ? 2u : 1u);
  if (row.hr == S_OK) static_cast<IUnknown*>(out)->Release();
  EXPECT_EQ(thing->Release(), 0u);
  EXPECT_TRUE(destroyed);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ComObjectQuery,
    testing::Values(QueryRow{"IUnknownIsTheFirstListed", &IID_IUnknown, S_OK, As::kWidget},
                    QueryRow{"OwnIid", &kIidWidget, S_OK, As::kWidget},
                    QueryRow{"LaterListedAtItsOwnOffset", &kIidGauge, S_OK, As::kGauge},
                    QueryRow{"IDispatchThroughTheDualInterface", &IID_IDispatch, S_OK, As::kGauge},
                    QueryRow{"UnknownIid", &kIidUnknownToAll, E_NOINTERFACE, As::kNone},
                    QueryRow{"NotImplemented", &IID_IClassFactory, E_NOINTERFACE, As::kNone},
                    QueryRow{"NullIid", &IID_NULL, E_NOINTERFACE, As::kNone}),
    [](const testing::TestParamInfo<QueryRow>& row) { return std::string(row.param.name); });

TEST(ComObject, ANullOutPointerIsRefusedWithoutAReference) {
  Thing thing(nullptr, {.lifetime = ComLifetime::kKeepAtZero});
  EXPECT_EQ(thing.QueryInterface(IID_IUnknown, nullptr), E_POINTER);
  EXPECT_EQ(thing.References(), 1u);
}

// The creator's reference first; the last Release deletes, not one before.
TEST(ComObject, CountsFromTheCreatorsReferenceAndDeletesAtZero) {
  bool destroyed = false;
  IWidget* widget = new Thing(&destroyed);
  EXPECT_EQ(widget->AddRef(), 2u);
  EXPECT_EQ(widget->AddRef(), 3u);
  EXPECT_EQ(widget->Release(), 2u);
  EXPECT_EQ(widget->Release(), 1u);
  EXPECT_FALSE(destroyed);
  EXPECT_EQ(widget->Release(), 0u);
  EXPECT_TRUE(destroyed);
}

// Every interface shares the one count; a release through any of them
// may be the last.
TEST(ComObject, AllInterfacesShareOneCount) {
  bool destroyed = false;
  auto* thing = new Thing(&destroyed);
  IGauge* gauge = nullptr;
  ASSERT_EQ(thing->QueryInterface(kIidGauge, reinterpret_cast<void**>(&gauge)), S_OK);
  EXPECT_EQ(gauge->Level(), 3);
  IPart* part = thing;  // a getter's answer: no IID to ask for
  EXPECT_EQ(part->AddRef(), 3u);
  EXPECT_EQ(static_cast<IWidget*>(thing)->Release(), 2u);
  EXPECT_EQ(part->Release(), 1u);
  EXPECT_FALSE(destroyed);
  EXPECT_EQ(gauge->Release(), 0u);
  EXPECT_TRUE(destroyed);
}

// References taken and given back on several threads at once: the count
// ends where it began and the last release deletes once.
TEST(ComObject, TheCountHoldsUnderConcurrentReferences) {
  bool destroyed = false;
  auto* thing = new Thing(&destroyed);
  constexpr int kThreads = 4;
  constexpr int kRounds = 20000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([thing] {
      for (int k = 0; k < kRounds; ++k) {
        thing->AddRef();
        thing->Release();
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(thing->References(), 1u);
  EXPECT_FALSE(destroyed);
  thing->Release();
  EXPECT_TRUE(destroyed);
}

// A static or member object: the count only records references.
TEST(ComObject, KeepAtZeroStaysUsableAndReportsAReleaseBelowZero) {
  bool destroyed = false;
  {
    Thing thing(&destroyed, {.lifetime = ComLifetime::kKeepAtZero, .initialRefs = 0});
    EXPECT_EQ(thing.AddRef(), 1u);
    EXPECT_EQ(thing.Release(), 0u);
    {
      torva::test::ExpectAsserts expected;
      EXPECT_EQ(thing.Release(), 0u);
      EXPECT_TRUE(expected.Saw("release without a reference"));
    }
    EXPECT_EQ(thing.References(), 0u);
    void* out = nullptr;
    ASSERT_EQ(thing.QueryInterface(kIidWidget, &out), S_OK);
    EXPECT_EQ(thing.References(), 1u);
    EXPECT_FALSE(destroyed);
  }
  EXPECT_TRUE(destroyed);  // by its owner, at the end of the scope
}

// Owned elsewhere: nothing moves, whatever the clients do.
TEST(ComObject, UncountedAnswersTwoAndOne) {
  bool destroyed = false;
  {
    Thing thing(&destroyed, {.lifetime = ComLifetime::kUncounted});
    void* out = nullptr;
    ASSERT_EQ(thing.QueryInterface(IID_IDispatch, &out), S_OK);
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(thing.AddRef(), 2u);
      EXPECT_EQ(thing.Release(), 1u);
      EXPECT_EQ(thing.Release(), 1u);
    }
    EXPECT_EQ(thing.References(), 1u);
    EXPECT_FALSE(destroyed);
  }
  EXPECT_TRUE(destroyed);
}

// The hooks: an interface known only at run time, and a listed one
// refused while the object is in a state that does not offer it.
class Sink final : public ComObject<IWidget, IGauge> {
 public:
  Sink(const IID& events, bool offersGauge)
      : ComObject({.lifetime = ComLifetime::kKeepAtZero}), events_(events), offersGauge_(offersGauge) {}
  int Turn() override { return 1; }
  int Level() override { return 3; }
  HRESULT GetTypeInfoCount(UINT* count) override { return (*count = 0, S_OK); }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }

 protected:
  void* QueryMore(REFIID iid) override { return iid == events_ ? static_cast<IGauge*>(this) : nullptr; }
  bool Withholds(REFIID iid) const override { return !offersGauge_ && iid == kIidGauge; }

 private:
  IID events_;
  bool offersGauge_;
};

TEST(ComObject, QueryMoreAnswersAnInterfaceKnownAtRunTime) {
  Sink sink(kIidEvents, true);
  void* out = nullptr;
  ASSERT_EQ(sink.QueryInterface(kIidEvents, &out), S_OK);
  EXPECT_EQ(out, static_cast<IGauge*>(&sink));
  EXPECT_EQ(sink.References(), 2u);
  out = &sink;
  EXPECT_EQ(sink.QueryInterface(kIidUnknownToAll, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(sink.References(), 2u);
}

TEST(ComObject, AWithheldInterfaceIsRefusedButIUnknownNever) {
  Sink closed(kIidEvents, false);
  void* out = &closed;
  EXPECT_EQ(closed.QueryInterface(kIidGauge, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  ASSERT_EQ(closed.QueryInterface(IID_IUnknown, &out), S_OK);
  EXPECT_EQ(out, static_cast<IUnknown*>(static_cast<IWidget*>(&closed)));
  Sink open(kIidEvents, true);
  ASSERT_EQ(open.QueryInterface(kIidGauge, &out), S_OK);
  EXPECT_EQ(out, static_cast<IGauge*>(&open));
}

}  // namespace object_test
