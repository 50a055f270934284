#pragma once
// The walk over the SCPI item tree that every file generator shares, and
// the path and name helpers the generators build their texts from.
//
// A traverser keeps the path from the root to the item it stands on; an
// element is the item as met in the tree (a link stays a link on the path,
// so names and counts on the path are the link's), while the visit hooks
// get the link's final target. Numbered families are seen once through
// their index link (instance mode off) or once per instance (on).
//
//   class LeafLister : public ScpiGen::ScpiTraverser {
//    public:
//     LeafLister(ScpiItem& root) : ScpiTraverser(&root, ScpiGen::kVisible, false) { Run(); }
//     void VisitLeaf(ScpiItem&) override { lines.push_back(GetPathText("")); }
//   };
//
// Thread: the UI thread; the tree is only read.
#include <deque>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

class ScpiItem;

namespace ScpiGen {

// Selection flags: which items a walk enters, by their name and hidden bit.
enum SelectFlags : int {
  kVisible = 1,  // name begins with an upper-case letter, not hidden
  kHidden = 2,   // name begins with an upper-case letter, hidden
  kLower = 4,    // any other name: instance selectors ("#TRACe"), internal items
};

class ScpiTraverser {
 public:
  // The path starts as the ancestors of start, root first. A null start is
  // a programming error (reported as "pItem"; the walk then visits nothing).
  ScpiTraverser(ScpiItem* start, int selectFlags, bool instanceMode);
  virtual ~ScpiTraverser();
  ScpiTraverser(const ScpiTraverser&) = delete;
  ScpiTraverser& operator=(const ScpiTraverser&) = delete;

  // For every path element after the root ":" and its name, with marker
  // after each element whose count is above 0: ":CALCulate:PN*:TRACe*:DATA".
  std::string GetPathText(std::string_view marker) const;
  // prefix and the names of every path element, the root included, joined
  // with "_": "FCOD_SCPI_CALCulate_PN_TRACe_DATA".
  std::string GetIdent(std::string_view prefix) const;
  // The counts above 0 of the path elements, root first.
  std::vector<int> GetSuffixCounts() const;
  // The automation path: "SCPI.CALCulate.PN(1-3).TRACe(1-4).DATA"; instance
  // mode writes "(i)". A method adds "_Q" (query only) or "[_Q]" (both
  // forms), a blank and its argument names joined with ", ".
  std::string GetVbaPath() const;

  const std::deque<ScpiItem*>& Path() const { return path_; }
  bool InstanceMode() const { return instanceMode_; }

 protected:
  // Walks from the start item; a writer's constructor calls it.
  void Run();
  // Asked before an item is entered; false skips it and its subtree.
  virtual bool Filter(ScpiItem&) { return true; }
  virtual void VisitItem(ScpiItem&) {}
  // A value leaf or a method (after link resolution).
  virtual void VisitLeaf(ScpiItem& item) { VisitItem(item); }
  // A node, before and after its children.
  virtual void EnterNode(ScpiItem& item) { VisitItem(item); }
  virtual void LeaveNode(ScpiItem&) {}
  // The walk step: selection, Filter, path, link resolution, the hooks.
  void Traverse(ScpiItem& item);

  // For writers that name a method's arguments like path elements.
  void PushPath(ScpiItem* item) { path_.push_back(item); }
  void PopPath() { path_.pop_back(); }

 private:
  bool Selected(const ScpiItem& item) const;

  ScpiItem* start_;
  int selectFlags_;
  bool instanceMode_;
  std::deque<ScpiItem*> path_;
};

// The item's name without its trailing digits when it is a numbered
// instance (TRACe2 gives TRACe), else the name.
std::string GetMemberName(const ScpiItem& item);
// The short form of the node's name, capitalised, then the suffix
// capitalised: the root and "cmd" give "ScpiCmd", DIAGnostic "DiagCmd".
std::string MakeFileBase(const ScpiItem& node, std::string_view suffix);
// text between two double quotes (inner quotes kept as they are).
std::string QuoteText(std::string_view text);
// text between the first and the second half of pair ("[]", "<>", "{}").
std::string EncloseText(std::string_view text, std::string_view pair);
// The three banner lines that open every generated source file.
void WriteGeneratedBanner(std::ostream& out);
// The item a chain of links ends at (the item itself when it is no link).
ScpiItem* FinalTarget(ScpiItem& item);

}  // namespace ScpiGen
