/*
 * Keeps one macro project of the runtime together with the structured storage it lives in.
 * NewProject and LoadProject each obtain a root storage and a project, then go through Connect,
 * which attaches the event sink and fetches the persistence interface, and then InitNew or Load,
 * which bind the project to a substorage. SaveProject goes the other way: project to substorage,
 * substorage to root, root to a byte image for the stream. A failure while creating or loading
 * ends in Close, so the object is left empty and can be tried again. Refusals and macro errors
 * that carry error information go to the report function.
 */
#include "vba/VbaProject.h"

#include <algorithm>
#include <iostream>
#include <new>
#include <utility>

#include "ScpiMgr/ScpiError.h"
#include "base/BrellEvent.h"
#include "com/object.h"
#include "com/typeinfo.h"
#include "vba/host/apc.h"
#include "vba/host/storage.h"

namespace brell_vba {
namespace {

using namespace compat_vba;  // the protocol's interfaces and flags

// Transacted mode holds changes back until the substorage is committed, which Save does; exclusive
// sharing is what structured storage demands for a substorage.
constexpr DWORD kSubStorageWrite = STGM_TRANSACTED | STGM_SHARE_EXCLUSIVE | STGM_READWRITE;
// Without an access flag the mode means reading, as STGM_READ is 0.
constexpr DWORD kSubStorageRead = STGM_TRANSACTED | STGM_SHARE_EXCLUSIVE;
constexpr size_t kReadChunk = 4096;

template <typename T>
void Drop(T*& slot) {
  if (T* p = std::exchange(slot, nullptr)) p->Release();
}

// The project event sink: the save request goes to the callback.
class CProjectEvents final : public compat_com::ComObject<IApcProjectEvents, IApcRegProject, ISupportErrorInfo> {
 public:
  // Holds a reference to the owner's pointer, not a copy, so a callback set after the sink was
  // connected is still reached. LoadProject in the macro host depends on this, as it sets the
  // callback on a project that is already loaded. The pointer must outlive the sink's use.
  explicit CProjectEvents(IBrellVbaProjectCallback* const& callback) : callback_(callback) {}
  HRESULT Changed() override { return S_OK; }
  HRESULT SaveRequested() override { return callback_ ? callback_->OnSaveRequested() : S_OK; }
  HRESULT Renamed() override { return S_OK; }
  HRESULT Closing() override { return S_OK; }
  HRESULT Register() override { return E_FAIL; }
  HRESULT InterfaceSupportsErrorInfo(REFIID iid) override { return iid == IID_IApcProjectEvents ? S_OK : S_FALSE; }

