#include "com/oleauto.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using compat_com::BstrFromUtf8;
using compat_com::CBstr;
using compat_com::Utf8FromBstr;

TEST(Guid, ParsesAndPrintsTheRegistryForm) {
  constexpr GUID g = MakeGuid("{4538E858-710C-4162-B20D-11FAA40365B7}");
  EXPECT_EQ(g.Data1, 0x4538E858u);
  EXPECT_EQ(g.Data2, 0x710Cu);
  EXPECT_EQ(g.Data3, 0x4162u);
  EXPECT_EQ(g.Data4[0], 0xB2);
  EXPECT_EQ(g.Data4[7], 0xB7);
  EXPECT_EQ(GuidToString(g), "{4538E858-710C-4162-B20D-11FAA40365B7}");
  EXPECT_EQ(ParseGuid("4538e858-710c-4162-b20d-11faa40365b7"), g);
  for (const char* bad : {"", "{4538E858-710C-4162-B20D-11FAA40365B}", "{4538E858_710C-4162-B20D-11FAA40365B7}",
                          "{4538E858-710C-4162-B20D-11FAA40365BG}", "(4538E858-710C-4162-B20D-11FAA40365B7)"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ParseGuid(bad).has_value());
  }
  CLSID parsed{};
  EXPECT_EQ(CLSIDFromString(u"{4538E858-710C-4162-B20D-11FAA40365B7}", &parsed), S_OK);
  EXPECT_EQ(parsed, g);
  EXPECT_EQ(CLSIDFromString(u"nonsense", &parsed), CO_E_CLASSSTRING);
}

TEST(Bstr, KeepsItsLengthAndEmbeddedNuls) {
  const OLECHAR text[] = {u'a', 0, u'b'};
  BSTR s = SysAllocStringLen(text, 3);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(SysStringLen(s), 3u);
  EXPECT_EQ(s[1], 0);
  EXPECT_EQ(s[3], 0);  // terminated after the length
  SysFreeString(s);
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  SysFreeString(nullptr);
}

TEST(Bstr, ConvertsToAndFromUtf8) {
  struct Case {
    const char* utf8;
    std::u16string utf16;
  };
  const Case cases[] = {
      {"*IDN?", u"*IDN?"},
      {"10 \xC2\xB5s", u"10 \u00B5s"},      // micro sign, two bytes
      {"\xCE\x94 f", u"\u0394 f"},          // capital delta
      {"\xF0\x9F\x8E\xB5", u"\U0001F3B5"},  // outside the basic plane: a surrogate pair
      {"a\xFF"
       "b",
       u"a\uFFFD"
       "b"},                          // an invalid byte
      {"\xE2\x82", u"\uFFFD\uFFFD"},  // a sequence cut short
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    CBstr b(c.utf8);
    ASSERT_EQ(SysStringLen(b.Get()), c.utf16.size());
    EXPECT_EQ(std::u16string(b.Get(), SysStringLen(b.Get())), c.utf16);
    if (c.utf16.find(u'\uFFFD') == std::u16string::npos) {
      EXPECT_EQ(b.Utf8(), c.utf8);
    }
  }
  const char16_t lone[] = {0xD800, u'x'};
  EXPECT_EQ(compat_com::Utf8FromUtf16(std::u16string_view(lone, 2)), "\xEF\xBF\xBDx");
  EXPECT_EQ(Utf8FromBstr(nullptr), "");
}

