#include "program/CevalModule.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <system_error>

#include "ScpiMgr/ScpiError.h"
#include "anapci/anapci.h"
#include "anapci/sim/io24_sim.h"
#include "base/DebugOut.h"
#include "base/UiDispatch.h"
#include "base/brell_instances.h"
#include "hw/analog/common/IgnoreResult.h"
#include "program/AppLifetime.h"
#include "program/Cbrell_instances.h"
#include "program/ServerRegistration.h"
#include "program/StartupLog.h"
#include "stx/assert.h"
#include "stx/thread_name.h"
#include "vba/host/runtime.h"

namespace {

// The end of an update that left derived files unwritten: a failure whose
// exit status is 1 (the process's status is the result's low byte).
constexpr HRESULT kUpdateIncomplete = static_cast<HRESULT>(0x80040201u);

// On the UI thread: the instrument closes as after the SYSTem shutdown.
void CloseInstrument() { BrellStartup::RequestProgramExit(false); }

// What a start-up that ended by an exception says, on the standard error
// stream and in the start-up log.
void ReportStartupFailure(const std::string& what) {
  const std::string text = "Start-up failed: " + what;
  std::fprintf(stderr, "torva: %s\n", text.c_str());
  BrellStartup::LogStartupStep(text);
}

}  // namespace

CevalModule::CevalModule() : mainThreadId_(GetCurrentThreadId()) {
  failed_ = FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  // The macro runtime is installed with the program: its classes are
  // creatable for the whole run (the macro host finds it by class id).
  runtimeRegistered_ = !failed_ && SUCCEEDED(compat_vba::RegisterRuntimeClasses(runtimeCookies_));
}

CevalModule::~CevalModule() {
  if (handlerSim_) SetAnapciServer(nullptr);
  StopMonitor();
  RevokeClassObjects();
  if (runtimeRegistered_) compat_vba::RevokeRuntimeClasses(runtimeCookies_);
  if (!failed_) CoUninitialize();
}

bool CevalModule::ParseCommandLine(std::span<const std::string> arguments, HRESULT& result) {
  result = S_OK;
  switch (BrellStartup::FindRegistrationRequest(arguments)) {
    case BrellStartup::RegistrationRequest::Unregister:
      result = BrellServer::UnregisterAll(GetModuleFilePath());
      return false;
    case BrellStartup::RegistrationRequest::Register:
      result = BrellServer::RegisterAll(GetModuleFilePath());
      return false;
    case BrellStartup::RegistrationRequest::None:
      break;
  }
  switches_ = BrellStartup::ParseStartupSwitches(arguments);
  return true;
}

HRESULT CevalModule::Run(int showCommand) {
  HRESULT hr = S_OK;
  std::string failure;
  try {
    hr = PreMessageLoop(showCommand);
  } catch (const ScpiException& e) {
    failure = "SCPI error " + std::to_string(e.code) + " (" + e.what() + ")";
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "unknown exception";
  }
  if (!failure.empty()) {
    ReportStartupFailure(failure);
    AnaHw::IgnoreResult(PostMessageLoop(), AnaHw::Unchecked::kRestore);
    return E_FAIL;
  }
  if (FAILED(hr)) return hr;
  if (hr == S_OK && !switches_.update && registry_->GetVba()) registry_->GetVba()->RunMessageLoop();
  const HRESULT end = PostMessageLoop();
  // An update that could not write every derived file ends with status 1.
  return switches_.update && hr == S_FALSE ? kUpdateIncomplete : end;
}

HRESULT CevalModule::PostMessageLoop() {
  // Code reached during the tear-down finds no registry.
  if (registry_) registry_->Context().registry = nullptr;
  AttachDispatcher(nullptr);
  if (registry_) registry_->Context().display = nullptr;
  display_.reset();
  if (registry_) {
    registry_->Shutdown();
    restartRequested_ = registry_->Context().restartRequested;
    registry_.reset();
  }
  if (handlerSim_) SetAnapciServer(nullptr);
  handlerSim_.reset();
  // The end waits for nothing more: the registry's threads have ended. A
  // restart leaves its own pause to the process entry, before the new
  // program starts.
  RevokeClassObjects();
  return S_OK;
}

HRESULT CevalModule::RegisterClassObjects() {
  const HRESULT hr =
      CoRegisterClassObject(brell_com_entries::CLSID_Application, &classFactory_, CLSCTX_LOCAL_SERVER,
                            REGCLS_MULTIPLEUSE, &classCookie_);
  if (FAILED(hr)) {
    delayShutdown_ = false;
    return hr;
  }
  if (!delayShutdown_) return S_OK;
  try {
    monitor_ = std::thread([this] { MonitorShutdown(); });
  } catch (const std::system_error&) {
    return E_FAIL;
  }
  return S_OK;
}

void CevalModule::RevokeClassObjects() {
  if (classCookie_) CoRevokeClassObject(classCookie_);
  classCookie_ = 0;
}

LONG CevalModule::Lock() {
  std::scoped_lock lock(mutex_);
  return ++lockCount_;
}

LONG CevalModule::Unlock() {
  std::scoped_lock lock(mutex_);
  if (!STX_VERIFY(lockCount_ > 0)) return lockCount_;
  if (--lockCount_ == 0) {
    activity_ = true;
    if (delayShutdown_) {
      shutdownEvent_ = true;
      changed_.notify_all();
    } else {
      PostThreadMessage(mainThreadId_, WM_QUIT, 0, 0);
    }
  }
  return lockCount_;
}

void CevalModule::MonitorShutdown() {
  stx::SetThreadName("Brell Lifetime");
  std::unique_lock lock(mutex_);
  auto signalled = [this] { return shutdownEvent_ || stopMonitor_; };
  for (;;) {
    changed_.wait(lock, signalled);
    if (stopMonitor_) return;
    shutdownEvent_ = false;
    // Wait until a whole time-out passes without the count falling to
    // zero again.
    for (;;) {
      activity_ = false;
      if (!changed_.wait_for(lock, std::chrono::milliseconds(kTimeOutMs), signalled)) break;
      if (stopMonitor_) return;
      shutdownEvent_ = false;
    }
    if (!activity_ && lockCount_ == 0) break;
  }
  lock.unlock();
  PostThreadMessage(mainThreadId_, WM_QUIT, 0, 0);
}

void CevalModule::StopMonitor() {
  {
    std::scoped_lock lock(mutex_);
    stopMonitor_ = true;
    changed_.notify_all();
  }
  if (monitor_.joinable()) monitor_.join();
}

void CevalModule::RequestTermination() {
  // The Break key ends a running macro at its next statement, so that one
  // that never yields to the message loop cannot hold the close back; the
  // boards' waits end, so that settling (at start-up too, before the loop
  // runs) cannot hold it back either.
  keybd_event(static_cast<BYTE>(VK_CANCEL), 0, 0, 0);
  keybd_event(static_cast<BYTE>(VK_CANCEL), 0, KEYEVENTF_KEYUP, 0);
  AnapciEndWaits();
  std::scoped_lock lock(mutex_);
  if (dispatcher_)
    dispatcher_->Post(&CloseInstrument);
  else
    terminationPending_ = true;
}

void CevalModule::AttachDispatcher(BrellEvent::CUiDispatcher* dispatcher) {
  std::scoped_lock lock(mutex_);
  dispatcher_ = dispatcher;
  if (dispatcher_ && terminationPending_) {
    terminationPending_ = false;
    dispatcher_->Post(&CloseInstrument);
  }
}
