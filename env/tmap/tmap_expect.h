#pragma once
// What the thought map expects an action to lead to in a situation: the
// "expect" row of cause situation + "|" + action with the largest margin. The
// run loop asks with a goal kind and a command, the chat side with a route and
// a tool name.

#include <cstdint>
#include <string>
#include <string_view>

#include "env/tmap/tmap_table.h"

namespace env {

// No expectation, from tmap_row_margin.
inline constexpr int64_t kTmapNoExpectation = -1000;

// The cause of an expectation row: situation, "|", and the action trimmed of
// ASCII white space with A-Z lowered.
std::string tmap_expect_cause(std::string_view situation, std::string_view action);

// Index of the expectation row for the situation and the action (trimmed of
// ASCII white space, A-Z lowered), -1 when none: of rows with equal margins the
// later one wins when its worked count is not smaller.
int64_t tmap_expect_lookup(const TmapTable& table, std::string_view situation, std::string_view action);

// Loads the table of dir, appends the expected outcome (the row's path, TAB, CR
// and LF as blanks) to expected and returns the row's margin; -1000 and nothing appended when there
// is no expectation.
int64_t tmap_row_margin(std::string_view dir, std::string_view situation, std::string_view action,
                        std::string& expected);

// The same over a loaded table.
int64_t tmap_row_margin_in(const TmapTable& table, std::string_view situation, std::string_view action,
                           std::string& expected);

// True when the expectation for first and second is proven (margin 2 or more)
// and is a blocking outcome: "fail", "need", "none", "wait" or "ok|full".
bool is_blocking_status(const TmapTable& table, std::string_view first, std::string_view second);

}  // namespace env
