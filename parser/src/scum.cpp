/*
 * Converts numbers between units and storage types, with double as the common form in between.
 * Scum_UnitManager::Convert reads the input through the converter pair of its unit, goes through
 * up to two steps to the base unit and two steps away from it, and writes with the other unit's
 * pair. The first kind of step can take its factors from state variables, so the store must be
 * connected as "istate" before such units are used.
 */
#include "kpx/scum.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

#include "kpx/isvector.h"
#include "kpx/math64.h"
#include "kpx/memmgr.h"

namespace {

// Marks a type in a unit's type map that has no converter; Convert tests for it before using the
// entry as an index.
constexpr uint8_t kNoConverter = 255;

// float64 -> signed integer T, rounded half away from zero, clamped.
template <class T>
Kpx_Happening ToSigned(double v, void* out) {
  using L = std::numeric_limits<T>;
  const double r = std::round(v);
  T result;
  Kpx_Happening h = 0;
  // NaN must be caught first: it fails both comparisons below and would reach the cast, which is
  // undefined for it.
  if (std::isnan(r)) {
    result = 0;
    h = hap_dataOutOfRange;
  } else if (r < static_cast<double>(L::min())) {
    result = L::min();
    h = hap_dataOutOfRange;
  } else if (r >= -static_cast<double>(L::min())) {  // 2^(bits-1): one past the largest
    result = L::max();
    h = hap_dataOutOfRange;
  } else {
    result = static_cast<T>(r);
  }
  std::memcpy(out, &result, sizeof result);
  return h;
}

// float64 -> unsigned integer T: add one half and truncate, clamped.
template <class T>
Kpx_Happening ToUnsigned(double v, void* out) {
  using L = std::numeric_limits<T>;
  // 2.5 gives 3. Values above -0.5 end as 0 without an error, and from -0.5 down they are out of
  // range. For uint8_t, 255.5 becomes 256 and is clamped to 255.
  const double r = std::trunc(v + 0.5);
  T result;
  Kpx_Happening h = 0;
  if (std::isnan(v) || v <= -0.5) {
    result = 0;
    h = hap_dataOutOfRange;
  } else if (r >= static_cast<double>(L::max()) + 1.0) {
    result = L::max();
    h = hap_dataOutOfRange;
  } else {
    result = static_cast<T>(r);
  }
  std::memcpy(out, &result, sizeof result);
  return h;
}

Kpx_Happening ToFloat32(double v, void* out) {
  constexpr double kLargest = 3.40282347e38;
  constexpr double kSmallest = 1.17549435e-38;
  float result;
  Kpx_Happening h = 0;
  if (std::fabs(v) > kLargest) {
    result = v > 0 ? 3.4028235e38f : -3.4028235e38f;
    // Only too large a magnitude is reported, infinity included. One below the smallest normal
    // float quietly becomes 0, and NaN passes through to the cast.
    h = hap_dataOutOfRange;
  } else if (std::fabs(v) < kSmallest) {
    result = 0;
  } else {
    result = static_cast<float>(v);
  }
  std::memcpy(out, &result, sizeof result);
  return h;
}

// Copied bytewise, so the input needs no alignment. 64-bit integers beyond 2^53 may lose their low
// digits in the double.
template <class T>
double Read(const void* in) {
  T v;
  std::memcpy(&v, in, sizeof v);
  return static_cast<double>(v);
}

// Binds the type at compile time, so that every type gets a plain function with the signature the
// converter table needs.
template <unsigned Type>
Kpx_Happening PairTo(const void* in, int16_t scale, double* out) {
  return Scum_ToFloat64(in, Type, scale, out);
}
template <unsigned Type>
Kpx_Happening PairFrom(double in, int16_t scale, void* out) {
  return Scum_FromFloat64(in, Type, scale, out);
}

// Reads state variable ids[k] as a double; false when it cannot.
bool ReadState(Isv_StateStore* store, const uint16_t* ids, uint16_t count, uint16_t k, double* out) {
  if (!store || !ids || k >= count) return false;
  const int type = store->VariableType(ids[k]);
  if (type < 0) return false;
  uint8_t raw[24] = {};
  if (store->GetVariableLocked(ids[k], 0, raw) != 0) return false;
  return Scum_ToFloat64(raw, static_cast<unsigned>(type), 0, out) == 0;
}

}  // namespace

