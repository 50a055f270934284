#pragma once
// The nodes every trace chain has, whatever the mode, and the nodes of the
// chain fronts:
//  - FdataHold: minimum or maximum hold of the trace over the sweeps;
//  - Fsmoothing: a centred moving average over a window of the span;
//  - Faveraging<T>: the sweep-to-sweep averager (linear or on dB values);
//  - Foffset: a constant added;
//  - FdataMath: data combined point by point with the final memory trace;
//  - FgraphData / FgraphMemo: each finished point into the instrument's
//    graph (and, for the data, its limit test);
//  - FParam<Rec>: one component of a record;
//  - Fconvert<Rec>: a conversion of the record (to dB, to dBm ...).
//
// Thread: the UI thread.
#include <algorithm>
#include <string>

#include "instr/chain/ChainRecords.h"
#include "instr/chain/Functor.h"
#include "instr/chain/WindowSum.h"

class CInstrBase;

// Hold: 0 off, 1 minimum, 2 maximum. Its buffer is the held trace; a
// replay through the node's own Refresh shows the held values against the
// replayed ones without storing them.
class FdataHold final : public Fbuf<double> {
 public:
  using Fbuf<double>::Fbuf;
  void Compute() override;
  void Refresh() override;
  int GetMode() const { return m_nMode; }
  void SetMode(int mode) { m_nMode = mode; }
  // A new mode is stored and restarts the hold; mode 0 also replays the
  // trace through the node, which then shows the unheld data.
  void ChangeMode(int mode);
  // The first sweep after a restart is copied in unchanged: the buffer is
  // filled with the largest double (minimum) or its negative (maximum).
  void RestartHold();

 private:
  int m_nMode = 0;
  bool m_bRefreshing = false;
};

// Smoothing over a half window of w points: w = floor(((n - 1) x aperture
// x 0.01 + 0.5) x 0.5), limited to 0 .. n - 1 (1601 points at 1.5 %: 12).
// The output lags w points behind the input; the last w points come out
// when the last one has arrived. Its buffer holds the unsmoothed sweep.
class Fsmoothing final : public Fbuf<double> {
 public:
  Fsmoothing(std::string name, int points);
  void Compute() override;
  bool HasPending() const override;
  void Resize(int n) override;

  bool IsOn() const { return m_bOn; }
  void SetOn(bool on) { m_bOn = on; }
  // Percent of the span; recomputes the half window.
  double GetAperture() const { return m_dAperture; }
  void SetAperture(double percent);
  // The settings as the chains change them: a new on state refreshes the
  // node; a new aperture refreshes it while smoothing is on.
  void ChangeOn(bool on);
  void ChangeAperture(double percent);
  int GetHalfWindow() const { return m_nHalfWindow; }
  // Takes over another node's switch, aperture and half window.
  void CopySettings(const Fsmoothing& other);

 private:
  void UpdateHalfWindow();
  // The mean of the stored points first .. last.
  double WindowMean(int first, int last);

  bool m_bOn = false;
  int m_nHalfWindow = 1;
  double m_dAperture = 1.5;
  BrellInstr::CWindowSum m_sum;
  int m_sumFirst = 0;
  int m_sumLast = -1;
};

// The sweep-to-sweep averager. Point p of sweep k (k counted from 1 after
// a reset, at most the factor) becomes (x + a x (k - 1)) / k with a the
// stored average of the point; records are averaged component by
// component. The count advances at the last point of each sweep, so a
// replay through the averager averages the trace in once more.
template <class T>
class Faveraging final : public Fbuf<T>, public IAveraging {
 public:
  using Fbuf<T>::Fbuf;

  void Compute() override {
    const int p = this->m_nInputCount - 1;
    const T& x = this->m_in;
    T out = x;
    if (m_bOn && m_nFactor != 0) {
      const unsigned k = std::min(m_nCount + 1, m_nFactor);
      if (k > 1) out = (x + this->ValueAt(p) * static_cast<double>(k - 1)) / static_cast<double>(k);
      if (this->m_nInputCount == this->GetSize() && m_nCount < m_nFactor) ++m_nCount;
    }
    this->m_out = out;
    this->Store(out, p);
  }

