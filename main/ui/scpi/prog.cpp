// The PROGram root. Its values live in the tree only (no read-back from
// the instrument), are never preset and never saved with a state; the user
// variables keep their values through a preset.
#include "ui/scpi/prog.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <istream>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "ScpiMgr/ScpiArgs.h"
#include "ScpiMgr/ScpiError.h"
#include "ScpiMgr/ScpiItem.h"
#include "ScpiMgr/ScpiMgr.h"
#include "ScpiMgr/ScpiStream.h"
#include "ScpiMgr/ScpiTables.h"
#include "base/BrellAppEvents.h"
#include "base/BrellEventHost.h"
#include "base/BrellModes.h"
#include "fs/regular_file.h"
#include "kpx/parser.h"
#include "stx/string.h"
#include "ui/scpi/MmemFile.h"
#include "ui/scpi/WaitCursor.h"
#include "ui/scpi/brell_ScpiVar.h"

namespace {

constexpr int kVariables = 10;
constexpr int kUserKeys = 8;
constexpr char kDefaultProgram[] = "Torva.Module1.Main";
constexpr char kDefaultPath[] = "F:\\untitled.vba";
constexpr char kNewProjectPath[] = "untitled.vba";

// The largest point count of all modes: the longest user array.
constexpr int LargestPointCount() {
  int most = 0;
  for (const BrellModes::ModeTraits& mode : BrellModes::kModes) most = std::max(most, mode.maxPoints);
  return most;
}

BrellEvent::IVbaHost* Vba() {
  BrellEvent::IEventHost* host = BrellEvent::GetEventHost();
  return host ? host->GetVba() : nullptr;
}

// Marks shared by every leaf of the root: never preset, never saved.
template <class Leaf>
void KeepOutOfStates(Leaf& leaf, const char* help) {
  if (help) leaf.SetDescription(help);
  leaf.SetNoPreset();
  leaf.SetNoSave();
}

class ProgText : public brell_ScpiVar<ScpiVar_STR> {
 public:
  ProgText(const char* help, std::string initial, int maxLen = 254)
      : help_(help), initial_(std::move(initial)), maxLen_(maxLen) {}
  void Init() override {
    KeepOutOfStates(*this, help_);
    SetKeepOnPreset(true);
    SetValueAndMaxLen(initial_, maxLen_, false);
  }

 private:
  const char* help_;
  std::string initial_;
  int maxLen_;
};

class ProgInt : public brell_ScpiVar<ScpiVar_INT> {
 public:
  ProgInt(const char* help, long lowest, long highest, long initial, bool clip, std::string varName = {})
      : help_(help), lowest_(lowest), highest_(highest), initial_(initial), clipped_(clip),
        varName_(std::move(varName)) {}
  void Init() override {
    KeepOutOfStates(*this, help_);
    SetKeepOnPreset(true);
    min_ = lowest_;
    max_ = highest_;
    value_ = default_ = initial_;
    clip_ = clipped_;
    if (!varName_.empty()) RegisterScpiVarName(varName_, this);
  }

 private:
  const char* help_;
  long lowest_, highest_, initial_;
  bool clipped_;
  std::string varName_;
};

class ProgReal : public brell_ScpiVar<ScpiVar_REAL> {
 public:
  void Init() override {
    KeepOutOfStates(*this, "User defined 64bit floating variable");
    SetKeepOnPreset(true);
    min_ = -9.8e37;
    max_ = 9.8e37;
    res_ = 1e-15;
  }
};

class ProgArray : public brell_ScpiVar<ScpiVar_ARRAY> {
 public:
  explicit ProgArray(std::string sizeVar) : sizeVar_(std::move(sizeVar)) {}
  void Init() override {
    KeepOutOfStates(*this, "User defined array data");
    SetKeepOnPreset(true);
    SetSizeVar(sizeVar_);
  }

 private:
  std::string sizeVar_;
};

// A boolean with an optional effect and source; without them it keeps the
// value set.
class ProgBool : public brell_ScpiVar<ScpiVar_BOOL> {
 public:
  ProgBool(const char* help, void (*apply)(bool), bool (*update)())
      : help_(help), apply_(apply), update_(update) {}
  void Init() override {
    KeepOutOfStates(*this, help_);
    // {off, on}: a soft key bound to the switch toggles it.
    SetDiscrete(false);
    if (update_ && !apply_) SetQueryOnly();
  }
  void Apply() override {
    if (apply_) apply_(value_);
  }
  void Update() override {
    if (update_) value_ = update_();
  }