const Scum_ConverterPair scum_standardConverters[11] = {
    {PairTo<0>, PairFrom<0>}, {PairTo<1>, PairFrom<1>}, {PairTo<2>, PairFrom<2>},  {PairTo<3>, PairFrom<3>},
    {PairTo<4>, PairFrom<4>}, {PairTo<5>, PairFrom<5>}, {PairTo<6>, PairFrom<6>},  {PairTo<7>, PairFrom<7>},
    {PairTo<8>, PairFrom<8>}, {PairTo<9>, PairFrom<9>}, {PairTo<10>, PairFrom<10>},
};
// Maps each type to the converter pair of the same number, so its order is tied to
// scum_standardConverters.
const uint8_t scum_standardTypeMap[11] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

Kpx_Happening Scum_FromFloat64(double value, unsigned type, int scale, void* out) {
  if (!out || type > kpx_float64) return hap_noConversion;
  double v = value;
  const Kpx_Happening scaled = Kpx_ScalePow10(value, scale, &v);
  Kpx_Happening h = 0;
  switch (type) {
    case kpx_int8: h = ToSigned<int8_t>(v, out); break;
    case kpx_int16: h = ToSigned<int16_t>(v, out); break;
    case kpx_int32: h = ToSigned<int32_t>(v, out); break;
    case kpx_int64: h = ToSigned<int64_t>(v, out); break;
    case kpx_uint8: h = ToUnsigned<uint8_t>(v, out); break;
    case kpx_uint16: h = ToUnsigned<uint16_t>(v, out); break;
    case kpx_uint32: h = ToUnsigned<uint32_t>(v, out); break;
    case kpx_uint64: h = ToUnsigned<uint64_t>(v, out); break;
    case kpx_decimal: {
      const Kpx_Decimal d = Kpx_Float64ToDecimal(v);
      std::memcpy(out, &d, sizeof d);
      break;
    }
    case kpx_float32: h = ToFloat32(v, out); break;
    case kpx_float64: std::memcpy(out, &v, sizeof v); break;
  }
  // A scaling failure does not keep the value from being written; it is returned only when the
  // storage conversion itself reports nothing.
  return h ? h : scaled;
}

Kpx_Happening Scum_ToFloat64(const void* in, unsigned type, int scale, double* out) {
  if (!in || !out || type > kpx_float64) return hap_noConversion;
  double v = 0;
  switch (type) {
    case kpx_int8: v = Read<int8_t>(in); break;
    case kpx_int16: v = Read<int16_t>(in); break;
    case kpx_int32: v = Read<int32_t>(in); break;
    case kpx_int64: v = Read<int64_t>(in); break;
    case kpx_uint8: v = Read<uint8_t>(in); break;
    case kpx_uint16: v = Read<uint16_t>(in); break;
    case kpx_uint32: v = Read<uint32_t>(in); break;
    case kpx_uint64: v = Read<uint64_t>(in); break;
    case kpx_decimal: {
      Kpx_Decimal d;
      std::memcpy(&d, in, sizeof d);
      // The decimal's own exponent absorbs the scale exactly.
      return Kpx_DecimalToFloat64(d, -scale, out);
    }
    case kpx_float32: v = Read<float>(in); break;
    case kpx_float64: v = Read<double>(in); break;
  }
  // The scale is negated here and used as it stands in Scum_FromFloat64, so that writing and
  // reading a value with the same scale cancel out.
  return Kpx_ScalePow10(v, -scale, out);
}

Kpx_Happening Scum_Multiply(double* value, int away, const uint16_t* ids, uint16_t count, Isv_StateStore* store,
                            int16_t) {
  double a = 0;
  if (!ReadState(store, ids, count, 0, &a)) return hap_stateUnreadable;
  // away is nonzero on the way from the base unit, as Convert passes it. With a variable of 4, 20
  // becomes 5 towards the base and 5 becomes 20 again away from it.
  return away ? Kpx_MultiplyChecked(*value, a, value) : Kpx_DivideChecked(*value, a, value);
}

Kpx_Happening Scum_Add(double* value, int away, const uint16_t* ids, uint16_t count, Isv_StateStore* store,
                       int16_t) {
  double a = 0;
  if (!ReadState(store, ids, count, 0, &a)) return hap_stateUnreadable;
  return away ? Kpx_AddChecked(*value, a, value) : Kpx_SubtractChecked(*value, a, value);
}

