#include "program/AutomationData.h"

#include <algorithm>
#include <cctype>
#include <random>
#include <sstream>

#include "ScpiGen/ScpiTraverser.h"
#include "ScpiMgr/ScpiItem.h"
#include "ScpiMgr/ScpiMgr.h"
#include "ScpiMgr/ScpiStream.h"
#include "base/ProgramContext.h"
#include "program/ApplicationNames.h"
#include "program/StandInCommands.h"
#include "stx/string.h"
#include "ui/roots/BrellStaticReg.h"

namespace BrellAutomation {
namespace {

const char* KindOf(int type) {
  switch (type) {
    case ScpiItem::T_INT: return "long";
    case ScpiItem::T_REAL: return "double";
    case ScpiItem::T_ENUM: return "enum";
    case ScpiItem::T_STR: return "string";
    case ScpiItem::T_BOOL: return "bool";
    case ScpiItem::T_ARRAY: return "reals";
    case ScpiItem::T_BLOCK: return "block";
    default: return "";
  }
}

std::string Access(const ScpiItem& leaf) {
  const bool put = leaf.HasFlag(ScpiItem::F_COMMAND), get = leaf.HasFlag(ScpiItem::F_QUERY);
  return put && get ? "get/put" : put ? "put" : "get";
}

std::string QueryName(const std::string& name) { return name.ends_with("_Q") ? name : name + "_Q"; }

// A method's parameters: every argument in for the command; for the query
// those the query answers are out.
std::vector<Param> MethodParams(ScpiItem& method, bool query) {
  std::vector<Param> params;
  auto it = method.CreateIterator();
  for (it->First(); !it->IsLast(); it->Next()) {
    const ScpiItem& arg = *it->CurrentItem();
    params.push_back({arg.GetKey(), KindOf(arg.GetType()), query && arg.HasFlag(ScpiItem::F_QUERY)});
  }
  return params;
}

class ModelWriter final : public ScpiGen::ScpiTraverser {
 public:
  ModelWriter(ScpiItem& root, std::vector<Interface>& model, std::vector<size_t>& definitionOrder)
      : ScpiTraverser(&root, ScpiGen::kVisible | ScpiGen::kHidden, false),
        model_(model),
        definitionOrder_(definitionOrder) {
    Run();
  }

 protected:
  // A link whose target does not exist yet stands for a later member.
  bool Filter(ScpiItem& item) override { return !(dynamic_cast<ScpiLink*>(&item) && !item.LinkTarget()); }

  void EnterNode(ScpiItem& node) override {
    const std::string name = "I" + GetIdent("");
    if (!node.IsRoot()) {
      Member child = Named(Path().back()->GetKey(), "child");
      child.target = name;
      Add(std::move(child));
    }
    stack_.push_back(model_.size());
    model_.push_back({name, GetSuffixCounts(), GetPathText("%d"), {}});
  }

  void VisitLeaf(ScpiItem& leaf) override {
    const std::string key = Path().back()->GetKey();
    if (leaf.GetType() != ScpiItem::T_METHOD) {
      Member m = Named(key, KindOf(leaf.GetType()));
      m.access = Access(leaf);
      Add(std::move(m));
      return;
    }
    if (leaf.HasFlag(ScpiItem::F_COMMAND)) {
      Member m = Named(key, "method");
      m.params = MethodParams(leaf, false);
      Add(std::move(m));
    }
    if (leaf.HasFlag(ScpiItem::F_QUERY)) {
      Member m = Named(QueryName(key), "query");
      m.params = MethodParams(leaf, true);
      Add(std::move(m));
    }
  }

  void LeaveNode(ScpiItem&) override {
    definitionOrder_.push_back(stack_.back());
    stack_.pop_back();
  }

 private:
  // A member of the node on top named after the path's last element.
  Member Named(const std::string& name, const std::string& kind) const {
    ScpiItem& element = *Path().back();
    Member m;
    m.name = name;
    m.kind = kind;
    m.access = "-";
    // A numbered family's index link or its instances may carry the flag.
    m.hidden = element.HasFlag(ScpiItem::F_HIDDEN) || ScpiGen::FinalTarget(element)->HasFlag(ScpiItem::F_HIDDEN);
    m.bound = element.GetCount() > 0 ? element.GetCount() : 0;
    if (kind != "child") m.header = GetPathText("%d");
    return m;
  }

  void Add(Member m) {
    Interface& owner = model_[stack_.back()];
    m.dispid = static_cast<int>(owner.members.size()) + 1;
    owner.members.push_back(std::move(m));
  }

