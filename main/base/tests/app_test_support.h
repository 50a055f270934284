#pragma once
// The world the application core talks to, as small recording stand-ins:
// the registry's host (status window, views, Application object, VBA host
// and window), the port manager's session hooks, the downconverter status,
// the warning boxes and a SYSTem:BEEPer:WARNing subtree bound to a real
// simulated CBeeper. The test thread is the UI thread.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/Beeper.h"
#include "base/BrellEventHost.h"
#include "base/StatusLine.h"
#include "win/win.h"

namespace apptest {

// The status window: the real line rules, with its repaints counted.
class StatusWnd : public BrellEvent::CStatusLine {
 public:
  bool ShowError(const std::string& text, bool latched, bool force, uint64_t call) override {
    threads.push_back(std::this_thread::get_id());
    return BrellEvent::CStatusLine::ShowError(text, latched, force, call);
  }
  std::vector<std::thread::id> threads;  // of the errors shown
  int refreshes = 0;
  void Refresh() override {
    ++refreshes;
    BrellEvent::CStatusLine::Refresh();
  }
};

struct AppEvent {
  std::string reason;
  std::string option;
  bool operator==(const AppEvent&) const = default;
};

// The Application object's event source; onEvent plays a client's handler.
class Application : public BrellEvent::IApplicationEvents {
 public:
  HRESULT FireOnEvent(const std::string& reason, const std::string& option) override;
  std::vector<AppEvent> delivered;
  std::function<void()> onEvent;
};

class VbaHost : public BrellEvent::IVbaHost {
 public:
  bool IsRunning() override { return running; }
  void Stop() override { ++stops; }
  bool running = false;
  int stops = 0;
};

// The VBA event window: records each post and, like the real window,
// delivers the events later from the UI thread's message loop.
class VbaWnd : public BrellEvent::IVbaEventWnd {
 public:
  void PostUserLabel(int n) override;
  void PostRqs() override;
  void PostSweepEnd(const std::string& mode) override;
  void PostRunMacro(const std::string& module, const std::string& procedure, const ScpiSession* session) override;
  std::vector<std::string> posts;
};

class Host : public BrellEvent::IEventHost {
 public:
  BrellEvent::IStatusWnd* GetStatusWnd() override { return hasStatusWnd ? &status : nullptr; }
  BrellEvent::IApplicationEvents* GetApplication() override { return hasApplication ? &application : nullptr; }
  BrellEvent::IVbaHost* GetVba() override { return hasVba ? &vba : nullptr; }
  BrellEvent::IVbaEventWnd* GetVbaWnd() override { return &vbaWnd; }
  void InvalidateView(const char* name) override { views.push_back(std::string("invalidate ") + name); }
  void UpdateView(const char* name) override { views.push_back(std::string("update ") + name); }

  StatusWnd status;
  Application application;
  VbaHost vba;
  VbaWnd vbaWnd;
  bool hasStatusWnd = true;
  bool hasApplication = true;
  bool hasVba = true;
  std::vector<std::string> views;
};

// Simulated beeps as the sink sees them; Wait blocks until n have begun.
class BeepLog : public BrellBeep::IBeepSink {
 public:
  struct Beep {
    int kind;
    unsigned frequencyHz;
    unsigned durationMs;
    std::string thread;
    std::thread::id threadId;
  };
  void OnBeep(int kind, unsigned frequencyHz, unsigned durationMs) override;
  std::vector<Beep> WaitFor(size_t n);
  std::vector<Beep> Snapshot();
  // While held, OnBeep waits in the beeping thread until Release.
  void Hold();
  void Release();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Beep> beeps_;
  bool held_ = false;
};

// Happenings passed to the sessions, from the status messages and from the
// operation-complete gate alike (both reach the same port manager).
std::vector<int>& Happenings();
void InstallSessionHooks();

// The SYSTem:BEEPer:WARNing subtree of the test tree: STATe switches the
// warning beep, beepnowait counts its calls and beeps on the beeper set.
void EnsureBeeperTree();
void SetWarningBeep(bool on);
int BeepNoWaitCalls();
void SetTreeBeeper(CBeeper* beeper);

// Runs what other threads queued for this (the UI) thread.
void PumpMessages();

}  // namespace apptest
