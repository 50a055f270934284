// A project of the runtime: named standard modules with their sources,
// kept in the sub-storage a host gives it, listed through the macro scope
// of all standard modules, run by the interpreter and edited in the
// runtime's editor. Every change of its modules is compiled before it is
// taken, so what it lists is what can run.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iostream>
#include <istream>
#include <memory>
#include <new>

#include "com/object.h"
#include "com/typeinfo.h"
#include "fs/beneath.h"
#include "fs/home.h"
#include "fs/regular_file.h"
#include "vba/front/lexer.h"
#include "vba/host/errors.h"
#include "vba/host/runtime.h"
#include "vba/host/runtime_internal.h"

namespace compat_vba {
namespace {

constexpr char16_t kProjectStream[] = u"project";

// ---- the project stream: name, then each module's name and source -------------

void PutField(std::string& out, size_t n) {
  for (int k = 0; k < 4; ++k) out += static_cast<char>((n >> (8 * k)) & 0xFF);
}

void PutText(std::string& out, const std::string& text) {
  PutField(out, text.size());
  out += text;
}

bool TakeLength(std::string_view& in, uint32_t& n) {
  if (in.size() < 4) return false;
  n = 0;
  for (int k = 0; k < 4; ++k) n |= static_cast<uint32_t>(static_cast<unsigned char>(in[k])) << (8 * k);
  in.remove_prefix(4);
  return true;
}

bool TakeText(std::string_view& in, std::string& out) {
  uint32_t n = 0;
  if (!TakeLength(in, n) || n > in.size()) return false;
  out.assign(in.substr(0, n));
  in.remove_prefix(n);
  return true;
}

std::string ProjectImage(const std::string& name, const std::vector<ModuleSource>& modules) {
  std::string out;
  PutText(out, name);
  PutField(out, modules.size());
  for (const ModuleSource& m : modules) {
    PutText(out, m.name);
    PutText(out, m.source);
  }
  return out;
}

bool ReadProjectImage(std::string_view in, std::string& name, std::vector<ModuleSource>& modules) {
  uint32_t count = 0;
  if (!TakeText(in, name) || !TakeLength(in, count)) return false;
  for (uint32_t k = 0; k < count; ++k) {
    ModuleSource m;
    if (!TakeText(in, m.name) || !TakeText(in, m.source) || m.name.empty()) return false;
    modules.push_back(std::move(m));
  }
  return in.empty();
}

size_t TextBytes(const std::vector<ModuleSource>& modules) {
  size_t bytes = 0;
  for (const ModuleSource& m : modules) bytes += m.source.size();
  return bytes;
}

// Whether the modules keep within the text bounds.
bool WithinTextBounds(const std::vector<ModuleSource>& modules) {
  for (const ModuleSource& m : modules)
    if (m.source.size() > kMaxModuleTextBytes) return false;
  return TextBytes(modules) <= kMaxProjectTextBytes;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

class CApcProject;

// One standard module as an item of the macro scope; it holds a reference
// to its project while it lives.
class CScopeItem final : public compat_com::ComObject<IApcScopeItem, IApcProcedureList> {
 public:
  CScopeItem(CApcProject& project, std::string module);
  HRESULT get_Name(BSTR* name) override {
    *name = compat_com::BstrFromUtf8(module_);
    return S_OK;
  }
  HRESULT get_ProjectName(BSTR* name) override;
  HRESULT QueryService(REFGUID service, REFIID iid, void** out) override {
    if (service != SID_ApcProcedures) return (*out = nullptr, E_NOINTERFACE);
    return QueryInterface(iid, out);
  }
  HRESULT GetProcedures(LONG selection, LONG, LONG, std::vector<std::u16string>* names) override;

 private:
  ~CScopeItem() override;
  CApcProject& project_;
  std::string module_;
};

// The scope of all standard modules; it holds a reference to its project
// while it lives.
class CScope final : public compat_com::ComObject<IApcScope, IApcScopeItems> {
 public:
  explicit CScope(CApcProject& project);
  HRESULT get_Name(BSTR* name) override {
    *name = SysAllocString(kAllStandardModules);
    return S_OK;
  }
  HRESULT Items(REFIID iid, void** out) override { return QueryInterface(iid, out); }
  HRESULT get_Count(LONG* count) override;
  HRESULT Item(LONG index, IUnknown** item) override;

 private:
  ~CScope() override;
  CApcProject& project_;
};

class CApcProject final
    : public compat_com::ComObject<IApcProject, IPersistStorage, IApcComponents, IApcCodeEdit>,
      public IOpenProject {
 public:
  CApcProject(IApcRuntime& owner, IProjectRuntime& runtime, std::u16string name)
      : owner_(owner), runtime_(runtime), name_(compat_com::Utf8FromUtf16(name)) {
    owner_.AddRef();
    runtime_.AddOpenProject(this);
  }

  // ---- IApcProject
  HRESULT get_Name(BSTR* name) override {
    *name = compat_com::BstrFromUtf8(name_);
    return S_OK;
  }
  HRESULT put_ProjectFileName(const char16_t* path) override {
    projectFile_ = path ? path : u"";
    return S_OK;
  }
  HRESULT put_FileName(const char16_t* path) override {
    fileName_ = path ? path : u"";
    return S_OK;
  }
  HRESULT Run(const char16_t* module, const char16_t* procedure, VARIANT* result) override;
  HRESULT Advise(IApcProjectEvents* sink, DWORD* cookie) override { return sinks_.Advise(sink, cookie); }
  HRESULT Unadvise(DWORD cookie) override { return sinks_.Unadvise(cookie); }
  HRESULT Close() override {
    sinks_.Clear();
    if (!closed_) runtime_.RemoveOpenProject(this);
    closed_ = true;
    return S_OK;
  }
  HRESULT GetScope(const char16_t* name, IApcScope** scope) override {
    if (!name || !scope) return E_POINTER;
    *scope = nullptr;
    if (std::u16string_view(name) != kAllStandardModules) return E_INVALIDARG;
    *scope = new CScope(*this);
    return S_OK;
  }
  HRESULT get_Components(IApcComponents** components) override {
    AddRef();
    *components = this;
    return S_OK;
  }
  HRESULT get_CodeEdit(IApcCodeEdit** edit) override {
    AddRef();
    *edit = this;
    return S_OK;
  }
  HRESULT Finalize(LONG value) override {
    if (value == 0) dirty_ = false;
    return S_OK;
  }

  // ---- IPersistStorage
  HRESULT IsDirty() override { return dirty_ ? S_OK : S_FALSE; }
  HRESULT InitNew(IStorage* storage) override { return storage ? S_OK : E_POINTER; }
  HRESULT Load(IStorage* storage) override {
    if (!storage) return E_POINTER;
    try {
      std::string image, name;
      std::vector<ModuleSource> modules;
      if (HRESULT hr = storage->ReadStream(kProjectStream, &image); FAILED(hr)) return hr;
      if (!ReadProjectImage(image, name, modules)) return STG_E_INVALIDHEADER;
      if (!WithinTextBounds(modules)) return STG_E_DOCFILETOOLARGE;
      if (HRESULT hr = Adopt(std::move(modules), false); FAILED(hr)) return hr;
      name_ = std::move(name);
      runtime_.ProjectChanged(this);
      return S_OK;
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }
  HRESULT Save(IStorage* storage, BOOL) override {
    if (!storage) return E_POINTER;
    try {
      return storage->WriteStream(kProjectStream, ProjectImage(name_, modules_));
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }
  HRESULT SaveCompleted(IStorage*) override {
    dirty_ = false;
    return S_OK;
  }

  // ---- IApcComponents
  HRESULT AddStandardModule(const char16_t* name) override {
    if (!name || !*name) return E_INVALIDARG;
    const std::string text = compat_com::Utf8FromUtf16(name);
    if (FindModule(text)) return E_INVALIDARG;
    if (HRESULT hr = AdoptWith(text, ""); FAILED(hr)) return hr;
    runtime_.ProjectChanged(this);
    return S_OK;
  }
  HRESULT Import(const char16_t* path) override;

  // ---- IApcCodeEdit
  HRESULT AddProcedure(const char16_t* module, const char16_t* procedure) override {
    if (!module || !procedure) return E_POINTER;
    if (!FindModule(compat_com::Utf8FromUtf16(module))) return E_INVALIDARG;
    edit_ = {compat_com::Utf8FromUtf16(module), compat_com::Utf8FromUtf16(procedure), "", true};
    return S_OK;
  }
  HRESULT InsertText(const char16_t* text) override {
    if (!edit_.open) return E_UNEXPECTED;
    edit_.body += compat_com::Utf8FromUtf16(text ? text : u"");
    if (!edit_.body.empty() && edit_.body.back() != '\n') edit_.body += '\n';
    return S_OK;
  }
  HRESULT Finish() override {
    if (!edit_.open) return E_UNEXPECTED;
    edit_.open = false;
    ModuleSource* m = FindModule(edit_.module);
    if (!m) return E_INVALIDARG;
    const std::string added = "Sub " + edit_.procedure + "()\n" + edit_.body + "End Sub\n";
    if (m->source.size() + added.size() > kMaxModuleTextBytes ||
        TextBytes(modules_) + added.size() > kMaxProjectTextBytes)
      return STG_E_DOCFILETOOLARGE;
    if (HRESULT hr = AdoptWith(m->name, m->source + added); FAILED(hr)) return hr;
    runtime_.ProjectChanged(this);
    return S_OK;
  }

  // ---- IOpenProject
  void RunEventHandler(const std::string& procedure, const std::vector<std::string>& args) override;
  std::string ProjectName() const override { return name_; }
  std::vector<std::string> ModuleNames() const override {
    std::vector<std::string> names;
    for (const ModuleSource& m : modules_) names.push_back(m.name);
    return names;
  }
  bool ModuleText(const std::string& module, std::string& text) const override {
    const ModuleSource* m = FindModule(module);
    if (m) text = m->source;
    return m != nullptr;
  }
  HRESULT SetModuleText(const std::string& module, const std::string& text, std::string& failure) override;
  size_t ModuleRoom(const std::string& module) const override {
    const ModuleSource* m = FindModule(module);
    const size_t others = TextBytes(modules_) - (m ? m->source.size() : 0);
    return others >= kMaxProjectTextBytes ? 0 : std::min(kMaxModuleTextBytes, kMaxProjectTextBytes - others);
  }
  std::vector<std::string> Macros(const std::string& module) override {
    std::vector<std::u16string> names;
    AppendRunnable(module, names);
    std::vector<std::string> out;
    for (const std::u16string& name : names) out.push_back(compat_com::Utf8FromUtf16(name));
    return out;
  }
  HRESULT RequestSave() override { return sinks_.Ask(&IApcProjectEvents::SaveRequested); }

  // For the scope: the modules as they are now.
  const std::vector<ModuleSource>& Modules() const { return modules_; }
  const std::string& Name() const { return name_; }
  // Appends the runnable procedures of the module: public Subs without
  // parameters of the compiled project (none when it cannot be compiled
  // now, as when memory runs out).
  void AppendRunnable(const std::string& module, std::vector<std::u16string>& names);

 private:
  ~CApcProject() override {
    Close();
    owner_.Release();
  }

  ModuleSource* FindModule(const std::string& name) {
    for (ModuleSource& m : modules_)
      if (SameName(m.name, name)) return &m;
    return nullptr;
  }
  const ModuleSource* FindModule(const std::string& name) const {
    return const_cast<CApcProject*>(this)->FindModule(name);
  }

  // Takes modules as the project's when they compile together: from then
  // on they are what it lists, runs and saves. Otherwise nothing changes
  // and the answer is DISP_E_EXCEPTION with the thread's error information
  // naming the module and line (failure, when given, receives its text).
  // A project thus never holds text that does not compile.
  HRESULT Adopt(std::vector<ModuleSource> modules, bool dirty, std::string* failure = nullptr);
  // The same with one module's text replaced, or added when there is no
  // module of that name.
  HRESULT AdoptWith(const std::string& module, std::string text, std::string* failure = nullptr);

  // Keeps the project alive for a run: its host may close and release it
  // while the macro runs (in DoEvents).
  struct Hold {
    explicit Hold(CApcProject& p) : project(p) { project.AddRef(); }
    ~Hold() { project.Release(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    CApcProject& project;
  };
  std::shared_ptr<Program> Compiled(RunFailure& failure);

  HRESULT Fail(const RunFailure& failure) {
    std::string text = "Run-time error '" + std::to_string(failure.number) + "': " + failure.description;
    if (failure.line > 0) text += " in " + failure.procedure + ", line " + std::to_string(failure.line);
    return Raised(text);
  }
  // DISP_E_EXCEPTION with the thread's error information holding text.
  HRESULT Raised(const std::string& text) {
    IErrorInfo* info = compat_com::CreateErrorObject(IID_IApcRuntime, name_, text);
    SetErrorInfo(0, info);
    if (info) info->Release();
    return DISP_E_EXCEPTION;
  }

  IApcRuntime& owner_;
  IProjectRuntime& runtime_;
  std::string name_;
  std::vector<ModuleSource> modules_;
  std::u16string projectFile_, fileName_;
  SinkList<IApcProjectEvents> sinks_;
  bool dirty_ = false;
  bool closed_ = false;
  struct {
    std::string module, procedure, body;
    bool open = false;
  } edit_;
  // Compiled with each change of the modules (a run in progress keeps its
  // own), again when the application object changes.
  std::shared_ptr<Program> program_;
  IDispatch* compiledFor_ = nullptr;
};

// The project compiled for the runtime's application object; a syntax
// error comes back as the run's failure and null.
std::shared_ptr<Program> CApcProject::Compiled(RunFailure& failure) {
  IDispatch* app = runtime_.Application();
  if (!program_ || compiledFor_ != app) {
    program_.reset();
    try {
      program_ = Compile(modules_, app);
      compiledFor_ = app;
    } catch (const RuntimeError& e) {
      failure = {e.number, std::string(e.description.data(), e.description.size()), "", 0};
      return nullptr;
    } catch (const std::bad_alloc&) {
      failure = {ErrorNumber(VbaError::kOutOfMemory), std::string(ErrorText(VbaError::kOutOfMemory)), "", 0};
      return nullptr;
    }
  }
  return program_;
}

HRESULT CApcProject::Adopt(std::vector<ModuleSource> modules, bool dirty, std::string* failure) {
  IDispatch* app = runtime_.Application();
  std::shared_ptr<Program> program;
  try {
    program = Compile(modules, app);
  } catch (const RuntimeError& e) {
    const std::string text(e.description.data(), e.description.size());
    if (failure) *failure = text;
    return Raised(text);
  }
  modules_ = std::move(modules);
  program_ = std::move(program);
  compiledFor_ = app;
  dirty_ = dirty;
  return S_OK;
}

HRESULT CApcProject::AdoptWith(const std::string& module, std::string text, std::string* failure) {
  std::vector<ModuleSource> modules = modules_;
  ModuleSource* m = nullptr;
  for (ModuleSource& each : modules)
    if (SameName(each.name, module)) m = &each;
  if (m)
    m->source = std::move(text);
  else
    modules.push_back({module, std::move(text)});
  return Adopt(std::move(modules), true, failure);
}

HRESULT CApcProject::Run(const char16_t* module, const char16_t* procedure, VARIANT* result) {
  if (!module || !procedure) return E_POINTER;
  if (closed_) return E_UNEXPECTED;
  if (result) VariantInit(result);
  // The project may be closed and released by its host while its macro
  // runs (in DoEvents); it lives until the run is over.
  Hold hold(*this);
  RunFailure failure;
  std::shared_ptr<Program> program = Compiled(failure);
  if (!program) return Fail(failure);
  runtime_.BeginRun();
  const RunEnd end = RunProcedure(*program, compat_com::Utf8FromUtf16(module), compat_com::Utf8FromUtf16(procedure),
                                  runtime_.RunHost(), &failure);
  runtime_.EndRun();
  return end == RunEnd::Failed ? Fail(failure) : S_OK;
}

// A handler's code runs like a macro (code started and stopped around it);
// an error it does not trap ends it and is written to the error stream,
// since no caller waits for its result.
void CApcProject::RunEventHandler(const std::string& procedure, const std::vector<std::string>& args) {
  if (closed_) return;
  Hold hold(*this);
  RunFailure failure;
  std::shared_ptr<Program> program = Compiled(failure);
  RunEnd end = RunEnd::Failed;
  if (program) {
    runtime_.BeginRun();
    end = compat_vba::RunEventHandler(*program, procedure, args, runtime_.RunHost(), &failure);
    runtime_.EndRun();
  }
  if (end == RunEnd::Failed)
    std::cerr << "Run-time error '" << failure.number << "': " << failure.description << " in " << procedure
              << std::endl;
}

// A module file (BAS) becomes one module named after the file; a name that
// is taken gets the first free number. Class modules and forms do not
// exist here. The name is the instrument's ("F:\m.bas"), resolved beneath
// the home by the file gateway.
HRESULT CApcProject::Import(const char16_t* path) {
  if (!path) return E_POINTER;
  const std::string given = compat_com::Utf8FromUtf16(path);
  const std::filesystem::path file(given.substr(std::min(given.size(), given.find_last_of("\\/:") + 1)));
  const std::string extension = Lower(file.extension().string());
  if (extension == ".cls" || extension == ".frm") return E_NOTIMPL;
  if (extension != ".bas") return E_INVALIDARG;
  const torva_fs::HomeName beneath = torva_fs::InstrumentRelative(given);
  torva_fs::Root home;
  torva_fs::RegularFileReader reader;
  std::error_code error;
  if (!beneath || !home.Open(torva_fs::InstrumentHome(), error) || !reader.Open(home, beneath.relative, error))
    return STG_E_FILENOTFOUND;
  if (reader.Size() > kMaxModuleTextBytes) return STG_E_DOCFILETOOLARGE;
  try {
    // Read with the bound, as the file may have grown since it was opened.
    std::istream in(&reader);
    std::string source;
    char chunk[4096];
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
      source.append(chunk, static_cast<size_t>(in.gcount()));
      if (source.size() > kMaxModuleTextBytes) return STG_E_DOCFILETOOLARGE;
    }
    if (reader.ReadFailed()) return E_FAIL;
    if (TextBytes(modules_) + source.size() > kMaxProjectTextBytes) return STG_E_DOCFILETOOLARGE;
    const std::string stem = file.stem().string();
    std::string name = stem;
    for (int n = 1; FindModule(name); ++n) name = stem + std::to_string(n);
    if (HRESULT hr = AdoptWith(name, std::move(source)); FAILED(hr)) return hr;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  runtime_.ProjectChanged(this);
  return S_OK;
}

// The editor's text of a module, taken when the project compiles with it.
HRESULT CApcProject::SetModuleText(const std::string& module, const std::string& text, std::string& failure) {
  ModuleSource* m = FindModule(module);
  if (!m) return E_INVALIDARG;
  if (text.size() > ModuleRoom(module)) return STG_E_DOCFILETOOLARGE;
  try {
    return AdoptWith(m->name, text, &failure);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

void CApcProject::AppendRunnable(const std::string& module, std::vector<std::u16string>& names) {
  RunFailure failure;
  const std::shared_ptr<Program> program = Compiled(failure);
  if (!program) return;
  for (const std::unique_ptr<Module>& m : program->modules) {
    if (!SameName(m->name, module)) continue;
    for (const std::unique_ptr<Procedure>& proc : m->procs)
      if (!proc->isFunction && proc->isPublic && proc->paramCount == 0)
        names.push_back(compat_com::Utf16FromUtf8(*proc->name));
  }
}

CScopeItem::CScopeItem(CApcProject& project, std::string module) : project_(project), module_(std::move(module)) {
  project_.AddRef();
}

CScopeItem::~CScopeItem() { project_.Release(); }

HRESULT CScopeItem::get_ProjectName(BSTR* name) {
  *name = compat_com::BstrFromUtf8(project_.Name());
  return S_OK;
}

HRESULT CScopeItem::GetProcedures(LONG selection, LONG, LONG, std::vector<std::u16string>* names) {
  if (!names) return E_POINTER;
  names->clear();
  if (selection != kRunnableProcedures) return E_INVALIDARG;
  try {
    project_.AppendRunnable(module_, *names);
  } catch (const std::bad_alloc&) {
    names->clear();
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

CScope::CScope(CApcProject& project) : project_(project) { project_.AddRef(); }

CScope::~CScope() { project_.Release(); }

HRESULT CScope::get_Count(LONG* count) {
  *count = static_cast<LONG>(project_.Modules().size());
  return S_OK;
}

HRESULT CScope::Item(LONG index, IUnknown** item) {
  if (!item) return E_POINTER;
  *item = nullptr;
  if (index < 1 || static_cast<size_t>(index) > project_.Modules().size()) return DISP_E_BADINDEX;
  *item = static_cast<IApcScopeItem*>(new CScopeItem(project_, project_.Modules()[static_cast<size_t>(index - 1)].name));
  return S_OK;
}

}  // namespace

IApcProject* CreateProject(IApcRuntime& owner, IProjectRuntime& runtime, const std::u16string& name) {
  return new CApcProject(owner, runtime, name);
}

}  // namespace compat_vba
