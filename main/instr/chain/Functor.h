#pragma once
// The node model of the processing chains. A node (functor) holds one
// current input and one current output value; nodes are joined by edges
// into a directed graph through which the points of a sweep travel one at
// a time, in point order, depth first: a point reaches the end of the
// first branch before the second successor receives it.
//
//  - Fn_base: counters, name, edges; Process (push one point), Drain (let
//    a node and everything after it emit what it holds back), Traverse;
//    KeepFrom and TakeBackFrom (the nodes' data of the sweeps so far set
//    aside and put back, for a sweep that fails after some of its points).
//  - Fn<In, Out>: the typed input and output values.
//  - Fbuf<T>: a buffer of one T per point; Fdata<T> stores every arriving
//    point and emits the stored one.
//  - Fctrl<T>: a control node (Ictrl): it starts propagation and replays
//    its trace into the graph, which is how a changed setting reaches the
//    traces already there. Fctrlout<T> keeps its values displayable.
//  - fcb_base / Fcb: a node that applies a shared callback object (the
//    unit formats), refreshed when the callback's format changes.
//
// Counters run from 0 after a preset visit to the number of points at the
// end of a sweep; buffers keep their values across presets. Moving a point
// allocates nothing: values are copied between the nodes' fields and
// written into buffers sized once per change of the point count.
//
// Thread: the UI thread; the graph has no locks.
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "instr/chain/ChainFaces.h"
#include "stx/assert.h"

class Fn_base {
 public:
  class Visitor {
   public:
    virtual void Visit(Fn_base& node) = 0;
    virtual void Leave(Fn_base& node) = 0;

   protected:
    ~Visitor() = default;
  };

  // Starts every node it reaches at point 0, once per visitor even when a
  // node is reached on several paths: input and output count 0, the
  // preset count up by one, then OnPreset.
  class PresetVisitor final : public Visitor {
   public:
    PresetVisitor();
    void Visit(Fn_base& node) override;
    void Leave(Fn_base& /*node*/) override {}

   private:
    std::uint64_t m_stamp;
  };

  explicit Fn_base(std::string name) : m_name(std::move(name)) {}
  virtual ~Fn_base() = default;
  Fn_base(const Fn_base&) = delete;
  Fn_base& operator=(const Fn_base&) = delete;

  // Recomputes everything after this node from the data before it. By
  // default the first predecessor refreshes (up to the nearest control
  // node, which replays its trace); a node without one does nothing.
  virtual void Refresh();
  // The output value from the input value and the node's own state; may
  // switch the output off for this step (nothing is emitted then).
  virtual void Compute() = 0;
  // Called once per node at every preset visit.
  virtual void OnPreset() {}
  // The data the node holds from one sweep to the next (its buffer): Keep
  // copies them aside, TakeBack puts the copy back (nothing when none was
  // kept or the point count changed since). Nodes without such data do
  // nothing.
  virtual void Keep() {}
  virtual void TakeBack() {}
  // Whether the node can emit further points without new input.
  virtual bool HasPending() const { return false; }
  // One line on the standard output with the node's current point.
  virtual void Dump() const {}

  // Pushes one point into this node; prev is the predecessor that pushes,
  // or null for a step without input (Drain).
  void Process(const Fn_base* prev);
  // While the node has pending points it emits them; then the same for
  // each successor.
  static void Drain(Fn_base& node);
  // Visit(node), Traverse of every successor in edge order, Leave(node).
  static void Traverse(Fn_base& node, Visitor& visitor);
  // A new preset visit of node and everything after it.
  static void PresetFrom(Fn_base& node);
  // Keep (or TakeBack) of node and everything after it, once per node.
  static void KeepFrom(Fn_base& node);
  static void TakeBackFrom(Fn_base& node);
  // The edge from -> to, appended to both lists (typed edges: Connect
  // below). Only the chains' constructors make edges; none is removed.
  static void Link(Fn_base& from, Fn_base& to);

  const std::string& GetName() const { return m_name; }
  bool HasInput() const { return m_bHasInput; }
  bool IsOutputEnabled() const { return m_bOutputEnabled; }
  int GetInputCount() const { return m_nInputCount; }
  int GetOutputCount() const { return m_nOutputCount; }
  int GetPresetCount() const { return m_nPresetCount; }
  int GetInputEdges() const { return m_nInputEdges; }
  const std::vector<Fn_base*>& GetSuccessors() const { return m_succ; }
  const std::vector<Fn_base*>& GetPredecessors() const { return m_pred; }
  // With trace on every emitted point is dumped, indented by depth.
  void SetTrace(bool on, int depth) {
    m_bTrace = on;
    m_nTraceDepth = depth;
  }