  std::vector<Interface>& model_;
  std::vector<size_t>& definitionOrder_;
  std::vector<size_t> stack_;
};

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// One spelling per name, the first met: the Application object's names,
// which the library holds first, then in definition order each
// interface's members in order, each followed by its index and its
// parameters.
void UnifySpellings(std::vector<Interface>& model, const std::vector<size_t>& definitionOrder) {
  std::map<std::string, std::string> first;
  for (const char* name : brell_com_entries::application_names::kDeclared) first.emplace(Lower(name), name);
  auto spell = [&](std::string& name) { name = first.emplace(Lower(name), name).first->second; };
  std::string index = "index";
  for (size_t i : definitionOrder) {
    for (Member& m : model[i].members) {
      spell(m.name);
      if (m.bound > 0) spell(index);
      for (Param& p : m.params) spell(p.name);
    }
  }
}

void Renumber(Interface& iface) {
  for (size_t i = 0; i < iface.members.size(); ++i) iface.members[i].dispid = static_cast<int>(i) + 1;
}

// The roots that do not exist yet: an empty interface each, its getter in
// the root's member order by short form.
void AddPendingRoots(std::vector<Interface>& model, const RootNotes& notes) {
  Interface& root = model.front();
  for (const std::string& name : notes.pending) {
    const std::string shortForm = Lower(ShortMnemonic(name));
    auto at = std::find_if(root.members.begin(), root.members.end(),
                           [&](const Member& m) { return Lower(ShortMnemonic(m.name)) > shortForm; });
    Member getter;
    getter.name = name;
    getter.kind = "child";
    getter.access = "-";
    getter.target = "ISCPI_" + name;
    root.members.insert(at, getter);
    model.push_back({getter.target, {}, ":" + name, {}});
  }
  Renumber(model.front());
}

void HideStandIns(std::vector<Interface>& model, const RootNotes& notes) {
  for (Member& m : model.front().members)
    if (m.kind == "child" && std::find(notes.standIns.begin(), notes.standIns.end(), m.name) != notes.standIns.end())
      m.hidden = true;
}

std::string Dims(const std::vector<int>& dims) {
  std::string text;
  for (int d : dims) text += (text.empty() ? "" : ",") + std::to_string(d);
  return text.empty() ? "-" : text;
}

std::string ParamsText(const Member& m) {
  if (m.kind == "child") return m.target;
  std::string text;
  for (const Param& p : m.params) text += (text.empty() ? "" : ",") + std::string(p.out ? "out " : "in ") + p.kind + " " + p.name;
  return text.empty() ? "-" : text;
}

std::string NewGuid(std::mt19937_64& random) {
  const std::string hex = stx::format("%016llx%016llx", static_cast<unsigned long long>(random()),
                                      static_cast<unsigned long long>(random()));
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
         hex.substr(20, 12);
}

}  // namespace

std::vector<Interface> BuildAutomationModel(ScpiItem& root, const RootNotes& notes) {
  std::vector<Interface> model;
  std::vector<size_t> definitionOrder;
  ModelWriter writer(root, model, definitionOrder);
  if (model.empty()) return model;
  AddPendingRoots(model, notes);
  HideStandIns(model, notes);
  UnifySpellings(model, definitionOrder);
  return model;
}

std::string AutomationText(const std::vector<Interface>& model) {
  std::ostringstream out;
  out << "# The automation object model read from the live SCPI tree. Written by scpi_automation --write;\n"
         "# never edited by hand. Rows: interface NAME DIMS PATH, then its members:\n"
         "# member INTERFACE DISPID NAME KIND ACCESS PARAMS|TARGET HIDDEN BOUND HEADER\n";
  for (const Interface& i : model) {
    out << "interface\t" << i.name << "\t" << Dims(i.dims) << "\t" << (i.path.empty() ? "-" : i.path) << "\n";
    for (const Member& m : i.members)
      out << "member\t" << i.name << "\t" << m.dispid << "\t" << m.name << "\t" << m.kind << "\t" << m.access << "\t"
          << ParamsText(m) << "\t" << (m.hidden ? "hidden" : "-") << "\t"
          << (m.bound > 0 ? std::to_string(m.bound) : "-") << "\t" << (m.header.empty() ? "-" : m.header) << "\n";
  }
  return out.str();
}

std::map<std::string, std::string> ReadGuidText(const std::string& text) {
  std::map<std::string, std::string> guids;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> words;
    stx::SplitText(words, line, " \t\r");
    if (words.size() == 3 && words[0] == "#define" && words[1].starts_with("GUID_")) guids[words[1].substr(5)] = words[2];
  }
  return guids;
}

std::string GuidText(const std::vector<Interface>& model, const std::map<std::string, std::string>& known,
                     bool newGuids, std::vector<std::string>& missing) {
  std::mt19937_64 random(std::random_device{}());
  std::string text;
  for (const Interface& i : model) {
    auto it = known.find(i.name);
    std::string guid;
    if (it != known.end()) guid = it->second;
    else if (newGuids) guid = NewGuid(random);
    else missing.push_back(i.name);
    if (!guid.empty()) text += "#define GUID_" + i.name + " " + guid + "\n";
  }
  return text;
}

ScpiItem* GrowProgramTree(RootNotes& notes) {
  BrellStaticReg::RegisterAll(BrellContext::Current());  // the tool's context
  BrellStaticReg::RegisterStandInScpiRoots();  // as the registry adds them
  ScpiItem* root = ScpiMgr::GetRoot();
  if (root && !ScpiMgr::IsInitialized()) InitScpiTree();
  notes.standIns = BrellStaticReg::StandInScpiRoots();
  notes.pending.clear();
  for (const std::string& missing : BrellStaticReg::MissingScpiRoots())
    if (std::find(notes.standIns.begin(), notes.standIns.end(), missing) == notes.standIns.end())
      notes.pending.push_back(missing);
  return root;
}

}  // namespace BrellAutomation