 private:
  ~CProjectEvents() override = default;
  IBrellVbaProjectCallback* const& callback_;
};

HRESULT StorageObject(REFIID iid, void** out) {
  return CoCreateInstance(CLSID_ApcStorage, nullptr, CLSCTX_INPROC_SERVER, iid, out);
}

// The whole stream, refused unread above the project file limit.
HRESULT ReadWhole(std::istream& file, std::string& bytes) {
  const std::istream::pos_type start = file.tellg();
  if (start != std::istream::pos_type(-1) && file.seekg(0, std::ios::end)) {
    const std::streamoff size = file.tellg() - start;
    file.seekg(start);
    if (size > static_cast<std::streamoff>(kMaxProjectFileBytes)) return STG_E_DOCFILETOOLARGE;
  }
  // A failed seek leaves the stream in a failed state, in which the reads below would deliver
  // nothing.
  file.clear();
  char chunk[kReadChunk];
  // The last, short read fails but still delivers data, hence the gcount test. With 5000 bytes the
  // first read gives 4096, the second fails with 904, which are appended, and the third gives 0
  // and ends the loop.
  while (file.read(chunk, sizeof chunk) || file.gcount() > 0) {
    bytes.append(chunk, static_cast<size_t>(file.gcount()));
    if (bytes.size() > kMaxProjectFileBytes) return STG_E_DOCFILETOOLARGE;
  }
  return file.eof() && !file.bad() ? S_OK : E_FAIL;
}

// The bytes travel as a one-dimensional byte array inside a variant. The variant owns the array,
// so VariantClear frees both whether or not the open succeeded.
HRESULT OpenOver(const std::string& bytes, IStorage** out) {
  IApcStorageFactory* factory = nullptr;
  if (HRESULT hr = StorageObject(IID_IApcStorageFactory, reinterpret_cast<void**>(&factory)); FAILED(hr)) return hr;
  VARIANT image;
  VariantInit(&image);
  image.vt = VT_ARRAY | VT_UI1;
  image.parray = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
  if (!image.parray) {
    factory->Release();
    return E_OUTOFMEMORY;
  }
  void* data = nullptr;
  SafeArrayAccessData(image.parray, &data);
  std::copy(bytes.begin(), bytes.end(), static_cast<char*>(data));
  SafeArrayUnaccessData(image.parray);
  const HRESULT hr = factory->OpenOverBytes(&image, STGM_READWRITE, out);
  VariantClear(&image);
  factory->Release();
  return hr;
}

// An error line on the status line and the error stream.
void ShowRunError(const std::string& text) {
  std::cerr << text << std::endl;
  ShowErrorText(text, false, false);
}

}  // namespace

// An empty function is replaced by ShowRunError, so report_ can be called without a test.
VbaProject::VbaProject(std::function<void(const std::string&)> report)
    : report_(report ? std::move(report) : &ShowRunError) {}

VbaProject::~VbaProject() { Close(); }

// The members for project and persistence are set once the sink is connected; on an earlier
// failure everything taken here is given back. The project gets a reference of its own because the
// caller releases its pointer, while the one from QueryInterface passes straight to persist_.
HRESULT VbaProject::Connect(IApcProject* project) {
  if (!project) return E_POINTER;
  IPersistStorage* persist = nullptr;
  if (HRESULT hr = project->QueryInterface(IID_IPersistStorage, reinterpret_cast<void**>(&persist)); FAILED(hr))
    return hr;
  sink_ = new CProjectEvents(projectCallback_);
  if (HRESULT hr = project->Advise(sink_, &sinkCookie_); FAILED(hr)) {
    persist->Release();
    Drop(sink_);
    return hr;
  }
  project_ = project;
  project_->AddRef();
  persist_ = persist;
  return S_OK;
}

// Needs Connect first, for persist_. The storages are kept only after the project accepted the new
// substorage, so a failure leaves storage_ null and the project unbound.
HRESULT VbaProject::InitNew(IStorage* storage) {
  if (storage_) return CO_E_ALREADYINITIALIZED;
  if (!storage || !persist_) return E_POINTER;
  IStorage* sub = nullptr;
  if (HRESULT hr = storage->CreateStorage(subStorageName_, kSubStorageWrite | STGM_CREATE, &sub); FAILED(hr)) return hr;
  if (HRESULT hr = persist_->InitNew(sub); FAILED(hr)) {
    sub->Release();
    return hr;
  }
  // The caller keeps its own reference to the root in projectStorage_, so storage_ takes a second
  // one, and Close drops both.
  storage_ = storage;
  storage_->AddRef();
  subStorage_ = sub;
  return S_OK;
}

// Tries read and write access first and falls back to reading; the status returned is then that of
// the second attempt.
HRESULT VbaProject::OpenSubStorage(IStorage* storage, IStorage** out) {
  const HRESULT hr = storage->OpenStorage(subStorageName_, kSubStorageWrite, out);
  return SUCCEEDED(hr) ? hr : storage->OpenStorage(subStorageName_, kSubStorageRead, out);
}

HRESULT VbaProject::Load(IStorage* storage) {
  if (storage_) return CO_E_ALREADYINITIALIZED;
  if (!storage || !persist_) return E_POINTER;
  IStorage* sub = nullptr;
  if (HRESULT hr = OpenSubStorage(storage, &sub); FAILED(hr)) return hr;
  IRootStorage* root = nullptr;
  // The root interface serves as a test only: where the storage offers it, the storage's name is
  // given to the project as its file name, before the content is loaded.
  if (SUCCEEDED(storage->QueryInterface(IID_IRootStorage, reinterpret_cast<void**>(&root)))) {
    STATSTG stat;
    if (SUCCEEDED(storage->Stat(&stat))) project_->put_FileName(stat.name.c_str());
    root->Release();
  }
  if (HRESULT hr = persist_->Load(sub); FAILED(hr)) {
    sub->Release();
    return hr;
  }
  storage_ = storage;
  storage_->AddRef();
  subStorage_ = sub;
  return S_OK;
}

// With null or the project's own storage it saves in place; with another storage it writes a copy
// there and leaves the project bound to its own. Either way the commit covers the substorage
// alone, and the storage above it is left for the caller to commit.
HRESULT VbaProject::Save(IStorage* other) {
  if (!persist_ || !storage_) return E_FAIL;
  if (other && other != storage_) {
    IStorage* sub = nullptr;
    if (HRESULT hr = other->CreateStorage(subStorageName_, kSubStorageWrite | STGM_CREATE, &sub); FAILED(hr)) return hr;
    HRESULT hr = persist_->Save(sub, FALSE);
    if (SUCCEEDED(hr)) hr = sub->Commit(STGC_ONLYIFCURRENT);
    sub->Release();
    return hr;
  }
  if (HRESULT hr = persist_->Save(subStorage_, TRUE); FAILED(hr)) return hr;
  if (HRESULT hr = subStorage_->Commit(STGC_ONLYIFCURRENT); FAILED(hr)) return hr;
  saved_ = true;
  return S_OK;
}

// Must follow a save: under the IPersistStorage protocol the object may not write to its storage
// again until this call. Null tells it to go on with the storage it already has.
HRESULT VbaProject::SaveCompleted() {
  if (!persist_) return E_FAIL;
  if (HRESULT hr = persist_->SaveCompleted(nullptr); FAILED(hr)) return hr;
  IRootStorage* root = nullptr;
  if (storage_ && SUCCEEDED(storage_->QueryInterface(IID_IRootStorage, reinterpret_cast<void**>(&root)))) {
    STATSTG stat;
    if (SUCCEEDED(storage_->Stat(&stat))) project_->put_FileName(stat.name.c_str());
    root->Release();
  }
  return S_OK;
}

// IsDirty answers S_FALSE for an unchanged project, which SUCCEEDED would also accept, so the test
// is for S_OK itself.
bool VbaProject::IsDirty() const { return persist_ && persist_->IsDirty() == S_OK; }

// The sink is disconnected first, so closing the project raises no events into it; the project is
// closed before the storages beneath it are released. Tests for null make it fit for a project
// only partly set up and for repeated calls.
void VbaProject::Close() {
  if (project_ && sinkCookie_) project_->Unadvise(std::exchange(sinkCookie_, 0));
  if (project_) project_->Close();
  Drop(project_);
  Drop(sink_);
  Drop(persist_);
  Drop(subStorage_);
  Drop(storage_);
  Drop(projectStorage_);
  saved_ = false;
}

// Refuses while a project is held, so the old one must be closed first. The first failing step
// makes the rest be skipped, with their pointers still null for the releases at the end. InitNew
// has to come after Connect, and modules are added after InitNew has given the project its
// storage.
HRESULT VbaProject::NewProject(IApcRuntime& runtime, const std::string& name) {
  if (project_) return E_FAIL;
  IApcStorageFactory* factory = nullptr;
  IApcProjects* projects = nullptr;
  IApcProject* project = nullptr;
  IApcComponents* components = nullptr;
  IApcCodeEdit* edit = nullptr;
  HRESULT hr = StorageObject(IID_IApcStorageFactory, reinterpret_cast<void**>(&factory));
  if (SUCCEEDED(hr)) hr = factory->CreateNew(STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_CREATE, &projectStorage_);
  if (SUCCEEDED(hr)) hr = runtime.get_Projects(&projects);
  if (SUCCEEDED(hr)) hr = projects->Add(compat_com::Utf16FromUtf8(name).c_str(), &project);
  if (SUCCEEDED(hr)) hr = Connect(project);
  if (SUCCEEDED(hr)) hr = InitNew(projectStorage_);
  if (SUCCEEDED(hr)) hr = project->get_Components(&components);
  if (SUCCEEDED(hr)) hr = components->AddStandardModule(u"Module1");
  if (SUCCEEDED(hr)) hr = project->get_CodeEdit(&edit);
  if (SUCCEEDED(hr)) hr = edit->AddProcedure(u"Module1", u"Main");
  // Both inserted lines begin with an apostrophe, which makes them comments in the macro language,
  // so the new procedure does nothing when run.
  if (SUCCEEDED(hr)) hr = edit->InsertText(u"    ' TODO: add your code here\n    'MsgBox \"Hello World.\"\n");
  if (SUCCEEDED(hr)) hr = edit->Finish();
  if (SUCCEEDED(hr)) hr = project->Finalize(0);
  for (IUnknown* p : std::initializer_list<IUnknown*>{edit, components, project, projects, factory})
    if (p) p->Release();
  // Also drops a root storage made before a later step failed, so that another attempt starts
  // empty.
  if (FAILED(hr)) Close();
  return hr;
}

HRESULT VbaProject::LoadProject(IApcRuntime& runtime, std::istream& file) {
  if (project_) return E_FAIL;
  std::string bytes;
  try {
    if (HRESULT hr = ReadWhole(file, bytes); FAILED(hr)) return hr;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  IApcProjects* projects = nullptr;
  IApcProject* project = nullptr;
  HRESULT hr = OpenOver(bytes, &projectStorage_);
  if (SUCCEEDED(hr)) hr = runtime.get_Projects(&projects);
  // When opening with 0 fails, it is tried once more with 8, and the second status replaces the
  // first.
  if (SUCCEEDED(hr) && FAILED(hr = projects->Open(projectStorage_, 0, &project)))
    hr = projects->Open(projectStorage_, 8, &project);
  if (SUCCEEDED(hr)) hr = Connect(project);
  if (SUCCEEDED(hr)) hr = Load(projectStorage_);
  if (project) project->Release();
  if (projects) projects->Release();
  // Reported before Close, whose calls into the runtime could replace the thread's error
  // information.
  if (hr == DISP_E_EXCEPTION) ReportRefusal();
  if (FAILED(hr)) Close();
  return hr;
}

// The order matters: the project writes its substorage and is released from the save, then the
// root is committed with the substorage's changes in it, and then the image is taken. The stream
// is not touched until all these steps succeeded.
HRESULT VbaProject::SaveProject(std::ostream& file) {
  if (!project_) return E_FAIL;
  if (HRESULT hr = Save(nullptr); FAILED(hr)) return hr;
  if (HRESULT hr = SaveCompleted(); FAILED(hr)) return hr;
  if (HRESULT hr = projectStorage_->Commit(STGC_DEFAULT); FAILED(hr)) return hr;
  IApcStorageBytes* image = nullptr;
  if (HRESULT hr = StorageObject(IID_IApcStorageBytes, reinterpret_cast<void**>(&image)); FAILED(hr)) return hr;
  VARIANT bytes;
  VariantInit(&bytes);
  const HRESULT hr = image->GetBytes(projectStorage_, &bytes);
  image->Release();
  if (FAILED(hr)) return hr;
  void* data = nullptr;
  SafeArrayAccessData(bytes.parray, &data);
  // The array has one dimension of bytes, so the element count of its first bound is the length to
  // write.
  file.write(static_cast<const char*>(data), static_cast<std::streamsize>(bytes.parray->rgsabound[0].cElements));
  SafeArrayUnaccessData(bytes.parray);
  VariantClear(&bytes);
  return file.good() ? S_OK : E_FAIL;
}

HRESULT VbaProject::ImportFile(const std::string& path) {
  if (!project_) return E_FAIL;
  IApcComponents* components = nullptr;
  HRESULT hr = project_->get_Components(&components);
  if (SUCCEEDED(hr)) hr = components->Import(compat_com::Utf16FromUtf8(path).c_str());
  if (components) components->Release();
  // Other failures are returned without a report, since DISP_E_EXCEPTION is the status that
  // announces error information.
  if (hr == DISP_E_EXCEPTION) ReportRefusal();
  return hr;
}

void VbaProject::SetProjectFileName(const std::string& path) {
  if (project_) project_->put_ProjectFileName(compat_com::Utf16FromUtf8(path).c_str());
}

// Names have the form project.module.procedure, such as Demo.Module1.Main, which ResolveMacroName
// compares in full. An item that fails a step or has an empty name is left out, so the list may be
// partial or empty and no error is returned.
std::vector<std::string> VbaProject::ListMacros() const {
  std::vector<std::string> out;
  IApcScope* scope = nullptr;
  IApcScopeItems* items = nullptr;
  LONG count = 0;
  if (!project_ || FAILED(project_->GetScope(kAllStandardModules, &scope))) return out;
  if (SUCCEEDED(scope->Items(IID_IApcScopeItems, reinterpret_cast<void**>(&items))) &&
      SUCCEEDED(items->get_Count(&count))) {
    // The collection counts from 1, so count itself is a valid index.
    for (LONG k = 1; k <= count; ++k) {
      IUnknown* unknown = nullptr;
      IApcScopeItem* item = nullptr;
      IApcProcedureList* procedures = nullptr;
      if (FAILED(items->Item(k, &unknown))) continue;
      if (SUCCEEDED(unknown->QueryInterface(IID_IApcScopeItem, reinterpret_cast<void**>(&item)))) {
        compat_com::CBstr module, project;
        std::vector<std::u16string> names;
        if (SUCCEEDED(item->get_Name(module.Receive())) && !module.Utf8().empty() &&
            SUCCEEDED(item->get_ProjectName(project.Receive())) && !project.Utf8().empty() &&
            SUCCEEDED(item->QueryService(SID_ApcProcedures, IID_IApcProcedureList,
                                         reinterpret_cast<void**>(&procedures))) &&
            SUCCEEDED(procedures->GetProcedures(kRunnableProcedures, 1, 1, &names)))
          for (const std::u16string& name : names)
            out.push_back(project.Utf8() + "." + module.Utf8() + "." + compat_com::Utf8FromUtf16(name));
        if (procedures) procedures->Release();
        item->Release();
      }
      unknown->Release();
    }
  }
  if (items) items->Release();
  scope->Release();
  return out;
}

// Whatever the macro returns is discarded; clearing the variant frees it. A runtime error in the
// macro is both reported and returned to the caller.
HRESULT VbaProject::Run(const std::string& module, const std::string& procedure) {
  if (!project_) return E_FAIL;
  VARIANT result;
  VariantInit(&result);
  const HRESULT hr = project_->Run(compat_com::Utf16FromUtf8(module).c_str(),
                                   compat_com::Utf16FromUtf8(procedure).c_str(), &result);
  VariantClear(&result);
  if (hr == DISP_E_EXCEPTION) ReportErrorInfo("Macro: ");
  return hr;
}

void VbaProject::ReportRefusal() {
  ReportErrorInfo(std::string(ScpiErrorMessage(ScpiErrorCode(scpi_errors::kLoadVbaProgramFailed))) + ": ");
}

// GetErrorInfo hands over the thread's error object and clears it, so an error is reported once;
// with none set, nothing is reported. A lead of "Macro: " and a description of "Overflow" give
// "Macro: Overflow".
void VbaProject::ReportErrorInfo(const std::string& lead) {
  IErrorInfo* info = nullptr;
  if (GetErrorInfo(0, &info) != S_OK || !info) return;
  compat_com::CBstr text;
  info->GetDescription(text.Receive());
  info->Release();
  report_(lead + text.Utf8());
}

}  // namespace brell_vba
