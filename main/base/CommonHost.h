#pragma once
// What the common, status, system, format and link commands need of the
// rest of the instrument, behind small interfaces that their owners fill in
// at start-up: the instance registry (main window, exit and restart, beeper,
// display, soft keys, help file, views), the measurement object with its
// instruments, the DC source outputs, and the GPIB and device-side USB
// ports. Until a part is filled in, the commands do what the instrument
// does without it: no measurement object means nothing to reset, suspend or
// trigger; no main window means nothing to close or resize. The program
// context (base/ProgramContext.h) holds the host and the ports in use.
//
// Thread: UI thread only.
#include <string>
#include <vector>

#include "win/win.h"

class CBeeper;
class CTrigOutput;
class IAnapciLcd;

namespace BrellInstr {
class IMeasurement;
}

namespace BrellScpiHost {

// The instance registry and the user interface.
class ICommonHost {
 public:
  // The measurement object; null until start-up has made it.
  virtual BrellInstr::IMeasurement* GetMeas() = 0;
  virtual HWND GetMainHwnd() = 0;
  // Marks that the main window may close (it refuses WM_CLOSE otherwise).
  virtual void RequestExit() = 0;
  // The program starts itself again with the same command line after it
  // has ended.
  virtual void RequestRestart() = 0;
  virtual CBeeper* GetBeeper() = 0;
  // The display object of the board server with a reference for the
  // caller; null when it was not created.
  virtual IAnapciLcd* GetLcd() = 0;
  // Front-panel keys at their key sink.
  virtual void EnableFrontKeys(bool enabled) = 0;
  // Shows or hides a view of the view tree ("front_key": the on-screen
  // front panel) and lays the views out again.
  virtual void ShowView(const char* name, bool show) = 0;
  // Shows a view and gives it the keyboard focus (ShowView's show where the
  // host has no focus to give).
  virtual void ShowViewFocused(const char* name) { ShowView(name, true); }
  virtual void ShowHelpFile() = 0;
  // The soft-key tree of the instrument name's mode becomes the current
  // one.
  virtual void SelectSoftkeyTree(const std::string& instrName) = 0;
  // Closes the data-entry area.
  virtual void CloseEntry() = 0;
  // The open numeric entry shows its value again (it may have changed
  // elsewhere: a marker dragged on the graph); force also while it is
  // being typed into.
  virtual void RefreshEntry(bool /*force*/) {}
  // The remembered last menu hard key becomes -1.
  virtual void ResetLastHardkey() = 0;
  // The two DC source outputs: a bulk update (limits checked at its end)
  // and switching both off.
  virtual void BeginSourceUpdate() = 0;
  virtual void EndSourceUpdate() = 0;
  virtual void SourceVoltagesOff() = 0;
  // The trigger output line; null when the host has none.
  virtual CTrigOutput* GetTrigOutput() { return nullptr; }
  // The triggering edge of the external trigger input (rising when
  // positive); nothing without one.
  virtual void SetTriggerSlope(bool /*positive*/) {}
  // The main window's display magnification in percent (held to 100 ..
  // 200; with automatic magnification its size decides) and that mode;
  // a host without a main window keeps 100 and off.
  virtual void SetDisplayMag(int /*percent*/) {}
  virtual int GetDisplayMag() { return 100; }
  virtual void SetAutoMag(bool /*on*/) {}
  virtual bool IsAutoMag() { return false; }
  // Runs the front-panel key test as a modal dialog over the main window;
  // false when there is no key manager or a key test is open already.
  virtual bool RunKeyTest() { return false; }

 protected:
  ~ICommonHost() = default;
};

// A host that has none of the parts: null getters, no-op operations. The
// host in use before the registry exists; a stand-in overrides what it has.
class NullCommonHost : public ICommonHost {
 public:
  BrellInstr::IMeasurement* GetMeas() override { return nullptr; }
  HWND GetMainHwnd() override { return nullptr; }
  void RequestExit() override {}
  void RequestRestart() override {}
  CBeeper* GetBeeper() override { return nullptr; }
  IAnapciLcd* GetLcd() override { return nullptr; }
  void EnableFrontKeys(bool) override {}
  void ShowView(const char*, bool) override {}
  void ShowHelpFile() override {}
  void SelectSoftkeyTree(const std::string&) override {}
  void CloseEntry() override {}
  void ResetLastHardkey() override {}
  void BeginSourceUpdate() override {}
  void EndSourceUpdate() override {}
  void SourceVoltagesOff() override {}
};

// The host in use: the program context's (base/ProgramContext.h), else a
// NullCommonHost.
ICommonHost& CommonHost();
// Whether the context has a host (the instance registry exists).
bool HasCommonHost();

// The GPIB port: enable, disable, and its address 0..30.
class IGpibPort {
 public:
  virtual bool Enable() = 0;
  virtual void Disable() = 0;
  virtual bool IsEnabled() = 0;
  // Takes an address that differs from the present one.
  virtual void SetAddress(int address) = 0;
  virtual int GetAddress() = 0;

 protected:
  ~IGpibPort() = default;
};

// The device-side USB port, opened with the identification texts the host
// computer sees.
class IUsbPort {
 public:
  virtual bool Enable(const std::string& model, const std::string& serial, unsigned productId) = 0;
  virtual void Disable() = 0;
  virtual bool IsEnabled() = 0;

 protected:
  ~IUsbPort() = default;
};

// Ports without a driver: they keep the enable state and address they are
// given (GPIB address 17).
class StandInGpibPort final : public IGpibPort {
 public:
  bool Enable() override { return enabled_ = true; }
  void Disable() override { enabled_ = false; }
  bool IsEnabled() override { return enabled_; }
  void SetAddress(int address) override {
    if (address >= 0 && address <= 30) address_ = address;
  }
  int GetAddress() override { return address_; }

 private:
  bool enabled_ = false;
  int address_ = 17;
};

class StandInUsbPort final : public IUsbPort {
 public:
  bool Enable(const std::string&, const std::string&, unsigned) override { return enabled_ = true; }
  void Disable() override { enabled_ = false; }
  bool IsEnabled() override { return enabled_; }

 private:
  bool enabled_ = false;
};

// The ports in use: the program context's, else its stand-ins.
IGpibPort& GpibPort();
IUsbPort& UsbPort();

}  // namespace BrellScpiHost
