#pragma once
// DeferredEvents: the module-wide buffer in which Socket.IO events wait for the
// event loop. The loop moves every event it takes from the link in here, and
// code that reads the link while it waits for an answer of its own (the reply
// turn, its tools, the environment run) puts the events it does not consume
// here too, so none is lost while a turn runs. Only the event loop takes them.
//
// A record is the event name, the byte 0x1F, the payload (the JSON array of
// the event's arguments) and the byte 0x1E. Nothing is escaped: the Socket.IO
// client hands over names without bytes below 0x20 and payloads as compact
// JSON, which never holds either byte raw.

#include <cstddef>
#include <string>
#include <string_view>

namespace skarvel {

inline constexpr char deferred_record_end = '\x1E';
inline constexpr char deferred_name_end = '\x1F';

// Appends one record, after every record already waiting.
void defer_event(std::string_view name, std::string_view payload);

// Every byte of the buffer, which is left empty (its storage kept for reuse).
std::string take_deferred_events();

// The buffer's length now. A caller that defers an event and then decides to
// consume it after all sets the length back to what it read before
// (cut_deferred_events), which removes exactly the records appended since.
std::size_t deferred_events_length();
void cut_deferred_events(std::size_t length);

// One record of a taken buffer. The name ends at the record's first 0x1F, or
// at its end when it has none (the payload is then empty).
struct DeferredRecord {
  std::string_view name;
  std::string_view payload;
};

// The record that starts at `position` of `buffer`: it ends at the next 0x1E,
// or at the end of the buffer. `position` moves past its 0x1E.
DeferredRecord next_deferred_record(std::string_view buffer, std::size_t& position);

}  // namespace skarvel