Kpx_Happening Scum_Linear(double* value, int away, const uint16_t* ids, uint16_t count, Isv_StateStore* store,
                          int16_t) {
  double a = 0;
  double b = 0;
  if (!ReadState(store, ids, count, 0, &a) || !ReadState(store, ids, count, 1, &b)) return hap_stateUnreadable;
  double v = *value;
  Kpx_Happening h = 0;
  // The two directions undo each other in reverse order: with a = 2 and b = 3, 5 goes away as 5 *
  // 2 + 3 = 13 and comes back as (13 - 3) / 2 = 5. A failed first operation skips the second.
  if (away) {
    h = Kpx_MultiplyChecked(v, a, &v);
    if (h == 0) h = Kpx_AddChecked(v, b, &v);
  } else {
    h = Kpx_SubtractChecked(v, b, &v);
    if (h == 0) h = Kpx_DivideChecked(v, a, &v);
  }
  *value = v;
  return h;
}

Kpx_Happening Scum_MultiplyInt16(double* value, int away, const uint16_t* ids, uint16_t count,
                                 Isv_StateStore* store, int16_t argument) {
  // The variable is read as a number whatever its type; a 16-bit one is the
  // intended use.
  return Scum_Multiply(value, away, ids, count, store, argument);
}

// ---- Module ---------------------------------------------------------------

Kpx_Ptr<Scum_UnitManager> Scum_UnitManager::Create(Kpx_MemMgr& mm, const Scum_UnitDescriptor* descriptor) {
  if (!descriptor || !Kpx_VersionAccepted(400, Kpx_DescriptorVersion(&descriptor->header))) return nullptr;
  return Kpx_Ptr<Scum_UnitManager>(Kpx_New<Scum_UnitManager>(mm, mm, descriptor));
}

void Scum_UnitManager::Destroy() {
  // The reference must be saved before the destructor ends the member it comes from.
  Kpx_MemMgr& mm = mm_;
  this->~Scum_UnitManager();
  Kpx_Release(mm, this);
}

Kpx_Happening Scum_UnitManager::Connect(std::string_view name, Kpx_Module* handle) {
  if (name.empty()) return hap_noPortName;
  if (name == "istate") {
    auto* store = dynamic_cast<Isv_StateStore*>(handle);
    // A null handle is accepted and disconnects the store. A module of the wrong type is refused
    // and leaves the present connection as it was.
    if (handle && !store) return hap_badArgument;
    istate_ = store;
    return 0;
  }
  if (name == "memmgr") {
    // Only kept for Get; the object's own memory still comes from and returns to mm_.
    memmgr_ = handle;
    return 0;
  }
  return hap_notSupported;
}

Kpx_Module* Scum_UnitManager::Get(std::string_view name) const {
  if (name == "istate") return istate_;
  if (name == "memmgr") return memmgr_;
  return nullptr;
}

// unit describes the input and table the output. Both need a converter for their type, or the call
// ends before out is touched.
Kpx_Happening Scum_UnitManager::Convert(void* out, const void* in, unsigned outType, const Scum_Unit* table,
                                        unsigned inType, const Scum_Unit* unit) const {
  auto pairOf = [](const Scum_Unit* u, unsigned type) -> const Scum_ConverterPair* {
    if (!u || !u->converters || !u->types.map || type >= u->types.count) return nullptr;
    const uint8_t index = u->types.map[type];
    return index == kNoConverter ? nullptr : &u->converters[index];
  };
  const Scum_ConverterPair* inPair = pairOf(unit, inType);
  const Scum_ConverterPair* outPair = pairOf(table, outType);
  if (!inPair || !outPair || !inPair->toFloat64 || !outPair->fromFloat64) return hap_noConversion;

  double v = 0;
  // The input's scale is removed first and the output's is applied last, so the steps between them
  // work on unscaled values.
  Kpx_Happening failure = inPair->toFloat64(in, unit->scale, &v);
  auto step = [&failure](Kpx_Happening h) {
    if (failure == 0) failure = h;
  };
  if (failure == 0 && unit->first && unit->first->apply)
    step(unit->first->apply(&v, 0, unit->first->ids, unit->first->count, istate_, unit->argument));
  if (failure == 0 && unit->second && unit->second->toBase) step(unit->second->toBase(&v, unit->argument));
  if (failure == 0 && table->second && table->second->fromBase) step(table->second->fromBase(&v, table->argument));
  if (failure == 0 && table->first && table->first->apply)
    step(table->first->apply(&v, 1, table->first->ids, table->first->count, istate_, table->argument));
  const Kpx_Happening written = outPair->fromFloat64(v, table->scale, out);
  // The first failure skips the remaining steps, yet the value reached so far is still written.
  // Callers must go by the result and not by out; an error from writing takes precedence over an
  // earlier one.
  return written ? written : failure;
}
