// comgen: writes the automation node classes and their tables from the
// checked-in model (automation.tsv) and interface ids (ScpiCom.uid).
//
//   comgen --model automation.tsv --uid ScpiCom.uid --out DIR [--node-files N]
//
// Out: ScpiCom.h (the interfaces, for clients that call members
// directly), ScpiCom_decls.h, ScpiCom_data.cpp (the rows of the bodies and
// the type library) and ScpiCom_nodes_<k>.cpp (the classes, their static
// objects, element and position functions and the Invoke thunks). A broken
// row or an interface without IID is printed and nothing is written. A file
// whose text did not change is left untouched.
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Param {
  std::string kind;
  std::string name;
  bool out = false;
};

struct Member {
  int dispid = 0;
  std::string name, kind, access, target, header;
  std::vector<Param> params;
  bool hidden = false;
  int bound = 0;
  int row = 0;  // global member row
};

struct Interface {
  std::string name, iid;
  std::vector<int> dims;
  std::vector<Member> members;
};

struct Model {
  std::vector<Interface> interfaces;
  std::map<std::string, int> byName;
};

std::vector<std::string> Split(const std::string& text, char sep) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, sep)) parts.push_back(part);
  if (!text.empty() && text.back() == sep) parts.emplace_back();
  return parts;
}

bool ReadMember(const std::vector<std::string>& f, Member& m, std::string& error) {
  if (f.size() != 10) return (error = "a member row has 10 fields", false);
  m.dispid = std::atoi(f[2].c_str());
  m.name = f[3];
  m.kind = f[4];
  m.access = f[5];
  m.hidden = f[7] == "hidden";
  m.bound = f[8] == "-" ? 0 : std::atoi(f[8].c_str());
  m.header = f[9] == "-" ? "" : f[9];
  if (m.kind == "child") {
    m.target = f[6];
  } else if (f[6] != "-") {
    for (const std::string& p : Split(f[6], ',')) {
      const std::vector<std::string> w = Split(p, ' ');
      if (w.size() != 3 || (w[0] != "in" && w[0] != "out")) return (error = "parameter \"" + p + "\"", false);
      m.params.push_back({w[1], w[2], w[0] == "out"});
    }
  }
  return true;
}

bool ReadModel(std::istream& in, Model& model, std::vector<std::string>& errors) {
  int line = 0;
  for (std::string text; std::getline(in, text);) {
    ++line;
    if (text.empty() || text[0] == '#') continue;
    const std::vector<std::string> f = Split(text, '\t');
    std::string error;
    if (f[0] == "interface" && f.size() == 4) {
      Interface i;
      i.name = f[1];
      if (f[2] != "-")
        for (const std::string& d : Split(f[2], ',')) i.dims.push_back(std::atoi(d.c_str()));
      model.byName[i.name] = static_cast<int>(model.interfaces.size());
      model.interfaces.push_back(std::move(i));
    } else if (f[0] == "member" && !model.interfaces.empty() && f[1] == model.interfaces.back().name) {
      Member m;
      if (ReadMember(f, m, error)) model.interfaces.back().members.push_back(std::move(m));
    } else {
      error = "not an interface row or a member of the interface before it";
    }
    if (!error.empty()) errors.push_back("automation.tsv line " + std::to_string(line) + ": " + error);
  }
  int row = 0;
  for (Interface& i : model.interfaces)
    for (Member& m : i.members) {
      m.row = row++;
      if (m.kind == "child" && !model.byName.count(m.target)) errors.push_back(i.name + "." + m.name + ": no interface " + m.target);
    }
  return errors.empty();
}

bool ReadUids(std::istream& in, Model& model, std::vector<std::string>& errors) {
  std::map<std::string, std::string> guids;
  for (std::string text; std::getline(in, text);) {
    std::istringstream words(text);
    std::string define, symbol, guid;
    if (words >> define >> symbol >> guid && define == "#define" && symbol.rfind("GUID_", 0) == 0)
      guids[symbol.substr(5)] = guid;
  }
  for (Interface& i : model.interfaces) {
    const auto it = guids.find(i.name);
    if (it == guids.end()) errors.push_back("ScpiCom.uid: no IID for " + i.name);
    else i.iid = it->second;
  }
  return errors.empty();
}

// ---- C++ texts ----------------------------------------------------------------

