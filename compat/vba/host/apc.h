#pragma once
// The macro runtime's host-integration protocol as C++ interfaces: what a
// host gives the runtime (its site and event sinks) and what the runtime
// offers the host (the runtime object, its component manager, projects and
// the storage object that keeps a project's bytes). The host side is
// brell_vba::VbaHost / VbaProject; the runtime behind these interfaces is
// compat/vba's own (runtime.h).
//
// Reference counting follows COM: every interface pointer handed out holds
// one reference. Thread: the UI thread, the one that drives the runtime;
// the runtime calls the site and the sinks on it.
#include <cstdint>
#include <string>
#include <vector>

#include "com/oleauto.h"

namespace compat_vba {

inline constexpr IID IID_IApcSite = MakeGuid("{8F0D99FA-14DB-48B0-8674-12996627496E}");
inline constexpr IID IID_IApcEvents = MakeGuid("{8F0D99C3-14DB-48B0-8674-12996627496E}");
inline constexpr IID IID_IApcProjectEvents = MakeGuid("{8F0D99CF-14DB-48B0-8674-12996627496E}");
inline constexpr IID IID_IApcRegProject = MakeGuid("{DB117191-E5FA-11D1-9A70-00A024941EF0}");
inline constexpr CLSID CLSID_ApcRuntime = MakeGuid("{8F0D99C5-14DB-48B0-8674-12996627496E}");
inline constexpr IID IID_IApcRuntime = MakeGuid("{8F0D99C2-14DB-48B0-8674-12996627496E}");
inline constexpr IID IID_IApcComponentManager = MakeGuid("{8F0D99FB-14DB-48B0-8674-12996627496E}");
inline constexpr CLSID CLSID_ApcStorage = MakeGuid("{8F0D99C1-14DB-48B0-8674-12996627496E}");
inline constexpr IID IID_IApcStorageFactory = MakeGuid("{8F0D99C0-14DB-48B0-8674-12996627496E}");
inline constexpr IID IID_IApcStorageBytes = MakeGuid("{8F0D99F2-14DB-48B0-8674-12996627496E}");
inline constexpr IID IID_IApcScopeItems = MakeGuid("{8F0D9A00-14DB-48B0-8674-12996627496E}");
inline constexpr IID IID_IApcScopeItem = MakeGuid("{8F0D99D4-14DB-48B0-8674-12996627496E}");
inline constexpr GUID SID_ApcProcedures = MakeGuid("{8F0D99A4-14DB-48B0-8674-12996627496E}");
inline constexpr IID IID_IApcProcedureList = MakeGuid("{CD9B1AC7-FAA3-11D1-9922-00A0C9702442}");
inline constexpr IID IID_IStorage = MakeGuid("{0000000B-0000-0000-C000-000000000046}");
inline constexpr IID IID_IRootStorage = MakeGuid("{00000012-0000-0000-C000-000000000046}");
inline constexpr IID IID_IPersistStorage = MakeGuid("{0000010A-0000-0000-C000-000000000046}");
inline constexpr IID IID_ISupportErrorInfo = MakeGuid("{DF0B3D60-548F-101B-8E65-08002B2BD119}");

// The scope whose items are the standard modules.
inline constexpr char16_t kAllStandardModules[] = u"<All Standard Modules and Documents>";
// The selection of a module's runnable procedures (public Subs without
// parameters) and its two flags.
inline constexpr LONG kRunnableProcedures = 20;

// ---- storage -----------------------------------------------------------------

constexpr DWORD STGM_READ = 0x0;
constexpr DWORD STGM_READWRITE = 0x2;
constexpr DWORD STGM_SHARE_EXCLUSIVE = 0x10;
constexpr DWORD STGM_CREATE = 0x1000;
constexpr DWORD STGM_TRANSACTED = 0x10000;
constexpr DWORD STGC_DEFAULT = 0;
constexpr DWORD STGC_ONLYIFCURRENT = 2;
inline constexpr HRESULT STG_E_FILENOTFOUND = static_cast<HRESULT>(0x80030002u);
inline constexpr HRESULT STG_E_ACCESSDENIED = static_cast<HRESULT>(0x80030005u);
inline constexpr HRESULT STG_E_INVALIDHEADER = static_cast<HRESULT>(0x800300FBu);
inline constexpr HRESULT STG_E_DOCFILETOOLARGE = static_cast<HRESULT>(0x80030111u);
inline constexpr HRESULT CO_E_ALREADYINITIALIZED = static_cast<HRESULT>(0x800401F1u);

struct STATSTG {
  std::u16string name;  // a root storage's file name, else the element's
};

// A structured storage: named sub-storages and named byte streams. A
// transacted storage shows its changes to its parent only after Commit.
class IStorage : public IUnknown {
 public:
  static constexpr const IID& kIid = IID_IStorage;
  virtual HRESULT CreateStorage(const char16_t* name, DWORD mode, IStorage** out) = 0;
  // STG_E_FILENOTFOUND when there is none; STG_E_ACCESSDENIED for a mode
  // the storage cannot give (read-write in a read-only one).
  virtual HRESULT OpenStorage(const char16_t* name, DWORD mode, IStorage** out) = 0;
  virtual HRESULT WriteStream(const char16_t* name, const std::string& bytes) = 0;
  virtual HRESULT ReadStream(const char16_t* name, std::string* bytes) = 0;
  virtual HRESULT Commit(DWORD flags) = 0;
  virtual HRESULT Stat(STATSTG* stat) = 0;
};

// What a root storage offers beside IStorage (a file behind it).
class IRootStorage : public IUnknown {
 public:
  static constexpr const IID& kIid = IID_IRootStorage;
  virtual HRESULT SwitchToFile(const char16_t* name) = 0;
};

class IPersistStorage : public IUnknown {
 public:
  static constexpr const IID& kIid = IID_IPersistStorage;
  virtual HRESULT IsDirty() = 0;  // S_OK: dirty, S_FALSE: clean
  virtual HRESULT InitNew(IStorage* storage) = 0;
  virtual HRESULT Load(IStorage* storage) = 0;
  virtual HRESULT Save(IStorage* storage, BOOL sameAsLoad) = 0;
  virtual HRESULT SaveCompleted(IStorage* storage) = 0;
};

// The storage object: new storages in memory, storages over a file's bytes
// (a VARIANT of VT_ARRAY | VT_UI1).
class IApcStorageFactory : public IUnknown {
 public:
  static constexpr const IID& kIid = IID_IApcStorageFactory;
  virtual HRESULT CreateNew(DWORD mode, IStorage** out) = 0;
  // STG_E_INVALIDHEADER for bytes that are no project file,
  // STG_E_DOCFILETOOLARGE above the size limit (nothing is read then).
  virtual HRESULT OpenOverBytes(VARIANT* bytes, DWORD mode, IStorage** out) = 0;
};

// The byte image of a storage made by the storage object.
class IApcStorageBytes : public IUnknown {
 public:
  static constexpr const IID& kIid = IID_IApcStorageBytes;
  // out receives VT_ARRAY | VT_UI1 with the whole file.
  virtual HRESULT GetBytes(IStorage* storage, VARIANT* out) = 0;
};

// ---- what the host offers the runtime ------------------------------------------

// Whether an object's interface reports errors through the thread's error
// information (S_OK) or not (S_FALSE).
class ISupportErrorInfo : public IUnknown {
 public:
  static constexpr const IID& kIid = IID_ISupportErrorInfo;
  virtual HRESULT InterfaceSupportsErrorInfo(REFIID iid) = 0;
};

class IApcSite : public IUnknown {
 public:
  static constexpr const IID& kIid = IID_IApcSite;
  virtual HRESULT GetOwnerWindow(HWND* window) = 0;
  virtual HRESULT Idle() = 0;
  virtual HRESULT ModalDialogShown() = 0;
  virtual HRESULT ModalDialogClosed() = 0;
  virtual HRESULT ProjectChanged() = 0;
  // Runs a message loop until the component manager ends it; then writes
  // 0 to *result.
  virtual HRESULT RunModalLoop(BOOL* result) = 0;
  virtual HRESULT Terminating() = 0;
};

// The runtime's events to its host. Started and Stopped bracket the
// execution of macro code; the others are notifications the host may
// ignore.
class IApcEvents : public IUnknown {
 public:
  static constexpr const IID& kIid = IID_IApcEvents;
  virtual HRESULT Started() = 0;
  virtual HRESULT Stopped() = 0;
  virtual HRESULT Paused() = 0;
  virtual HRESULT Resumed() = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT EditorShown() = 0;
  virtual HRESULT EditorHidden() = 0;
  virtual HRESULT BeforeRun(VARIANT_BOOL* proceed) = 0;   // in/out
  virtual HRESULT BeforeReset(VARIANT_BOOL* proceed) = 0;  // in/out
  virtual HRESULT QueryHelp(VARIANT_BOOL* handled) = 0;    // out
  virtual HRESULT ProjectOpened() = 0;
  virtual HRESULT ProjectClosed() = 0;
  virtual HRESULT Idle() = 0;
};

// A project's events to its host; SaveRequested asks the host to save it.
class IApcProjectEvents : public IUnknown {
 public:
  static constexpr const IID& kIid = IID_IApcProjectEvents;
  virtual HRESULT Changed() = 0;
  virtual HRESULT SaveRequested() = 0;
  virtual HRESULT Renamed() = 0;
  virtual HRESULT Closing() = 0;
};

class IApcRegProject : public IUnknown {
 public:
  static constexpr const IID& kIid = IID_IApcRegProject;
  virtual HRESULT Register() = 0;
};

// ---- what the runtime offers the host --------------------------------------------

class IApcComponentManager : public IUnknown {
 public:
  static constexpr const IID& kIid = IID_IApcComponentManager;
  virtual HRESULT OnActivate() = 0;
  virtual HRESULT OnModalState(BOOL modal) = 0;
  // Each pass of a host loop: *proceed (preset true) false ends the loop.
  virtual HRESULT ContinueLoop(BOOL modal, BOOL* proceed) = 0;
  virtual HRESULT PreTranslate(const MSG* msg, BOOL* handled) = 0;
  // kind 1, 4 or 2; *more true when the runtime wants another step.
  virtual HRESULT DoIdle(LONG kind, BOOL* more) = 0;
  virtual HRESULT IdleEnded() = 0;
};

// The editor: a window beside the host's (its modules, a module's text,
// Save and Close) shown while it is visible. Its Save asks the host to
// save the project (IApcProjectEvents::SaveRequested).
class IApcEditor : public IUnknown {
 public:
  virtual HRESULT put_Visible(VARIANT_BOOL visible) = 0;
  virtual HRESULT get_Visible(VARIANT_BOOL* visible) = 0;
  // The host's window whose place the editor takes while both show, and
  // follows when it moves (null: the left three quarters of the host's
  // window).
  virtual HRESULT put_Area(HWND window) = 0;
};

// The pictures registered by name (the host's "Application" among them).
class IApcPictures : public IUnknown {
 public:
  virtual HRESULT Register(const char16_t* name, IUnknown* picture, DWORD mask, LONG reserved) = 0;
  // The picture (a reference of the caller's) and mask registered under
  // name; S_FALSE and null when none is.
  virtual HRESULT Item(const char16_t* name, IUnknown** picture, DWORD* mask) = 0;
};

// The macro dialog: the runnable macros of the open projects, Run and
// Close. The flags are kept; nothing reads them.
class IApcMacrosDialog : public IUnknown {
 public:
  virtual HRESULT put_Title(const char16_t* title) = 0;
  virtual HRESULT put_Flags(LONG flags) = 0;
  // Runs the dialog modal over the host's window, inside the host's modal
  // count (IApcSite::ModalDialogShown ... ModalDialogClosed). S_OK: Run
  // was chosen and get_Chosen names the macro, which the host runs;
  // S_FALSE: closed.
  virtual HRESULT Show() = 0;
  // project.module.procedure of the macro Run was chosen for (empty
  // before).
  virtual HRESULT get_Chosen(BSTR* macro) = 0;
};

class IApcProcedureList : public IUnknown {
 public:
  static constexpr const IID& kIid = IID_IApcProcedureList;
  // The module's procedures of that selection, in source order.
  virtual HRESULT GetProcedures(LONG selection, LONG flag1, LONG flag2, std::vector<std::u16string>* names) = 0;
};

class IApcScopeItem : public IUnknown {
 public:
  static constexpr const IID& kIid = IID_IApcScopeItem;
  virtual HRESULT get_Name(BSTR* name) = 0;
  virtual HRESULT get_ProjectName(BSTR* name) = 0;
  virtual HRESULT QueryService(REFGUID service, REFIID iid, void** out) = 0;
};

class IApcScopeItems : public IUnknown {
 public:
  static constexpr const IID& kIid = IID_IApcScopeItems;
  virtual HRESULT get_Count(LONG* count) = 0;
  // index from 1 to the count.
  virtual HRESULT Item(LONG index, IUnknown** item) = 0;
};

class IApcScope : public IUnknown {
 public:
  virtual HRESULT get_Name(BSTR* name) = 0;
  virtual HRESULT Items(REFIID iid, void** out) = 0;
};

// A project holds only text that compiles: an import, a project's load
// (IPersistStorage::Load) or an edit whose text does not compile together
// with the other modules is refused with DISP_E_EXCEPTION, the thread's
// error information naming the module and line, and changes nothing.
class IApcComponents : public IUnknown {
 public:
  virtual HRESULT AddStandardModule(const char16_t* name) = 0;
  // A module file (BAS); class and form files are refused.
  virtual HRESULT Import(const char16_t* path) = 0;
};

class IApcCodeEdit : public IUnknown {
 public:
  virtual HRESULT AddProcedure(const char16_t* module, const char16_t* procedure) = 0;
  // Lines inserted into the body of the procedure added last.
  virtual HRESULT InsertText(const char16_t* text) = 0;
  virtual HRESULT Finish() = 0;
};

class IApcProject : public IUnknown {
 public:
  virtual HRESULT get_Name(BSTR* name) = 0;
  virtual HRESULT put_ProjectFileName(const char16_t* path) = 0;
  virtual HRESULT put_FileName(const char16_t* path) = 0;
  // Runs module.procedure (no arguments) inside the call. A run-time error
  // that the macro does not trap ends it: DISP_E_EXCEPTION, with the
  // thread's error information describing it.
  virtual HRESULT Run(const char16_t* module, const char16_t* procedure, VARIANT* result) = 0;
  virtual HRESULT Advise(IApcProjectEvents* sink, DWORD* cookie) = 0;
  virtual HRESULT Unadvise(DWORD cookie) = 0;
  virtual HRESULT Close() = 0;
  virtual HRESULT GetScope(const char16_t* name, IApcScope** scope) = 0;
  virtual HRESULT get_Components(IApcComponents** components) = 0;
  virtual HRESULT get_CodeEdit(IApcCodeEdit** edit) = 0;
  // 0: the project as made so far counts as saved.
  virtual HRESULT Finalize(LONG value) = 0;
};

class IApcProjects : public IUnknown {
 public:
  virtual HRESULT Add(const char16_t* name, IApcProject** project) = 0;
  virtual HRESULT Open(IStorage* storage, LONG flags, IApcProject** project) = 0;
};

class IApcRuntime : public IUnknown {
 public:
  static constexpr const IID& kIid = IID_IApcRuntime;
  virtual HRESULT put_HWnd(HWND window) = 0;
  virtual HRESULT get_HWnd(HWND* window) = 0;
  virtual HRESULT put_HostName(const char16_t* name) = 0;
  virtual HRESULT put_ApplicationObject(IDispatch* application) = 0;
  virtual HRESULT put_LocaleID(LCID locale) = 0;
  virtual HRESULT put_Site(IApcSite* site) = 0;
  virtual HRESULT Advise(IApcEvents* sink, DWORD* cookie) = 0;
  virtual HRESULT Unadvise(DWORD cookie) = 0;
  virtual HRESULT get_Version(BSTR* version) = 0;
  virtual HRESULT get_Editor(IApcEditor** editor) = 0;
  virtual HRESULT put_Picture(IUnknown* picture) = 0;
  virtual HRESULT put_MaskColor(DWORD mask) = 0;
  virtual HRESULT get_Pictures(IApcPictures** pictures) = 0;
  virtual HRESULT CreateMacrosDialog(IApcMacrosDialog** dialog) = 0;
  virtual HRESULT BeginHostModal() = 0;
  virtual HRESULT EndHostModal() = 0;
  // Ends running code at its next statement; with canEnd, *canEnd comes
  // back true when the code may be ended (this runtime always agrees).
  virtual HRESULT EndRunningCode(VARIANT_BOOL* canEnd) = 0;
  virtual HRESULT get_Projects(IApcProjects** projects) = 0;
  virtual HRESULT get_ComponentManager(IApcComponentManager** manager) = 0;
  // Whether macros run on the fast paths (TRUE, the default) or on the
  // plain paths they stand for (paths.h), with the same results.
  virtual HRESULT put_FastPaths(BOOL fast) = 0;
  // What the values of running macros may hold together, in bytes; a
  // statement that would pass it fails with Out of memory (error 7).
  virtual HRESULT put_MemoryBudget(uint64_t bytes) = 0;
  // The bytes one run's file statements may write (beyond: Disk full).
  virtual HRESULT put_FileWriteBudget(uint64_t bytes) = 0;
  // The free space no run's file statement leaves the home's file system
  // below (beyond: Disk full); 0 keeps none.
  virtual HRESULT put_FileReserve(uint64_t bytes) = 0;
};

}  // namespace compat_vba
