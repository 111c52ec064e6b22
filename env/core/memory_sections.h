#pragma once
// The game memory as sections of the step prompt: the rules the game taught,
// what earlier moves did, and the catalogue of commands the game printed.

#include <string>
#include <string_view>

namespace env {

// With game memory on, appends to the prompt the rules and lessons sections
// (catalogue flag false; the tokens are the commands the run may send, as
// command_tokens writes them) or the catalogue section (flag true; the tokens
// are not used). Each section comes only when its listing is not empty.
void game_memory_sections(std::string_view command_tokens, std::string& prompt, bool catalogue);

// Appends "- situation | move | outcome | effect | timesx" and LF for each
// lessons row whose move's first word (up to the first blank) equals one of
// the blank-separated tokens, A-Z folded, or whose situation begins "goal:";
// while the listing is shorter than 1777 bytes.
void lesson_lines(std::string_view lessons, std::string_view command_tokens, std::string& listing);

// Appends "<command>[ <usage>][ (<what it does>)]; " for each catalogue row
// whose status is exactly "live" and whose command is neither empty nor a
// "<label>", while the listing is shorter than 1777 bytes.
void live_catalog_lines(std::string_view catalog, std::string& listing);

}  // namespace env