std::string InType(const std::string& kind) {
  if (kind == "bool") return "VARIANT_BOOL";
  if (kind == "long") return "LONG";
  if (kind == "double") return "double";
  if (kind == "enum" || kind == "string") return "BSTR";
  return "SAFEARRAY**";
}
std::string OutType(const std::string& kind) { return kind == "reals" || kind == "block" ? "SAFEARRAY**" : InType(kind) + "*"; }

std::string ValueKind(const std::string& kind) {
  static const std::map<std::string, std::string> kinds = {
      {"bool", "boolean"}, {"long", "integer"}, {"double", "real"}, {"enum", "enumeration"},
      {"string", "string"}, {"reals", "reals"}, {"block", "block"}};
  const auto it = kinds.find(kind);
  return "ValueKind::" + (it == kinds.end() ? std::string("none") : it->second);
}

std::string Vt(const std::string& kind, bool out) {
  std::string vt = kind == "bool"     ? "VT_BOOL"
                   : kind == "long"   ? "VT_I4"
                   : kind == "double" ? "VT_R8"
                   : kind == "reals"  ? "VT_ARRAY | VT_R8"
                   : kind == "block"  ? "VT_ARRAY | VT_UI1"
                   : kind == "child"  ? "VT_DISPATCH"
                                      : "VT_BSTR";
  return out ? "VT_BYREF | " + vt : vt;
}

std::string Quote(const std::string& s) { return "\"" + s + "\""; }
std::string ClassOf(const std::string& iface) { return "C" + iface.substr(1); }
std::string ObjectsOf(const std::string& iface) { return "x_" + iface.substr(1); }

// One function of the type library: a put, a get or a method.
struct Func {
  const Member* member;
  std::string invkind;
  std::string cppName;
  std::vector<std::string> cppParams;  // "long index", "double a0"
  std::string call;                    // the body call
  std::string thunkCall;               // the thunk's call of the method
  std::string params;                  // the ParamData rows
  int paramCount = 0;
  bool childOut = false;               // a getter's child pointer
  std::string childType;
};

const char* kIndexParam = "{\"index\", VT_I4, PARAMFLAG_FIN | PARAMFLAG_FOPT | PARAMFLAG_FHASDEFAULT, 1}";

// The InvokeArgs accessor of a value kind, in or out.
std::string Accessor(const std::string& kind, bool out) {
  static const std::map<std::string, std::string> names = {{"bool", "Bool"}, {"long", "Long"}, {"double", "Double"},
                                                           {"enum", "Bstr"}, {"string", "Bstr"}, {"reals", "Array"},
                                                           {"block", "Array"}};
  const std::string name = names.at(kind);
  return out ? (name == "Array" ? "ArrayOut" : name + "Out") : name;
}

// A function of the member with its index parameter (when it has one).
Func Start(const Member& m, const std::string& invkind, const std::string& name) {
  Func f;
  f.member = &m;
  f.invkind = invkind;
  f.cppName = name;
  if (m.bound > 0) {
    f.cppParams.push_back("LONG index");
    f.params = std::string(kIndexParam) + ", ";
    f.paramCount = 1;
    f.thunkCall = "a.Long(0)";
  }
  return f;
}

void AddThunkArg(Func& f, const std::string& access) { f.thunkCall += (f.thunkCall.empty() ? "" : ", ") + access; }

std::string IndexArg(const Member& m) { return m.bound > 0 ? "index" : "1"; }

Func ChildFunc(const Member& m) {
  Func f = Start(m, "INVOKE_PROPERTYGET", "get_" + m.name);
  f.cppParams.push_back(m.target + "** pVal");
  f.call = "Child(this, " + std::to_string(m.row) + ", " + IndexArg(m) + ", pVal)";
  f.params += "{\"\", VT_BYREF | VT_DISPATCH, PARAMFLAG_FOUT | PARAMFLAG_FRETVAL, 0}";
  ++f.paramCount;
  f.childOut = true;
  f.childType = m.target;
  return f;
}

Func MethodFunc(const Member& m) {
  Func f = Start(m, "INVOKE_FUNC", m.name);
  std::string pointers;
  for (size_t i = 0; i < m.params.size(); ++i) {
    const Param& p = m.params[i];
    const std::string a = "a" + std::to_string(i);
    f.cppParams.push_back((p.out ? OutType(p.kind) : InType(p.kind)) + " " + a);
    pointers += std::string(pointers.empty() ? "" : ", ") + "&" + a;
    f.params += "{" + Quote(p.name) + ", " + Vt(p.kind, p.out) + ", " + (p.out ? "PARAMFLAG_FOUT" : "PARAMFLAG_FIN") +
                ", 0}, ";
    AddThunkArg(f, "a." + Accessor(p.kind, p.out) + "(" + std::to_string(f.paramCount) + ")");
    ++f.paramCount;
  }
  f.call = "Call(this, " + std::to_string(m.row) + ", " + IndexArg(m) + ", {" + pointers + "})";
  return f;
}

