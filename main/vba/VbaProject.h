#pragma once
// The host side of one macro project: the runtime's project with its
// persistence, the storage that holds it (the whole project file and its
// sub-storage "apc"), the project event sink, and the project operations
// of the macro host built on them: a new project, a project file read and
// written whole, module imports, the list of runnable macros and running
// one of them.
//
// Failures come back as the failing step's HRESULT and leave what was held
// before; the whole operations (NewProject, LoadProject) close a half-made
// project.
//
// Thread: the UI thread.
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "com/oleauto.h"

namespace compat_vba {
class IApcRuntime;
class IApcProject;
class IApcProjectEvents;
class IPersistStorage;
class IStorage;
}  // namespace compat_vba

namespace brell_vba {

// The project's request to save itself (S_OK when it was saved).
class IBrellVbaProjectCallback {
 public:
  virtual HRESULT OnSaveRequested() = 0;

 protected:
  ~IBrellVbaProjectCallback() = default;
};

class VbaProject {
 public:
  // report: where the text of a run-time error that a macro did not trap,
  // or of a module refused, goes; by default the status line (an error
  // line) and the error stream.
  explicit VbaProject(std::function<void(const std::string&)> report = {});
  ~VbaProject();
  VbaProject(const VbaProject&) = delete;
  VbaProject& operator=(const VbaProject&) = delete;

  // ---- persistence of the connected project
  // Creates the project event sink, connects it and holds the project and
  // its IPersistStorage.
  HRESULT Connect(compat_vba::IApcProject* project);
  // CO_E_ALREADYINITIALIZED while a storage is held.
  HRESULT InitNew(compat_vba::IStorage* storage);
  // Opens "apc" read-write, or read-only when that fails.
  HRESULT Load(compat_vba::IStorage* storage);
  // Into the held storage (null) or into another one.
  HRESULT Save(compat_vba::IStorage* other);
  HRESULT SaveCompleted();
  bool IsDirty() const;
  // Disconnects, closes the runtime's project and releases everything,
  // the project storage included.
  void Close();
  bool IsLoaded() const { return project_ != nullptr; }
  compat_vba::IApcProject* Project() const { return project_; }
  void SetProjectCallback(IBrellVbaProjectCallback* callback) { projectCallback_ = callback; }

  // ---- the macro host's project operations (E_FAIL while a project is
  // loaded for New and Load, or without one for the others)
  // One module "Module1" with one procedure "Main" holding two comment
  // lines; the new project counts as saved.
  HRESULT NewProject(compat_vba::IApcRuntime& runtime, const std::string& name);
  // A project file above kMaxProjectFileBytes is refused before it is read,
  // one whose modules exceed the runtime's text bounds when it is opened;
  // memory that runs out while it is read is E_OUTOFMEMORY.
  HRESULT LoadProject(compat_vba::IApcRuntime& runtime, std::istream& file);
  HRESULT SaveProject(std::ostream& file);
  // A module whose text does not compile with the project's (and a project
  // file holding one) is refused: the runtime's reason, naming the module
  // and line, goes where run-time errors go, after "Load VBA program
  // failed: ".
  HRESULT ImportFile(const std::string& path);
  void SetProjectFileName(const std::string& path);
  // project.module.procedure of each runnable macro, module by module.
  std::vector<std::string> ListMacros() const;
  // Runs the procedure within the call. A run-time error that the macro
  // does not trap goes to the status line and the error stream with its
  // number, text, procedure and line.
  HRESULT Run(const std::string& module, const std::string& procedure);

 private:
  HRESULT OpenSubStorage(compat_vba::IStorage* storage, compat_vba::IStorage** out);
  void ReportRefusal();
  void ReportErrorInfo(const std::string& lead);

  compat_vba::IApcProject* project_ = nullptr;
  compat_vba::IPersistStorage* persist_ = nullptr;
  compat_vba::IStorage* storage_ = nullptr;
  compat_vba::IStorage* subStorage_ = nullptr;
  const char16_t* subStorageName_ = u"apc";
  bool saved_ = false;
  compat_vba::IApcProjectEvents* sink_ = nullptr;
  DWORD sinkCookie_ = 0;
  compat_vba::IStorage* projectStorage_ = nullptr;
  IBrellVbaProjectCallback* projectCallback_ = nullptr;  // not owned
  std::function<void(const std::string&)> report_;
};

}  // namespace brell_vba