 private:
  const char* help_;
  void (*apply_)(bool);
  bool (*update_)();
};

class ProgAction : public ScpiMethod {
 public:
  ProgAction(const char* help, void (*action)(ScpiItem&), int error = 0) : help_(help), action_(action), error_(error) {}
  void Init() override {
    if (help_) SetDescription(help_);
    if (error_) AddErrorNumber(error_);
  }
  void Apply() override { action_(*this); }

 private:
  const char* help_;
  void (*action_)(ScpiItem&);
  int error_;
};

// The macro list of the loaded project, comma-separated. It is answered
// whole however long it is, as far as a response may go (its quotes and
// line feed included); beyond that it is -223. The project's bounded text
// keeps it within that in practice.
class ProgCatalog : public brell_ScpiVar<ScpiVar_STR> {
 public:
  void Init() override {
    KeepOutOfStates(*this, "List all the defined programs");
    SetQueryOnly();
  }
  void Update() override {
    BrellScpiCommon::WaitCursor wait;
    std::string list;
    if (BrellEvent::IVbaHost* vba = Vba())
      for (const std::string& macro : vba->ListMacros()) {
        if (!list.empty()) list += ',';
        list += macro;
      }
    value_ = std::move(list);
  }
  void Validate(std::string& value) override {
    if (value.size() + kQuotesAndLineFeed > scpi_maxResponseBytes) throw ScpiException(ScpiMgr::kScpiTooMuchData);
    for (const char c : value) {
      const auto u = static_cast<unsigned char>(c);
      if (u < 0x20 || u > 0x7E) throw ScpiException(ScpiMgr::kScpiIllegalParameter);
    }
  }

 private:
  static constexpr size_t kQuotesAndLineFeed = 3;
};

// Starts the selected macro (RUN) or stops the running one (STOP). The
// state reads RUN from an accepted RUN until the last run queued has
// ended. A RUN past its session's share of the waiting runs is -223.
class ProgState : public brell_ScpiVar<ScpiVar_ENUM> {
 public:
  void Init() override {
    KeepOutOfStates(*this, "Set/Get the state of a selected program");
    SetEnumList(ScpiEnum(0L), "STOP|RUN");
    for (int n : {scpi_errors::kProgramRuntimeError, scpi_errors::kProgramCurrentlyRunning,
                  scpi_errors::kIllegalProgramName, scpi_errors::kFailedToStopProgram, scpi_errors::kTooMuchData})
      AddErrorNumber(n);
  }
  // The session whose message asks, for the run to wait for its end.
  void Set(ScpiArgs& args) override {
    session_ = nullptr;
    brell_ScpiVar<ScpiVar_ENUM>::Set(args);
    session_ = args.context();
  }
  void Apply() override {
    const ScpiSession* session = std::exchange(session_, nullptr);
    if (!Vba()) return;
    if (GetValue().index == 0) {
      BrellEvent::RunProgram(false, {}, {});
      if (BrellEvent::IsProgramRunning()) ThrowScpiError(scpi_errors::kFailedToStopProgram, this);
      return;
    }
    // Refused only while a macro runs: a run only queued does not refuse
    // the next, which runs after it.
    if (BrellEvent::IsProgramRunning()) ThrowScpiError(scpi_errors::kProgramCurrentlyRunning, this);
    // So many runs of this session already wait that no program asks for
    // more: this one is refused at once, those that wait stay, and other
    // sessions keep their share.
    if (BrellEvent::IsRunQueueFull(session)) ThrowScpiError(scpi_errors::kTooMuchData, this);
    std::string name;
    ScpiLeafOnly(":PROG:SEL:NAME").Query() >> name;
    // project.module.procedure: the project part is the host's own.
    const size_t first = name.find('.');
    const size_t second = first == std::string::npos ? first : name.find('.', first + 1);
    if (second == std::string::npos) ThrowScpiError(scpi_errors::kIllegalProgramName, this);
    const std::string module = name.substr(first + 1, second - first - 1);
    const std::string procedure = name.substr(second + 1);
    const int found = Vba()->ResolveMacroName(module, procedure);
    if (found > 1) ThrowScpiError(scpi_errors::kProgramRuntimeError, this);
    if (found < 1) ThrowScpiError(scpi_errors::kIllegalProgramName, this);
    BrellEvent::RunProgram(true, module, procedure, session);
  }
  void Update() override { value_ = ScpiEnum(BrellEvent::IsProgramRunOrQueued() ? 1L : 0L); }

