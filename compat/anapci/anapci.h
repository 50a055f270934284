#pragma once
// The analog board server: the in-process objects through which the
// program reaches the analog interface board and the panel devices behind
// it (board, DSP, analog interface, display, beeper, digital I/O). The
// server itself is outside the program; on a host without the board none of
// its classes is registered, every creation fails with REGDB_E_CLASSNOTREG
// and the callers keep an empty pointer and skip every operation on it.
//
// Objects are reference counted: a creation hands out one reference, every
// keeper takes its own with AddRef and gives it back with Release
// (CAnapciPtr does both). Every operation returns an HRESULT; callers rely
// only on success (not negative) or failure. The zero "reserved" arguments
// are passed as the server expects them and mean nothing to the program.
//
// Thread: the objects are created and used on the UI thread; the server
// hook is set once at start-up (or by a test) before the first creation.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

#include "com/hresult.h"

// Size of the identification block buffer handed to IAnapciDsp::ReadIdBlock.
inline constexpr size_t kAnapciIdBlockSize = 8192;

class IAnapciObject {
 public:
  virtual unsigned long AddRef() = 0;
  // Drops one reference; the object goes with the last.
  virtual unsigned long Release() = 0;

 protected:
  virtual ~IAnapciObject() = default;
};

// "anapci.anapci": the analog interface board itself.
class IAnapciBoard : public IAnapciObject {
 public:
  static constexpr std::string_view kProgId = "anapci.anapci";
  static constexpr std::string_view kInterfaceId = "{99DA4A66-7FE8-4BE0-9EF9-6C26B09AB192}";
  virtual HRESULT Open(long reserved) = 0;
};

// The receiver of the board's analog interrupts. Called on the server's
// thread of events.
class IAnapciInterruptSink {
 public:
  virtual void OnInterrupt() = 0;

 protected:
  ~IAnapciInterruptSink() = default;
};

// "anapci.anlgint": the source of the analog-interrupt events.
class IAnapciAnlgInt : public IAnapciObject {
 public:
  static constexpr std::string_view kProgId = "anapci.anlgint";
  static constexpr std::string_view kInterfaceId = "{F962FF8A-B214-4483-8159-B926F034D264}";
  // Connects the receiver (null disconnects).
  virtual HRESULT Advise(IAnapciInterruptSink* sink) = 0;
};

// The receiver of the DSP's DMA event (a block of measured data is in the
// DSP's memory). Called on the server's thread of events.
class IAnapciDmaSink {
 public:
  virtual void OnDmaDone() = 0;

 protected:
  ~IAnapciDmaSink() = default;
};

// "anapci.a21dsp": the board's DSP, which also reads the identification
// block and drives the power button, the trigger output line and the
// wait for the external trigger input.
class IAnapciDsp : public IAnapciObject {
 public:
  static constexpr std::string_view kProgId = "anapci.a21dsp";
  static constexpr std::string_view kInterfaceId = "{764674EC-B2F5-4E4F-985E-5B8484D675B4}";
  virtual HRESULT AttachBoard(IAnapciBoard* board, long reserved) = 0;
  // Folder of the board's data files.
  virtual HRESULT SetDataFolder(const wchar_t* folder) = 0;
  // Copies the board's identification block (little-endian; its layout is
  // read by brell_ver) into the caller's buffer.
  virtual HRESULT ReadIdBlock(uint8_t (&block)[kAnapciIdBlockSize]) = 0;
  // Tells the board that the instrument powers off (the power button).
  virtual HRESULT ArmPowerButton() = 0;
  // Start and stop waiting for an edge of the external trigger input; a
  // server without the input answers E_NOTIMPL.
  virtual HRESULT StartExtTrigWait() { return E_NOTIMPL; }
  virtual HRESULT StopExtTrigWait() { return E_NOTIMPL; }
  // Level of the trigger output line: 0 idle, 1 active.
  virtual HRESULT SetTrigOutLevel(long level) = 0;
  // True for a positive-going trigger output.
  virtual HRESULT SetTrigOutPolarity(bool positive) = 0;
  // Connects the receiver of the DMA event and enables the event (null
  // disconnects); a server without the event answers E_NOTIMPL.
  virtual HRESULT AdviseDmaEvents(IAnapciDmaSink* /*sink*/) { return E_NOTIMPL; }
  // The board's analog interrupt: arm it, acknowledge one (which re-arms
  // it) and stop it; a server without it answers E_NOTIMPL.
  virtual HRESULT ArmInterrupt() { return E_NOTIMPL; }
  virtual HRESULT AcknowledgeInterrupt() { return E_NOTIMPL; }
  virtual HRESULT StopInterrupt() { return E_NOTIMPL; }