// A property's put (value in) or get (value out, the retval).
Func PropertyFunc(const Member& m, bool put) {
  Func f = Start(m, put ? "INVOKE_PROPERTYPUT" : "INVOKE_PROPERTYGET", (put ? "put_" : "get_") + m.name);
  f.cppParams.push_back(put ? InType(m.kind) + " value" : OutType(m.kind) + " pVal");
  f.call = std::string(put ? "Put" : "Get") + "(this, " + std::to_string(m.row) + ", " + IndexArg(m) + ", " +
           (put ? "value" : "pVal") + ")";
  f.params += put ? "{\"\", " + Vt(m.kind, false) + ", PARAMFLAG_FIN, 0}"
                  : "{\"\", " + Vt(m.kind, true) + ", PARAMFLAG_FOUT | PARAMFLAG_FRETVAL, 0}";
  AddThunkArg(f, "a." + Accessor(m.kind, !put) + "(" + std::to_string(f.paramCount) + ")");
  ++f.paramCount;
  return f;
}

// The type library's functions of a member: a getter; a method; a put
// before a get.
std::vector<Func> FuncsOf(const Member& m) {
  if (m.kind == "child") return {ChildFunc(m)};
  if (m.kind == "method" || m.kind == "query") return {MethodFunc(m)};
  std::vector<Func> funcs;
  if (m.access.find("put") != std::string::npos) funcs.push_back(PropertyFunc(m, true));
  if (m.access.find("get") != std::string::npos) funcs.push_back(PropertyFunc(m, false));
  return funcs;
}

std::string Joined(const std::vector<std::string>& parts) {
  std::string text;
  for (const std::string& p : parts) text += (text.empty() ? "" : ", ") + p;
  return text;
}

const char* kBanner =
    "// Generated by comgen from main/autogen/data/automation.tsv and ScpiCom.uid; do not edit.\n";

std::string InterfacesHeader(const Model& model) {
  std::ostringstream out;
  out << "#pragma once\n" << kBanner
      << "// The dual interfaces of the automation node objects, members in\n"
         "// type-library order (a put before its get).\n//\n// Thread: the UI thread.\n"
         "#include \"com/oleauto.h\"\n\nnamespace brell_com_entries::autogen_scpicom {\n\n";
  for (const Interface& i : model.interfaces) out << "class " << i.name << ";\n";
  for (const Interface& i : model.interfaces) {
    out << "\nclass " << i.name << " : public IDispatch {\n public:\n";
    for (const Member& m : i.members)
      for (const Func& f : FuncsOf(m))
        out << "  virtual HRESULT " << f.cppName << "(" << Joined(f.cppParams) << ") = 0;\n";
    out << "};\n";
  }
  out << "\n}  // namespace brell_com_entries::autogen_scpicom\n";
  return out.str();
}

std::string DeclsHeader(const Model& model) {
  std::ostringstream out;
  out << "#pragma once\n" << kBanner
      << "// The functions the node files define for the tables.\n//\n// Thread: the UI thread.\n"
         "#include <cstddef>\n\n#include \"com/typeinfo.h\"\n\nnamespace brell_com_entries::autogen_scpicom {\n\n";
  int thunk = 0;
  for (size_t k = 0; k < model.interfaces.size(); ++k) {
    out << "IDispatch* Element" << k << "(size_t flat);\nsize_t Position" << k << "(const IDispatch* node);\n";
    for (const Member& m : model.interfaces[k].members)
      for (size_t f = 0; f < FuncsOf(m).size(); ++f)
        out << "HRESULT Thunk" << thunk++ << "(IDispatch* object, compat_com::InvokeArgs& a);\n";
  }
  out << "\n}  // namespace brell_com_entries::autogen_scpicom\n";
  return out.str();
}

std::string DimsText(const std::vector<int>& dims) {
  std::string text;
  for (int d : dims) text += (text.empty() ? "" : ", ") + std::to_string(d);
  return text;
}