 private:
  const ScpiSession* session_ = nullptr;  // from Set to the Apply that follows it
};

// A user soft key's press reaches the running macro as an event.
void PressUserKey(ScpiItem& item) {
  const int n = item.Parent() ? item.Parent()->GetIndex() : 0;
  bool enabled = false, events = false;
  ScpiLeafOnly("ENAB", item.Parent()).Query() >> enabled;
  ScpiLeafOnly(":PROG:COM:EVEN").Query() >> events;
  // What PROG:SEL:STAT? answers.
  const bool running = BrellEvent::IsProgramRunOrQueued();
  if (BrellEvent::IsFiringEvent() || !enabled || !events || !running)
    ThrowScpiError(scpi_errors::kFailedToExecuteUserDefinedKey, &item);
  BrellEvent::PostUserLabel(n);
}

void ResetProject(ScpiItem&) {
  BrellEvent::IVbaHost* vba = Vba();
  if (!vba) return;
  vba->CloseProject();
  vba->NewProject("Torva");
  (ScpiLeafOnly(":PROG:SEL:path") << std::string(kNewProjectPath)).Command();
}

// A node whose children a function adds.
class ProgNode : public ScpiNode {
 public:
  explicit ProgNode(void (*build)(ScpiNode&)) : build_(build) {}
  void Init() override { build_(*this); }

 private:
  void (*build_)(ScpiNode&);
};

class UserKey : public ScpiNode {
 public:
  void Init() override {
    char label[32];
    std::snprintf(label, sizeof label, "User Label %d", GetIndex());
    Add<ProgBool>("ENABle", "enable/disable user defined key label", nullptr, nullptr);
    Add<ProgText>("LABel", "set/get user defined key label", label, 30);
    Add<ProgAction>("IMMediate",
                    "execute user defined key. Error if Program not running, event not enabled or item not enabled.",
                    &PressUserKey, scpi_errors::kFailedToExecuteUserDefinedKey);
  }
};

class UserArray : public ScpiNode {
 public:
  void Init() override {
    char name[32];
    std::snprintf(name, sizeof name, "PROG_VAR_ARR%d_POIN", GetIndex());
    Add<ProgArray>("DATA", name);
    Add<ProgInt>("POINts", "# of points of user defined array", 2, LargestPointCount(), LargestPointCount(), true,
                 name);
  }
};

}  // namespace

class SCPI_PROGram : public ScpiNode {
 public:
  void Init() override {
    Add<ProgCatalog>("CATalog");
    Add<ProgNode>("SELected", [](ScpiNode& selected) {
      selected.Add<ProgText>("NAME", "Set/Get the name of the program to be selected", kDefaultProgram);
      selected.Add<ProgState>("STATe");
      selected.Add<ProgText>("path", nullptr, kDefaultPath);
      selected.Add<ProgBool>("dirty", nullptr, nullptr, [] {
        BrellEvent::IVbaHost* vba = Vba();
        return vba && vba->IsDirty();
      });
      selected.Add<ProgAction>("reset", nullptr, &ResetProject);
    });
    Add<ProgNode>("VARiable", [](ScpiNode& variables) {
      for (int n = 1; n <= kVariables; ++n)
        variables.AddIndexed<ProgText>("STRing", n, kVariables, "User defined string", std::string());
      for (int n = 1; n <= kVariables; ++n)
        variables.AddIndexed<ProgInt>("INTeger", n, kVariables, "User defined integer variable", -65536L, 65536L,
                                      0L, false);
      for (int n = 1; n <= kVariables; ++n) variables.AddIndexed<ProgReal>("DOUBle", n, kVariables);
      for (int n = 1; n <= kVariables; ++n) variables.AddIndexed<UserArray>("ARRay", n, kVariables);
    });
    Add<ProgNode>("SKEY", [](ScpiNode& keys) {
      for (int n = 1; n <= kUserKeys; ++n) keys.AddIndexed<UserKey>("ITEM", n, kUserKeys);
    });
    Add<ProgNode>("COM", [](ScpiNode& com) {
      com.Add<ProgBool>("EVENt", "enable VBA callback.", &BrellEvent::SetEventEnable, &BrellEvent::GetEventEnable);
    });
  }
};