  // DSP command execution. The command's parameter words are already in
  // the DSP's parameter area (IAnapciIF::WriteDspParams); result: the
  // DSP's return word. wait non-zero: returns when the command has run.
  virtual HRESULT Execute(uint32_t /*id*/, uint32_t /*paramCount*/, uint32_t /*reserved*/, uint8_t /*wait*/,
                          int32_t* /*result*/) {
    return E_NOTIMPL;
  }
  // The same with parameters and results passed by pointer.
  virtual HRESULT ExecuteEx(uint32_t /*id*/, uint32_t /*paramCount*/, const int32_t* /*params*/,
                            uint32_t /*resultCount*/, uint8_t /*wait*/, int32_t* /*results*/, int32_t* /*result*/) {
    return E_NOTIMPL;
  }
  // Words of the DSP's measurement result area, from word first on.
  virtual HRESULT ReadResultWords(uint32_t /*first*/, uint32_t /*count*/, int32_t* /*dst*/) { return E_NOTIMPL; }
  // The DSP's status word in two 16-bit halves.
  virtual HRESULT GetStatus(uint32_t* /*high*/, uint32_t* /*low*/) { return E_NOTIMPL; }
  // The data-ready and event flags (non-zero: set) and their clearing
  // (non-zero: clear that flag).
  virtual HRESULT GetEventFlags(uint32_t* /*dataReady*/, uint32_t* /*event*/) { return E_NOTIMPL; }
  virtual HRESULT ClearEventFlags(uint8_t /*dataReady*/, uint8_t /*event*/) { return E_NOTIMPL; }
  // The mailbox from the DSP to the host: valid non-zero when a message
  // waits (then count words are copied); the host acknowledges it or
  // answers with words of its own.
  virtual HRESULT ReadMailbox(uint32_t /*count*/, int32_t* /*dst*/, uint32_t* /*valid*/) { return E_NOTIMPL; }
  virtual HRESULT AckMailbox() { return E_NOTIMPL; }
  virtual HRESULT WriteMailbox(uint32_t /*count*/, const int32_t* /*src*/) { return E_NOTIMPL; }
  // Stops the running DSP command (the program passes 1).
  virtual HRESULT Abort(uint32_t /*how*/) { return E_NOTIMPL; }
  // Controls and flags the program only forwards; their meaning belongs
  // to the DSP program.
  virtual HRESULT Control19(uint32_t /*word*/) { return E_NOTIMPL; }
  virtual HRESULT Control20(uint32_t /*word*/) { return E_NOTIMPL; }
  virtual HRESULT Control25(uint32_t /*a*/, uint32_t /*b*/) { return E_NOTIMPL; }
  virtual HRESULT Control26(uint32_t /*a*/, uint32_t /*b*/) { return E_NOTIMPL; }
  virtual HRESULT SetFlag36(uint8_t /*on*/) { return E_NOTIMPL; }
  virtual HRESULT GetFlag37(uint32_t* /*on*/) { return E_NOTIMPL; }
  // A condition of the board by selector (selectors 2 and 3: the ovens are
  // warm); answer non-zero for yes.
  virtual HRESULT Query(uint32_t /*selector*/, uint32_t* /*answer*/) { return E_NOTIMPL; }
};

