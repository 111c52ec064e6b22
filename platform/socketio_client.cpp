#include "platform/socketio_client.h"

#include <algorithm>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "platform/clock.h"
#include "platform/json.h"
#include "platform/output.h"
#include "platform/socketio_packet.h"
#include "platform/utf8.h"
#include "platform/websocket.h"

namespace platform {

struct SioLinkState {
  int status = sio_connecting;
  std::string error;
  WsClientHandle ws;
  std::string connect_packet;          // "40" + auth payload
  std::vector<std::string> secrets;    // texts of the auth payload, kept out of errors
  double started_at = 0;               // mono_seconds of the connect
  double connect_deadline = 0;         // not open by then: "connect timed out"
  bool was_open = false;
  bool engine_open = false;            // the Engine.IO open packet came
  double silence_limit_s = 45.0;       // ping interval + ping timeout
  int64_t max_payload = 1000000;
  std::deque<SioEvent> events;
  std::size_t event_bytes = 0;
  std::set<int64_t> asked_acks;        // sent with an acknowledgement number, not yet answered
  std::map<int64_t, std::string> acks;
  int64_t next_ack_id = 0;
  bool unasked_ack_told = false;
  int64_t refused_events = 0;          // event frames that could not be read, not yet told
  std::vector<std::string> refused_notes;  // what can be told of the first of them
};

namespace {

constexpr std::string_view endpoint_suffix = "/socket.io/?EIO=4&transport=websocket";
constexpr std::size_t max_error_bytes = 300;
// Events waiting to be taken; past this the link fails rather than grow, and
// the session catches up after reconnecting.
constexpr std::size_t max_event_bytes = 64u << 20;
// The server's ping times are trusted only this far: the silence limit is
// their sum, and a dead server must still be noticed in reasonable time.
constexpr int64_t max_ping_ms = 5 * 60 * 1000;
// One frame from the server: far above any chat event or history page (50
// messages), and what its parse may cost stays bounded. A longer frame is
// dropped unread with one log line; the link goes on.
constexpr uint64_t max_frame_bytes = 8u << 20;
// Refused frames waiting to be told whose names and message ids are kept;
// those past it are told all the same, without them.
constexpr std::size_t max_refused_notes = 256;

void collect_strings(const JsonValue& value, std::vector<std::string>& out) {
  if (value.kind == JsonKind::string && !value.text.empty()) out.push_back(value.text);
  for (const JsonValue& item : value.items) collect_strings(item, out);
  for (const auto& member : value.members) collect_strings(member.second, out);
}

std::vector<std::string> auth_secrets(std::string_view auth_payload) {
  std::vector<std::string> secrets;
  if (const std::optional<JsonValue> root = json_parse(auth_payload)) {
    collect_strings(*root, secrets);
  } else if (!auth_payload.empty()) {
    secrets.emplace_back(auth_payload);
  }
  // Longest first, so a secret that holds another is hidden whole.
  std::sort(secrets.begin(), secrets.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  return secrets;
}

bool is_word_byte(char c) {
  const auto b = static_cast<unsigned char>(c);
  return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b >= 0x80;
}

// A text from the server may quote the token. Each secret is hidden where it
// stands as a whole: inside a longer word it is only letters of that word.
std::string hide_secrets(const SioLinkState& s, std::string text) {
  for (const std::string& secret : s.secrets) {
    std::size_t at = 0;
    while ((at = text.find(secret, at)) != std::string::npos) {
      const std::size_t end = at + secret.size();
      const bool starts = at == 0 || !is_word_byte(text[at - 1]) || !is_word_byte(secret.front());
      const bool ends = end == text.size() || !is_word_byte(text[end]) || !is_word_byte(secret.back());
      if (starts && ends) {
        text.replace(at, secret.size(), "***");
        at += 3;
      } else {
        ++at;
      }
    }
  }
  return text;
}

// Error texts go into log lines: no control byte, a bounded length.
std::string safe_error(std::string text) {
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  if (text.size() > max_error_bytes) {
    std::size_t cut = max_error_bytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
  }
  return text;
}

bool alive(const SioLinkState& s) { return s.status != sio_failed && s.status != sio_closed; }

void end_link(SioLinkState& s, int status, std::string error) {
  if (!alive(s)) return;
  s.status = status;
  s.error = safe_error(std::move(error));
  if (s.ws) ws_close(*s.ws);
}

bool send_text(SioLinkState& s, std::string_view text) {
  if (ws_send_text(*s.ws, text)) return true;
  const WsState state = ws_state(*s.ws);
  if (state == WsState::closed) end_link(s, sio_closed, ws_error(*s.ws));
  if (state == WsState::failed) end_link(s, sio_failed, ws_error(*s.ws));
  return false;
}

void queue_event(SioLinkState& s, SioEvent event) {
  s.event_bytes += event.name.size() + event.payload.size();
  s.events.push_back(std::move(event));
  if (s.event_bytes > max_event_bytes) end_link(s, sio_failed, "too many events waiting");
}

// Only an answer to a number this link sent is kept: anything else would be
// held until the link goes, for no reader.
void take_in_ack(SioLinkState& s, const SioPacket& packet) {
  if (s.asked_acks.erase(packet.ack_id) == 0) {
    if (!s.unasked_ack_told) {
      s.unasked_ack_told = true;
      log_line("chat link: dropped an acknowledgement nobody asked for (number " + std::to_string(packet.ack_id) +
               "); later ones are dropped silently");
    }
    return;
  }
  if (std::optional<std::string> payload = sio_decode_ack(packet.data)) {
    s.acks[packet.ack_id] = std::move(*payload);
  } else {
    log_line("chat link: dropped the acknowledgement number " + std::to_string(packet.ack_id) +
             ", whose JSON it cannot read");
  }
}

// The server's ping times, held within bounds before they are added up.
void take_ping_times(SioLinkState& s, const EioOpen& open) {
  const int64_t interval = std::clamp<int64_t>(open.ping_interval_ms, 1, max_ping_ms);
  const int64_t timeout = std::clamp<int64_t>(open.ping_timeout_ms, 1, max_ping_ms);
  if (interval != open.ping_interval_ms || timeout != open.ping_timeout_ms) {
    log_line("chat link: the server's ping interval " + std::to_string(open.ping_interval_ms) + " ms and timeout " +
             std::to_string(open.ping_timeout_ms) + " ms are out of range; using " + std::to_string(interval) +
             " ms and " + std::to_string(timeout) + " ms");
  }
  s.silence_limit_s = static_cast<double>(interval + timeout) / 1000.0;
}

void handle_socketio(SioLinkState& s, std::string_view text) {
  std::optional<SioPacket> packet = sio_parse_packet(text);
  if (!packet || packet->nsp != "/") return;
  switch (packet->type) {
    case 0:  // connect
      if (s.status == sio_connecting) {
        s.status = sio_open;
        s.was_open = true;
      }
      break;
    case 1:  // disconnect
      end_link(s, sio_closed, "disconnected by server");
      break;
    case 2:  // event
      if (std::optional<SioEvent> event = sio_decode_event(packet->data)) {
        queue_event(s, std::move(*event));
      } else {
        ++s.refused_events;
        if (s.refused_notes.size() < max_refused_notes) s.refused_notes.push_back(sio_refused_event_note(packet->data));
      }
      break;
    case 3:  // acknowledgement
      take_in_ack(s, *packet);
      break;
    case 4:  // connect error
      end_link(s, sio_failed, hide_secrets(s, sio_connect_error_text(packet->data)));
      break;
    default:  // binary packets: nothing the agent reads comes that way
      break;
  }
}

void handle_engineio(SioLinkState& s, std::string_view text) {
  if (text.empty()) return;
  const char type = text[0];
  text.remove_prefix(1);
  switch (type) {
    case '0': {  // open
      if (s.engine_open) break;
      const std::optional<EioOpen> open = eio_parse_open(text);
      if (!open) {
        end_link(s, sio_failed, "bad Engine.IO open packet");
        break;
      }
      s.engine_open = true;
      take_ping_times(s, *open);
      s.max_payload = open->max_payload;
      send_text(s, s.connect_packet);
      break;
    }
    case '1':  // close
      end_link(s, sio_closed, "closed by server");
      break;
    case '2':  // ping: the pong carries the same data
      send_text(s, "3" + std::string(text));
      break;
    case '4':
      if (s.engine_open) handle_socketio(s, text);
      break;
    default:  // pong, upgrade, noop
      break;
  }
}

void advance(SioLinkState& s) {
  const WsState state = ws_advance(*s.ws);
  std::string text;
  while (alive(s) && ws_take_text(*s.ws, text)) handle_engineio(s, text);
  if (!alive(s)) return;
  if (state == WsState::closed) {
    end_link(s, sio_closed, ws_error(*s.ws));
  } else if (state == WsState::failed) {
    end_link(s, sio_failed, ws_error(*s.ws));
  } else if (s.status == sio_connecting && mono_seconds() > s.connect_deadline) {
    end_link(s, sio_failed, "connect timed out");
  } else if (s.engine_open && mono_seconds() - ws_last_input_time(*s.ws) > s.silence_limit_s) {
    end_link(s, sio_failed, "server stopped answering");
  }
}

}  // namespace

void SioLinkStateDeleter::operator()(SioLinkState* state) const { delete state; }

std::string sio_endpoint(std::string_view server_url) {
  std::string url;
  if (server_url.starts_with("https://")) {
    url = "wss://" + std::string(server_url.substr(8));
  } else if (server_url.starts_with("http://")) {
    url = "ws://" + std::string(server_url.substr(7));
  } else {
    url = std::string(server_url);
  }
  while (!url.empty() && url.back() == '/') url.pop_back();
  url += endpoint_suffix;
  return url;
}

SioLink sio_connect(std::string_view server_url, std::string_view auth_payload, std::string_view header_lines,
                    double timeout_s) {
  SioLink link;
  link.state.reset(new SioLinkState);
  SioLinkState& s = *link.state;
  s.secrets = auth_secrets(auth_payload);
  s.connect_packet = "40" + std::string(auth_payload);
  s.started_at = mono_seconds();
  s.connect_deadline = s.started_at + std::max(timeout_s, 0.0);
  s.ws = ws_open(sio_endpoint(server_url), header_lines);
  ws_set_message_cap(*s.ws, max_frame_bytes);
  advance(s);
  return link;
}

int sio_poll(SioLink& link) {
  if (!link.state) return sio_failed;
  SioLinkState& s = *link.state;
  if (alive(s)) advance(s);
  return s.status;
}

int sio_status(const SioLink& link) { return link.state ? link.state->status : sio_failed; }

IdleWatch sio_watch(const SioLink& link) {
  if (!link.state || !alive(*link.state) || !link.state->ws) return {};
  return ws_watch(*link.state->ws);
}

bool sio_has_event(const SioLink& link) { return link.state && !link.state->events.empty(); }

bool sio_wait(const SioLink& link, int64_t millis) {
  return sleep_millis_until(millis, [&link] { return sio_has_event(link) || sio_lost(sio_status(link)); });
}

double sio_connect_started(const SioLink& link) { return link.state ? link.state->started_at : -1; }

bool sio_was_open(const SioLink& link) { return link.state && link.state->was_open; }

int sio_take_event(SioLink& link, std::string& name, std::string& payload) {
  if (!link.state || link.state->events.empty()) return sio_no_event;
  SioLinkState& s = *link.state;
  SioEvent& event = s.events.front();
  s.event_bytes -= event.name.size() + event.payload.size();
  name = std::move(event.name);
  payload = std::move(event.payload);
  s.events.pop_front();
  return 0;
}

int64_t sio_take_refused_events(SioLink& link, std::vector<std::string>& notes) {
  notes.clear();
  if (!link.state) return 0;
  const int64_t refused = link.state->refused_events;
  link.state->refused_events = 0;
  notes.swap(link.state->refused_notes);
  return refused;
}

bool sio_emit_raw(SioLink& link, std::string_view frame) {
  if (!link.state || link.state->status != sio_open) return false;
  SioLinkState& s = *link.state;
  if (!frame.starts_with("4")) return false;
  const std::string text = utf8_well_formed(frame);
  if (static_cast<int64_t>(text.size()) > s.max_payload) {
    // The server would drop the whole link for it; refuse this one frame.
    s.error = "frame of " + std::to_string(text.size()) + " bytes is over the server's limit";
    return false;
  }
  return send_text(s, text);
}

bool sio_emit(SioLink& link, std::string_view event_name, std::string_view payload) {
  return sio_emit_raw(link, sio_event_frame(event_name, payload));
}

int64_t sio_emit_with_ack(SioLink& link, std::string_view event_name, std::string_view payload) {
  if (!link.state) return -1;
  const int64_t id = link.state->next_ack_id;
  if (!sio_emit_raw(link, sio_event_frame(event_name, payload, id))) return -1;
  link.state->next_ack_id = id + 1;
  link.state->asked_acks.insert(id);
  return id;
}

bool sio_take_ack(SioLink& link, int64_t ack_id, std::string& payload) {
  if (!link.state) return false;
  const auto found = link.state->acks.find(ack_id);
  if (found == link.state->acks.end()) return false;
  payload = std::move(found->second);
  link.state->acks.erase(found);
  return true;
}

void sio_drop_unwritten(SioLink& link) {
  if (link.state && link.state->ws) ws_drop_unwritten(*link.state->ws);
}

void sio_close(SioLink& link) {
  if (!link.state) return;
  SioLinkState& s = *link.state;
  if (s.status == sio_open) ws_send_text(*s.ws, "41");
  if (s.ws) ws_close(*s.ws);
  if (alive(s)) s.status = sio_failed;
  if (s.error.empty()) s.error = "closed";
}

std::string sio_last_error(const SioLink& link) { return link.state ? link.state->error : "not connected"; }

}  // namespace platform