// Counts references so tests see what a variant holds and gives back.
class Counted : public IUnknown {
 public:
  HRESULT QueryInterface(REFIID, void** out) override {
    *out = this;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  ULONG refs = 1;
};

TEST(Variant, CopyAndClearOwnWhatTheyHold) {
  Counted object;
  VARIANT a, b;
  VariantInit(&a);
  VariantInit(&b);
  a.vt = VT_UNKNOWN;
  a.punkVal = &object;
  object.AddRef();
  ASSERT_EQ(VariantCopy(&b, &a), S_OK);
  EXPECT_EQ(object.refs, 3u);
  VariantClear(&a);
  VariantClear(&b);
  EXPECT_EQ(object.refs, 1u);
  EXPECT_EQ(b.vt, VT_EMPTY);

  a.vt = VT_BSTR;
  a.bstrVal = BstrFromUtf8("text");
  ASSERT_EQ(VariantCopy(&b, &a), S_OK);
  EXPECT_NE(b.bstrVal, a.bstrVal);  // a copy of its own
  VariantClear(&a);
  EXPECT_EQ(Utf8FromBstr(b.bstrVal), "text");
  VariantClear(&b);

  // A by-reference variant points at its caller's text and frees nothing.
  BSTR owned = BstrFromUtf8("caller's");
  a.vt = VT_BYREF | VT_BSTR;
  a.pbstrVal = &owned;
  VariantClear(&a);
  EXPECT_EQ(Utf8FromBstr(owned), "caller's");
  SysFreeString(owned);
}

struct ChangeCase {
  const char* name;
  VARIANT from;
  VARTYPE to;
  HRESULT status;
  double number;     // the expected value of a numeric result
  const char* text;  // the expected text of a VT_BSTR result
};

VARIANT V(VARTYPE vt, double value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = vt;
  switch (vt) {
    case VT_I2:
      v.iVal = static_cast<int16_t>(value);
      break;
    case VT_I4:
      v.lVal = static_cast<LONG>(value);
      break;
    case VT_R8:
      v.dblVal = value;
      break;
    case VT_BOOL:
      v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
      break;
    case VT_UI1:
      v.bVal = static_cast<BYTE>(value);
      break;
    default:
      break;
  }
  return v;
}

VARIANT T(const char* text) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = BstrFromUtf8(text);
  return v;
}

double NumberOf(const VARIANT& v) {
  switch (v.vt) {
    case VT_I2:
      return v.iVal;
    case VT_I4:
      return v.lVal;
    case VT_R8:
      return v.dblVal;
    case VT_BOOL:
      return v.boolVal;
    case VT_UI1:
      return v.bVal;
    default:
      return -12345;
  }
}

TEST(Variant, ChangesBetweenTheKindsAutomationPasses) {
  ChangeCase cases[] = {
      {"int to real", V(VT_I4, 42), VT_R8, S_OK, 42, nullptr},
      {"real rounds to int", V(VT_R8, 2.5), VT_I4, S_OK, 3, nullptr},
      {"negative half away from zero", V(VT_R8, -2.5), VT_I4, S_OK, -3, nullptr},
      {"int too big for short", V(VT_I4, 40000), VT_I2, DISP_E_OVERFLOW, 0, nullptr},
      {"negative byte", V(VT_I4, -1), VT_UI1, DISP_E_OVERFLOW, 0, nullptr},
      {"true is -1", V(VT_BOOL, 1), VT_I4, S_OK, -1, nullptr},
      {"non-zero is true", V(VT_R8, 0.5), VT_BOOL, S_OK, VARIANT_TRUE, nullptr},
      {"text to real", T(" 1.5e3 "), VT_R8, S_OK, 1500, nullptr},
      {"text that is no number", T("12abc"), VT_I4, DISP_E_TYPEMISMATCH, 0, nullptr},
      {"real to text", V(VT_R8, 0.1), VT_BSTR, S_OK, 0, "0.1"},
      {"bool to text", V(VT_BOOL, 1), VT_BSTR, S_OK, 0, "True"},
      {"empty to text", V(VT_EMPTY, 0), VT_BSTR, S_OK, 0, ""},
      {"text to text", T("same"), VT_BSTR, S_OK, 0, "same"},
      {"int to interface", V(VT_I4, 1), VT_DISPATCH, DISP_E_TYPEMISMATCH, 0, nullptr},
  };
  for (ChangeCase& c : cases) {
    SCOPED_TRACE(c.name);
    VARIANT out;
    VariantInit(&out);
    ASSERT_EQ(VariantChangeType(&out, &c.from, 0, c.to), c.status);
    if (SUCCEEDED(c.status)) {
      EXPECT_EQ(out.vt, c.to);
      if (c.text) {
        EXPECT_EQ(Utf8FromBstr(out.bstrVal), c.text);
      } else {
        EXPECT_EQ(NumberOf(out), c.number);
      }
    } else {
      EXPECT_EQ(out.vt, VT_EMPTY);  // untouched
    }
    VariantClear(&out);
    VariantClear(&c.from);
  }
}

