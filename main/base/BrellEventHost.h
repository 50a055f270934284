#pragma once
// What the status messages and the application events reach outside their
// own module, each behind a small interface that its owner fills in in the
// program context (base/ProgramContext.h):
//  - the instance registry (IEventHost): the status window, the views, the
//    automation Application object and the VBA host and event window;
//  - the remote-control port manager (the session hooks): the status
//    happenings of every session and the texts of its happenings;
//  - the downconverter control (IKelvoStatus): its reference mode and
//    status flags;
//  - the user interface (the warning box hook): modal warning boxes.
// Until a hook is filled the calls that need it do nothing (a missing
// status window is a broken invariant, see StatusWnd below).
//
// Thread: the registry's host and the downconverter hook are used on the
// UI thread only; the session hooks and the box hook may be called from any
// thread.
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "com/hresult.h"

class ScpiSession;

namespace BrellEvent {

class IStatusWnd;

// The automation Application object's event source: raises OnEvent
// (ReasonStr, OptionStr) on every connected client in the order they
// connected, synchronously. Returns the result of the last delivery, S_OK
// when no client is connected.
class IApplicationEvents {
 public:
  virtual HRESULT FireOnEvent(const std::string& reason, const std::string& option) = 0;

 protected:
  ~IApplicationEvents() = default;
};

// The VBA host: whether a macro runs, and stopping it; and its loaded
// project as the PROGram commands and the macro files reach it. The project
// operations' defaults are those of a host without a macro runtime: no
// project holds a macro, nothing loads, imports or saves.
class IVbaHost {
 public:
  virtual bool IsRunning() = 0;
  virtual void Stop() = 0;

  // The project's macros as "Module.Procedure".
  virtual std::vector<std::string> ListMacros() { return {}; }
  // How often the project holds the procedure in the module: 0, 1, or 2
  // for more than once.
  virtual int ResolveMacroName(const std::string& /*module*/, const std::string& /*procedure*/) { return 0; }
  // Changes not saved since the project was loaded or saved.
  virtual bool IsDirty() { return false; }
  virtual void CloseProject() {}
  virtual void NewProject(const std::string& /*name*/) {}
  // Reads a project file into a new project that replaces the loaded one
  // only when the whole file was taken; on failure the loaded project
  // stays and the stream tells whether reading failed.
  virtual bool LoadProject(std::istream& /*file*/) { return false; }
  virtual bool SaveProject(std::ostream& /*file*/) { return false; }
  // Adds the module file (BAS, CLS, FRM) to the project.
  virtual bool ImportFile(const std::wstring& /*path*/) { return false; }
  // The project's file name as the macro editor shows it.
  virtual void SetProjectFileName(const std::string& /*name*/) {}

 protected:
  ~IVbaHost() = default;
};

// The VBA event window: each call posts the window's private message, whose
// handler later runs on the UI thread (FireUserLabel, FireRqs,
// FireSweepEnd, or the macro).
class IVbaEventWnd {
 public:
  virtual void PostUserLabel(int n) = 0;
  virtual void PostRqs() = 0;
  virtual void PostSweepEnd(const std::string& mode) = 0;
  // `session`: the remote session whose message asked for the run (a
  // command's ScpiArgs context; null for none): the run starts only once
  // the units of that message received with it have been executed, and it
  // belongs to the client the session serves then. Not while
  // RunQueueFull(session).
  virtual void PostRunMacro(const std::string& module, const std::string& procedure,
                            const ScpiSession* session) = 0;
  // Whether a run was asked for and has not started yet (a run waits while
  // another runs or ends, or while the units of its message are still
  // executed); a stop drops such runs.
  virtual bool HasQueuedRuns() const { return false; }
  // As many runs of `session` wait as its share of the bound lets wait:
  // its next is to be refused (another session's may still be taken).
  virtual bool RunQueueFull(const ScpiSession* /*session*/) const { return false; }
  virtual void DropQueuedRuns() {}
  // Drops the waiting runs that the client `session` serves now asked for
  // (none for null); the runs of a client that had the session before stay.
  virtual void DropRunsOf(const ScpiSession* /*session*/) {}

