#pragma once
// The LAN driver handle of one connection: the port driver the session's
// parser reads and writes, with the connection underneath (data socket,
// control port of a socket session, telnet state, reader thread).
//
// Locks, never held while waiting for another thread except as noted:
//   handle_  device clear in progress and its count, termination, reset
//   receive_ one receive from the data socket at a time (the reader's or,
//            on a raw socket, the waiting parser's), so input keeps its order
//   in_      the input buffer and what the parser reads next (with inReady_)
//   out_     the output buffer and every send on the data socket (a send
//            waits for the socket, bounded by the stall limit)
//   status_  status byte and service request enable
//   control_ the control connection of a socket session
//   notices_ telnet notices waiting for the reader thread
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kpx/portdriver.h"
#include "telnet.h"
#include "telsock/Telsock.h"

class Kpx_MemMgr;

namespace telsock {

// Event descriptors (eventfd) that wake a poll.
void SignalEvent(int eventFd);
void DrainEvent(int eventFd);

// Connections whose set-up has not been answered yet: a server that closes
// waits until none is left, so that its callback is never asked about a
// connection after it has closed. Thread: any.
class PendingSetups {
 public:
  void Enter();
  void Leave();
  void WaitUntilNone();

 private:
  std::mutex lock_;
  std::condition_variable none_;
  int count_ = 0;
};

class Connection final : public Kpx_PortDriver {
 public:
  static constexpr uint32_t kValidMarker = 0x09171955;

  struct Setup {
    bool telnet;
    int socket;
    std::string address;  // the peer's address text
    size_t bufferSize;
    std::chrono::milliseconds sendStallLimit;  // the server's when the connection came
    Telsock_ConnectionCallback callback;
    void* context;
    PendingSetups* pending = nullptr;  // entered here, left once the offer is answered
  };

  // Starts the connection's thread, which sets the connection up (socket
  // options, the control port of a socket session), offers it to the
  // callback and then reads it: the caller (the accept thread) goes back to
  // accepting at once. A connection that is refused or cannot be set up
  // closes and frees itself. False (the socket closed) when not even the
  // thread could be started.
  static bool Open(Kpx_MemMgr& mm, const Setup& setup);

  int Version() const override { return 205; }

  // ---- Kpx_Driver ----
  // Not for a connection (error 8 reported).
  Kpx_Happening Open() override;
  Kpx_Happening Close() override;
  Kpx_Code ReadCode() override;
  void PushBackCode() override;
  size_t ReadBlock(uint8_t* buffer, size_t n) override;
  Kpx_Happening WriteCode(Kpx_Code code) override;
  Kpx_Happening WriteBlock(const uint8_t* data, size_t n) override;
  // Under the output lock.
  Kpx_Happening Call(CallFunction function, void* user) override;
  // -56 once the connection is closed.
  Kpx_Happening Flush() override;
  int32_t Status(uint32_t item) override;
  void SetStatusBits(uint8_t mask) override;
  void ClearStatusBits(uint8_t mask) override;
  uint8_t ReadStatusByte() override;
  void SetServiceRequestEnable(uint8_t mask) override;
  uint8_t ReadServiceRequestEnable() override;

  // ---- Kpx_PortDriver ----
  // "DCASNotify", "ErrorNotify", "SRQCNotify" and "InputWaitNotify";
  // another name is also reported as error 5, and so is a handle other
  // than "hapreporter".
  Kpx_Happening RegisterFunction(std::string_view name, Kpx_DriverFunction function, void* context) override;
  Kpx_Happening Connect(std::string_view name, Kpx_Module* handle) override;
  Kpx_Happening ControlWith(uint32_t item, intptr_t argument) override;
  const char* StatusText(uint32_t item) override;

  // Ends the connection from this side (the peer sees it closed).
  void Disconnect();
  // The session's parser run over this connection has ended: what it wrote
  // goes out, then this side closes its direction (the client reads the
  // end after its answers) and the reader reports the end.
  void EndOfRun();
  // The connection has ended and the reader reports it without waiting
  // for the parser (see telsock_peerHasGone).
  bool PeerHasGone() const;
  // The peer's host name (looked up when first asked for).
  const char* HostName();
  int32_t LastError() const { return lastError_; }

  Connection(Kpx_MemMgr& mm, const Setup& setup);

 private:
  ~Connection() override;

  // Opening, on the connection's thread.
  void Run();
  bool SetUp();
  bool OpenControlPort();
  void Announce(std::string& answers);

  // The reader thread. It reads the data socket only when it must (telnet
  // input, which it edits, and what a raw socket's client sent before it
  // closed its side); otherwise it watches the socket for the peer's close
  // or reset only, so that every packet wakes one thread.
  void ReaderLoop();
  short DataEvents() const;
  void DataSocketReady(short watched, short events);
  enum class End { Closed, Broken };
  End PeerEnd(int error);
  bool OutputEnded() const { return abortOutput_ || disconnected_ || outputGone_; }
  void ReadData();
  // With receive_ held: the received block joins the input (false: input
  // is being dropped).
  bool AppendReceived(size_t count);
  void TakeTelnetBlock(size_t got);
  // With out_ held: echoes the first `kept` bytes of the received block.
  void SendEchoLocked(size_t kept);
  // With in_ held: makes room at the end of the buffer; the room left.
  size_t RoomLocked();
  void ReceiveControl();
  void AcceptControl();
  // orderly: the peer closed its side after sending (what it sent is still
  // run); otherwise the connection broke or was ended (nothing more is).
  void PeerGone(bool orderly);
  // Output that the reader thread or a status change makes (telnet option
  // answers, echo, service-request notices) waits here until the reader
  // finds the output free or the parser's next flush takes it.
  void QueueOutput(std::string text);
  void SendNotices();
  void PutNoticesLocked();
  void Wake();

