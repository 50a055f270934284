#pragma once
// The program's remote-control ports, one object the instance registry
// owns: the port manager over the generated command language, the telnet
// (5024) and raw socket (5025) session pools, the VXI-11 server, the GPIB
// and device-side USB ports that the SYSTem COMMunicate commands switch,
// and the STRING port of the program's own callers.
//
// While it lives, the program context reaches them: what the application
// reports for the sessions (BrellEvent::PostStatusHappening, the texts of
// BrellEvent::SessionErrorText, the gate states, the sync flag of
// TRIGger:SOPC) goes to its port manager, and the SYSTem COMMunicate
// commands drive its GPIB, USB, telnet and socket ports.
//
// Thread: the UI thread; the session status (ISessionStatus) any thread.
#include <cstdint>
#include <memory>

#include "base/BrellEventHost.h"
#include "base/ProgramContext.h"
#include "com/oleauto.h"

class BrellStringParser;
class ScpiSessionMgr;
class SocketPorts;
class TelnetPorts;
class Vxi11Port;
class GpibPort;
class UsbPort;


namespace BrellPorts {

// Where the LAN pools and the VXI-11 core channel listen (command line): a
// port number, 0 for one the system chooses, or -1 for the default (5024,
// 5025; VXI-11: one the system chooses).
struct ListenPorts {
  int telnet = -1;
  int socket = -1;
  int vxi11 = -1;
};

class RemotePorts final : public BrellEvent::ISessionStatus, public BrellContext::IErrorQueue {
 public:
  // Makes every port, disabled, and publishes them in the context until
  // the end of its life.
  RemotePorts(BrellContext::ProgramContext& context, const ListenPorts& listen);
  // The sessions' workers end on another thread while this one (the UI
  // thread) runs what they still send it.
  ~RemotePorts();
  RemotePorts(const RemotePorts&) = delete;
  RemotePorts& operator=(const RemotePorts&) = delete;

  // The VXI-11 port, as start-up drives it when the setting "vxi11_stat" is
  // on. An enable that serves says on the standard output where it listens
  // ("SCPI VXI-11 server listening on port N"); on the error stream what
  // keeps it from serving, or keeps clients from finding it.
  void SetVxi11Address(long address);
  void EnableVxi11(bool on);
  bool IsVxi11Enabled() const;

  // Start-up's notes on the standard output, once the stored settings are
  // applied: each remote server that is off, with the setting that turns
  // it on, and where the GPIB and USB ports' far sides are. (The LAN and
  // VXI-11 servers that serve say their ports when they start.)
  void AnnounceAtStart() const;

  // Every port off, in the shutdown's order: GPIB, USB, telnet, socket,
  // VXI-11.
  void DisableAll();

  // The STRING port. While it is open, the commands the program runs
  // itself belong to it (its status registers and error queue); its
  // service requests raise the automation "RQS" event.
  void OpenStringPort();
  void CloseStringPort();
  // Null while closed.
  BrellStringParser* StringPort() const { return stringPort_.get(); }
  // BrellContext::IErrorQueue: the STRING port's queue (nothing while closed).
  void ReportError(int code) override;

  // BrellEvent::ISessionStatus: the port manager's.
  void Notify(int happening) override;
  const char* ErrorText(int happening) const override;
  void SetSessionSync(bool on) override;
  bool SessionSyncEnabled() const override;
  uint64_t MessageMark(const ScpiSession* session) override;
  bool NoticeMessageEnd(const ScpiSession* session, uint64_t mark, BrellEvent::MessageNotice notice,
                        void* user) override;
  uint64_t ClientOf(const ScpiSession* session) override;

 private:
  class GpibFace;
  class UsbFace;

  BrellContext::ProgramContext& context_;
  std::unique_ptr<ScpiSessionMgr> sessions_;
  std::unique_ptr<TelnetPorts> telnet_;
  std::unique_ptr<SocketPorts> socket_;
  std::unique_ptr<Vxi11Port> vxi11_;
  std::unique_ptr<GpibPort> gpib_;
  std::unique_ptr<UsbPort> usb_;
  std::unique_ptr<GpibFace> gpibFace_;
  std::unique_ptr<UsbFace> usbFace_;
  std::unique_ptr<BrellStringParser> stringPort_;
};

// Runs the text through the port: *response receives the answer as a new
// BSTR, or null when there is none; the port's status (E_FAIL when it
// could not run anything, -200 then queued in its error queue).
HRESULT ParseText(BrellStringParser& port, BSTR command, BSTR* response);

}  // namespace BrellPorts
