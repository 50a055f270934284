// The transient instrument's trigger subtree. Besides the sources of the
// other modes it has a video trigger on each sub-mode (a window mode IN or
// OUT, or a POSitive or NEGative edge, over a frequency window; the narrow
// one with a threshold) and a timing adjustment of the external trigger.
// A video or timing setting pauses the measurement only while the source
// it belongs to is the one in use; otherwise it is kept for later.
#include <memory>
#include <optional>

#include "MathUtil/DblTraits.h"
#include "base/BrellGlobals.h"
#include "instr/InstrTR.h"
#include "base/MeasFace.h"
#include "stx/assert.h"
#include "ui/scpi/MeasEntries.h"
#include "ui/scpi/MeasLeaves.h"
#include "ui/scpi/MeasNodes.h"
#include "ui/scpi/MeasRestartGuard.h"
#include "ui/scpi/TrigSource.h"
#include "ui/scpi/sens_modes.h"
#include "ui/scpi/trig_sub.h"

namespace {

using BrellScpiMeas::EnumLeaf;
using BrellScpiMeas::FnNode;
using BrellScpiMeas::InstrumentOf;
using BrellScpiMeas::LeafAttr;
using BrellScpiMeas::ModeNode;
using BrellScpiMeas::NumRange;
using BrellScpiMeas::ReadInstr;
using BrellScpiMeas::RealLeaf;
using BrellScpiMeas::WithRestart;

CInstrTR* TransientOf(const ScpiItem& leaf) { return dynamic_cast<CInstrTR*>(InstrumentOf(leaf)); }

// Runs change on the leaf's TR instrument, inside a restart guard while
// its trigger source is liveSource.
template <class Change>
void TriggerSetting(ScpiItem& leaf, int liveSource, Change&& change) {
  CInstrTR* tr = TransientOf(leaf);
  if (!tr) return;
  if (tr->GetTriggerSource() == liveSource)
    WithRestart(leaf, tr, [&] { change(*tr); });
  else
    change(*tr);
}

// Video trigger modes: 0 IN and 1 OUT (windows), 2 POSitive, 3 NEGative.
constexpr const char* kVideoModes = "IN|OUT|POSitive|NEGative";

std::optional<ScpiEnum> VideoModeText(ScpiItem& leaf, int mode) {
  const auto& choices = dynamic_cast<ScpiVar_ENUM&>(leaf).GetChoices();
  if (!STX_VERIFY_MSG(mode >= 0 && mode < static_cast<int>(choices.size()),
                      "video trigger mode outside the leaf's choices"))
    return std::nullopt;
  return choices[static_cast<size_t>(mode)];
}

// What differs between the two video triggers.
struct VideoRow {
  const char* node;
  int source;
  bool narrow;
  NumRange width;
  NumRange center;
  const char* modeText;
  const char* widthText;
  const char* centerText;
  const char* centerLabel;
};

constexpr VideoRow kVideoRows[] = {
    {"NARRow", BrellInstr::kTrigSourceNarrowVideo, true, {0, 85e6, 13.8e6, 1e-15, "Hz"},
     BrellScpiMeas::RangeOf(BrellConst::kTrNarrowVideoCenterFreqRec, "Hz", 1e-15), "narrow video trigger mode", "narrow video trigger frequency span",
     "narrow video trigger frequency (*1)", "Narrow Freq"},
    {"WIDE", BrellInstr::kTrigSourceWideVideo, false, {0, 5.28e9, 880e6, 1e-15, "Hz"},
     BrellScpiMeas::RangeOf(BrellConst::kTrWideVideoCenterFreqRec, "Hz", 1e-15), "wide video trigger mode", "wide video trigger frequency span",
     "wide video trigger frequency (*1)", "Wide Freq"},
};

void AddVideoWindow(ScpiNode& video, const VideoRow& row) {
  const int source = row.source;
  const bool narrow = row.narrow;
  video.Add<FnNode>("FREQuency", [&row, source, narrow](ScpiNode& freq) {
    // The width in effect, which the table in use may limit.
    freq.Add<RealLeaf>(
        "WIDTh", LeafAttr{.description = row.widthText, .restart = true, .priority = 81, .securityMask = 1}, row.width,
        [source, narrow](ScpiItem& leaf, const double& hz) {
          TriggerSetting(leaf, source,
                         [&](CInstrTR& tr) { narrow ? tr.SetNarrowVideoWidth(hz) : tr.SetWideVideoWidth(hz); });
        },
        ReadInstr<CInstrTR>([narrow](CInstrTR& tr) {
          return MathUtil::NormSig(narrow ? tr.GetNarrowVideoWidthLimit() : tr.GetWideVideoWidth(), 3);
        }));
    auto& center = freq.Add<RealLeaf>(
        "CENTer",
        LeafAttr{.description = row.centerText, .restart = true, .securityMask = 1, .label = row.centerLabel},
        row.center,
        [source, narrow](ScpiItem& leaf, const double& hz) {
          TriggerSetting(leaf, source,
                         [&](CInstrTR& tr) { narrow ? tr.SetNarrowVideoCenter(hz) : tr.SetWideVideoCenter(hz); });
        },
        ReadInstr<CInstrTR>([narrow](CInstrTR& tr) { return narrow ? tr.GetNarrowVideoCenter() : tr.GetWideVideoCenter(); }));
    const ModeNode* node = BrellScpiMeas::ModeNodeOf(freq);
    center.SetNumEntry(std::make_unique<TRVideoFreqEntry>(node ? node->GetIndex() - 1 : 0, !narrow));
  });
}

void AddVideo(ScpiNode& sub, const VideoRow& row) {
  sub.Add<FnNode>("VIDeo", [&row](ScpiNode& video) {
    AddVideoWindow(video, row);
    const int source = row.source;
    const bool narrow = row.narrow;
    if (narrow) {
      auto& threshold = video.Add<RealLeaf>(
          "THReshold",
          LeafAttr{.description = "video trigger threshold level relative to max input level",
                   .restart = true,
                   .label = "Minimum Power Level"},
          NumRange{-100, 0, -20, 1, "dB"},
          [source](ScpiItem& leaf, const double& dB) {
            TriggerSetting(leaf, source, [&](CInstrTR& tr) { tr.SetNarrowVideoThreshold(dB); });
          },
          ReadInstr<CInstrTR>([](CInstrTR& tr) { return tr.GetNarrowVideoThreshold(); }));
      threshold.SetNumEntry(std::make_unique<ArithmeticalEntry>(1, 10));
    }
    video.Add<EnumLeaf>(
        "MODE", LeafAttr{.description = row.modeText, .restart = true, .priority = 82}, kVideoModes, "IN",
        [source, narrow](ScpiItem& leaf, const ScpiEnum& value) {
          const int mode = static_cast<int>(value.index);
          TriggerSetting(leaf, source,
                         [&](CInstrTR& tr) { narrow ? tr.SetNarrowVideoMode(mode) : tr.SetWideVideoMode(mode); });
        },
        [narrow](ScpiItem& leaf) -> std::optional<ScpiEnum> {
          CInstrTR* tr = TransientOf(leaf);
          if (!tr) return std::nullopt;
          return VideoModeText(leaf, narrow ? tr->GetNarrowVideoMode() : tr->GetWideVideoMode());
        });
  });
}

}  // namespace

