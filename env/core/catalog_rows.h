#pragma once
// The rows of catalog.tsv as a printed command list makes them: six
// TAB-separated fields, command, usage (at most 40 bytes), source (the text
// that names the listing), "live" or "stale", what it does (at most 90
// bytes), last seen (unix seconds). Lists of commands here are 0x1E-ended
// items, compared by length and A-Z folded bytes. A listing is a printed text
// in which at least 3 commands were found: only a listing moves a row's source
// or marks rows stale.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace env {

inline constexpr int64_t kListingCommands = 3;

// True when the token (never empty) is a command of the printed text: its
// first occurrence with exactly these bytes, after the start, a byte up to
// 0x20 or one of ( ) [ ] | / * ' ` " and before the end or a byte that is no
// letter, digit or underscore. A label "<...>" counts only on a line whose
// first byte other than a blank is '<' or '('. For any other token appends
// the usage printed after it (up to 40 bytes, ending at LF , / ( a byte 0xC2
// or a " ?", trimmed, when it starts with '<', '[' or a word byte) and the
// description after a middle dot on its line (trimmed, at most 90 bytes at a
// character boundary). Nothing is appended when it gives false.
bool find_command_usage(std::string_view printed, std::string_view token, std::string& usage, std::string& what);

// Writes each non-empty row of the catalogue to new_catalog: a found command's
// row is refreshed to live with the new usage and what (the old ones when
// none was printed), the listing's source when count makes it a listing, and
// now, and joins refreshed; a row of a listing's source that the listing no
// longer names turns stale; any other row is copied.
void catalog_refresh_rows(std::string_view catalog, std::string_view found, std::string_view printed,
                          std::string& new_catalog, int64_t count, std::string_view source, int64_t now,
                          std::string& refreshed);

// Appends a live row for each found token of the token list that refreshed
// does not hold yet, and adds it there.
void catalog_add_new_rows(std::string_view tokens, std::string_view found, std::string& refreshed,
                          std::string_view printed, std::string& new_catalog, std::string_view source, int64_t now);

// The rows of `newer` over the rows of `older`, by command (exact bytes): a
// command's first row in newer takes the place of its row in older, older's
// other rows stay in order, and newer's other rows follow. For a catalogue
// read again after its load could not read it: the game's rows stay, and
// what was learned since wins for the commands it names.
void catalog_merge_rows(std::string_view older, std::string_view newer, std::string& out);

// The same, where `base` is the version of the catalogue that newer's writer
// wrote last: a command whose row newer still holds as base has it, and whose
// row in older was last seen no earlier, keeps older's row.
void catalog_merge_rows(std::string_view older, std::string_view newer, std::string_view base, std::string& out);

// Calls visit on each token of a command_tokens list: a label runs through its
// '>', any other token to the next blank.
template <typename Visit>
void for_each_command_token(std::string_view tokens, Visit visit) {
  std::size_t start = 0;
  while (start < tokens.size()) {
    const std::size_t stop = tokens[start] == '<' ? tokens.find('>', start) : tokens.find(' ', start);
    std::size_t end = stop;
    if (stop == std::string_view::npos) {
      end = tokens.size();
    } else if (tokens[start] == '<') {
      end = stop + 1;
    }
    const std::string_view token = tokens.substr(start, end - start);
    if (!token.empty() && token.front() != ' ') visit(token);
    start = end + 1;
  }
}

}  // namespace env
