// The Start and Stop pages of PN, AM and BB: one key per selectable
// offset of the mode's list, the current one marked, the offsets the
// band, capture range or cut-off settings exclude disabled.
#include <span>
#include <string>
#include <vector>

#include "PageKit.h"
#include "Pages.h"
#include "ScpiMgr/ScpiArgs.h"
#include "base/BrellConst.h"

namespace SkeyMenu {
namespace {

using MenuMgr::ICmdUI;

// One limit of a page: while the setting reads the choice, the offsets
// above (or, for a lower limit, below) the limit are disabled. The rows
// of a page are tried in order and the first matching one decides; a
// setting is read only when a row needs it.
struct OffsetLimit {
  const char* setting;
  const char* choice;
  double limit;
  bool lower;
};

struct OffsetPageRow {
  int mode;
  int hardkey;
  const char* title;
  const char* path;
  std::vector<double> (*list)();
  std::span<const OffsetLimit> limits;
};

// The capture range WIDE decides before the band is read.
constexpr OffsetLimit kPnStopLimits[] = {{"SENS:PN:CRAN", "WIDE", 40e6, false},
                                         {"SENS:PN:FBAN", "BAND1", 5e6, false},
                                         {"SENS:PN:FBAN", "BAND2", 20e6, false},
                                         {"SENS:PN:FBAN", "BAND3", 40e6, false}};
constexpr OffsetLimit kAmStopLimits[] = {{"SENS:AM:FBAN", "BAND2", 20e6, false}};
constexpr OffsetLimit kBbStartLimits[] = {{"SENS:BB:COFR", "HIGH", 1e3, true}};

constexpr OffsetPageRow kOffsetPages[] = {
    {inst_PN, 13, "Start", "SENS:PN:FREQ:STAR", &BrellConst::GetStartOffsetList, {}},
    {inst_PN, 14, "Stop", "SENS:PN:FREQ:STOP", &BrellConst::GetStopOffsetList, kPnStopLimits},
    {inst_AM, 13, "Start", "SENS:AM:FREQ:STAR", &BrellConst::GetAmStartOffsetList, {}},
    {inst_AM, 14, "Stop", "SENS:AM:FREQ:STOP", &BrellConst::GetAmStopOffsetList, kAmStopLimits},
    {inst_BB, 13, "Start", "SENS:BB:FREQ:STAR", &BrellConst::GetStartOffsetList, kBbStartLimits},
    {inst_BB, 14, "Stop", "SENS:BB:FREQ:STOP", &BrellConst::GetStopOffsetList, {}},
};

// "1Hz", "100kHz", "1MHz": the offset as a value's text, then the unit.
std::string OffsetLabel(double offset) {
  ScpiArgs args;
  args << offset;
  return args.ToText(false) + "Hz";
}

class StimulusMenuPN final : public brell_ScpiMenuPage {
 public:
  explicit StimulusMenuPN(const OffsetPageRow& row)
      : brell_ScpiMenuPage(row.title), row_(row), offsets_(row.list()), mode_(ModeName(row.mode)) {
    for (double offset : offsets_) AddScpiKey(row_.path, OffsetLabel(offset), kSetArgsKey);
  }
  void GetChildSetArgs(int key, ScpiArgs& args) override {
    if (key >= 0 && key < static_cast<int>(offsets_.size())) args << offsets_[static_cast<size_t>(key)];
  }
  void OnChildUpdateCmdUI(int key, ICmdUI& ui) override {
    if (IsPageInstrTester(mode_)) {
      ui.Enable(false);
      return;
    }
    if (key < 0 || key >= static_cast<int>(offsets_.size())) return;
    const double offset = offsets_[static_cast<size_t>(key)];
    // The current value exactly; a secured value marks no key.
    if (!IsSecuredItem(row_.path) && QueryDouble(row_.path) == offset) ui.SetRadio(true);
    if (!row_.limits.empty()) ApplyLimits(offset, ui);
  }

 private:
  void ApplyLimits(double offset, ICmdUI& ui) const {
    std::string setting;
    std::string value;
    for (const OffsetLimit& limit : row_.limits) {
      if (setting != limit.setting) {
        setting = limit.setting;
        value = QueryMnemonic(setting);
      }
      if (!IsMnemonic(value, limit.choice)) continue;
      ui.Enable(limit.lower ? offset >= limit.limit : offset <= limit.limit);
      return;
    }
    ui.Enable(true);
  }

  const OffsetPageRow& row_;
  std::vector<double> offsets_;  // a copy of the list, fixed for the run
  std::string mode_;
};

}  // namespace

PagePtr CreateOffsetMenu(int mode, int hardkey) {
  for (const OffsetPageRow& row : kOffsetPages)
    if (row.mode == mode && row.hardkey == hardkey) return std::make_unique<StimulusMenuPN>(row);
  return nullptr;
}

}  // namespace SkeyMenu
