#pragma once
// The front of a mode's chain: the nodes before its traces, as a row says.
//
//   [In] -> [linear averager] -> [conversion "Fn"] -> [log averager] ->
//   [RawData] -> every trace
//
// In takes the DSP blocks (planes: component c of point i is item c x N +
// i; interleaved: item i x size + c); RawData holds the trace the traces
// replay from and the raw data that commands read and write. Without In
// the raw data node is the input (USER); without RawData the log averager
// ends the front (the FP tester).
//
// Thread: the UI thread.
#include <algorithm>
#include <array>
#include <memory>
#include <type_traits>
#include <vector>

#include "instr/chain/ChainFaces.h"
#include "instr/chain/TraceFunctors.h"

namespace BrellInstr {

enum class BlockLayout { kPlanes, kInterleaved };
// Raw data as commands see it: exactly one value per point, the first
// component of every record (at least one value per point), or whole
// records interleaved (at least size values per point).
enum class RawLayout { kExact, kValues, kRecords };

template <class Rec>
struct FrontRow {
  bool input;
  // The averager before the conversion ("Linear Average", or "Average"
  // where it is the only one); null for none.
  const char* linearName;
  Rec (*convert)(const Rec&);
  bool logAverage;
  bool raw;
  BlockLayout block;
  RawLayout rawLayout;
  // The input and raw data follow SetReverse (FP).
  bool reversible;
  // False where the mode never measures (USER): a block is a broken
  // invariant.
  bool takesBlocks;
};

// The front as the chain base drives it, without its record type.
class IChainFront {
 public:
  virtual ~IChainFront() = default;
  virtual Ictrl& InputCtrl() = 0;
  // Keep (TakeBack) of every node from the input on: the front's and the
  // traces' data paths (Fn_base::KeepFrom).
  virtual void KeepFromInput() = 0;
  virtual void TakeBackFromInput() = 0;
  virtual int GetPoints() const = 0;
  virtual void Resize(int n) = 0;
  virtual bool IsReversible() const = 0;
  virtual void SetReverse(bool on) = 0;
  // Copies points first .. first + count - 1 into the input; nothing is
  // pushed. Points outside the input are a broken invariant and left out.
  virtual void SetInputBlock(const double* items, int first, int count) = 0;
  // Writes the raw data and replays it into the traces.
  virtual void SetRawData(const std::vector<double>& values) = 0;
  // The raw data in the row's layout; the vector is sized to it.
  virtual void GetRawData(std::vector<double>& values) = 0;
  // Component c of every raw record from values (at least one per point),
  // replayed into the traces.
  virtual void SetComponent(int c, const std::vector<double>& values) = 0;
  // Component c of every raw record; the vector is sized to the points.
  virtual void GetComponent(int c, std::vector<double>& values) = 0;
  virtual IAveraging* LinearAverager() = 0;
  virtual IAveraging* LogAverager() = 0;
};

template <class Rec>
class CFront final : public IChainFront {
 public:
  using Traits = RecordTraits<Rec>;

  CFront(const FrontRow<Rec>& row, int points) : m_row(row) {
    if (row.input) m_in = std::make_unique<Fctrl<Rec>>("In", points);
    if (row.linearName) m_linear = std::make_unique<Faveraging<Rec>>(row.linearName, points);
    if (row.convert) m_convert = std::make_unique<Fconvert<Rec>>(row.convert);
    if (row.logAverage) m_log = std::make_unique<Faveraging<Rec>>("Log Average", points);
    if (row.raw) m_raw = std::make_unique<Fctrl<Rec>>("RawData", points);
    JoinNodes<Rec>({m_in.get(), m_linear.get(), m_convert.get(), m_log.get(), m_raw.get()});
  }

  // The node the traces take their records from.
  FnOut<Rec>& Tail() {
    if (m_raw) return *m_raw;
    if (m_log) return *m_log;
    if (m_convert) return *m_convert;
    if (m_linear) return *m_linear;
    return *m_in;
  }
  Fctrl<Rec>& Input() { return m_in ? *m_in : *m_raw; }

  Ictrl& InputCtrl() override { return Input(); }
  void KeepFromInput() override { Fn_base::KeepFrom(Input()); }
  void TakeBackFromInput() override { Fn_base::TakeBackFrom(Input()); }
  int GetPoints() const override { return (m_in ? *m_in : *m_raw).GetSize(); }
  void Resize(int n) override {
    for (Fbuf<Rec>* node : Buffers())
      if (node) node->Resize(n);
  }
  bool IsReversible() const override { return m_row.reversible; }
  void SetReverse(bool on) override {
    if (m_in) m_in->SetReverse(on);
    if (m_raw) m_raw->SetReverse(on);
  }

