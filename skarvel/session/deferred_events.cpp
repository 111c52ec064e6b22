/*
 * Keeps one process-wide string of records. defer_event appends to it and take_deferred_events
 * hands over a copy and empties it. A length mark passed to cut_deferred_events undoes recent
 * appends, and next_deferred_record walks a taken copy.
 */
#include "skarvel/session/deferred_events.h"

#include <utility>

namespace skarvel {

namespace {

std::string& buffer() {
  static std::string events;
  return events;
}

}  // namespace

void defer_event(std::string_view name, std::string_view payload) {
  std::string& events = buffer();
  events.append(name);
  events.push_back(deferred_name_end);
  events.append(payload);
  events.push_back(deferred_record_end);
}

std::string take_deferred_events() {
  std::string taken = buffer();
  buffer().clear();
  return taken;
}

std::size_t deferred_events_length() { return buffer().size(); }

// A length at or past the current size leaves the buffer as it is, so a stale mark never grows it.
void cut_deferred_events(std::size_t length) {
  if (length < buffer().size()) buffer().resize(length);
}

DeferredRecord next_deferred_record(std::string_view buffer, std::size_t& position) {
  std::size_t end = buffer.find(deferred_record_end, position);
  if (end == std::string_view::npos) end = buffer.size();
  const std::string_view record = buffer.substr(position, end - position);
  // For a last record without its 0x1E, end is the size, so position lands one past it and a
  // `position < size` loop stops.
  position = end + 1;
  const std::size_t split = record.find(deferred_name_end);
  if (split == std::string_view::npos) return {record, {}};
  return {record.substr(0, split), record.substr(split + 1)};
}

}  // namespace skarvel
