#pragma once
// Function templates over Mivo trees and iterators.
#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "Mivo/Container.h"

namespace Mivo {

// Applies fn(context, child) to every child of node, in iteration order.
template <class Node, class Fn, class Context>
void ForEachChild(const Node& node, Fn fn, Context& context) {
  if (node.GetChildCount() == 0) return;
  auto [begin, end] = Container<Node*>::Range(node.CreateIterator());
  std::for_each(begin, end, [&](Node* child) { fn(context, child); });
}

// text(first), then separator + text(item) for every further item.
template <class It, class TextFn>
std::string Join(It begin, It end, const std::string& separator, TextFn text) {
  std::string out;
  bool first = true;
  for (; begin != end; ++begin) {
    if (!first) out += separator;
    out += text(*begin);
    first = false;
  }
  return out;
}

// Writes a tree one node per line with connecting lines: the root alone,
// then for each child a "|" line and a "+----" line indented by the open
// levels above it.
template <class Node, class TextFn>
class TreePrinter {
 public:
  TreePrinter(std::ostream& out, TextFn text, int width)
      : out_(out), text_(text), blanks_(static_cast<size_t>(width), ' '), dashes_(static_cast<size_t>(width), '-') {}

  void Print(const Node& root) {
    out_ << text_(root) << '\n';
    open_.push_back(root.GetChildCount());
    ForEachChild(root, [](TreePrinter& self, Node* child) { self.Visit(*child); }, *this);
    open_.pop_back();
  }

 private:
  void Visit(const Node& node) {
    --open_.back();
    std::string prefix;
    for (size_t level = 0; level + 1 < open_.size(); ++level) prefix += (open_[level] > 0 ? "|" : " ") + blanks_;
    out_ << prefix << "|\n";
    out_ << prefix << '+' << dashes_ << text_(node) << '\n';
    open_.push_back(node.GetChildCount());
    ForEachChild(node, [](TreePrinter& self, Node* child) { self.Visit(*child); }, *this);
    open_.pop_back();
  }

  std::ostream& out_;
  TextFn text_;
  std::vector<int> open_;  // children still to print, per level
  std::string blanks_;
  std::string dashes_;
};

}  // namespace Mivo