  void SetOn(bool on) override { m_bOn = on; }
  bool IsOn() const override { return m_bOn; }
  void SetFactor(unsigned factor) override { m_nFactor = factor; }
  unsigned GetFactor() const override { return m_nFactor; }
  void SetCount(unsigned count) override { m_nCount = count; }
  unsigned GetCount() const override { return m_nCount; }

 private:
  bool m_bOn = false;
  unsigned m_nFactor = 1;
  unsigned m_nCount = 0;
};

class Foffset final : public Fn<double, double> {
 public:
  using Fn<double, double>::Fn;
  void Compute() override { m_out = m_in + m_dOffset; }
  double GetOffset() const { return m_dOffset; }
  void SetOffset(double value) { m_dOffset = value; }
  // A new offset refreshes the node.
  void ChangeOffset(double value) {
    if (value == m_dOffset) return;
    m_dOffset = value;
    Refresh();
  }

 private:
  double m_dOffset = 0;
};

// Trace math against the memory operand at the same point: 0 none, 1 D+M,
// 2 D-M, 3 D*M, 4 D/M (0 where the memory is 0); another operator leaves
// the output as it was.
class FdataMath final : public Fn<double, double> {
 public:
  FdataMath(std::string name, const Fbuf<double>& memory) : Fn<double, double>(std::move(name)), m_pMemo(&memory) {}
  void Compute() override;
  int GetOperator() const { return m_nOperator; }
  void SetOperator(int op) { m_nOperator = op; }
  // A new operator refreshes the node.
  void ChangeOperator(int op) {
    if (op == m_nOperator) return;
    m_nOperator = op;
    Refresh();
  }

 private:
  int m_nOperator = 0;
  const Fbuf<double>* m_pMemo;
};

// The graph output of one trace: each point into the data array (recorded
// as the last updated point) and the limit test (not in the FP tester), or
// into the memory array without a test; the last point rebuilds the
// trace's analysis box. Nothing happens until the owning chain binds the
// node to its instrument and trace, nor while the instrument has a bulk
// update open.
class Fgraph : public Fn<double, double> {
 public:
  Fgraph(std::string name, bool data) : Fn<double, double>(std::move(name)), m_bData(data) {}
  void Bind(CInstrBase& instr, int trace) {
    m_pInstr = &instr;
    m_nTrace = trace;
  }
  bool IsBound() const { return m_pInstr != nullptr; }
  void Compute() override;
  // The graph array of the trace holds n points (zero-filled).
  void SetPoints(int n);

 private:
  bool m_bData;
  CInstrBase* m_pInstr = nullptr;
  int m_nTrace = 0;
};

class FgraphData final : public Fgraph {
 public:
  explicit FgraphData(std::string name) : Fgraph(std::move(name), true) {}
};

class FgraphMemo final : public Fgraph {
 public:
  explicit FgraphMemo(std::string name) : Fgraph(std::move(name), false) {}
};

// One component of a record: selection 0 .. size - 1; another selection
// leaves the output as it was.
template <class Rec>
class FParam final : public Fn<Rec, double> {
 public:
  FParam(std::string name, int selection) : Fn<Rec, double>(std::move(name)), m_nSelection(selection) {}
  void Compute() override {
    if (m_nSelection >= 0 && m_nSelection < BrellInstr::RecordTraits<Rec>::kSize)
      this->m_out = BrellInstr::RecordTraits<Rec>::Get(this->m_in, m_nSelection);
  }
  int GetSelection() const { return m_nSelection; }
  // A new selection refreshes the node.
  void SetSelection(int selection) {
    if (selection == m_nSelection) return;
    m_nSelection = selection;
    this->Refresh();
  }

 private:
  int m_nSelection;
};

// A conversion of the whole record, named "Fn" in every chain.
template <class Rec>
class Fconvert final : public Fn<Rec, Rec> {
 public:
  using Conversion = Rec (*)(const Rec&);
  explicit Fconvert(Conversion convert) : Fn<Rec, Rec>("Fn"), m_convert(convert) {}
  void Compute() override { this->m_out = m_convert(this->m_in); }

 private:
  Conversion m_convert;
};
