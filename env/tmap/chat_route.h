#pragma once
// Routing one chat message: its route (the keyword class, or a route learned
// for similar messages), the tool whose result is fetched before the model
// answers, and the "SPHERE 8-LAYER THINKING TRACE" that tells the model how the
// decision came about, with up to three remembered outcomes for similar
// messages. Both the agent's reply turn and the web chat relay route this way.

#include <cstdint>
#include <string>
#include <string_view>

namespace env {

// Appends the route to route_out, the tool (possibly nothing) to tool_out and
// the trace to trace_out; callers pass empty texts. dir is the chat table's
// directory, name the persona name, game true in a game session. Returns the
// number of the message's keywords known to the sphere plus the number of
// recall lines. An empty key gives "direct_reason", no tool, no trace and 0.
int64_t tmap_route_chat(std::string_view dir, std::string_view name, std::string_view message, bool game,
                        std::string& route_out, std::string& tool_out, std::string& trace_out);

// The recall step of tmap_route_chat on its own, for its tests: appends the
// recall section (a header and one line per remembered outcome or lesson of a
// similar message, at most three, best first) to out and returns the number
// of lines; appends nothing when that is 0.
int64_t tmap_lut_recall(std::string_view dir, std::string_view message, std::string& out);

}  // namespace env
