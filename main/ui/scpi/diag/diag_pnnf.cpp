// The service measurements that return raw arrays: SERVice:PN:NFLog (the
// noise-floor logging of a running PN measurement), SERVice:PN:NFMeasure
// (a noise-floor measurement of its own) and SERVice:SP:MEAS (the
// spectrum diagnostic measurement).
//
// Times cross to the controller as whole microseconds: seconds s become
// the nearest count (s * 1e6 + 0.5, truncated), a count c reads back as
// c * 1e-6 s. Each setup leaf reads the controller's setup, replaces its
// own field and writes the setup back, so the leaves may be set in any
// order.
#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <tuple>
#include <vector>

#include "ScpiMgr/ScpiStream.h"
#include "hw/analog/IMeasCtrl.h"
#include "ui/scpi/diag/BoardCalls.h"
#include "ui/scpi/diag/DiagTree.h"
#include "ui/scpi/diag/PnLeaves.h"

namespace BrellDiag {
namespace {
namespace pnnf {

// The room of the noise-floor arrays and of the SP result.
constexpr int kNoiseFloorRoom = 10000;
constexpr int kSpResultRoom = 2048;
// The most values the SP result read hands back.
constexpr int kSpResultMost = 8192;

constexpr NumRange kResolution{0.00001, 0.01, 0.00001, 0, "sec"};
constexpr NumRange kCount{-2147483648.0, 2147483647.0, 0, 1};

int Microseconds(double seconds) { return static_cast<int>(seconds * 1e6 + 0.5); }
double Seconds(int microseconds) { return microseconds * 0.000001; }

// ---- setups --------------------------------------------------------------------

// A setup the controller reads and writes whole (the noise-floor log's:
// mode, channel, resolution; the noise-floor measurement's: channel, time,
// resolution): three words, the last the time resolution, sent unsigned
// and never below 0, and the words a read starts from.
template <class First>
struct SetupRow {
  AnaHw::Status (IMeasCtrl::*get)(First* first, int* second, int* resolution);
  AnaHw::Status (IMeasCtrl::*set)(First first, int second, unsigned resolution);
  std::tuple<First, int, int> initial;
};
constexpr SetupRow<bool> kLogSetup{&IMeasCtrl::GetNfLogSetup, &IMeasCtrl::SetNfLogSetup, {false, 0, 10}};
constexpr SetupRow<int> kMeasSetup{&IMeasCtrl::GetNfMeasSetup, &IMeasCtrl::SetNfMeasSetup, {0, 1000, 10}};

template <class First>
std::tuple<First, int, int> ReadSetup(const ScpiItem& leaf, const SetupRow<First>& row) {
  std::tuple<First, int, int> s = row.initial;
  Call(leaf, Meas, row.get, &std::get<0>(s), &std::get<1>(s), &std::get<2>(s));
  return s;
}

// Changes word I of a setup: read, change, write back.
template <std::size_t I, class First, class Value>
void ChangeSetup(const ScpiItem& leaf, const SetupRow<First>& row, Value value) {
  std::tuple<First, int, int> s = ReadSetup(leaf, row);
  std::get<I>(s) = value;
  Call(leaf, Meas, row.set, std::get<0>(s), std::get<1>(s), static_cast<unsigned>(std::max(std::get<2>(s), 0)));
}

int ChannelCode(const ScpiEnum& name) { return name.str() == "CH1" ? 0 : 1; }

// The channel, word I of the setup; the query answers the choice last set.
template <std::size_t I, class First>
std::unique_ptr<ScpiItem> Channel(const char* description, const SetupRow<First>& row) {
  return Enum({.description = description}, "CH1|CH2", "CH1", [&row](ScpiItem& leaf, const ScpiEnum& v) {
    ChangeSetup<I>(leaf, row, ChannelCode(v));
  });
}

// A time of the setup, word I, in seconds.
template <std::size_t I, class First>
std::unique_ptr<ScpiItem> Time(const char* description, const NumRange& range, const SetupRow<First>& row) {
  return Real({.description = description}, range,
              [&row](ScpiItem& leaf, const double& s) { ChangeSetup<I>(leaf, row, Microseconds(s)); },
              [&row](ScpiItem& leaf) -> std::optional<double> { return Seconds(std::get<I>(ReadSetup(leaf, row))); });
}

// ---- data arrays ---------------------------------------------------------------

// A record of the controller: its count and its values.
struct Record {
  AnaHw::Status (IMeasCtrl::*count)(int* count);
  AnaHw::Status (IMeasCtrl::*data)(double* values);
};

int RecordCount(const ScpiItem& leaf, const Record& record) {
  int count = 0;
  Call(leaf, Meas, record.count, &count);
  return count;
}

// The record's values, at most the array's room: the controller writes
// as many as it counts into a buffer of that size, of which the room is
// kept.
class RecordArray final : public BrellScpiMeas::FnLeaf<ScpiVar_ARRAY> {
 public:
  RecordArray(const char* description, Record record)
      : FnLeaf({.description = description, .queryOnly = true, .hardware = true}, nullptr, nullptr), record_(record) {}
  void Init() override {
    SetSize(kNoiseFloorRoom);
    InitAttr();
  }
  void Update() override {
    std::vector<double> values(static_cast<size_t>(std::max(RecordCount(*this, record_), 0)));
    if (!values.empty()) Call(*this, Meas, record_.data, values.data());
    values.resize(std::min(values.size(), static_cast<size_t>(kNoiseFloorRoom)));
    Elements().assign(values.begin(), values.end());
  }