std::string DataSource(const Model& model) {
  std::ostringstream out, members, interfaces, funcs, datas, registered;
  std::map<std::string, std::string> paramArrays;  // rows -> name
  out << kBanner << "#include <span>\n\n#include \"ScpiCom_decls.h\"\n#include \"autogen/com_node.h\"\n\n"
      << "namespace brell_com_entries::autogen_scpicom {\nnamespace {\n\n";
  int thunk = 0;
  for (size_t k = 0; k < model.interfaces.size(); ++k) {
    const Interface& i = model.interfaces[k];
    if (!i.dims.empty()) out << "constexpr uint16_t kDims" << k << "[] = {" << DimsText(i.dims) << "};\n";
    interfaces << "    {" << Quote(i.name) << ", " << (i.dims.empty() ? "nullptr" : "kDims" + std::to_string(k)) << ", "
               << i.dims.size() << ", &Element" << k << ", &Position" << k << "},\n";
    int slot = 0;
    std::ostringstream rows;
    int count = 0;
    for (const Member& m : i.members) {
      std::string args = "nullptr";
      if (!m.params.empty()) {
        args = "kArgs" + std::to_string(m.row);
        out << "constexpr ArgRow " << args << "[] = {";
        for (const Param& p : m.params) out << "{" << ValueKind(p.kind) << ", " << (p.out ? "true" : "false") << "}, ";
        out << "};\n";
      }
      members << "    {" << Quote(m.header) << ", " << ValueKind(m.kind) << ", " << m.bound << ", "
              << (m.kind == "child" ? model.byName.at(m.target) : 0) << ", " << args << ", " << m.params.size() << ", "
              << k << "},\n";
      for (const Func& f : FuncsOf(m)) {
        auto [it, added] = paramArrays.emplace(f.params, "kParams" + std::to_string(paramArrays.size()));
        if (added && f.paramCount > 0) out << "constexpr compat_com::ParamData " << it->second << "[] = {" << f.params << "};\n";
        rows << "    {" << m.dispid << ", " << f.invkind << ", " << (m.hidden ? "FUNCFLAG_FHIDDEN" : "0") << ", " << slot++
             << ", " << Quote(m.name) << ", " << (f.paramCount > 0 ? it->second : "nullptr") << ", " << f.paramCount
             << ", &Thunk" << thunk++ << "},\n";
        ++count;
      }
    }
    if (count > 0) funcs << "constexpr compat_com::FuncData kFuncs" << k << "[] = {\n" << rows.str() << "};\n";
    datas << "    {MakeGuid(" << Quote(i.iid) << "), " << Quote(i.name) << ", " << (count ? "kFuncs" + std::to_string(k) : "nullptr")
          << ", " << count << "},\n";
    registered << "    {MakeGuid(" << Quote(i.iid) << "), " << Quote(i.name) << "},\n";
  }
  out << "\nconstexpr MemberRow kMembers[] = {\n" << members.str() << "};\n";
  out << "constexpr InterfaceRow kInterfaces[] = {\n" << interfaces.str() << "};\n";
  out << funcs.str();
  out << "constexpr compat_com::InterfaceData kInterfaceData[] = {\n" << datas.str() << "};\n";
  out << "constexpr compat_com::TypeLibData kTypeLib{LIBID_TorvaLib, \"TorvaLib\", 1, 0, kInterfaceData};\n";
  out << "constexpr compat_com::TypeLibInterface kRegistered[] = {\n" << registered.str() << "};\n";
  out << "\n}  // namespace\n\n"
      << "std::span<const InterfaceRow> Interfaces() { return kInterfaces; }\n"
      << "std::span<const MemberRow> Members() { return kMembers; }\n"
      << "const compat_com::TypeLibData& TypeLibrary() { return kTypeLib; }\n"
      << "std::span<const compat_com::TypeLibInterface> RegisteredInterfaces() { return kRegistered; }\n"
      << "\n}  // namespace brell_com_entries::autogen_scpicom\n";
  return out.str();
}