 protected:
  ~IVbaEventWnd() = default;
};

// The instance registry as the events see it. Getters answer null for a
// part that does not exist.
class IEventHost {
 public:
  virtual IStatusWnd* GetStatusWnd() = 0;
  virtual IApplicationEvents* GetApplication() = 0;
  virtual IVbaHost* GetVba() = 0;
  virtual IVbaEventWnd* GetVbaWnd() = 0;
  // The view of that name and every view under it repaint later
  // (Invalidate) or at once (Update); nothing for an unknown name.
  virtual void InvalidateView(const char* name) = 0;
  virtual void UpdateView(const char* name) = 0;

 protected:
  ~IEventHost() = default;
};

// The context's host: filled by the registry when its initialisation is
// done, null again from the start of its shutdown.
IEventHost* GetEventHost();

// The status window of the registry. A missing registry or window is a
// broken invariant ("s_ppStatusWnd && (*s_ppStatusWnd)"): null comes back
// and the caller skips the display.
IStatusWnd* StatusWnd();

// The downconverter controller's status, as the reference-PLL report reads
// it. Both return the controller's status: negative when the value could
// not be read (it is then not to be used).
class IKelvoStatus {
 public:
  // The controller's current reference mode.
  virtual int GetReferenceModeValue(int& mode) = 0;
  // The kept status byte; with refresh it is read from the device first.
  virtual int KelvoCtrlOp106(int& flags, bool refresh) = 0;

 protected:
  ~IKelvoStatus() = default;
};

// The remote-control sessions as the application reaches them: the
// program's ports fill the program context with their session manager
// (base/ProgramContext.h). Notify passes a status happening (or a state of
// the operation-complete gate, BrellScpi::kGateClose ...) to every
// session; ErrorText gives the message of a happening (null when it has
// none); the session-sync flag (TRIGger:SOPC) holds *OPC, *OPC? and *WAI of
// remote sessions at the gate. Thread: any.
using MessageNotice = void (*)(void* user);
// The happenings of a sweep's measuring condition: set as a sweep starts
// (on the UI thread, before the sweep sends anything to the hardware),
// cleared as it ends.
inline constexpr int kMeasuringSet = 25005;
inline constexpr int kMeasuringCleared = 25020;
class ISessionStatus {
 public:
  virtual void Notify(int happening) = 0;
  virtual const char* ErrorText(int happening) const = 0;
  virtual void SetSessionSync(bool on) = 0;
  virtual bool SessionSyncEnabled() const = 0;
  // The message a session (a command's ScpiArgs context) is executing, as
  // a mark of the units received so far; 0 between its messages, while it
  // waits for more input, or for no session of the ports.
  virtual uint64_t MessageMark(const ScpiSession* /*session*/) { return 0; }
  // While the units of the mark are still executed: notice(user) is called
  // once, on the session's thread, when the message has ended or the
  // session waits for more of it (it may only post), and true comes back
  // (asking again while it waits registers nothing more); false, with
  // nothing registered, once that has happened.
  virtual bool NoticeMessageEnd(const ScpiSession* /*session*/, uint64_t /*mark*/, MessageNotice /*notice*/,
                                void* /*user*/) {
    return false;
  }
  // The client a session serves, as a number that changes whenever a new
  // client takes the session (a pooled LAN session given to the next
  // connection); 0 for no session of the ports.
  virtual uint64_t ClientOf(const ScpiSession* /*session*/) { return 0; }

 protected:
  ~ISessionStatus() = default;
};
// Passes a status happening to the sessions; nothing without sessions.
void PostStatusHappening(int happening);
// The message of a happening; empty without sessions or a message.
std::string SessionErrorText(int happening);
// The sessions' sync flag; without sessions setting it does nothing and
// it reads false.
void SetSessionSync(bool on);
bool SessionSyncEnabled();

// Shows a modal warning box without owner; without a hook, the caption and
// text go to the standard error stream.
using WarningBoxFn = void (*)(const std::string& caption, const std::string& text);

}  // namespace BrellEvent
