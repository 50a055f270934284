// Telnet receive filter, line assembly and output line ends.
#include "telnet.h"

#include <cstring>

namespace telsock {
namespace {

constexpr uint8_t kCtrlC = 3;
constexpr uint8_t kCtrlD = 4;
constexpr uint8_t kBackspace = 8;
constexpr uint8_t kLineFeed = 10;
constexpr uint8_t kCarriageReturn = 13;
constexpr uint8_t kBreak = 243;
constexpr uint8_t kInterruptProcess = 244;
constexpr uint8_t kAbortOutput = 245;
constexpr uint8_t kEraseLine = 248;
constexpr uint8_t kFirstCommand = 240;  // bytes after IAC from here on are commands
constexpr uint8_t kSubnegotiationEnd = 240;
constexpr uint8_t kSubnegotiation = 250;
constexpr uint8_t kLastOption = 7;  // the options the state keeps flags for

void Send(std::string& answers, uint8_t command, uint8_t option) {
  answers += static_cast<char>(kIac);
  answers += static_cast<char>(command);
  answers += static_cast<char>(option);
}

// One byte of the normal data stream (states 0 and 1).
void NormalByte(TelnetState& s, TelnetReceived& r, uint8_t* data, size_t& kept, uint8_t b) {
  const bool afterCr = s.state == 1;
  s.state = 0;
  if (afterCr && (b == 0 || b == kLineFeed)) {
    data[kept++] = kLineFeed;
    return;
  }
  switch (b) {
    case kIac: s.state = 2; return;
    case kCtrlC: ++r.interrupts; return;
    case kCtrlD: r.endSession = true; return;
    case kCarriageReturn:
      s.state = 1;
      if (s.LocalEcho()) data[kept++] = b;
      return;
    case kBackspace:
      // Takes back the byte before it in this block; one of an earlier block
      // is taken back by the line assembly, which keeps the backspace for it.
      if (kept > 0 && data[kept - 1] != kBackspace)
        --kept;
      else
        data[kept++] = b;
      return;
    default: data[kept++] = b;
  }
}

// A byte after IAC (state 2). A byte below the commands makes the IAC a
// data byte that came unescaped (a Latin-1 "y" with diaeresis): both are
// data, so that the session goes on as a raw socket's would.
void CommandByte(TelnetState& s, TelnetReceived& r, uint8_t* data, size_t& kept, uint8_t b) {
  if (b < kFirstCommand) {
    data[kept++] = kIac;
    s.state = 0;
    NormalByte(s, r, data, kept, b);
    return;
  }
  if (b == kBreak || b == kInterruptProcess || b == kAbortOutput || b == kEraseLine) ++r.interrupts;
  if (b >= kWill && b <= kDont) {
    s.command = b;
    s.state = 3;
    return;
  }
  if (b == kSubnegotiation) {
    s.state = 4;
    s.subnegotiated = 0;
    return;
  }
  if (b == kIac) data[kept++] = kIac;
  s.state = 0;
}

// A byte of a sub-negotiation (states 4 and 5): consumed up to IAC SE, or
// up to the bound, after which the byte is data again.
void SubnegotiationByte(TelnetState& s, TelnetReceived& r, uint8_t* data, size_t& kept, uint8_t b) {
  if (s.state == 4) {
    if (s.subnegotiated >= kMaxSubnegotiation) {
      s.state = 0;
      NormalByte(s, r, data, kept, b);
      return;
    }
    ++s.subnegotiated;
    if (b == kIac) s.state = 5;
    return;
  }
  if (b == kSubnegotiationEnd) {
    s.state = 0;
  } else if (b == kIac || b < kFirstCommand) {
    s.state = 4;  // a 0xFF byte of the sub-negotiation's data
  } else {
    s.state = 2;
    CommandByte(s, r, data, kept, b);
  }
}

}  // namespace

void TelnetAnswer(TelnetState& s, uint8_t command, uint8_t option, std::string& answers) {
  const bool kept = option <= kLastOption;
  switch (command) {
    case kWill:
      if (option == 0 || option == kOptionEcho || option == kOptionSuppressGoAhead) {
        if (s.remote[option]) return;
        s.remote[option] = true;
        if (option == kOptionEcho) s.local[kOptionEcho] = false;  // the client echoes
        Send(answers, kDo, option);
      } else {
        Send(answers, kDont, option);
      }
      return;
    case kWont:
      if (!kept) {
        Send(answers, kDont, option);
      } else if (s.remote[option]) {
        s.remote[option] = false;
        if (option == kOptionEcho) s.local[kOptionEcho] = true;
        Send(answers, kDont, option);
      }
      return;
    case kDo:
      if (option == kOptionEcho || option == kOptionSuppressGoAhead) {
        if (s.local[option]) return;
        s.local[option] = true;
        if (option == kOptionEcho) s.remote[kOptionEcho] = false;
        Send(answers, kWill, option);
      } else {
        Send(answers, kWont, option);
      }
      return;
    case kDont:
      if (!kept) {
        Send(answers, kWont, option);
      } else if (s.local[option]) {
        s.local[option] = false;
        Send(answers, kWont, option);
      }
      return;
    default: return;
  }
}

TelnetReceived TelnetReceive(TelnetState& s, uint8_t* data, size_t count, size_t capacity) {
  TelnetReceived r;
  size_t kept = 0;
  size_t i = 0;
  // An IAC that ended the last block and starts no command goes in front of
  // this block as data. The filter works in place: without the room for it
  // the IAC is dropped.
  if (s.state == 2 && count > 0 && data[0] < kFirstCommand) {
    s.state = 0;
    if (count < capacity) {
      std::memmove(data + 1, data, count);
      data[0] = kIac;
      ++count;
      kept = i = 1;
    }
  }
  for (; i < count; ++i) {
    const uint8_t b = data[i];
    if (s.state == 2) {
      CommandByte(s, r, data, kept, b);
    } else if (s.state >= 4) {
      SubnegotiationByte(s, r, data, kept, b);
    } else if (s.state == 3) {
      s.state = 0;
      TelnetAnswer(s, s.command, b, r.answers);
    } else {
      NormalByte(s, r, data, kept, b);
    }
  }
  r.kept = kept;
  return r;
}

void TelnetAssemble(uint8_t* buffer, size_t capacity, size_t& released, size_t& editAt, size_t& end) {
  size_t w = editAt;
  size_t r = editAt;
  while (r < end) {
    const uint8_t b = buffer[r];
    if (b == kCarriageReturn) {
      if (r + 1 == end) break;  // what follows decides
      if (buffer[r + 1] == kLineFeed || buffer[r + 1] == 0) {
        buffer[w++] = kLineFeed;
        r += 2;
        continue;
      }
    }
    ++r;
    if (b == kBackspace) {
      if (w > released) --w;
      continue;
    }
    buffer[w++] = b;
  }
  editAt = w;
  if (r < end) buffer[w++] = kCarriageReturn;  // the CR that waits
  end = w;
  for (size_t i = editAt; i > released; --i) {
    if (buffer[i - 1] == kLineFeed) {
      released = i;
      return;
    }
  }
  if (end == capacity) released = editAt = end;
}

void TelnetEscape(const uint8_t* data, size_t count, std::string& out) {
  for (size_t i = 0; i < count; ++i) {
    out += static_cast<char>(data[i]);
    if (data[i] == kIac) out += static_cast<char>(kIac);
  }
}

void TelnetTranslate(TelnetOutput& o, unsigned code, std::string& out) {
  const auto emit = [&out](std::initializer_list<uint8_t> bytes) {
    for (uint8_t b : bytes) out += static_cast<char>(b);
  };
  if (code > 0xFF) {
    if (o.held == 1) emit({kCarriageReturn, 0});
    if (o.held == 2) emit({kCarriageReturn, kLineFeed});
    emit({kCarriageReturn, kLineFeed});
    o.held = 0;
    return;
  }
  const auto b = static_cast<uint8_t>(code);
  if (b == kCarriageReturn) {
    if (o.held == 1) emit({kCarriageReturn, 0});  // CR CR: the second is held
    if (o.held == 2) {
      emit({kCarriageReturn, kLineFeed});  // LF CR
      o.held = 0;
      return;
    }
    o.held = 1;
    return;
  }
  if (b == kLineFeed) {
    if (o.held == 0) {
      o.held = 2;
      return;
    }
    emit({kCarriageReturn, kLineFeed});
    o.held = o.held == 2 ? 2 : 0;  // LF LF holds the second LF; CR LF is done
    return;
  }
  if (o.held == 1) emit({kCarriageReturn, 0});
  if (o.held == 2) emit({kCarriageReturn, kLineFeed});
  o.held = 0;
  TelnetEscape(&b, 1, out);
}

}  // namespace telsock