std::string NodeSource(const Model& model, size_t first, size_t last, int firstThunk) {
  std::ostringstream out, thunks;
  out << kBanner
      << "#include <cstddef>\n\n#include \"ScpiCom.h\"\n#include \"autogen/com_node.h\"\n\n"
      << "namespace brell_com_entries::autogen_scpicom {\n";
  int thunk = firstThunk;
  for (size_t k = first; k < last; ++k) {
    const Interface& i = model.interfaces[k];
    const std::string cls = ClassOf(i.name), objects = ObjectsOf(i.name);
    size_t count = 1;
    for (int d : i.dims) count *= static_cast<size_t>(d);
    out << "namespace {\nclass " << cls << " final : public Node<" << i.name << ", " << k << "> {\n public:\n";
    for (const Member& m : i.members) {
      for (const Func& f : FuncsOf(m)) {
        out << "  HRESULT " << f.cppName << "(" << Joined(f.cppParams) << ") override { return " << f.call << "; }\n";
        const bool usesArgs = f.childOut || !f.thunkCall.empty();
        thunks << "HRESULT Thunk" << thunk++ << "(IDispatch* object, compat_com::InvokeArgs&" << (usesArgs ? " a" : "")
               << ") {\n";
        if (f.childOut) {
          thunks << "  " << f.childType << "* child = nullptr;\n  const HRESULT hr = static_cast<" << i.name
                 << "*>(object)->" << f.cppName << "(" << f.thunkCall << (f.thunkCall.empty() ? "" : ", ")
                 << "&child);\n  if (hr == S_OK) *a.DispatchOut(" << (m.bound > 0 ? 1 : 0) << ") = child;\n  return hr;\n}\n";
        } else {
          thunks << "  return static_cast<" << i.name << "*>(object)->" << f.cppName << "(" << f.thunkCall << ");\n}\n";
        }
      }
    }
    out << "};\nconstinit " << cls << " " << objects << "[" << count << "];\n}  // namespace\n"
        << "IDispatch* Element" << k << "(size_t flat) { return &" << objects << "[flat]; }\n"
        << "size_t Position" << k << "(const IDispatch* node) {\n  return static_cast<size_t>(static_cast<const " << cls
        << "*>(node) - " << objects << ");\n}\n";
  }
  out << "\n" << thunks.str() << "\n}  // namespace brell_com_entries::autogen_scpicom\n";
  return out.str();
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool WriteIfChanged(const std::string& path, const std::string& text) {
  if (ReadAll(path) == text) return true;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  return static_cast<bool>(out);
}

int ThunkCount(const Interface& i) {
  int n = 0;
  for (const Member& m : i.members) n += static_cast<int>(FuncsOf(m).size());
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> opt;
  for (int i = 1; i + 1 < argc; i += 2) opt[argv[i]] = argv[i + 1];
  const int files = opt.count("--node-files") ? std::atoi(opt["--node-files"].c_str()) : 4;
  if (argc % 2 != 1 || !opt.count("--model") || !opt.count("--uid") || !opt.count("--out") || files < 1) {
    std::cerr << "usage: comgen --model automation.tsv --uid ScpiCom.uid --out DIR [--node-files N]\n";
    return 2;
  }
  std::ifstream modelIn(opt["--model"]), uidIn(opt["--uid"]);
  Model model;
  std::vector<std::string> errors;
  if (!modelIn || !uidIn) errors.push_back("comgen: cannot read " + (modelIn ? opt["--uid"] : opt["--model"]));
  const bool ok = errors.empty() && ReadModel(modelIn, model, errors) && ReadUids(uidIn, model, errors);
  for (const std::string& e : errors) std::cerr << e << "\n";
  if (!ok || model.interfaces.empty()) return 1;
  const std::string dir = opt["--out"] + "/";
  bool written = WriteIfChanged(dir + "ScpiCom.h", InterfacesHeader(model)) &&
                 WriteIfChanged(dir + "ScpiCom_decls.h", DeclsHeader(model)) &&
                 WriteIfChanged(dir + "ScpiCom_data.cpp", DataSource(model));
  const size_t n = model.interfaces.size(), per = (n + static_cast<size_t>(files) - 1) / static_cast<size_t>(files);
  int thunk = 0;
  for (int f = 0; f < files; ++f) {
    const size_t first = std::min(n, per * static_cast<size_t>(f)), last = std::min(n, first + per);
    written = written && WriteIfChanged(dir + "ScpiCom_nodes_" + std::to_string(f) + ".cpp", NodeSource(model, first, last, thunk));
    for (size_t k = first; k < last; ++k) thunk += ThunkCount(model.interfaces[k]);
  }
  if (!written) std::cerr << "comgen: cannot write into " << dir << "\n";
  return written ? 0 : 1;
}
