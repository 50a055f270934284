#pragma once
// The instrument as the program runs it, inside the test process: the SCPI
// tree grown from the program's static registration (the real roots and
// root node), the executor window on a UI thread with its message loop, a
// port manager over the generated command table with the internal STRING
// port and the raw socket and telnet servers on ports the system chose
// (published in the program context, as the program's ports are), the
// hardware simulation and a fresh instrument home with its settings file.
// Clients talk to it over loopback sockets as users' programs do.
//
// One instrument per test process (the tree is built once); it is shut down
// after the last test. Each test starts from Reset: a *RST, the lowest
// security level, no host parts, the host's own clock, both LAN servers
// listening, the operation-complete gate open.
//
// Thread: the test's thread; Run hands work to the UI thread and waits.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "testing/lan_client.h"

class LanSessionPool;
class SocketPorts;

namespace common_test {

class Instrument {
 public:
  static Instrument& Get();
  // Stops the servers and the UI thread (the test environment's end).
  static void Shutdown();

  // Runs `work` on the UI thread and waits for it.
  void Run(const std::function<void()>& work);
  // Runs one line of SCPI text on the UI thread as the program does
  // (ExecuteScpiLine): the response text, or "error <code>".
  std::string Line(const std::string& line);
  // The internal STRING port: the response of `text` ("" for none).
  std::string Internal(const std::string& text);

  int SocketPort() const { return socketPort_; }
  int TelnetPort() const { return telnetPort_; }
  // The LAN pools the SYSTem COMMunicate commands switch; switch them on
  // the UI thread (Run).
  LanSessionPool& Telnet();
  SocketPorts& Socket();
  const std::filesystem::path& Home() const { return home_; }

  void Reset();

  // The port manager's session sync flag (*OPC, *OPC? and *WAI of remote
  // sessions follow the operation-complete gate).
  static void SetSessionSync(bool on);
  // Hands a status happening (or a gate state, BrellScpi::kGateClose ...)
  // to every session, as the instrument posts it.
  static void Broadcast(int happening);

  Instrument(const Instrument&) = delete;
  Instrument& operator=(const Instrument&) = delete;

 private:
  Instrument();
  ~Instrument();
  struct Ports;
  struct Ui;

  std::unique_ptr<Ports> ports_;
  std::unique_ptr<Ui> ui_;
  std::filesystem::path home_;
  int socketPort_ = 0;
  int telnetPort_ = 0;
};

// A raw socket client whose session is taken (it has answered *IDN?).
torva::test::LanClient SocketClient();
// The control connection of a socket session, as a client finds it: the
// port that SYSTem:COMMunicate:LAN:CONTrol? names, taken once it answers an
// empty line.
torva::test::LanClient ControlOf(torva::test::LanClient& data);

}  // namespace common_test
