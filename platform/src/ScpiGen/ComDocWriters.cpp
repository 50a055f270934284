// The automation documents: the list of every property's and method's
// automation path, and the diagram of the automation node objects.
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "ComGen.h"
#include "Mivo/TreeNode.h"
#include "ScpiMgr/ScpiItem.h"
#include "TreeDiagram.h"

namespace ScpiGen {
namespace {

class ComDocWriter final : public ScpiTraverser {
 public:
  // The walk runs inside the constructor, so out_ must be set before Run, and the whole list is
  // written once the object exists.
  ComDocWriter(ScpiItem* root, std::ostream& out) : ScpiTraverser(root, kVisible, false), out_(out) { Run(); }

 protected:
  void VisitLeaf(ScpiItem&) override { out_ << GetVbaPath() << "\n"; }

 private:
  std::ostream& out_;
};

// A node of the automation diagram; children by name, byte by byte.
class ComIdNode final : public Mivo::TreeNode<ComIdNode, std::string> {
 public:
  using TreeNode::TreeNode;
  ~ComIdNode() { DeleteChildren(); }

  std::vector<const ComIdNode*> Children() const {
    std::vector<const ComIdNode*> children;
    auto it = CreateIterator();
    for (it->First(); !it->IsLast(); it->Next()) children.push_back(it->CurrentItem());
    return children;
  }
};

// Works in two phases: the constructor's walk copies the visible nodes into tree_, and the
// destructor prints that tree. The stream must therefore outlive the writer.
class QuorvelDocWriter final : public ScpiTraverser {
 public:
  QuorvelDocWriter(ScpiItem* root, std::ostream& out)
      : ScpiTraverser(root, kVisible, false), out_(out), tree_(std::make_unique<ComIdNode>(root->GetKey())) {
    Run();
  }
  ~QuorvelDocWriter() override {
    PrintTreeDiagram(
        out_, *tree_, [](const ComIdNode& n) { return n.Children(); }, [](const ComIdNode& n) { return n.GetKey(); },
        4);
  }

 protected:
  void EnterNode(ScpiItem& node) override {
    // The root already has its node, made in the constructor.
    if (node.IsRoot()) return;
    const std::string name = Path().back()->GetKey();
    // AddChild gives null when the name is taken and destroys the new node. The walk then goes
    // down into the existing child, so siblings of equal name share one box in the diagram.
    if (ComIdNode* child = current_->AddChild(std::make_unique<ComIdNode>(name), name)) current_ = child;
    else current_ = current_->GetChild(name);
  }
  void LeaveNode(ScpiItem& node) override {
    // Undoes the step down made in EnterNode; the root is skipped in both, which keeps the two in
    // balance.
    if (!node.IsRoot() && current_->Parent()) current_ = current_->Parent();
  }

 private:
  std::ostream& out_;
  std::unique_ptr<ComIdNode> tree_;
  // Initialised from tree_, so it must stay declared after it.
  ComIdNode* current_ = tree_.get();
};

}  // namespace

void WriteComDoc(ScpiItem* root, std::ostream& out) { ComDocWriter writer(root, out); }

// The diagram is printed when writer is destroyed at the end of this call.
void WriteQuorvelDoc(ScpiItem* root, std::ostream& out) { QuorvelDocWriter writer(root, out); }

}  // namespace ScpiGen