std::unique_ptr<ScpiItem> CreateScpiRoot_PROGram() {
  return ScpiMgr::MakeScpiRoot<SCPI_PROGram>("ui\\scpi\\prog", "PROGram");
}

namespace BrellProg {

bool ReachesARunningMacro(std::string_view header) { return header == ":PROGram:SELected:STATe"; }

namespace {

// The file name without folders; a name written all in capitals in lower
// case, as the macro editor shows project names.
std::string PrettyFileName(std::string_view path) {
  const size_t cut = path.find_last_of("\\/");
  std::string name(cut == std::string_view::npos ? path : path.substr(cut + 1));
  const bool hasLower = std::any_of(name.begin(), name.end(), [](unsigned char c) { return std::islower(c); });
  if (!hasLower) std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  return name;
}

// The name in the path rule's normal form; -257 for one it refuses.
std::string CheckedPath(ScpiItem& leaf, std::string_view name) {
  std::string path(name);
  if (!MMEM::CheckMmemPath(path)) ThrowScpiError(scpi_errors::kFileNameError, &leaf);
  return path;
}

void ProjectLoaded(BrellEvent::IVbaHost& vba, std::string_view path, std::string_view name) {
  vba.SetProjectFileName(PrettyFileName(path));
  (ScpiLeafOnly(":PROG:SEL:path") << std::string(name)).Command();
}

}  // namespace

void LoadProgramFile(ScpiItem& leaf, std::string_view name) {
  // A queued run would start in the project loaded meanwhile.
  if (BrellEvent::IsProgramRunOrQueued()) ThrowScpiError(scpi_errors::kProgramCurrentlyRunning, &leaf);
  const std::string path = CheckedPath(leaf, name);
  const bool project = MMEM::HasExtension(path, "VBA");
  if (!project && !MMEM::HasExtension(path, "BAS") && !MMEM::HasExtension(path, "CLS") &&
      !MMEM::HasExtension(path, "FRM"))
    ThrowScpiError(scpi_errors::kFileNameError, &leaf);
  BrellEvent::IVbaHost* vba = Vba();
  if (!vba) ThrowScpiError(scpi_errors::kLoadVbaProgramFailed, &leaf);
  if (!project) {
    if (!vba->ImportFile(stx::Utf8ToWide(path))) ThrowScpiError(scpi_errors::kLoadVbaProgramFailed, &leaf);
    return;
  }
  // Only a regular file: a FIFO would hold the UI thread until a writer came.
  torva_fs::RegularFileReader reader;
  if (!MMEM::OpenForReading(path, reader)) ThrowScpiError(scpi_errors::kFailedToReadFile, &leaf);
  std::istream file(&reader);
  if (!vba->LoadProject(file))
    ThrowScpiError((file.eof() || file.good()) && !reader.ReadFailed() ? scpi_errors::kLoadVbaProgramFailed
                                                                       : scpi_errors::kFailedToReadFile,
                   &leaf);
  ProjectLoaded(*vba, path, name);
}

void StoreProgramFile(ScpiItem& leaf, std::string_view name) {
  const std::string path = CheckedPath(leaf, name);
  if (!MMEM::HasExtension(path, "VBA")) ThrowScpiError(scpi_errors::kFileNameError, &leaf);
  BrellEvent::IVbaHost* vba = Vba();
  if (!vba) ThrowScpiError(scpi_errors::kSaveVbaProgramFailed, &leaf);
  std::ostringstream project;
  if (!vba->SaveProject(project))
    ThrowScpiError(project.good() ? scpi_errors::kSaveVbaProgramFailed : scpi_errors::kFailedToWriteFile, &leaf);
  if (MMEM::ReplaceFile(path, project.str()) != 0) ThrowScpiError(scpi_errors::kFailedToWriteFile, &leaf);
  ProjectLoaded(*vba, path, name);
}

}  // namespace BrellProg