  // Input (the parser's side).
  bool InputWaiting() const;  // with in_ held: a read would not wait
  // The input ends now, whatever is buffered; or once the parser has read
  // what came before the peer closed its side (or input was ended then).
  bool EndsNow() const;
  bool EndsWhenRead() const;
  // No code yet: the input changed while waiting.
  static constexpr Kpx_Code kNoCode = 0xFFFF;
  Kpx_Code NextCodeLocked(std::unique_lock<std::mutex>& lock);
  // With in_ held by lock: waits until the input changes. A raw socket's
  // parser also watches the socket and takes what arrives itself, one
  // thread hop sooner than through the reader. Before it sleeps with
  // nothing come, its port hears that it waits ("InputWaitNotify").
  void WaitForInput(std::unique_lock<std::mutex>& lock);
  // With in_ held by lock (given up meanwhile): "InputWaitNotify" unless
  // bytes wait in the socket for the reader.
  void NoteInputWait(std::unique_lock<std::mutex>& lock);
  bool ReceiveForParser();
  void DiscardArrivedInput();
  // Input changed: wakes the parser, on the condition or in its poll.
  void InputChanged();
  void DiscardInputLocked();
  void ResumeReaderLocked();

  // Output.
  void Put(Kpx_Code code);
  void PutRaw(const char* data, size_t n);
  int SendLocked(const char* data, size_t n);
  void FlushLocked(bool endOfResponse);
  void DiscardOutputLocked();
  void FlushEndOfResponseIfMarked();

  // Device clear, termination, service requests.
  void ReportDeviceClear();
  void ReleaseDeviceClear();
  void Abort(bool input, bool output);
  void ClearAbort();
  void TerminateInput();
  void Reset(int32_t endCode);
  void RaiseServiceRequest(uint8_t statusByte);
  bool SendControl(const char* text);
  void ReportError(int32_t number, const char* routine);

  const bool telnet_;
  int socket_;
  const std::string address_;
  const size_t bufferSize_;
  const std::chrono::milliseconds sendStallLimit_;
  const Telsock_ConnectionCallback callback_;
  void* const context_;
  std::atomic<uint32_t> marker_{kValidMarker};

  // Device clear and the handle's state.
  std::mutex handle_;  // never held while the device clear runs
  bool clearInProgress_ = false;
  int clearsCounted_ = 0;
  std::atomic<int32_t> userValue_{0};
  std::atomic<int32_t> lastError_{0};

  // Input.
  std::mutex receive_;
  mutable std::mutex in_;
  std::condition_variable inReady_;
  int wakeParser_ = -1;                  // event for a parser that watches the socket
  std::atomic<bool> parserWatches_{false};  // set under in_ while it does
  bool parserSawEnd_ = false;  // the parser's receive found the end; the reader reports it
  std::vector<uint8_t> input_;
  std::vector<uint8_t> received_;  // the reader's block before it joins the input
  size_t start_ = 0;     // next byte the parser reads
  size_t released_ = 0;  // end of what the parser may read
  size_t editAt_ = 0;    // telnet: first byte not yet edited
  size_t end_ = 0;       // end of the received bytes
  bool inputFull_ = false;  // the reader waits for room
  bool pushedBack_ = false;
  Kpx_Code lastCode_ = 0;
  bool midLine_ = false;  // the last byte read was not a line feed
  Kpx_Code endCode_ = kpx_codeEndOfFile;
  bool clearReady_ = false;      // the device-clear cell is to be read
  bool clearDelivered_ = false;  // ... and has been
  bool abortInput_ = false;
  bool terminated_ = false;
  bool reset_ = false;
  std::atomic<bool> disconnected_{false};
  std::atomic<bool> runEnded_{false};  // the session's run over this connection is over
  std::atomic<bool> peerReset_{false};  // the peer reset the connection without closing it first
  std::atomic<bool> outputGone_{false};  // the peer closed and takes no more output
  bool peerClosed_ = false;  // the peer closed its sending side (under in_)
  bool finSeen_ = false;     // reader thread: the peer's close has arrived, unread input may follow
  std::atomic<bool> disconnectReported_{false};  // the callback has been told
  std::atomic<bool> closing_{false};

  // Output.
  std::mutex out_;
  std::vector<char> output_;
  size_t outCount_ = 0;
  TelnetOutput lineEnds_;
  std::string translated_;
  bool inResponse_ = false;
  std::atomic<bool> flushOnNextRead_{false};
  std::atomic<bool> abortOutput_{false};
  std::string prompt_ = "SCPI> ";

  // Status byte.
  std::mutex status_;
  uint8_t statusByte_ = 0;
  uint8_t enable_ = 0;

  // Socket sessions: the control port.
  std::mutex control_;
  int controlListen_ = -1;
  int32_t controlPort_ = 0;
  int controlSocket_ = -1;
  char controlLine_[25] = {};
  size_t controlFill_ = 0;

  // Telnet sessions.
  TelnetState telnetState_;  // reader thread; the echo flags under in_
  std::mutex notices_;
  std::vector<std::string> pendingNotices_;

  // The reader thread and what wakes it (and a writer waiting for the
  // socket): an event for the reader, one for aborted writes.
  int wakeReader_ = -1;
  int wakeWriter_ = -1;
  std::thread reader_;
  std::mutex started_;  // held while the thread is being made: reader_ is set once it is free
  PendingSetups* pending_ = nullptr;
  std::mutex hostLock_;
  std::string hostName_;  // looked up when first asked for
  bool hostLookedUp_ = false;
  uint32_t peerAddress_ = 0;  // the data connection's peer (IPv4, network order)
};

}  // namespace telsock