 protected:
  int CurrentCount() override { return std::clamp(RecordCount(*this, record_), 0, kNoiseFloorRoom); }

 private:
  Record record_;
};

std::unique_ptr<ScpiItem> RecordCountLeaf(const Record& record, long initial) {
  return Int({.description = "logging data array # of data", .queryOnly = true},
             {kCount.min, kCount.max, static_cast<double>(initial), 1}, nullptr,
             [record](ScpiItem& leaf) -> std::optional<long> { return RecordCount(leaf, record); });
}

constexpr Record kLogW{&IMeasCtrl::GetNfLogWCount, &IMeasCtrl::GetNfLogWData};
constexpr Record kLogN1{&IMeasCtrl::GetNfLogN1Count, &IMeasCtrl::GetNfLogN1Data};
constexpr Record kLogN{&IMeasCtrl::GetNfLogNCount, &IMeasCtrl::GetNfLogNData};
constexpr Record kNfMeasured{&IMeasCtrl::GetNfMeasCount, &IMeasCtrl::GetNfMeasData};

// ---- measurements ----------------------------------------------------------------

// The sweep is stopped first and its continuous initiation left off.
void MeasureNoiseFloor(ScpiItem& leaf) {
  SweepHold hold(SweepHold::kStop);
  Call(leaf, Meas, &IMeasCtrl::NfMeasure);
}

int SpChannel(ScpiItem& leaf) {
  ScpiEnum channel;
  ScpiLeafOnly("CHAN", leaf.Parent()).Query() >> channel;
  return channel.str() == "CHAN2" ? 1 : 0;
}

void ExecuteSpMeasurement(ScpiItem& leaf) {
  SweepHold hold(SweepHold::kStop);
  long decimation = 0;
  double centre = 0;
  ScpiLeafOnly("DEC", leaf.Parent()).Query() >> decimation;
  ScpiLeafOnly("CENT", leaf.Parent()).Query() >> centre;
  IMeasCtrl& meas = Meas(leaf);
  Call(leaf, meas, &IMeasCtrl::ExecSpMeas, SpChannel(leaf), centre, static_cast<int>(decimation), 1);
  Call(leaf, meas, &IMeasCtrl::StartMeasurement);
}

// Always the whole room: the first rows x columns elements take the
// result (at most the room), the others keep their values.
std::optional<ScpiArray> SpResult(ScpiItem& leaf) {
  ScpiArray held = static_cast<ScpiVar_ARRAY&>(leaf).GetValue();
  held.resize(kSpResultRoom);
  std::vector<double> values(kSpResultMost);
  unsigned rows = 0;
  unsigned columns = 0;
  Call(leaf, Meas, &IMeasCtrl::GetSpMeasResult, SpChannel(leaf), values.data(), &rows, &columns);
  const size_t count = std::min<size_t>({static_cast<size_t>(rows) * columns, values.size(), held.size()});
  std::copy_n(values.begin(), count, held.begin());
  return held;
}

}  // namespace pnnf
}  // namespace

std::unique_ptr<ScpiItem> NfLogNode() {
  using namespace pnnf;
  auto logMode = Bool({.description = "Logging Mode On/Off"}, false,
                      [](ScpiItem& leaf, const bool& on) { ChangeSetup<0>(leaf, kLogSetup, on); });
  return Node(Leaf("LOGMode", std::move(logMode)), Leaf("CHANnel", Channel<1>("Set/Get Log Channel", kLogSetup)),
              Leaf("RESolution", Time<2>("Logging Data Time Resolution.", kResolution, kLogSetup)),
              Leaf("WDATa", std::make_unique<RecordArray>(nullptr, kLogW)),
              Leaf("N1Data", std::make_unique<RecordArray>(nullptr, kLogN1)),
              Leaf("NDATa", std::make_unique<RecordArray>(nullptr, kLogN)), Leaf("WNOP", RecordCountLeaf(kLogW, 0)),
              Leaf("N1Nop", RecordCountLeaf(kLogN1, 0)), Leaf("NNOP", RecordCountLeaf(kLogN, 0)));
}

std::unique_ptr<ScpiItem> NfMeasureNode() {
  using namespace pnnf;
  return Node(Leaf("MEASure", Action({.description = "Measure N.F Log"}, &MeasureNoiseFloor)),
              Leaf("CHANnel", Channel<0>("Set/Get Meas. Channel", kMeasSetup)),
              Leaf("MTIMe", Time<1>("Logging Data Time", {0.00001, 100, 0.01, 0, "sec"}, kMeasSetup)),
              Leaf("RESolution", Time<2>("Logging Data Time Resolution.", kResolution, kMeasSetup)),
              Leaf("DATA", std::make_unique<RecordArray>("logging array data", kNfMeasured)),
              Leaf("NOP", RecordCountLeaf(kNfMeasured, kNoiseFloorRoom)));
}

std::unique_ptr<ScpiItem> SpMeasNode() {
  using namespace pnnf;
  return Node(Leaf("CHAN", Enum({}, "CHAN1|CHAN2", "CHAN1")), Leaf("DECimation", Int({}, {0, 23, 0, 1})),
              Leaf("CENTer", Real({}, {0, 25e6, 0, 0})),
              Leaf("EXECute", Action({.description = "Execute SP diag meas"}, &ExecuteSpMeasurement)),
              Leaf("RESult", Array({.description = "Get SP diag meas data", .queryOnly = true}, kSpResultRoom,
                                   &SpResult)));
}

}  // namespace BrellDiag
