#pragma once
// The GPIB interface of the instrument, standing in for the board's driver
// library: it answers the controller as a talker/listener device at its
// primary address and serves the instrument's message exchange
// (msgdev::MessageDevice).
//
// The controller is whatever connects to the Unix stream socket at the
// setup's path (<home>/run/gpib in the program). Frames (msgdev/far_side.h):
//   'W' flags (bit 0: EOI with the last byte), data   listen: program bytes
//   'R' u32 count, u32 timeout in ms                   talk: answered by
//   'D' flags (bit 0: END with the last byte), data    the bytes read
//   'P'                                                serial poll: answered by
//   'S' status byte                                    (request-service bit served)
//   'C'                                                device clear (DCL/SDC)
//   'G'                                                group execute trigger
// A read gives what the instrument answered within the timeout: all of a
// response up to its END, or `count` bytes, or less when the time ran out.
// A read that finds the instrument idle with nothing to say makes it report
// "Query UNTERMINATED"; a write that comes while a response is unread makes
// it report "Query INTERRUPTED". Frames of any other kind end the
// connection.
//
// Thread: OpenInterface on any thread; the interface serves the far side on
// a thread of its own.
#include <filesystem>
#include <memory>
#include <string>

#include "msgdev/endpoint.h"

namespace gpib {

inline constexpr char kWrite = 'W';
inline constexpr char kRead = 'R';
inline constexpr char kData = 'D';
inline constexpr char kPoll = 'P';
inline constexpr char kStatus = 'S';
inline constexpr char kClear = 'C';
inline constexpr char kTrigger = 'G';
inline constexpr uint8_t kFlagEnd = 0x01;

struct Setup {
  std::filesystem::path socketPath;
  int primaryAddress = 17;
};

// The interface serving at setup.socketPath; null with the reason in *error
// when it cannot listen there.
std::unique_ptr<msgdev::Endpoint> OpenInterface(const Setup& setup, std::string* error);

}  // namespace gpib
