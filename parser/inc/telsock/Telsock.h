#pragma once
// The LAN driver module: TCP servers that present every accepted connection
// to a session's parser as a port driver (kpx/portdriver.h). A telnet-style
// server serves people at a terminal (echo, prompt "SCPI> ", line editing,
// Ctrl-C as device clear, Ctrl-D to leave); a raw socket server serves
// programs, and gives each connection a control port of its own, on which
// a line "DCL" clears the device and "SRQ +<status byte>" reports service
// requests.
//
// The accept thread only accepts: every connection sets itself up on its
// own thread, which calls the connection callback with connected = 1 (0: a
// session took it; any other value closes it again at once, nothing sent)
// and then reads it, and calls it with connected = 0 when the connection
// has ended, however it ended: the peer closed or reset it, a send found
// it gone, this side disconnected it, or the session's run ended. A client
// that closed before sending anything is closed unoffered. A handle that
// was taken belongs to its taker, who closes it with Close() and frees it
// with Destroy(); Close waits for the connection's reader thread.
//
// Robustness: input and output buffers are bounded (52224 bytes by
// default); a reader whose input buffer is full stops reading the socket
// until the parser has taken input, but keeps watching it for the peer's
// close or reset; every send waits for the socket only
// while it makes progress: a peer that takes no data for the send stall
// limit is disconnected. Replies on the control connection never wait: a
// control peer that does not read them loses its control connection.
//
// Thread: servers are opened and closed on any thread (not on a thread the
// callback may wait for). Handles: see kpx/portdriver.h.
#include <chrono>
#include <cstdint>

class Kpx_MemMgr;
class Kpx_PortDriver;

struct Telsock_Server;

// 0 accepts the connection; 9 (out of resources) refuses it.
using Telsock_ConnectionCallback = int (*)(Kpx_PortDriver* handle, int connected, void* context);

// Kinds of connection handle (status item 5).
inline constexpr int32_t telsock_kindSocket = 2;
inline constexpr int32_t telsock_kindTelnet = 3;

// Opens a server: `port` -1 gives 23 (telnet) or 7777 (socket), 0 lets the
// system choose; `bufferSize` -1 gives 52224; a non-zero `keepAlive` switches
// TCP keep-alive on for each connection. Null on failure with *error: 9 (no
// memory, socket or thread), 29 (bind), 30 (options or listen).
Telsock_Server* telsock_openServer(bool telnet, int port, int bufferSize, int keepAlive, Kpx_MemMgr& mm,
                                   Telsock_ConnectionCallback callback, void* context, int* error);
// Stops accepting and waits for the accept thread and for every connection
// still being set up to be answered; connections taken stay.
void telsock_closeServer(Telsock_Server* server);
// The TCP port the server listens on.
int telsock_serverPort(const Telsock_Server* server);

// Ends a connection from this side: the peer sees it closed, the parser's
// input ends, and the reader thread reports it with connected = 0.
void telsock_disconnect(Kpx_PortDriver* handle);

// On the session's worker once its parser's run over the handle has
// returned: the output goes out, then the client sees the connection end
// (after a half-close, the client reads its answers and then the end), and
// the reader thread reports it with connected = 0 unless it has already.
void telsock_endOfRun(Kpx_PortDriver* handle);

// True when the connection has ended (the peer closed or broke it, or this
// side ended it) and its reader thread is about to report it with
// connected = 0 without waiting for the parser: a taker that needs the
// handle's place may wait for that report. False while the connection
// lives, and while the input a peer sent before closing waits for the
// parser to make room.
bool telsock_peerHasGone(Kpx_PortDriver* handle);

// How long a send on a connection the server accepts from now on may make
// no progress before the peer is disconnected (60 s unless set; tests set
// it shorter). A connection keeps the limit it came with.
void telsock_setSendStallLimit(Telsock_Server* server, std::chrono::milliseconds limit);
