/*
 * Moves points through the node graph and runs visits over the whole of it. Process takes the
 * predecessor's output, computes, and calls itself on each successor, so one call carries a point
 * down every branch; Drain then emits what nodes still hold, earlier nodes first. Traverse walks
 * the same edges for presets, keeps and take-backs, where a stamp on the node stops a second
 * action by the same visitor when branches meet.
 */
#include "instr/chain/Functor.h"

#include <atomic>
#include <cmath>
#include <sstream>

namespace {

// Each visitor that acts once per node takes a stamp no other visitor
// had; a node visited by it carries the stamp.
std::uint64_t NextVisitStamp() {
  static std::atomic<std::uint64_t> next{0};
  return ++next;
}

constexpr double kLargestShown = 9.9e37;

}  // namespace

Fn_base::PresetVisitor::PresetVisitor() : m_stamp(NextVisitStamp()) {}

class Fn_base::OnceVisitor final : public Visitor {
 public:
  explicit OnceVisitor(void (Fn_base::*act)()) : m_act(act), m_stamp(NextVisitStamp()) {}
  void Visit(Fn_base& node) override {
    if (node.m_visitStamp == m_stamp) return;
    node.m_visitStamp = m_stamp;
    (node.*m_act)();
  }
  void Leave(Fn_base& /*node*/) override {}

 private:
  void (Fn_base::*m_act)();
  std::uint64_t m_stamp;
};

void Fn_base::PresetVisitor::Visit(Fn_base& node) {
  if (node.m_visitStamp == m_stamp) return;
  node.m_visitStamp = m_stamp;
  node.m_nInputCount = 0;
  node.m_nOutputCount = 0;
  ++node.m_nPresetCount;
  node.OnPreset();
}

void Fn_base::Refresh() {
  if (!m_pred.empty()) m_pred.front()->Refresh();
}

void Fn_base::Process(const Fn_base* prev) {
  m_bHasInput = prev != nullptr;
  if (prev) {
    TakeInput(*prev);
    // Counted after TakeInput, because a storing node uses the count as the index of the arriving
    // point: the first point goes to index 0.
    ++m_nInputCount;
  }
  Compute();
  if (!m_bOutputEnabled) return;
  // Raised only after Compute, which may read the count as the index of the point to emit; a
  // switched-off output leaves it unchanged.
  ++m_nOutputCount;
  if (m_bTrace) Dump();
  for (Fn_base* next : m_succ) next->Process(this);
}

void Fn_base::Drain(Fn_base& node) {
  while (node.HasPending()) node.Process(nullptr);
  for (Fn_base* next : node.m_succ) Drain(*next);
}

void Fn_base::Traverse(Fn_base& node, Visitor& visitor) {
  visitor.Visit(node);
  for (Fn_base* next : node.m_succ) Traverse(*next, visitor);
  visitor.Leave(node);
}

void Fn_base::PresetFrom(Fn_base& node) {
  PresetVisitor visitor;
  Traverse(node, visitor);
}

void Fn_base::KeepFrom(Fn_base& node) {
  OnceVisitor visitor(&Fn_base::Keep);
  Traverse(node, visitor);
}

void Fn_base::TakeBackFrom(Fn_base& node) {
  OnceVisitor visitor(&Fn_base::TakeBack);
  Traverse(node, visitor);
}

void Fn_base::Link(Fn_base& from, Fn_base& to) {
  from.m_succ.push_back(&to);
  to.m_pred.push_back(&from);
  ++to.m_nInputEdges;
}

std::string Fn_base::DumpPrefix() const {
  return "  " + std::string(static_cast<size_t>(m_nTraceDepth + 1), '+') + " " + m_name + "(" +
         std::to_string(m_nOutputCount) + "): ";
}

std::string DumpValue(double value) {
  std::ostringstream text;
  text << value;
  return text.str();
}

double DisplayableValue(double value) {
  // NaN compares false with both limits, so it needs its own test.
  if (std::isnan(value)) return kLargestShown;
  if (value > kLargestShown) return kLargestShown;
  if (value < -kLargestShown) return -kLargestShown;
  return value;
}
