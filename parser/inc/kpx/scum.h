#pragma once
// The unit manager ("scum Rev 4.00"): converts numbers between the numeric
// types of the parser and between units, for parameters and responses that
// carry a unit; and the numeric routines behind it.
//
// A quantity's table and each of its units are Scum_Unit records. Each
// describes how a value in the base unit becomes a value in its own unit:
// its converter pair divides by (towards float64) or multiplies by (from
// float64) ten to its scale, and up to two transformations adjust the value.
// Convert(unit -> table) runs: the unit's to-float64 converter; the unit's
// first transformation towards the base unit; the unit's second
// transformation to the base; the table's second transformation from the
// base; the table's first transformation away from the base; the table's
// from-float64 converter.
//
// Thread: one thread at a time (the session's worker).
#include <cstdint>
#include <string_view>

#include "kpx/module.h"
#include "kpx/value.h"

class Kpx_MemMgr;
class Isv_StateStore;

struct Scum_ConverterPair {
  Kpx_Happening (*toFloat64)(const void* in, int16_t scale, double* out);
  Kpx_Happening (*fromFloat64)(double in, int16_t scale, void* out);
};

// Numeric type index -> index of a converter pair (255: none).
struct Scum_TypeMap {
  uint8_t count;
  const uint8_t* map;
};

// A transformation whose numbers are state-store variables: `apply` changes
// *value towards the base unit (away == 0) or away from it (away != 0),
// reading the variables `ids`; -81 (value unchanged) when it cannot.
struct Scum_StateTransform {
  Kpx_Happening (*apply)(double* value, int away, const uint16_t* ids, uint16_t count, Isv_StateStore* store,
                         int16_t argument);
  const uint16_t* ids;
  uint16_t count;
};

struct Scum_BaseTransform {
  Kpx_Happening (*toBase)(double* value, int16_t argument);
  Kpx_Happening (*fromBase)(double* value, int16_t argument);
};

struct Scum_Unit {
  Scum_TypeMap types;
  const Scum_ConverterPair* converters;
  const Scum_StateTransform* first;
  const Scum_BaseTransform* second;
  int16_t argument;
  int16_t scale;  // power of ten
};

struct Scum_UnitDescriptor {
  Kpx_DescriptorHeader header;
};

// The library's converter pairs, one per numeric type index 0..10, and the
// type map that selects them one to one; generated tables point at these.
extern const Scum_ConverterPair scum_standardConverters[11];
extern const uint8_t scum_standardTypeMap[11];

// The state-store transformations: value x a; value + a; value x a + b;
// value x n with a 16-bit variable n (towards the base unit each inverted).
Kpx_Happening Scum_Multiply(double*, int away, const uint16_t*, uint16_t, Isv_StateStore*, int16_t);
Kpx_Happening Scum_Add(double*, int away, const uint16_t*, uint16_t, Isv_StateStore*, int16_t);
Kpx_Happening Scum_Linear(double*, int away, const uint16_t*, uint16_t, Isv_StateStore*, int16_t);
Kpx_Happening Scum_MultiplyInt16(double*, int away, const uint16_t*, uint16_t, Isv_StateStore*, int16_t);

// Numeric routines. From float64 to an integer type: rounded half away from
// zero (signed types) or by adding one half and truncating (unsigned types);
// a result outside the type is clamped to the nearest limit and gives -11.
// To float32: beyond the float range +-3.4028235E38 and -11; below the
// smallest normal float magnitude 0. Each first scales by 10^scale
// (FromFloat64) or by 10^-scale (ToFloat64). -80 for an unknown type.
Kpx_Happening Scum_FromFloat64(double value, unsigned type, int scale, void* out);
Kpx_Happening Scum_ToFloat64(const void* in, unsigned type, int scale, double* out);

class Scum_UnitManager final : public Kpx_Module {
 public:
  // Null when the manager has no memory or the descriptor's major version is
  // not that of 4.00.
  static Kpx_Ptr<Scum_UnitManager> Create(Kpx_MemMgr& mm, const Scum_UnitDescriptor* descriptor);
  Scum_UnitManager(Kpx_MemMgr& mm, const Scum_UnitDescriptor* descriptor) : mm_(mm), descriptor_(descriptor) {}

  int Version() const override { return 400; }
  void Destroy() override;

  // Converts `in` (type inType, in `unit`) to `out` (type outType, in the
  // quantity `table`); see the file comment. -80 when the tables do not offer
  // the conversion (nothing written).
  Kpx_Happening Convert(void* out, const void* in, unsigned outType, const Scum_Unit* table, unsigned inType,
                        const Scum_Unit* unit) const;

  // Ports "istate" (the state store) and "memmgr"; an empty name -83, other
  // names -56.
  Kpx_Happening Connect(std::string_view name, Kpx_Module* handle) override;
  Kpx_Module* Get(std::string_view name) const override;

 private:
  ~Scum_UnitManager() override = default;

  Kpx_MemMgr& mm_;
  const Scum_UnitDescriptor* descriptor_;
  Isv_StateStore* istate_ = nullptr;
  Kpx_Module* memmgr_ = nullptr;
};
