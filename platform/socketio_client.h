#pragma once
// The Socket.IO v4 link to the chat server: Engine.IO 4 over a WebSocket from
// the start (never long-polling), the default namespace only, one thread.
//
// The link is polled, never waited on: sio_poll reads what has arrived, answers
// the server's pings and queues events inside the link, consuming none, so it
// is safe to call from the idle hook while another wait runs; sio_watch names
// the socket such a wait polls. Error texts never hold the auth payload or any
// text of it (such as the token). Nothing the server sends unasked is kept:
// acknowledgements of numbers the link never sent, binary packets and other
// namespaces are dropped as they come.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/idle.h"

namespace platform {

// Results of sio_poll and sio_status. Every value but failed and closed means
// the link is alive.
inline constexpr int sio_failed = -1;
inline constexpr int sio_connecting = 1;
inline constexpr int sio_open = 2;
inline constexpr int sio_closed = 3;  // closed by the server
// Result of sio_take_event when no event is waiting.
inline constexpr int sio_no_event = -2;

// True for the statuses of a lost link: failed or closed.
inline bool sio_lost(int status) { return status == sio_failed || status == sio_closed; }

struct SioLinkState;
struct SioLinkStateDeleter { void operator()(SioLinkState* state) const; };

// A link. A default-made one was never connected: it polls as failed with the
// error "not connected". Moving a new link into an old one releases the old
// one with everything it still held.
struct SioLink {
  std::unique_ptr<SioLinkState, SioLinkStateDeleter> state;
};

// The WebSocket endpoint for a server URL: a leading "https://" becomes
// "wss://", a leading "http://" becomes "ws://", other text stays; trailing
// "/" are removed; then "/socket.io/?EIO=4&transport=websocket" is appended.
std::string sio_endpoint(std::string_view server_url);

// Starts connecting to the server and gives the link in its connecting state
// at once: TCP (or TLS for wss), the WebSocket upgrade with the extra header
// lines as given (each ended by CR LF, e.g. "Origin: ...\r\n"), the Engine.IO
// open packet, then the Socket.IO connect packet "40" followed by the auth
// payload go on at each sio_poll. Only the host name look-up waits here. A
// failure, a refusal (its text is the refusal's "message", or "connection
// refused") or a link still not open `timeout_s` after this call ("connect
// timed out") shows at a later sio_poll.
SioLink sio_connect(std::string_view server_url, std::string_view auth_payload, std::string_view header_lines,
                    double timeout_s = 10.0);

// Does the link's input, output and keep-alive work and gives its status:
// sio_failed, sio_closed, or a live status. A link whose server sent nothing
// for longer than its ping interval plus ping timeout fails with the error
// "server stopped answering". Failed and closed are final.
int sio_poll(SioLink& link);

// The status as the last poll left it, without any input or output.
int sio_status(const SioLink& link);

// What a wait polls for the link to move on: its socket (fd -1 when the link
// is lost or was never connected).
IdleWatch sio_watch(const SioLink& link);

// True when an event waits to be taken.
bool sio_has_event(const SioLink& link);

// Sleeps `millis` as sleep_millis_until does, ended as soon as an event waits
// to be taken or the link is lost (as the last poll left it), so what comes is
// handled the moment it comes. True when it ended early.
bool sio_wait(const SioLink& link, int64_t millis);

// The mono_seconds at which the link's connect began (-1 for a link never
// connected), and whether it ever was open.
double sio_connect_started(const SioLink& link);
bool sio_was_open(const SioLink& link);

// Takes the oldest event received: its name, and its arguments as a compact
// JSON array text ("[]" when it has none). Gives sio_no_event, leaving both
// texts as they were, when no event waits; 0 otherwise. Frames whose event name
// holds a byte below 0x20, or whose arguments do not parse, were dropped.
int sio_take_event(SioLink& link, std::string& name, std::string& payload);

// How many event frames were dropped that way (arguments the JSON reader
// refuses, such as nesting past its depth, a number out of range or a broken
// escape) since the last call; the count starts again at 0. `notes` gets what
// sio_refused_event_note tells of each of the first of them, in order (at most
// 256; those past it have none).
int64_t sio_take_refused_events(SioLink& link, std::vector<std::string>& notes);

// Sends one Socket.IO frame as it is, e.g. 42["send-message",{...}]. False,
// sending nothing, unless the link is open and the frame starts with "4" and
// fits the server's message limit; false too when the write fails. Ill-formed
// UTF-8 goes out as U+FFFD, since the server would drop a link for it.
bool sio_emit_raw(SioLink& link, std::string_view frame);

// Sends 42["<event_name>",<payload>], or 42["<event_name>"] for an empty
// payload (a JSON text, sent as it is). Results as sio_emit_raw.
bool sio_emit(SioLink& link, std::string_view event_name, std::string_view payload);

// As sio_emit, with the link's next acknowledgement number after the "42"; the
// number grows by one with every such emit that was sent. Gives the number,
// or -1 when nothing was sent.
int64_t sio_emit_with_ack(SioLink& link, std::string_view event_name, std::string_view payload);

// Takes the server's acknowledgement for that number: its argument array as
// compact JSON text. False when it has not arrived (or was taken). Only the
// first answer to a number sent by sio_emit_with_ack is kept; one whose JSON
// cannot be read is dropped with one log line naming its number.
bool sio_take_ack(SioLink& link, int64_t ack_id, std::string& payload);

// Forgets the frames queued for writing that have not begun to go out.
void sio_drop_unwritten(SioLink& link);

// Closes the connection (a Socket.IO disconnect and a WebSocket close when
// they can go out at once). The link counts as failed from then on; its error
// text stays as it was ("closed" when it had none).
void sio_close(SioLink& link);

// The last error text; empty while nothing went wrong.
std::string sio_last_error(const SioLink& link);

}  // namespace platform