 protected:
  // Copies the output value of the predecessor into the input value.
  virtual void TakeInput(const Fn_base& /*prev*/) {}
  // "  ++ name(count): " before a dumped value.
  std::string DumpPrefix() const;

  bool m_bHasInput = false;
  bool m_bOutputEnabled = true;
  int m_nInputCount = 0;
  int m_nOutputCount = 0;
  int m_nPresetCount = 0;
  int m_nInputEdges = 0;

 private:
  std::string m_name;
  std::vector<Fn_base*> m_succ;
  std::vector<Fn_base*> m_pred;
  bool m_bTrace = false;
  int m_nTraceDepth = 0;
  // Calls a node operation once per node reached (Functor.cpp).
  class OnceVisitor;

  // The stamp of the last visitor that acted on the node (preset, keep,
  // take back).
  std::uint64_t m_visitStamp = 0;
};

// How a value is written by Dump: a number, or a record's components in
// parentheses.
std::string DumpValue(double value);

template <class Out>
class FnOut : public Fn_base {
 public:
  using Fn_base::Fn_base;
  const Out& GetOutput() const { return m_out; }
  void Dump() const override;

 protected:
  Out m_out{};
};

template <class In, class Out>
class Fn : public FnOut<Out> {
 public:
  using FnOut<Out>::FnOut;
  const In& GetInput() const { return m_in; }

 protected:
  void TakeInput(const Fn_base& prev) override { m_in = static_cast<const FnOut<In>&>(prev).GetOutput(); }

  In m_in{};
};

// The edge from -> to; the types make sure that to takes what from gives.
template <class T, class Out>
void Connect(FnOut<T>& from, Fn<T, Out>& to) {
  Fn_base::Link(from, to);
}

// Edges along the nodes given, in order; null entries are left out.
template <class T>
void JoinNodes(std::initializer_list<Fn<T, T>*> nodes) {
  Fn<T, T>* previous = nullptr;
  for (Fn<T, T>* node : nodes) {
    if (!node) continue;
    if (previous) Connect(*previous, *node);
    previous = node;
  }
}

// A node with a buffer of one T per point. The reverse flag makes index i
// of the stored trace the element size - 1 - i.
template <class T>
class Fbuf : public Fn<T, T> {
 public:
  Fbuf(std::string name, int points) : Fn<T, T>(std::move(name)), m_buf(Count(points)) {}

  int GetSize() const { return static_cast<int>(m_buf.size()); }
  // Element index of the trace (reverse applied); a broken invariant and
  // a zero value outside the buffer.
  const T& ValueAt(int index) const {
    static const T kNone{};
    if (!STX_VERIFY_MSG(index >= 0 && index < GetSize(), "index < GetSize()")) return kNone;
    return m_buf[Slot(index)];
  }
  const std::vector<T>& GetBuffer() const { return m_buf; }
  bool IsReverse() const { return m_bReverse; }

  // New elements are zero.
  virtual void Resize(int n) { m_buf.resize(Count(n)); }
  virtual void SetReverse(bool on) { m_bReverse = on; }
  // Writes element index of the trace (reverse applied); nothing outside.
  virtual void Store(const T& value, int index) {
    if (index >= 0 && index < GetSize()) m_buf[Slot(index)] = value;
  }
  // Copies a whole trace in buffer order (reverse not applied); the sizes
  // must agree, else nothing happens and false is returned.
  virtual bool Assign(const std::vector<T>& values) {
    if (!STX_VERIFY_MSG(GetSize() == static_cast<int>(values.size()), "trace copied into a buffer of another size"))
      return false;
    m_buf = values;
    return true;
  }
  // Takes another node's whole buffer (its size too).
  void CopyBuffer(const Fbuf& other) { m_buf = other.m_buf; }
  void Keep() override { m_kept = m_buf; }
  void TakeBack() override {
    if (m_kept.size() == m_buf.size()) m_buf = m_kept;
  }
  // The buffer itself, in its own order (no reverse), for the owners that
  // fill it from a data block and the nodes that work on whole traces.
  // Its size is kept.
  std::vector<T>& Elements() { return m_buf; }

 protected:
  static size_t Count(int n) { return static_cast<size_t>(n > 0 ? n : 0); }
  size_t Slot(int index) const { return static_cast<size_t>(m_bReverse ? GetSize() - 1 - index : index); }