// "anapci.anaIF": the analog interface over the board and its DSP.
class IAnapciIF : public IAnapciObject {
 public:
  static constexpr std::string_view kProgId = "anapci.anaIF";
  static constexpr std::string_view kInterfaceId = "{288540E2-999B-49DC-B2F9-5B1D1DADD30D}";
  virtual HRESULT Attach(IAnapciBoard* board, IAnapciDsp* dsp, long reserved) = 0;
  // Shutdown: stops the interface.
  virtual HRESULT Stop() = 0;

  // A 16-bit register of a board: board 1..6, register 0..255.
  virtual HRESULT ReadRegister(long /*board*/, long /*reg*/, uint32_t* /*value*/) { return E_NOTIMPL; }
  virtual HRESULT WriteRegister(long /*board*/, long /*reg*/, uint32_t /*value*/) { return E_NOTIMPL; }
  // Waits the given time on the board's timer.
  virtual HRESULT WaitMicroseconds(uint32_t /*microseconds*/) { return E_NOTIMPL; }
  // A flag of the interface the program only forwards (non-zero: set).
  virtual HRESULT ReadInterfaceFlag(uint32_t* /*flag*/) { return E_NOTIMPL; }
  // The DSP's memory: count words from a byte offset of its result area,
  // and the parameter words of the next command from word 0 on.
  virtual HRESULT ReadDspMemory(uint32_t /*byteOffset*/, uint32_t /*count*/, int32_t* /*dst*/) { return E_NOTIMPL; }
  virtual HRESULT WriteDspParams(uint32_t /*count*/, const int32_t* /*src*/) { return E_NOTIMPL; }
  // The board's interrupt enable.
  virtual HRESULT SetInterruptEnable(uint8_t /*on*/) { return E_NOTIMPL; }
  virtual HRESULT GetInterruptEnable(uint32_t* /*on*/) { return E_NOTIMPL; }
  // The oldest word of the board's event queue, taken out of it; fails
  // when none is pending.
  virtual HRESULT NextEventWord(uint32_t* /*word*/) { return E_NOTIMPL; }
};

// "anapci.lcd": the instrument's display.
class IAnapciLcd : public IAnapciObject {
 public:
  static constexpr std::string_view kProgId = "anapci.lcd";
  static constexpr std::string_view kInterfaceId = "{593C6AA6-CA77-4F72-9DA0-336F7BD87CD6}";
  virtual HRESULT AttachBoard(IAnapciBoard* board, long reserved) = 0;
  // The program sets -1 at start-up.
  virtual HRESULT SetMode(long mode) = 0;
};

// "anapci.beep": the board's beeper.
class IAnapciBeep : public IAnapciObject {
 public:
  static constexpr std::string_view kProgId = "anapci.beep";
  static constexpr std::string_view kInterfaceId = "{88D5136F-9A48-43D4-8C09-5225295F87B5}";
  virtual HRESULT AttachBoard(IAnapciBoard* board, long reserved) = 0;
  // With wait VARIANT_TRUE the call returns when the beep has ended.
  virtual HRESULT CompleteBeep(VARIANT_BOOL wait) = 0;
  virtual HRESULT WarningBeep(VARIANT_BOOL wait) = 0;
};