TEST(Variant, ChangeTypeReadsThroughReferencesAndConvertsInPlace) {
  double value = 7.25;
  VARIANT ref;
  VariantInit(&ref);
  ref.vt = VT_BYREF | VT_R8;
  ref.pdblVal = &value;
  VARIANT out;
  VariantInit(&out);
  ASSERT_EQ(VariantChangeType(&out, &ref, 0, VT_BSTR), S_OK);
  EXPECT_EQ(Utf8FromBstr(out.bstrVal), "7.25");
  // In place: the text is replaced by the number and freed.
  ASSERT_EQ(VariantChangeType(&out, &out, 0, VT_R8), S_OK);
  EXPECT_EQ(out.vt, VT_R8);
  EXPECT_EQ(out.dblVal, 7.25);
}

TEST(SafeArray, OneDimensionOfDoublesOrBytes) {
  SAFEARRAY* a = SafeArrayCreateVector(VT_R8, 1, 3);
  ASSERT_NE(a, nullptr);
  LONG lower = 0, upper = 0;
  ASSERT_EQ(SafeArrayGetLBound(a, 1, &lower), S_OK);
  ASSERT_EQ(SafeArrayGetUBound(a, 1, &upper), S_OK);
  EXPECT_EQ(lower, 1);
  EXPECT_EQ(upper, 3);
  EXPECT_EQ(SafeArrayGetLBound(a, 2, &lower), DISP_E_BADINDEX);
  EXPECT_EQ(SafeArrayGetElemsize(a), sizeof(double));
  VARTYPE vt = VT_EMPTY;
  ASSERT_EQ(SafeArrayGetVartype(a, &vt), S_OK);
  EXPECT_EQ(vt, VT_R8);

  double* data = nullptr;
  ASSERT_EQ(SafeArrayAccessData(a, reinterpret_cast<void**>(&data)), S_OK);
  EXPECT_EQ(data[0], 0.0);  // zero-filled
  data[2] = 9.5;
  EXPECT_EQ(SafeArrayDestroy(a), DISP_E_ARRAYISLOCKED);
  ASSERT_EQ(SafeArrayUnaccessData(a), S_OK);
  EXPECT_EQ(SafeArrayUnaccessData(a), E_UNEXPECTED);

  double element = 0;
  LONG index = 3;
  ASSERT_EQ(SafeArrayGetElement(a, &index, &element), S_OK);
  EXPECT_EQ(element, 9.5);
  index = 0;
  EXPECT_EQ(SafeArrayGetElement(a, &index, &element), DISP_E_BADINDEX);
  index = 4;
  EXPECT_EQ(SafeArrayPutElement(a, &index, &element), DISP_E_BADINDEX);

  // An array in a variant is copied deeply and destroyed with it.
  VARIANT v, copy;
  VariantInit(&v);
  VariantInit(&copy);
  v.vt = VT_ARRAY | VT_R8;
  v.parray = a;
  ASSERT_EQ(VariantCopy(&copy, &v), S_OK);
  ASSERT_NE(copy.parray, a);
  index = 3;
  ASSERT_EQ(SafeArrayGetElement(copy.parray, &index, &element), S_OK);
  EXPECT_EQ(element, 9.5);
  VariantClear(&v);
  VariantClear(&copy);

  SAFEARRAY* bytes = SafeArrayCreateVector(VT_UI1, 0, 4);
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(SafeArrayGetElemsize(bytes), 1u);
  SafeArrayDestroy(bytes);
  EXPECT_EQ(SafeArrayCreateVector(VT_BSTR, 0, 4), nullptr);
}

}  // namespace
