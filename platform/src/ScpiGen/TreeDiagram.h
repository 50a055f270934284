#pragma once
// The text diagram of a tree shared by the automation and menu documents:
//
//   SCPI
//   |
//   +----CALCulate
//   |    |
//   |    +----PN
//   |
//   +----SENSe
//
// The root's name on the first line; each child gets a "|" line and a
// "+" line with width hyphens, and is followed by its own children. A
// column shows "|" while the ancestor at that depth has siblings after it.
//
// Thread: any; the tree is only read.
#include <ostream>
#include <string>
#include <vector>

namespace ScpiGen {

// children(node) gives the child nodes in print order; name(node) the text.
template <class Node, class ChildrenFn, class NameFn>
class TreeDiagramPrinter {
 public:
  TreeDiagramPrinter(std::ostream& out, ChildrenFn children, NameFn name, int width)
      : out_(out), children_(children), name_(name), blanks_(static_cast<size_t>(width), ' '),
        hyphens_(static_cast<size_t>(width), '-') {}

  void Print(const Node& root) {
    out_ << name_(root) << "\n";
    PrintChildren(root);
  }

 private:
  void PrintChildren(const Node& node) {
    const std::vector<const Node*> children = children_(node);
    remaining_.push_back(static_cast<int>(children.size()));
    for (const Node* child : children) {
      --remaining_.back();
      const std::string prefix = Prefix();
      out_ << prefix << "|\n" << prefix << "+" << hyphens_ << name_(*child) << "\n";
      PrintChildren(*child);
    }
    remaining_.pop_back();
  }

  // One column per level above the current one.
  std::string Prefix() const {
    std::string prefix;
    for (size_t i = 0; i + 1 < remaining_.size(); ++i) prefix += (remaining_[i] > 0 ? "|" : " ") + blanks_;
    return prefix;
  }

  std::ostream& out_;
  ChildrenFn children_;
  NameFn name_;
  std::string blanks_;
  std::string hyphens_;
  std::vector<int> remaining_;
};

template <class Node, class ChildrenFn, class NameFn>
void PrintTreeDiagram(std::ostream& out, const Node& root, ChildrenFn children, NameFn name, int width) {
  TreeDiagramPrinter<Node, ChildrenFn, NameFn>(out, children, name, width).Print(root);
}

}  // namespace ScpiGen