// "anapci.io24": the digital I/O port of the handler connector. Values
// are 32-bit; a flag is passed as 0 or 1 and read back as non-zero for
// "on". Line levels read as non-zero for the low level. Ports: A and B
// 8-bit outputs, C and D 4-bit with a direction each (1 output, 0 input),
// E = C + 16 x D, F = A + 256 x B. A server without an operation answers
// E_NOTIMPL.
class IAnapciIo24 : public IAnapciObject {
 public:
  static constexpr std::string_view kProgId = "anapci.io24";
  static constexpr std::string_view kInterfaceId = "{69ED6373-7006-45F2-8089-8A3A8882C493}";
  virtual HRESULT AttachBoard(IAnapciBoard* board, long reserved) = 0;
  virtual HRESULT Initialize() = 0;
  // 1 asserts the handler reset, 0 releases it.
  virtual HRESULT SetReset(long /*level*/) { return E_NOTIMPL; }
  // Logic level of the outputs: 1 positive, 0 negative.
  virtual HRESULT GetOutputPolarity(long* /*positive*/) { return E_NOTIMPL; }
  virtual HRESULT SetOutputPolarity(long /*positive*/) { return E_NOTIMPL; }
  // INPUT1: its level, its latched event (cleared by the read) and its
  // active level (1 positive, 0 negative).
  virtual HRESULT GetInput1(long* /*low*/) { return E_NOTIMPL; }
  virtual HRESULT GetInput1Event(long* /*event*/) { return E_NOTIMPL; }
  virtual HRESULT GetInput1Polarity(long* /*positive*/) { return E_NOTIMPL; }
  virtual HRESULT SetInput1Polarity(long /*positive*/) { return E_NOTIMPL; }
  // A control the port test drives to 0; its meaning is the server's.
  virtual HRESULT SetControl13(long /*value*/) { return E_NOTIMPL; }
  // OUTPUT1 and OUTPUT2 and the levels they take at an INPUT1 event.
  virtual HRESULT GetOutput1(long* /*low*/) { return E_NOTIMPL; }
  virtual HRESULT SetOutput1(long /*low*/) { return E_NOTIMPL; }
  virtual HRESULT GetOutput1EventData(long* /*low*/) { return E_NOTIMPL; }
  virtual HRESULT SetOutput1EventData(long /*low*/) { return E_NOTIMPL; }
  virtual HRESULT GetOutput2(long* /*low*/) { return E_NOTIMPL; }
  virtual HRESULT SetOutput2(long /*low*/) { return E_NOTIMPL; }
  virtual HRESULT GetOutput2EventData(long* /*low*/) { return E_NOTIMPL; }
  virtual HRESULT SetOutput2EventData(long /*low*/) { return E_NOTIMPL; }
  // The data ports.
  virtual HRESULT SetPortA(long /*value*/) { return E_NOTIMPL; }
  virtual HRESULT SetPortB(long /*value*/) { return E_NOTIMPL; }
  virtual HRESULT GetPortC(long* /*value*/) { return E_NOTIMPL; }
  virtual HRESULT SetPortC(long /*value*/) { return E_NOTIMPL; }
  virtual HRESULT GetPortCMode(long* /*output*/) { return E_NOTIMPL; }
  virtual HRESULT SetPortCMode(long /*output*/) { return E_NOTIMPL; }
  virtual HRESULT GetPortD(long* /*value*/) { return E_NOTIMPL; }
  virtual HRESULT SetPortD(long /*value*/) { return E_NOTIMPL; }
  virtual HRESULT GetPortDMode(long* /*output*/) { return E_NOTIMPL; }
  virtual HRESULT SetPortDMode(long /*output*/) { return E_NOTIMPL; }
  virtual HRESULT GetPortE(long* /*value*/) { return E_NOTIMPL; }
  virtual HRESULT SetPortE(long /*value*/) { return E_NOTIMPL; }
  virtual HRESULT SetPortF(long /*value*/) { return E_NOTIMPL; }
  // The end of a sweep as the measurement signals it: a SWEEP END pulse
  // unless the SWEEP END mask is set.
  virtual HRESULT SignalSweepEnd() { return E_NOTIMPL; }
  // One SWEEP END pulse, whatever the mask.
  virtual HRESULT PulseSweepEnd() { return E_NOTIMPL; }
  // How SWEEP END and PASS/FAIL reach the connector: 1 as wired, 0 swapped.
  virtual HRESULT SetSendPassSwap(long /*normal*/) { return E_NOTIMPL; }
  // The SWEEP END mask (non-zero: masked).
  virtual HRESULT GetSendMask(long* /*masked*/) { return E_NOTIMPL; }
  virtual HRESULT SetSendMask(long /*masked*/) { return E_NOTIMPL; }
  // The PASS/FAIL line, written with a PASS/FAIL strobe or without one.
  virtual HRESULT SetPassFailStrobed(long /*level*/) { return E_NOTIMPL; }
  virtual HRESULT GetPassFail(long* /*level*/) { return E_NOTIMPL; }
  virtual HRESULT SetPassFail(long /*level*/) { return E_NOTIMPL; }
  // One pulse on the PASS/FAIL strobe and on the data strobe.
  virtual HRESULT PulsePassFailStrobe() { return E_NOTIMPL; }
  virtual HRESULT PulseDataStrobe() { return E_NOTIMPL; }
  // Non-zero when a reset was asserted since the last read.
  virtual HRESULT GetResetEvent(long* /*event*/) { return E_NOTIMPL; }
  // The interface's debug values: active, id, fail, retry from, retry to.
  virtual HRESULT GetDebugInfo(long* /*active*/, long* /*id*/, long* /*fail*/, long* /*retryFrom*/,
                               long* /*retryTo*/) {
    return E_NOTIMPL;
  }
  // The interface mode: non-zero AN, zero AD.
  virtual HRESULT GetMode(long* /*an*/) { return E_NOTIMPL; }
};

