// The value leaves of every colour node below DISPlay:COLor<k>: the
// optional method VALue (red, green, blue as one colour) and the component
// leaves red, green and blue (one byte each). Both read and write the one
// colour-set store; a change of the set on screen reaches the screen at
// once, a change of the other set waits until IMAGe chooses it.
#include <array>
#include <memory>
#include <optional>

#include "ScpiMgr/ScpiStream.h"
#include "instr/InstrBase.h"
#include "instr/Meas.h"
#include "ui/scpi/MeasLeaves.h"
#include "ui/scpi/MeasNodes.h"
#include "ui/scpi/NumEntries.h"
#include "ui/scpi/disp/DispColorSets.h"
#include "ui/scpi/disp/DispNodes.h"

namespace BrellDisp {
namespace {

using BrellScpiMeas::IntLeaf;
using BrellScpiMeas::LeafAttr;
using BrellScpiMeas::NumRange;

// Component c (0 red, 1 green, 2 blue) of a COLORREF 0x02BBGGRR.
constexpr std::array<const char*, 3> kComponentNames = {"red", "green", "blue"};

long ComponentOf(COLORREF colour, int c) { return static_cast<long>((colour >> (8 * c)) & 0xFFu); }

// The colour with component c replaced; the other bytes, the palette flag
// among them, stay.
COLORREF WithComponent(COLORREF colour, int c, long value) {
  const unsigned shift = 8u * static_cast<unsigned>(c);
  return (colour & ~(0xFFu << shift)) | ((static_cast<COLORREF>(value) & 0xFFu) << shift);
}

DispColorSet& ColorSetOf(const ScpiItem& item) {
  return DispColorSets::Store().GetColSet(item.AncestorIndex("COLor") - 1);
}

// The stored colour that item (a leaf below the colour node) stands for.
COLORREF& StoredColorOf(const ScpiItem& item, ColorTarget target) {
  DispColorSet& set = ColorSetOf(item);
  switch (target) {
    case ColorTarget::TraceData:
      return set.DataColor(item.AncestorIndex("TRACe") - 1);
    case ColorTarget::TraceMemory:
      return set.MemColor(item.AncestorIndex("TRACe") - 1);
    case ColorTarget::Graticule:
      return set.GratColor(item.AncestorIndex("GRATicule") == 1);
    case ColorTarget::Limit:
      return set.LimitColor(item.AncestorIndex("LIMit") == 1);
    case ColorTarget::Back:
      break;
  }
  return set.BackColor();
}

// Pushes the changed colour when its set is on screen. The graphs'
// graticule and annotation colour follows the first graticule only when the
// whole colour was set.
void PushColor(const ScpiItem& item, ColorTarget target, bool whole) {
  DispColorSet& set = ColorSetOf(item);
  switch (target) {
    case ColorTarget::TraceData:
      set.ApplyDataColor(item.AncestorIndex("TRACe") - 1);
      return;
    case ColorTarget::TraceMemory:
      set.ApplyMemColor(item.AncestorIndex("TRACe") - 1);
      return;
    case ColorTarget::Graticule: {
      const bool first = item.AncestorIndex("GRATicule") == 1;
      set.ApplyGratColor(first);
      if (first && whole) set.ApplyAnnotColor();
      return;
    }
    case ColorTarget::Limit: {
      if (!set.IsActive()) return;
      const bool fail = item.AncestorIndex("LIMit") == 1;
      CMeas* meas = BrellScpiMeas::Meas();
      if (meas && fail)
        meas->SetLimitFailColor(set.LimitColor(true));
      else if (meas)
        meas->SetLimitLineColor(set.LimitColor(false));
      return;
    }
    case ColorTarget::Back:
      set.ApplyBackColor();
      return;
  }
}

const char* ValueDescription(ColorTarget target) {
  switch (target) {
    case ColorTarget::TraceData:
      return "Trace data color";
    case ColorTarget::TraceMemory:
      return "Trace memory color";
    case ColorTarget::Graticule:
      return "Graticule color";
    case ColorTarget::Limit:
      return "Limit color (1:Fail color 2:Line color)";
    case ColorTarget::Back:
      break;
  }
  return "Background color";
}

// X[:VALue] r,g,b: the whole colour. Its parameters start with the
// components of the colour at start-up, so a preset gives the colour back.
class ColorValueMethod final : public ScpiMethod {
 public:
  explicit ColorValueMethod(ColorTarget target) : target_(target) {}

  void Init() override {
    SetOptional();
    SetDescription(ValueDescription(target_));
    const COLORREF initial = StoredColorOf(*this, target_);
    for (int c = 0; c < 3; ++c)
      Add<IntLeaf>(kComponentNames[c], LeafAttr{}, NumRange{0, 255, static_cast<double>(ComponentOf(initial, c)), 1},
                   nullptr, nullptr);
  }
  void Apply() override {
    COLORREF colour = PALETTERGB(0, 0, 0);
    for (int c = 0; c < 3; ++c) {
      long value = 0;
      ScpiLeafOnly(kComponentNames[c], this).Query() >> value;
      colour = WithComponent(colour, c, value);
    }
    StoredColorOf(*this, target_) = colour;
    PushColor(*this, target_, true);
  }
  // Before a query: the parameters take the stored colour apart.
  void Update() override {
    const COLORREF colour = StoredColorOf(*this, target_);
    for (int c = 0; c < 3; ++c) (ScpiLeafOnly(kComponentNames[c], this) << ComponentOf(colour, c)).Command();
  }

 private:
  ColorTarget target_;
};

void AddComponentLeaf(ScpiNode& node, ColorTarget target, int c) {
  auto& leaf = node.Add<IntLeaf>(
      kComponentNames[c], LeafAttr{.save = false, .preset = false}, NumRange{0, 255, 0, 1},
      [target, c](ScpiItem& item, const long& value) {
        COLORREF& stored = StoredColorOf(item, target);
        stored = WithComponent(stored, c, value);
        PushColor(item, target, false);
      },
      [target, c](ScpiItem& item) -> std::optional<long> { return ComponentOf(StoredColorOf(item, target), c); });
  leaf.SetNumEntry(std::make_unique<ArithmeticalEntry>(1, 10));
}

}  // namespace

void BuildColorValue(ScpiNode& node, ColorTarget target) {
  node.Add<ColorValueMethod>("VALue", target);
  for (int c = 0; c < 3; ++c) AddComponentLeaf(node, target, c);
}

}  // namespace BrellDisp
