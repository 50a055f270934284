#pragma once
// The automation object model as data, read from the live SCPI tree with
// the generators' traverser: one interface per node (root "ISCPI", then
// "ISCPI_" and the path's mnemonics joined with "_"), its dimension table
// (the bounds of the indexed levels on its path) and its members in the
// tree's child order with their dispatch ids, kinds, parameters, hidden
// flags, index bounds and SCPI header formats. The checked-in
// main/autogen/data/automation.tsv is this model's text (AutomationText)
// and the build turns it into the node classes; ScpiCom.uid keeps one IID
// per interface.
//
// Rules beyond the tree: a root of the root table without creator yet is an
// empty interface with its getter in its sorted place; a stand-in root's
// getter is hidden; the type library keeps one spelling per name whatever
// its case, the first met: the Application object's names, then the order
// of the interface definitions (children before their parent), parameter
// names included.
//
// Thread: the UI thread (the tree is read).
#include <map>
#include <string>
#include <vector>

class ScpiItem;

namespace BrellAutomation {

struct Param {
  std::string name;
  std::string kind;  // bool, long, double, enum, string, reals, block
  bool out = false;
};

struct Member {
  int dispid = 0;
  std::string name;    // as the type library spells it
  std::string kind;    // child, method, query, or the value kind of a property
  std::string access;  // get, put, get/put; "-" for children and methods
  std::vector<Param> params;
  std::string target;  // a child getter's interface
  bool hidden = false;
  int bound = 0;       // the index bound of a getter or property with an index
  std::string header;  // the SCPI header format, "%d" behind indexed levels
};

struct Interface {
  std::string name;
  std::vector<int> dims;
  std::string path;  // the SCPI path format of the node
  std::vector<Member> members;
};

// The roots the tree lacks (empty interfaces) and those on stand-ins
// (hidden getters).
struct RootNotes {
  std::vector<std::string> pending;
  std::vector<std::string> standIns;
};

std::vector<Interface> BuildAutomationModel(ScpiItem& root, const RootNotes& notes);

// The tab-separated text of automation.tsv.
std::string AutomationText(const std::vector<Interface>& model);

// ScpiCom.uid: "#define GUID_<interface> <guid>" lines.
std::map<std::string, std::string> ReadGuidText(const std::string& text);
// Every interface of the model with its known GUID, in model order; an
// interface without one gets a new random GUID when newGuids is set, else
// it is listed in missing and left out.
std::string GuidText(const std::vector<Interface>& model, const std::map<std::string, std::string>& known,
                     bool newGuids, std::vector<std::string>& missing);

// The program's tree grown headless as the registry grows it (the root
// table and the stand-in roots) with the notes of its roots; null when no
// root was registered.
ScpiItem* GrowProgramTree(RootNotes& notes);

}  // namespace BrellAutomation