// The receiver of the front panel's key source: a hard key by its scan
// code, the rotary knob's push and its turns (signed detents).
class IfpkeyEvents {
 public:
  static constexpr std::string_view kInterfaceId = "{8E228A1F-7E79-459A-B449-F4F98F18BE80}";
  virtual void OnKey(long scanCode) = 0;
  virtual void OnRpgPush() = 0;
  virtual void OnRpgRotate(long detents) = 0;

 protected:
  ~IfpkeyEvents() = default;
};

// "anapci.fpkey": the front panel's keys and knob.
class IAnapciFpKey : public IAnapciObject {
 public:
  static constexpr std::string_view kProgId = "anapci.fpkey";
  static constexpr std::string_view kInterfaceId = "{438935C6-6DC1-4FB3-A59D-5809E221439D}";
  // Connects the receiver (null disconnects).
  virtual HRESULT Advise(IfpkeyEvents* sink, long reserved) = 0;
};

// "anapci.spkey": the keys the server handles itself (Macro Break). Where
// the installed server has none (or there is no server) the stand-in's
// own object serves it: Setup with mode kSpecialKeyBreak makes the key of
// that scan code press Break (VK_CANCEL, down and up) into the program's
// input whenever the panel reports it down (AnapciPanelKeyDown), while the
// object is enabled (Enable); running macro code ends at its next
// statement, as a stop ends it. The last object set up is the one that
// counts; it no longer does once released.
class IAnapciSpKey : public IAnapciObject {
 public:
  static constexpr std::string_view kProgId = "anapci.spkey";
  static constexpr std::string_view kInterfaceId = "{CCCAA789-8F73-4B2B-8995-BB63BC84BDEB}";
  virtual HRESULT Setup(long scanCode, long mode, long reserved1, long reserved2, long reserved3) = 0;
  virtual HRESULT Enable(VARIANT_BOOL on) = 0;
};
inline constexpr long kSpecialKeyBreak = 3;

// A key of the panel went down (the on-screen panel, or a key of the
// host's keyboard that stands for a panel key): the special key set up for
// that scan code acts at once. True when one took it. Any thread.

// The receiver of the external trigger input's edges.
class IexttrigEvents {
 public:
  static constexpr std::string_view kInterfaceId = "{C4AC3D8B-560C-42F2-8094-BD352CF97CAF}";
  virtual void OnTrigger() = 0;

 protected:
  ~IexttrigEvents() = default;
};