 private:
  std::vector<T> m_buf;
  // The buffer as Keep found it; its capacity stays for the next Keep.
  std::vector<T> m_kept;
  bool m_bReverse = false;
};

// A storing node: each arriving point is stored at its index, and the
// stored point of the next index is emitted.
template <class T>
class Fdata : public Fbuf<T> {
 public:
  using Fbuf<T>::Fbuf;
  void Compute() override { this->m_out = this->ValueAt(this->m_nOutputCount); }

 protected:
  void TakeInput(const Fn_base& prev) override {
    Fn<T, T>::TakeInput(prev);
    this->Store(this->m_in, this->m_nInputCount);
  }
};

// A control node. Its output-enabled flag is its on/off switch: switched
// off it stores what arrives and emits nothing.
template <class T>
class Fctrl : public Fdata<T>, public Ictrl {
 public:
  using Fdata<T>::Fdata;

  void SetEnable(bool on) override {
    if (on == this->m_bOutputEnabled) return;
    this->m_bOutputEnabled = on;
    if (on) Refresh();
  }
  bool IsEnabled() const override { return this->m_bOutputEnabled; }
  // Takes over another control node's switch without replaying.
  void CopyEnable(const Fctrl& other) { this->m_bOutputEnabled = other.m_bOutputEnabled; }

  void Preset() override {
    Fn_base::PresetFrom(*this);
    this->m_nInputCount = this->GetSize();
    Fn_base::Drain(*this);
    Fn_base::PresetFrom(*this);
  }
  // A broken invariant outside -1 .. size - 1 (nothing is pushed).
  void UpdateTo(int index) override {
    if (!STX_VERIFY_MSG(-1 <= index && index < this->GetSize(), "(-1<=index)&&(index<GetSize())")) return;
    this->m_nInputCount = index < 0 ? this->GetSize() : index + 1;
    Fn_base::Drain(*this);
  }
  void Restart() override { Fn_base::PresetFrom(*this); }
  // Replays the whole trace (whole-sweep nodes and the graph see a
  // complete trace), then the points of the running sweep once more, so
  // that the counters after the node again show its progress.
  void Refresh() override {
    const int received = this->m_nInputCount;
    Fn_base::PresetFrom(*this);
    this->m_nInputCount = this->GetSize();
    Fn_base::Drain(*this);
    Fn_base::PresetFrom(*this);
    this->m_nInputCount = received;
    Fn_base::Drain(*this);
  }
  bool HasPending() const override { return this->m_bOutputEnabled && this->m_nOutputCount < this->m_nInputCount; }
};

// The limits of a displayed value: no value beyond ±9.9e37 and no
// infinite or NaN value reaches the graph.
double DisplayableValue(double value);

// A control node whose stored values stay displayable.
template <class T>
class Fctrlout final : public Fctrl<T> {
 public:
  using Fctrl<T>::Fctrl;
  void Store(const T& value, int index) override { Fctrl<T>::Store(DisplayableValue(value), index); }
  bool Assign(const std::vector<T>& values) override {
    if (!Fctrl<T>::Assign(values)) return false;
    for (T& value : this->Elements()) value = DisplayableValue(value);
    return true;
  }
};

// A callback shared by the nodes that use it (its users): a conversion of
// one value with a format number. A change of the format refreshes every
// user, in the order they registered.
template <class In, class Out>
class fcb_base {
 public:
  virtual ~fcb_base() = default;
  virtual Out operator()(const In& x) const = 0;

  void SetFormat(int format) {
    if (format == m_format) return;
    m_format = format;
    RefreshUsers();
  }
  int GetFormat() const { return m_format; }
  void RefreshUsers() {
    for (Fn_base* user : m_users) user->Refresh();
  }
  void AddUser(Fn_base& user) { m_users.push_back(&user); }

 protected:
  int m_format = 0;

 private:
  std::vector<Fn_base*> m_users;
};

// A node that applies a callback to each point; without one (null) the
// output stays as it was.
template <class In, class Out>
class Fcb final : public Fn<In, Out> {
 public:
  Fcb(std::string name, fcb_base<In, Out>* callback) : Fn<In, Out>(std::move(name)), m_pCallback(callback) {
    if (m_pCallback) m_pCallback->AddUser(*this);
  }
  void Compute() override {
    if (m_pCallback) this->m_out = (*m_pCallback)(this->m_in);
  }

 private:
  fcb_base<In, Out>* m_pCallback;
};

template <class Out>
void FnOut<Out>::Dump() const {
  std::string line = DumpPrefix() + DumpValue(m_out) + "\n";
  std::fputs(line.c_str(), stdout);
}