  void SetInputBlock(const double* items, int first, int count) override {
    if (!m_row.takesBlocks) STX_ASSERT_MSG(false, "block input to a chain that takes none");
    const int n = GetPoints();
    if (!STX_VERIFY_MSG(first >= 0 && count >= 0 && first <= n - count, "first + count <= GetSize()")) {
      count = std::max(std::min(first + count, n) - std::max(first, 0), 0);
      first = std::max(first, 0);
    }
    std::vector<Rec>& input = Input().Elements();
    for (int i = first; i < first + count; ++i)
      for (int c = 0; c < Traits::kSize; ++c)
        Traits::Set(input[static_cast<size_t>(i)], c, items[BlockIndex(i, c, n)]);
  }

  void SetRawData(const std::vector<double>& values) override {
    if (!m_raw) return;
    if constexpr (std::is_same_v<Rec, double>) {
      if (m_row.rawLayout == RawLayout::kExact) {
        if (m_raw->Assign(values)) m_raw->Refresh();
        return;
      }
    }
    const int n = m_raw->GetSize();
    const int width = RawWidth();
    if (!STX_VERIFY_MSG(static_cast<size_t>(n) * width <= values.size(),
                        width > 1 ? "fewer raw values than three per point" : "fewer raw values than points"))
      return;
    std::vector<Rec>& raw = m_raw->Elements();
    for (int i = 0; i < n; ++i)
      for (int c = 0; c < width; ++c) Traits::Set(raw[static_cast<size_t>(i)], c, values[RawIndex(i, c, width)]);
    m_raw->Refresh();
  }

  void GetRawData(std::vector<double>& values) override {
    if (!m_raw) return;
    const int n = m_raw->GetSize();
    const int width = RawWidth();
    values.resize(static_cast<size_t>(n) * width);
    const std::vector<Rec>& raw = m_raw->GetBuffer();
    for (int i = 0; i < n; ++i)
      for (int c = 0; c < width; ++c) values[RawIndex(i, c, width)] = Traits::Get(raw[static_cast<size_t>(i)], c);
  }

  void SetComponent(int c, const std::vector<double>& values) override {
    if (!m_raw || !STX_VERIFY_MSG(c >= 0 && c < Traits::kSize, "record component outside the record")) return;
    const int n = m_raw->GetSize();
    if (!STX_VERIFY_MSG(static_cast<size_t>(n) <= values.size(), "fewer component values than points")) return;
    std::vector<Rec>& raw = m_raw->Elements();
    for (int i = 0; i < n; ++i) Traits::Set(raw[static_cast<size_t>(i)], c, values[static_cast<size_t>(i)]);
    m_raw->Refresh();
  }

  void GetComponent(int c, std::vector<double>& values) override {
    if (!m_raw || !STX_VERIFY_MSG(c >= 0 && c < Traits::kSize, "record component outside the record")) return;
    const std::vector<Rec>& raw = m_raw->GetBuffer();
    values.resize(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) values[i] = Traits::Get(raw[i], c);
  }

  IAveraging* LinearAverager() override { return m_linear.get(); }
  IAveraging* LogAverager() override { return m_log.get(); }

 private:
  std::array<Fbuf<Rec>*, 4> Buffers() { return {m_in.get(), m_linear.get(), m_log.get(), m_raw.get()}; }
  size_t BlockIndex(int i, int c, int n) const {
    return static_cast<size_t>(m_row.block == BlockLayout::kPlanes ? c * n + i : i * Traits::kSize + c);
  }
  // Values per point of the raw data layout.
  int RawWidth() const { return m_row.rawLayout == RawLayout::kRecords ? Traits::kSize : 1; }
  static size_t RawIndex(int i, int c, int width) { return static_cast<size_t>(i) * width + c; }

  FrontRow<Rec> m_row;
  std::unique_ptr<Fctrl<Rec>> m_in;
  std::unique_ptr<Faveraging<Rec>> m_linear;
  std::unique_ptr<Fconvert<Rec>> m_convert;
  std::unique_ptr<Faveraging<Rec>> m_log;
  std::unique_ptr<Fctrl<Rec>> m_raw;
};

}  // namespace BrellInstr