namespace BrellScpiMeas {

void AddTransientTrigger(ModeNode& node) {
  // The TR trigger system triggers itself except on the manual and bus
  // sources, which wait for a trigger command.
  node.Add<EnumLeaf>(
      "SOURce", LeafAttr{.description = "trigger source", .restart = true},
      "INTernal|EXTernal|MANual|BUS|WVIDeo|NVIDeo", "INTernal",
      [](ScpiItem& leaf, const ScpiEnum& value) {
        CInstrTR* tr = TransientOf(leaf);
        if (!tr) return;
        WithRestart(leaf, tr, [&] {
          const int code = TrigSourceFromStr(value.str());
          tr->SetTriggerSource(code);
          tr->GetTrigSys().SetContinuous(code != BrellInstr::kTrigSourceManual && code != BrellInstr::kTrigSourceBus);
        });
      },
      ReadInstr<CInstrTR>([](CInstrTR& tr) { return ScpiEnum(TrigSourceToStr(tr.GetTriggerSource())); }),
      "Internal|External|Manual|Bus|Wide Video|Narrow Video");
  for (const VideoRow& row : kVideoRows) node.Add<FnNode>(row.node, [&row](ScpiNode& sub) { AddVideo(sub, row); });
  node.Add<RealLeaf>(
      "ETTAdjust",
      LeafAttr{.description = "External trigger timing adjust", .restart = true, .label = "Ext Trig Timing Adjust"},
      NumRange{0, 1e-6, 0, 1e-8, "s"},
      [](ScpiItem& leaf, const double& s) {
        TriggerSetting(leaf, BrellInstr::kTrigSourceExternal, [&](CInstrTR& tr) { tr.SetExtTriggerTiming(s); });
      },
      ReadInstr<CInstrTR>([](CInstrTR& tr) { return tr.GetExtTriggerTiming(); }));
}

}  // namespace BrellScpiMeas
