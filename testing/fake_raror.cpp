/*
 * Asks the fake server's control endpoint for its event log and keeps, in log order, the first
 * argument of each event with the given name.
 */
#include "testing/fake_raror.h"

namespace vesk_testing {

std::vector<platform::JsonValue> received_events(const NodeServer& server, std::string_view name) {
  std::vector<platform::JsonValue> received;
  const auto events = platform::json_parse(control_call(server, "GET", "/_control/events"));
  // A log that does not parse yields no events.
  if (!events) return received;
  for (const platform::JsonValue& event : events->items) {
    if (platform::json_string_member(event, "event") != name) continue;
    if (const platform::JsonValue* args = platform::json_member(event, "args"); args && !args->items.empty()) {
      received.push_back(args->items[0]);
    }
  }
  return received;
}

}  // namespace vesk_testing
