// The PN set-up of the A3 handler: the chain for a phase-noise measurement
// and the PN DDF table written into the board's DSP.
#include <algorithm>
#include <cmath>

#include "hw/analog/a21dsp/a3/CA3DspCtrl.h"
#include "hw/analog/a21dsp/a3/CA3MeasUtil.h"
#include "hw/analog/common/AnaDbgOut.h"
#include "hw/analog/common/BoardBox.h"
#include "hw/analog/common/IgnoreResult.h"
#include "hw/analog/common/ana_status.h"
#include "win/win.h"

// Programs the measurement chain first and then either rebuilds the stage and segment tables or
// reuses the ones already on the board. The window argument is an index from 0 to 3 into kWindows,
// so window 2 sends code 4.
AnaHw::Status CA3DspCtrl::SetupPnMeasurement(double start, double stop, int blocks, int window, int fewer, int offset) {
  constexpr uint32_t kWindows[] = {2, 1, 4, 5};
  if (!Ready() || window < 0 || window > 3) return ANA_E_FAIL;
  const uint32_t code = kWindows[window];
  // Decided before the chain is touched. The window code is read back with op 450 instead of being
  // kept here, and lastMode_ differs from 2 after Preset, which has zeroed the table counts, so
  // the old tables are not reused then.
  const bool rebuild = start != pnStart_ || stop != pnStop_ || blocks != pnBlocks_ || fewer != pnFewer_ ||
                       offset != pnOffset_ || OpWord(450, {}, 1) != code || lastMode_ != 2 || pnChanged_;
  DeferScope defer(*this);
  ChainReset();
  HRESULT hr = DirectPlan(3, 0, 0, 0, 0);
  if (hr == ANA_S_OK) hr = SetChannelSet(0);
  if (hr == ANA_S_OK) hr = SetOp1432(2);
  if (hr == ANA_S_OK) hr = SetMeasMode(2);
  if (hr == ANA_S_OK) hr = SetOp1424(3, 1024);
  if (hr != ANA_S_OK) return hr;
  Op(1438, {static_cast<uint32_t>(blocks)});
  ApplyRequest();
  Op(451, {code});
  if (rebuild) {
    AnaHw::CA3MeasUtil util(IsA31());
    if (!util.BuildPnDdfTable(start, stop, fewer, offset)) {
      const std::string text = StrFormat("BuildPnDdfTable(%f, %f) Failed\n", start, stop);
      AnaHw::ShowBoardBox(text, "pass", MB_OK);
      return ANA_E_FAIL;
    }
    // The request is recorded only once the tables have been written, so a failed build leaves the
    // kept values describing the earlier tables.
    if ((hr = WritePnTables(util, window)) != ANA_S_OK) return hr;
    pnStart_ = start;
    pnStop_ = stop;
    pnBlocks_ = blocks;
    pnFewer_ = fewer;
    pnOffset_ = offset;
    lastMode_ = 2;
    pnChanged_ = false;
  } else {
    // ChainReset has set the stage count to 0, so the reuse path must put back the count kept by
    // the last WritePnTables.
    AnaHw::IgnoreResult(SetDdfTableCount(pnStages_), AnaHw::Unchecked::kAlwaysOk);  // the board is ready
  }
  // Sends op 1280 even if nothing is pending and clears the pending mark, so the end of the
  // DeferScope does not send it again.
  Flush(true);
  return ANA_S_OK;
}

// The stage entries {decimation, averages, lowest bin, bin count} and one
// segment entry per point, its bins counted from its stage's lowest bin.
AnaHw::Status CA3DspCtrl::WritePnTables(const AnaHw::CA3MeasUtil& util, int window) {
  for (int i = 0; i < util.StageCount(); ++i) {
    const AnaHw::CA3MeasUtil::Stage& stage = util.StageAt(i);
    // Averages are capped at 0x200000. With segment averaging off a nonzero count becomes 1, while
    // 0 stays 0.
    int averages = std::min(stage.averages, 0x200000);
    if (!segAverage_ && averages != 0) averages = 1;
    const uint32_t words[4] = {static_cast<uint32_t>(stage.decimation), static_cast<uint32_t>(averages),
                               static_cast<uint32_t>(stage.lowest),
                               static_cast<uint32_t>(stage.highest - stage.lowest + 1)};
    AnaHw::IgnoreResult(SetDdfTableEntry(i, words), AnaHw::Unchecked::kAlwaysOk);
  }
  AnaHw::IgnoreResult(SetDdfTableCount(util.StageCount()), AnaHw::Unchecked::kAlwaysOk);
  pnSegmentFrequencies_.assign(static_cast<size_t>(util.PointCount()), 0.0f);
  // Entry and frequency live outside the loop on purpose of the data flow: a point with no usable
  // bin or range repeats the previous point's values, or zeros if it comes first.
  uint32_t entry[4] = {};
  float frequency = 0;
  for (int i = 0; i < util.PointCount(); ++i) {
    const AnaHw::CA3MeasUtil::Point& point = util.PointAt(i);
    if (window == 1 && point.nearestBin >= 0) {
      const auto s = static_cast<uint32_t>(point.nearestStage);
      const auto bin = static_cast<uint32_t>(point.nearestBin - util.StageAt(point.nearestStage).lowest);
      entry[0] = entry[2] = s;
      entry[1] = entry[3] = bin;
    } else if (window != 1 && !point.ranges.empty()) {
      // Only the first range is used. With a stage whose lowest bin is 100, a range of 120 to 125
      // is written as bins 20 to 25.
      const AnaHw::CA3MeasUtil::Range& range = point.ranges.front();
      const int lowest = util.StageAt(range.stage).lowest;
      entry[0] = entry[2] = static_cast<uint32_t>(range.stage);
      entry[1] = static_cast<uint32_t>(range.first - lowest);
      entry[3] = static_cast<uint32_t>(range.last - lowest);
    }
    AnaHw::IgnoreResult(SetSegTableEntry(i, entry), AnaHw::Unchecked::kAlwaysOk);
    if (point.nearestBin >= 0)
      frequency = static_cast<float>(util.BinFrequency(point.nearestStage, point.nearestBin));
    pnSegmentFrequencies_[static_cast<size_t>(i)] = frequency;
  }
  AnaHw::IgnoreResult(SetSegTableCount(util.PointCount()), AnaHw::Unchecked::kAlwaysOk);
  pnStages_ = util.StageCount();
  return ANA_S_OK;
}

// No capacity is passed in, so dst must already have room for one float per point of the last
// tables written.
AnaHw::Status CA3DspCtrl::GetPnSegmentFrequencies(int* count, float* dst) {
  *count = static_cast<int>(pnSegmentFrequencies_.size());
  std::copy(pnSegmentFrequencies_.begin(), pnSegmentFrequencies_.end(), dst);
  return ANA_S_OK;
}
