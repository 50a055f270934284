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
// Two kinds of content:
//  - members: the seams the registry, the start-up and tests fill (the
//    hosts, hooks and published parts) and the state several modules of
//    main/base share;
//  - parts (Part<T>()): the state of one module of any layer, a type the
//    context never names. The context makes a part on its first use and
//    destroys it with itself; the module keeps the type and an accessor.
//
// Thread: published and withdrawn on the UI thread. Members marked "any
// thread" are atomic and may be read by any thread; the others belong to
// the UI thread. Part<T>() may be called on any thread; the part's own
// contract says who uses it.
#include <atomic>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "base/AppState.h"
#include "base/BrellEventHost.h"
#include "base/CommonHost.h"

class Ibrell_instances;
class ScpiSession;

namespace BrellEvent {
class CUiDispatcher;
}
namespace BrellParts {
class IViewTree;
}
namespace autogen {
struct ScpiExecutor;
}
namespace torva_display {
class IDisplay;
}
class HCopy;
class LanSessionPool;
class SocketPorts;

namespace BrellContext {

// An error queue that takes SCPI error numbers (30000 + n for -n, else the
// instrument's own): the STRING port's, where the automation members
// report what the tree raised for their commands.
class IErrorQueue {
 public:
  virtual void ReportError(int code) = 0;

 protected:
  ~IErrorQueue() = default;
};

struct ProgramContext {
  ProgramContext();
  ~ProgramContext();
  ProgramContext(const ProgramContext&) = delete;
  ProgramContext& operator=(const ProgramContext&) = delete;

  // ---- the registry (base/brell_instances.h) ------------------------------
  // The registry, published by the start-up once its initialisation has
  // returned and null again from the start of the orderly end: code that
  // may run outside that span (window messages, automation members) checks
  // it and then does nothing.
  Ibrell_instances* registry = nullptr;
  // The registry's view tree, for the code that reaches the views by name;
  // null without a registry.
  BrellParts::IViewTree* views = nullptr;
  // The host display that shows one top-level window (compat/display),
  // set by the start-up while it has one; null: nothing is presented.
  torva_display::IDisplay* display = nullptr;
  // Any thread: the UI thread's dispatcher (base/UiDispatch.h); null: calls
  // run on the caller's thread.
  std::atomic<BrellEvent::CUiDispatcher*> dispatcher{nullptr};

  // ---- what the commands reach (base/CommonHost.h) ------------------------
  // The common host; null: nullHost.
  BrellScpiHost::ICommonHost* host = nullptr;
  BrellScpiHost::NullCommonHost nullHost;
  // The GPIB and device-side USB ports; null: the stand-ins.
  BrellScpiHost::IGpibPort* gpib = nullptr;
  BrellScpiHost::IUsbPort* usb = nullptr;
  BrellScpiHost::StandInGpibPort standInGpib;
  BrellScpiHost::StandInUsbPort standInUsb;
  // Any thread: the session of the internal STRING port (its parser
  // handle as the tree's session tag), to which the commands the program
  // runs itself belong (ui/scpi/WexlHelper.h); null before the port exists
  // and after it is gone.
  std::atomic<ScpiSession*> internalScpi{nullptr};
  // The STRING port's error queue, for the automation members
  // (autogen/com_node.h); null while internalScpi is.
  IErrorQueue* stringPortErrors = nullptr;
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

  // ---- the generated handlers ------------------------------------------------
  // The analog hardware keeps what it publishes (its controllers, its
  // configuration store, the host execution of the DSP commands) in parts
  // of its own (hw/analog/HwGetters.h, hw/analog/common/AnaConfig.h,
  // hw/analog/common/IDspHost.h): a lower rank names no type of a higher.
  //
  // Any thread: where the generated handlers send their commands
  // (autogen/scpi_executor.h); null: the bridges to the executor window.
  std::atomic<const autogen::ScpiExecutor*> scpiExecutor{nullptr};

  // ---- the application's state (base/BrellAppEvents.h, base/BrellEvent.h) --
  BrellEvent::AppState app;
  // Any thread: the display security mask (base/UiSecurity.h): 0 NONE,
  // 1 LOW, 3 HIGH.
  std::atomic<int> securityLevel{0};

  // ---- the program's life (program/AppLifetime.h) -------------------------
  // Any thread: the program may be closed like a desktop program; the
  // start-up sets it from the build letter and the "quorvel" switch.
  std::atomic<bool> quorvel{false};
  // Any thread: after the orderly end the program starts itself again.
  std::atomic<bool> restartRequested{false};

  // ---- the hard copy (hardcopy/hcopy.h) -------------------------------------
  // The screen's captures, images and prints; shared with a print worker
  // that may outlive its wait. null: nothing can be captured or printed.
  std::shared_ptr<HCopy> hardcopy;

  // The part of type T (default-constructible), made on the first call.
  template <class T>
  T& Part() {
    return static_cast<Holder<T>&>(FindOrMake(&kPartKey<T>, &MakeHolder<T>)).value;
  }

 private:
  struct AnyPart {
    virtual ~AnyPart() = default;
  };
  template <class T>
  struct Holder final : AnyPart {
    T value;
  };
  // One address per part type, the same in every source.
  template <class T>
  static constexpr char kPartKey = 0;
  template <class T>
  static std::unique_ptr<AnyPart> MakeHolder() {
    return std::make_unique<Holder<T>>();
  }
  using MakeFn = std::unique_ptr<AnyPart> (*)();
  AnyPart& FindOrMake(const void* key, MakeFn make);
  AnyPart* Find(const void* key);

  std::mutex partsMutex_;
  // In the order they were made; destroyed in the reverse order, first of
  // all members.
  std::vector<std::pair<const void*, std::unique_ptr<AnyPart>>> parts_;
};

// The published context, else the default one.
ProgramContext& Current();
// The published context's registry (ProgramContext::registry).
Ibrell_instances* Registry();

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
