/*
 * Answers VXI-11 calls for one shared instrument. A call arrives on the core or the abort service,
 * is decoded, matched to its link and run against the device's message exchange, and the outcome
 * goes back as a protocol error code. The mutex guards the link table, the device lock, the
 * interrupt channels and the stop and service request flags; it is not held during device reads
 * and writes, so an abort can reach a link that is waiting. Service requests leave on a thread of
 * their own. Shutdown first raises the flags and wakes the waiters, and only then joins the
 * threads.
 */
#include "Vxi11Server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <limits>

#include "stx/thread_name.h"

namespace vxi11 {

// Held by shared pointer, so an operation under way keeps its link alive after the table has
// dropped it. The abort flag is atomic because device waits look at it without the mutex; srq and
// handle are read and written under the mutex.
struct Server::Link {
  int32_t id = 0;
  uint64_t connection = 0;
  int device = 0;  // 1 first, 2 second
  std::atomic<bool> abort{false};
  bool srq = false;
  std::string handle;
};

namespace {

using msgdev::Clock;

constexpr int kMaxConnections = 64;
// A connection without a link is let go after this long without a call.
constexpr std::chrono::seconds kIdleLimit{30};
constexpr int kInterruptConnectMs = 2000;
// Bounds a send to a client that does not read: ServiceRequests sends with the mutex held, so
// other calls wait meanwhile.
constexpr int kInterruptSendSeconds = 2;
constexpr uint32_t kInterruptFamilyTcp = 0;

// Turns a relative timeout into a fixed deadline that several waits can share. With 0 the deadline
// is already reached, so a wait tests its condition and returns.
Clock::time_point After(uint32_t ms) { return Clock::now() + std::chrono::milliseconds(ms); }

std::string Lower(std::string_view text) {
  std::string s(text);
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

int32_t ErrorOf(msgdev::Outcome outcome) {
  switch (outcome) {
    case msgdev::Outcome::kDone: return kNoError;
    case msgdev::Outcome::kTimedOut: return kIoTimeout;
    case msgdev::Outcome::kAborted: return kAbort;
    case msgdev::Outcome::kClosed: return kIoError;
  }
  return kIoError;
}

// A TCP connection to the client's interrupt server, made within the limit.
int ConnectInterrupt(uint32_t address, uint16_t port) {
  // Non-blocking, so that connect returns at once and poll sets the time limit.
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(address);
  a.sin_port = htons(port);
  int error = 0;
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    pollfd p{fd, POLLOUT, 0};
    socklen_t length = sizeof error;
    // A poll result of 1 only says the attempt has ended; SO_ERROR says how, 0 meaning connected.
    // A timeout or a failed query counts as an error too.
    if (errno != EINPROGRESS || poll(&p, 1, kInterruptConnectMs) != 1 ||
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
      error = -1;
  }
  if (error != 0) {
    close(fd);
    return -1;
  }
  // Blocking again, since the send limit set below has no effect on a non-blocking socket.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  const timeval limit{kInterruptSendSeconds, 0};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  return fd;
}

}  // namespace

// ---- Lifetime ------------------------------------------------------------------------------

Server::Server(const ServerSetup& setup)
    : Endpoint(msgdev::Rules{.unterminatedOnEmptyTalk = false, .newlineIsEnd = true}),
      setup_(setup),
      address_(setup.address),
      core_(coreProgram_, {kCoreProgram, kVxi11Version}, setup.maxRecvSize + 4096, kMaxConnections, kIdleLimit),
      abort_(abortProgram_, {kAbortProgram, kVxi11Version}, 4096, kMaxConnections, kIdleLimit) {}

Server::~Server() { Close(); }

std::unique_ptr<Server> Server::Open(const ServerSetup& setup, std::string* error) {
  auto server = std::make_unique<Server>(setup);
  if (!server->Start(error)) return nullptr;
  return server;
}

bool Server::Start(std::string* error) {
  // Both ports must be listening before a thread starts, so a failure here leaves nothing to join.
  // The abort port is the system's choice; clients learn it from the create_link answer.
  if (!core_.Listen(INADDR_ANY, setup_.corePort, error) || !abort_.Listen(INADDR_ANY, 0, error)) return false;
  // Only sets a flag and wakes the sending thread, so whoever raises the request does no network
  // work. Requests raised before that thread runs merge into one.
  device_->SetServiceRequestHandler([this](uint8_t) {
    std::scoped_lock guard(mutex_);
    srqPending_ = true;
    srqWake_.notify_all();
  });
  srqThread_ = std::thread([this] { ServiceRequests(); });
  core_.Start();
  abort_.Start();
  return true;
}

void Server::StopListening() {
  core_.StopListening();
  abort_.StopListening();
  {
    std::scoped_lock guard(mutex_);
    // Set under the mutex, so a waiter cannot test its condition and then miss the notification.
    // Waits for the lock end through the two conditions here, waits inside the device through the
    // abort flags and WakeHost.
    stopping_ = true;
    for (auto& [lid, link] : links_) link->abort = true;
    lockChanged_.notify_all();
    srqWake_.notify_all();
  }
  device_->WakeHost();
}

void Server::Close() {
  // Lets the destructor follow an explicit Close.
  if (closed_) return;
  closed_ = true;
  StopListening();
  device_->Close();
  // The joins come before the mutex is taken: the threads need it themselves to finish, and
  // holding it here would deadlock.
  if (srqThread_.joinable()) srqThread_.join();
  core_.Join();
  abort_.Join();
  device_->SetServiceRequestHandler(nullptr);
  std::scoped_lock guard(mutex_);
  for (auto& [connection, channel] : interrupts_) close(channel.fd);
  interrupts_.clear();
  links_.clear();
}

// ---- Links ---------------------------------------------------------------------------------

int Server::DeviceOf(std::string_view name) const {
  // Case does not matter. At address 17, "GPIB0,17" becomes "gpib0,17", the part after the prefix
  // is "17" and the answer is 2; "gpib0,5" gives 0.
  const std::string lower = Lower(name);
  if (lower == Lower(setup_.firstDevice)) return 1;
  const std::string prefix = Lower(setup_.secondDevice) + ",";
  if (lower.rfind(prefix, 0) != 0) return 0;
  const std::string number = lower.substr(prefix.size());
  // One or two digits and nothing else, so that stoi below can neither throw nor overflow. A
  // leading zero passes: "07" matches address 7.
  if (number.empty() || number.size() > 2 || !std::all_of(number.begin(), number.end(), ::isdigit)) return 0;
  return std::stoi(number) == address_ ? 2 : 0;
}

std::shared_ptr<Server::Link> Server::FindLink(int32_t lid, uint64_t connection) {
  std::scoped_lock guard(mutex_);
  const auto found = links_.find(lid);
  // An id that belongs to another connection is answered as if it did not exist.
  if (found == links_.end() || found->second->connection != connection) return nullptr;
  return found->second;
}

int32_t Server::Access(Link& link, int32_t flags, uint32_t lockTimeout) {
  // Checks the device lock without taking it: on an unlocked device, links may run operations side
  // by side. Only Lock and CreateLink set an owner.
  std::unique_lock lock(mutex_);
  auto free = [&] { return lockOwner_ == 0 || lockOwner_ == link.id; };
  if (free()) return kNoError;
  if (!(flags & kFlagWaitLock)) return kLockedByAnother;
  lockChanged_.wait_until(lock, After(lockTimeout), [&] { return free() || link.abort || stopping_; });
  // Tested before the lock, so an aborted wait answers 23 even if the lock came free at the same
  // moment.
  if (link.abort) return kAbort;
  return free() ? kNoError : kLockedByAnother;
}

void Server::CreateLink(const Peer& peer, const CreateLinkParms& p, XdrWriter& results) {
  // The answer has the same four fields on failure, with link id 0.
  auto answer = [&](int32_t error, int32_t lid) {
    results.I32(error);
    results.I32(lid);
    results.U32(abort_.Port());
    results.U32(setup_.maxRecvSize);
  };
  const int device = DeviceOf(p.device);
  if (device == 0) return answer(kDeviceNotAccessible, 0);
  auto link = std::make_shared<Link>();
  {
    std::scoped_lock guard(mutex_);
    const int limit = device == 1 ? setup_.firstLinks : setup_.secondLinks;
    // The limit is per device name over all connections. Counting and inserting happen in one
    // locked section, so two clients cannot both take the last place.
    const auto same = std::count_if(links_.begin(), links_.end(), [&](const auto& l) { return l.second->device == device; });
    if (stopping_ || same >= limit) return answer(kOutOfResources, 0);
    link->id = nextLid_++;
    link->connection = peer.connection;
    link->device = device;
    links_[link->id] = link;
  }
  if (p.lockDevice) {
    std::unique_lock lock(mutex_);
    // The new link is in the table during this wait and counts toward the limit. Its abort flag is
    // not looked at, as the client has not been told the id yet.
    lockChanged_.wait_until(lock, After(p.lockTimeout), [&] { return lockOwner_ == 0 || stopping_; });
    if (lockOwner_ != 0 || stopping_) {
      // A link that cannot get its lock is taken back whole; its id is not given out again, since
      // nextLid_ has moved on.
      links_.erase(link->id);
      return answer(kLockedByAnother, 0);
    }
    lockOwner_ = link->id;
  }
  answer(kNoError, link->id);
}

int32_t Server::DestroyLink(Link& link) {
  std::scoped_lock guard(mutex_);
  // The caller's shared pointer keeps the link valid after the erase, so its id can still be
  // compared with the lock owner.
  links_.erase(link.id);
  if (lockOwner_ == link.id) {
    lockOwner_ = 0;
    lockChanged_.notify_all();
  }
  return kNoError;
}

bool Server::HoldsLink(uint64_t connection) {
  std::scoped_lock guard(mutex_);
  // An interrupt channel alone is enough for the connection to count as holding state, even with
  // no link left.
  if (interrupts_.count(connection)) return true;
  return std::any_of(links_.begin(), links_.end(), [&](const auto& l) { return l.second->connection == connection; });
}

void Server::DropConnection(uint64_t connection) {
  std::scoped_lock guard(mutex_);
  for (auto it = links_.begin(); it != links_.end();) {
    if (it->second->connection != connection) {
      ++it;
      continue;
    }
    // A client that vanishes while holding the device lock must release it here, or the other
    // links would stay locked out.
    if (lockOwner_ == it->first) {
      lockOwner_ = 0;
      lockChanged_.notify_all();
    }
    it = links_.erase(it);
  }
  if (auto found = interrupts_.find(connection); found != interrupts_.end()) {
    close(found->second.fd);
    interrupts_.erase(found);
  }
}

// ---- Operations ----------------------------------------------------------------------------

// A write answers once the instrument has read and run what it took (or
// waits for its response to be read), so that the status byte read next
// shows what the message did. An instrument still busy when io_timeout
// ends does not fail the write: the data were taken.
int32_t Server::Write(Link& link, const WriteParms& p, uint32_t* size) {
  *size = 0;
  if (const int32_t error = Access(link, p.flags, p.lockTimeout)) return error;
  // One deadline covers the write and the settling, not the lock wait before it: with an
  // io_timeout of 2000 ms, a write that takes 1500 leaves 500 for the instrument.
  const auto deadline = After(p.ioTimeout);
  const msgdev::WriteResult r = device_->Write({reinterpret_cast<const uint8_t*>(p.data.data()), p.data.size()},
                                               (p.flags & kFlagEnd) != 0, deadline, &link.abort);
  *size = static_cast<uint32_t>(r.accepted);
  // The accepted count is already stored, so a write that fails partway still reports how much was
  // taken.
  if (r.outcome != msgdev::Outcome::kDone) return ErrorOf(r.outcome);
  const msgdev::Outcome settled = device_->AwaitInstrument(deadline, &link.abort);
  return settled == msgdev::Outcome::kTimedOut ? kNoError : ErrorOf(settled);
}

// A read answers what came within io_timeout: a read that got part of a
// response answers that part (reason 0), one that got nothing error 15.
int32_t Server::Read(Link& link, const ReadParms& p, int32_t* reason, std::string* data) {
  *reason = 0;
  if (const int32_t error = Access(link, p.flags, p.lockTimeout)) return error;
  const size_t wanted = std::min(p.requestSize, setup_.maxRecvSize);
  const int termChar = (p.flags & kFlagTermCharSet) ? p.termChar : -1;
  msgdev::ReadResult r = device_->Read(wanted, termChar, After(p.ioTimeout), &link.abort);
  // Compared with the client's own figure, not the capped one: with the default limit, a request
  // for 2097152 bytes gets at most 1048576 and no count reason, so the client can tell that its
  // request was not filled.
  if (r.data.size() == p.requestSize) *reason |= kReasonRequestCount;
  if (r.termChar) *reason |= kReasonChar;
  if (r.end) *reason |= kReasonEnd;
  *data = std::move(r.data);
  // An empty timed-out read falls through to the timeout error.
  if (r.outcome == msgdev::Outcome::kTimedOut && !data->empty()) return kNoError;
  return ErrorOf(r.outcome);
}

int32_t Server::Generic(uint32_t procedure, Link& link, const GenericParms& p, uint8_t* stb) {
  if (const int32_t error = Access(link, p.flags, p.lockTimeout)) return error;
  switch (procedure) {
    case kDeviceReadStb: *stb = device_->SerialPoll(); break;
    case kDeviceTrigger: device_->Trigger(); break;
    case kDeviceClear: device_->Clear(); break;
    default: break;  // remote and local: the instrument has no local lockout to switch
  }
  return kNoError;
}

int32_t Server::Lock(Link& link, const LockParms& p) {
  std::unique_lock lock(mutex_);
  auto free = [&] { return lockOwner_ == 0 || lockOwner_ == link.id; };
  // A link that already owns the lock gets it again at once. Nothing is counted, so a single
  // Unlock releases it.
  if (!free() && (p.flags & kFlagWaitLock))
    lockChanged_.wait_until(lock, After(p.lockTimeout), [&] { return free() || link.abort || stopping_; });
  if (link.abort) return kAbort;
  if (!free()) return kLockedByAnother;
  lockOwner_ = link.id;
  return kNoError;
}

int32_t Server::Unlock(Link& link) {
  std::scoped_lock guard(mutex_);
  if (lockOwner_ != link.id) return kNoLockHeld;
  lockOwner_ = 0;
  // Wakes all waiters, because each tests its own condition and a single wake could go to one that
  // cannot proceed.
  lockChanged_.notify_all();
  return kNoError;
}

// The interrupt channel goes back to the client's own address only: the
// server never connects elsewhere on a client's word.
int32_t Server::CreateInterrupt(const Peer& peer, const RemoteFunc& f) {
  if (f.family != kInterruptFamilyTcp) return kNotSupported;
  if (f.hostAddress != peer.address) return kParameterError;
  {
    std::scoped_lock guard(mutex_);
    if (interrupts_.count(peer.connection)) return kChannelAlreadyEstablished;
  }
  // Connecting may take up to two seconds, so the mutex is released meanwhile and other clients go
  // on.
  const int fd = ConnectInterrupt(f.hostAddress, f.hostPort);
  if (fd < 0) return kChannelNotEstablished;
  std::scoped_lock guard(mutex_);
  interrupts_[peer.connection] = Interrupt{fd, f.program, f.version};
  return kNoError;
}

int32_t Server::DestroyInterrupt(const Peer& peer) {
  std::scoped_lock guard(mutex_);
  const auto found = interrupts_.find(peer.connection);
  if (found == interrupts_.end()) return kChannelNotEstablished;
  close(found->second.fd);
  interrupts_.erase(found);
  return kNoError;
}

int32_t Server::Abort(int32_t lid) {
  std::shared_ptr<Link> link;
  {
    std::scoped_lock guard(mutex_);
    // The abort channel is a connection of its own, so the link is found by id alone, unlike in
    // FindLink.
    const auto found = links_.find(lid);
    if (found == links_.end()) return kInvalidLink;
    link = found->second;
    link->abort = true;
    lockChanged_.notify_all();
  }
  // The notification above reaches a link waiting for the lock; this reaches one waiting inside
  // the device.
  device_->WakeHost();
  return kNoError;
}

// device_intr_srq to every link that enabled service requests, on its
// client's interrupt channel; answers the clients send back are dropped.
void Server::ServiceRequests() {
  stx::SetThreadName("vxi11 srq");
  std::unique_lock lock(mutex_);
  for (;;) {
    srqWake_.wait(lock, [&] { return srqPending_ || stopping_; });
    if (stopping_) return;
    // Cleared before sending. A request raised during the loop waits for the mutex and sets the
    // flag again, so it gets a round of its own.
    srqPending_ = false;
    for (const auto& [lid, link] : links_) {
      if (!link->srq) continue;
      const auto channel = interrupts_.find(link->connection);
      if (channel == interrupts_.end()) continue;
      char drained[512];
      // Unread answers would otherwise pile up in the socket's receive buffer; MSG_DONTWAIT ends
      // the loop once nothing is there.
      while (recv(channel->second.fd, drained, sizeof drained, MSG_DONTWAIT) > 0) {
      }
      XdrWriter args;
      args.Opaque(link->handle);
      SendAll(channel->second.fd, RecordMark(CallMessage(nextXid_++, channel->second.program,
                                                         channel->second.version, kDeviceIntrSrq, args.Bytes())));
    }
  }
}

// ---- Dispatch ------------------------------------------------------------------------------

AcceptStat Server::CoreProgram::Dispatch(const Peer& peer, uint32_t procedure, std::string_view args,
                                         XdrWriter& results) {
  return s_.CoreCall(peer, procedure, args, results);
}

// A device_write longer than the record the core channel takes is answered
// as one longer than maxRecvSize; other calls cut short are garbage.
AcceptStat Server::CoreProgram::DispatchCut(const Peer& peer, uint32_t procedure, std::string_view args,
                                            XdrWriter& results) {
  if (procedure != kDeviceWrite) return kGarbageArgs;
  XdrReader r(args);
  const int32_t lid = r.I32();
  if (!r.Ok()) return kGarbageArgs;
  // The link id stands first in the arguments and so survives the cut; an unknown link takes
  // precedence over the size error.
  results.I32(s_.FindLink(lid, peer.connection) ? kParameterError : kInvalidLink);
  results.U32(0);
  return kSuccess;
}

AcceptStat Server::AbortProgram::Dispatch(const Peer&, uint32_t procedure, std::string_view args,
                                          XdrWriter& results) {
  if (procedure == 0) return kSuccess;  // the null procedure
  int32_t lid = 0;
  if (procedure != kDeviceAbort) return kProcUnavail;
  if (!DecodeLink(args, &lid)) return kGarbageArgs;
  results.I32(s_.Abort(lid));
  return kSuccess;
}

AcceptStat Server::CoreCall(const Peer& peer, uint32_t procedure, std::string_view args, XdrWriter& results) {
  if (procedure == 0) return kSuccess;  // the null procedure
  if (procedure == kCreateLink) {
    CreateLinkParms p;
    if (!Decode(args, &p)) return kGarbageArgs;
    CreateLink(peer, p, results);
    return kSuccess;
  }
  if (procedure == kCreateIntrChan) {
    RemoteFunc f;
    if (!Decode(args, &f)) return kGarbageArgs;
    results.I32(CreateInterrupt(peer, f));
    return kSuccess;
  }
  if (procedure == kDestroyIntrChan) {
    if (!args.empty()) return kGarbageArgs;
    results.I32(DestroyInterrupt(peer));
    return kSuccess;
  }
  static constexpr uint32_t kWithLink[] = {kDeviceWrite, kDeviceRead,   kDeviceReadStb,   kDeviceTrigger,
                                           kDeviceClear, kDeviceRemote, kDeviceLocal,     kDeviceLock,
                                           kDeviceUnlock, kDestroyLink, kDeviceEnableSrq, kDeviceDocmd};
  // Unknown procedures are turned away before their arguments are looked at, so they answer
  // unavailable and not garbage.
  if (std::find(std::begin(kWithLink), std::end(kWithLink), procedure) == std::end(kWithLink)) return kProcUnavail;
  // The rest names a link first.
  int32_t lid = 0;
  {
    XdrReader r(args);
    lid = r.I32();
    if (!r.Ok()) return kGarbageArgs;
  }
  // May be null. Most cases look at it only after decoding, so malformed arguments take precedence
  // over an invalid link.
  const std::shared_ptr<Link> link = FindLink(lid, peer.connection);
  // Writes the error and then the remaining result fields, empty or zero, since the client decodes
  // the same layout on failure.
  auto invalid = [&](auto&& writeRest) {
    results.I32(kInvalidLink);
    writeRest();
    return kSuccess;
  };
  switch (procedure) {
    case kDeviceWrite: {
      WriteParms p;
      // Decoded without a size limit of its own, so that an overlong write gets a proper error
      // from the check below instead of garbage arguments.
      if (!Decode(args, &p, std::numeric_limits<uint32_t>::max())) return kGarbageArgs;
      if (!link) return invalid([&] { results.U32(0); });
      // More than the link said it takes: refused whole, the link goes on.
      if (p.data.size() > setup_.maxRecvSize) {
        results.I32(kParameterError);
        results.U32(0);
        return kSuccess;
      }
      // Drops an abort that came while no call was running; left set, it would end this write at
      // once.
      link->abort = false;
      uint32_t size = 0;
      results.I32(Write(*link, p, &size));
      results.U32(size);
      return kSuccess;
    }
    case kDeviceRead: {
      ReadParms p;
      if (!Decode(args, &p)) return kGarbageArgs;
      if (!link) return invalid([&] { results.I32(0), results.Opaque({}); });
      link->abort = false;
      int32_t reason = 0;
      std::string data;
      // The error is the first result field but is known only after the read, so reason and data
      // wait in locals until it is written.
      results.I32(Read(*link, p, &reason, &data));
      results.I32(reason);
      results.Opaque(data);
      return kSuccess;
    }
    case kDeviceReadStb:
    case kDeviceTrigger:
    case kDeviceClear:
    case kDeviceRemote:
    case kDeviceLocal: {
      GenericParms p;
      if (!Decode(args, &p)) return kGarbageArgs;
      const bool withStb = procedure == kDeviceReadStb;
      if (!link) return invalid([&] { if (withStb) results.U32(0); });
      link->abort = false;
      uint8_t stb = 0;
      results.I32(Generic(procedure, *link, p, &stb));
      if (withStb) results.U32(stb);
      return kSuccess;
    }
    case kDeviceLock: {
      LockParms p;
      if (!Decode(args, &p)) return kGarbageArgs;
      if (!link) return invalid([] {});
      link->abort = false;
      results.I32(Lock(*link, p));
      return kSuccess;
    }
    case kDeviceUnlock:
    case kDestroyLink: {
      if (!DecodeLink(args, &lid)) return kGarbageArgs;
      if (!link) return invalid([] {});
      results.I32(procedure == kDeviceUnlock ? Unlock(*link) : DestroyLink(*link));
      return kSuccess;
    }
    case kDeviceEnableSrq: {
      EnableSrqParms p;
      if (!Decode(args, &p)) return kGarbageArgs;
      if (!link) return invalid([] {});
      {
        // ServiceRequests reads both fields under this mutex, so it sees the flag and the handle
        // change together.
        std::scoped_lock guard(mutex_);
        link->srq = p.enable;
        link->handle = std::string(p.handle);
      }
      results.I32(kNoError);
      return kSuccess;
    }
    case kDeviceDocmd: {
      results.I32(link ? kNotSupported : kInvalidLink);
      results.Opaque({});
      return kSuccess;
    }
    default: return kProcUnavail;
  }
}

}  // namespace vxi11