// "anapci.exttrig": the external trigger input.
class IAnapciExtTrig : public IAnapciObject {
 public:
  static constexpr std::string_view kProgId = "anapci.exttrig";
  static constexpr std::string_view kInterfaceId = "{2E0F0DF2-81B6-42F4-B40E-C989CD169DF6}";
  virtual HRESULT Advise(IexttrigEvents* sink, long reserved) = 0;
};

// The receiver of the front-panel power button.
class IpwrbtnEvents {
 public:
  static constexpr std::string_view kInterfaceId = "{D1D7043C-F6A7-47A8-84BB-9D3A0921CF76}";
  virtual void OnPowerButton() = 0;

 protected:
  ~IpwrbtnEvents() = default;
};

// "anapci.pwrbtn": the power button.
class IAnapciPwrBtn : public IAnapciObject {
 public:
  static constexpr std::string_view kProgId = "anapci.pwrbtn";
  static constexpr std::string_view kInterfaceId = "{97BA9DE0-8400-41D4-8F69-756B3A0E3BDB}";
  virtual HRESULT Advise(IpwrbtnEvents* sink, long reserved) = 0;
};

// Where the server's classes come from. None is installed on a host without
// the board; a simulated board or a test installs one.
class IAnapciServer {
 public:
  virtual ~IAnapciServer() = default;
  // A new object of the ProgID holding one reference for the caller, or
  // null when the server has no such class.
  virtual IAnapciObject* CreateObject(std::string_view progId) = 0;
  // The program is ending: every wait of the server's boards, the one
  // under way and every later one, ends at once. Any thread. A server
  // whose waits are the hardware's own short delays does nothing.
  virtual void EndWaits() {}
  // The share of real time its boards' waits take: 1 for boards whose
  // waits are the hardware's own, less for a simulation that sleeps only
  // part of each wait. Any thread.
  virtual double TimeScale() const { return 1.0; }
};

bool AnapciPanelKeyDown(long scanCode);

// Installs the server (borrowed; null: none). Any thread, before use; an
// installation waits for an AnapciEndWaits under way.
void SetAnapciServer(IAnapciServer* server);
// The installed server's TimeScale(); 1 without a server. Any thread.
double AnapciTimeScale();
// The program is ending: the installed server's waits end at once, and so
// do the waits of any server installed later. Any thread (the termination
// signals' watcher): the boards may be waiting on the UI thread.
void AnapciEndWaits();

// Creates the object of a ProgID: S_OK with one reference, or
// REGDB_E_CLASSNOTREG (no server, or no such class) and null. E_POINTER
// for a null out pointer.
HRESULT AnapciCreateObject(std::string_view progId, IAnapciObject** out);

// Creates the object of T's ProgID as a T. An object of another kind is
// released and E_NOINTERFACE returned; *out is null on every failure.
template <class T>
HRESULT AnapciCreateInstance(T** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  IAnapciObject* object = nullptr;
  const HRESULT hr = AnapciCreateObject(T::kProgId, &object);
  if (FAILED(hr)) return hr;
  *out = dynamic_cast<T*>(object);
  if (*out) return S_OK;
  object->Release();
  return E_NOINTERFACE;
}

// One counted reference to a server object, or none.
template <class T>
class CAnapciPtr {
 public:
  CAnapciPtr() = default;
  // Takes an additional reference.
  explicit CAnapciPtr(T* object) : p_(object) {
    if (p_) p_->AddRef();
  }
  CAnapciPtr(const CAnapciPtr& other) : CAnapciPtr(other.p_) {}
  CAnapciPtr(CAnapciPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  CAnapciPtr& operator=(CAnapciPtr other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~CAnapciPtr() { Reset(); }

  // Keeps a reference the caller already holds (from a creation).
  void Attach(T* object) {
    Reset();
    p_ = object;
  }
  // Gives the reference back; the pointer is cleared before the release so
  // that nothing reached from the release finds it still set.
  void Reset() {
    if (T* old = std::exchange(p_, nullptr)) old->Release();
  }
  T* Get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};
