#pragma once
// The web search tool: live news feeds for news questions, the plain-HTML
// result page of the search service for everything else and whenever the
// feeds give too little. Nothing is cached; failures are silent.

#include <string>
#include <string_view>

namespace tools {

// Appends the form-encoded text: A-Z, a-z, 0-9, '-', '.' and '_' as they are,
// a space as '+', every other byte as '%' and two upper-case hex digits.
void form_url_encode(std::string_view text, std::string& out);

// Appends what the sources gave for the query. True when `out` then holds
// more than 57 bytes (more than 80 right after the feeds ends the search).
bool web_search(std::string_view query, std::string& out);

}  // namespace tools
