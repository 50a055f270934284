#pragma once
// The program context: what the program's parts share beyond what they
// receive at construction, held in one object instead of process-wide
// variables and installer setters. The instance registry owns the
// program's context and publishes it for its life (ContextScope); tests
// make and publish their own. Outside a published context Current()
// answers an empty default one, whose seams do nothing.
//
// Parts the registry makes take the context (or the registry, which hands
// it out) in their constructors. What has no such handle, the SCPI tree's
// leaves, window procedures and the port threads' callbacks, reaches it
// through Current(). A new shared part becomes a member here, never a new
// global or Set... function.
//
// Thread: published and withdrawn on the UI thread. Members marked "any
// thread" are atomic and may be read by any thread; the others belong to
// the UI thread.
#include <atomic>

#include "base/BrellEventHost.h"
#include "base/CommonHost.h"

class LanSessionPool;
class SocketPorts;

namespace BrellContext {

struct ProgramContext {
  ProgramContext() = default;
  ProgramContext(const ProgramContext&) = delete;
  ProgramContext& operator=(const ProgramContext&) = delete;

  // ---- what the commands reach (base/CommonHost.h) ------------------------
  // The common host; null: nullHost.
  BrellScpiHost::ICommonHost* host = nullptr;
  BrellScpiHost::NullCommonHost nullHost;
  // The GPIB and device-side USB ports; null: the stand-ins.
  BrellScpiHost::IGpibPort* gpib = nullptr;
  BrellScpiHost::IUsbPort* usb = nullptr;
  BrellScpiHost::StandInGpibPort standInGpib;
  BrellScpiHost::StandInUsbPort standInUsb;
  // The telnet and raw socket session pools (telsock/LanPorts.h); null:
  // none, the commands switch nothing.
  LanSessionPool* telnet = nullptr;
  SocketPorts* socket = nullptr;

  // ---- what the status messages and events reach (base/BrellEventHost.h) --
  // The registry as the events see it, from the end of its initialisation
  // to the start of its shutdown.
  BrellEvent::IEventHost* events = nullptr;
  // The downconverter controller's status.
  BrellEvent::IKelvoStatus* kelvo = nullptr;
  // Any thread: the remote-control sessions (their status happenings,
  // texts and sync flag); null: none.
  std::atomic<BrellEvent::ISessionStatus*> sessions{nullptr};
  // Any thread: modal warning boxes (standard error while null).
  std::atomic<BrellEvent::WarningBoxFn> warningBox{nullptr};
};

// The published context, else the default one.
ProgramContext& Current();

// Publishes a context for its life and restores the one published before
// (scopes nest: a test's context inside a fixture's).
class ContextScope {
 public:
  explicit ContextScope(ProgramContext& context);
  ~ContextScope();
  ContextScope(const ContextScope&) = delete;
  ContextScope& operator=(const ContextScope&) = delete;

 private:
  ProgramContext* previous_;
};

}  // namespace BrellContext
