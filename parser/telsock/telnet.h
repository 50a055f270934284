#pragma once
// The telnet side of a LAN session, as plain functions over a state: the
// receive filter (option negotiation, interrupts, carriage returns,
// backspaces), the line assembly of a session that echoes, and the output
// line ends.
//
// Thread: the state belongs to one connection; the receive side runs on
// its reader thread, the output side on whichever thread writes.
#include <cstddef>
#include <cstdint>
#include <string>

namespace telsock {

inline constexpr uint8_t kIac = 255;
inline constexpr uint8_t kWill = 251;
inline constexpr uint8_t kWont = 252;
inline constexpr uint8_t kDo = 253;
inline constexpr uint8_t kDont = 254;
inline constexpr uint8_t kOptionEcho = 1;
inline constexpr uint8_t kOptionSuppressGoAhead = 3;

struct TelnetState {
  // 0 normal, 1 after CR, 2 after IAC, 3 after an option command, 4 in a
  // sub-negotiation (IAC SB ... IAC SE), 5 after IAC in a sub-negotiation
  uint8_t state = 0;
  uint8_t command = 0;  // the option command met in state 2
  uint16_t subnegotiated = 0;  // bytes of the open sub-negotiation read so far
  bool echoSuppressed = false;
  bool remote[8] = {};  // options the client does
  bool local[8] = {};   // options this side does; local[1] is the local echo
  bool LocalEcho() const { return local[kOptionEcho]; }
};

// What one received block gave besides the kept bytes.
struct TelnetReceived {
  size_t kept = 0;       // bytes left at the start of the block
  int interrupts = 0;    // Ctrl-C, and IAC BRK, IP, AO or EL
  bool endSession = false;  // Ctrl-D
  std::string answers;   // option answers to send (IAC, command, option each)
};

// Filters a received block of `count` bytes in place, in a buffer of
// `capacity`. Sub-negotiations are consumed whole (this side offers no
// option that has one); an IAC with another command inside one ends it and
// counts as that command. One that runs past kMaxSubnegotiation bytes
// without its IAC SE ends there and what follows is data again, so that a
// client that never closes one cannot hold the session. An IAC followed by
// a byte that is no command (below 240) is data, and so is that byte; when
// the IAC ended the last block it goes in front of this one, given the
// room (else it is dropped).
inline constexpr uint16_t kMaxSubnegotiation = 256;
TelnetReceived TelnetReceive(TelnetState& state, uint8_t* data, size_t count, size_t capacity);

// Data bytes as the connection sends them: a 0xFF byte goes out doubled
// (IAC IAC), so that the client does not take it for a command. Appends to
// out.
void TelnetEscape(const uint8_t* data, size_t count, std::string& out);

// The answer to an option command received (IAC, command, option), by the
// negotiation rules; also used to announce echo and go-ahead suppression
// at the start (as if the client had asked for them).
void TelnetAnswer(TelnetState& state, uint8_t command, uint8_t option, std::string& answers);

// Edits the input of a session with local echo between `released` and
// `end` from `editAt` on: CR followed by LF or NUL becomes LF, a backspace
// takes the byte before it away (never a released one). A CR at the end
// waits for the next byte. Input is released up to and including its last
// LF, or all of it when the buffer (`capacity`) is full. Updates all three
// positions.
void TelnetAssemble(uint8_t* buffer, size_t capacity, size_t& released, size_t& editAt, size_t& end);

// Output line ends: a CR or LF is held until the next byte tells how it is
// sent; an END cell (any code above 255) is CR LF; a 0xFF byte is doubled.
struct TelnetOutput {
  uint8_t held = 0;  // 0 none, 1 CR, 2 LF
};
void TelnetTranslate(TelnetOutput& output, unsigned code, std::string& out);

}  // namespace telsock
