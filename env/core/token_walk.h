#pragma once
// Walking a token list as command_tokens writes it (each token followed by one
// space). A "<label>" may hold spaces, so it runs to its closing bracket.

#include <cstddef>
#include <string_view>

namespace env {

// Calls visit on each token in order: one starting with '<' runs through the
// first '>' after it (or to the end), any other to the next space (or the end);
// the walk resumes one byte after the token. Empty tokens and tokens starting
// with a space are skipped.
template <typename Visit>
void for_each_listed_token(std::string_view tokens, Visit visit) {
  std::size_t start = 0;
  while (start < tokens.size()) {
    std::size_t end = tokens[start] == '<' ? tokens.find('>', start) : tokens.find(' ', start);
    if (end == std::string_view::npos) {
      end = tokens.size();
    } else if (tokens[start] == '<') {
      ++end;
    }
    const std::string_view token = tokens.substr(start, end - start);
    if (!token.empty() && token.front() != ' ') visit(token);
    start = end + 1;
  }
}

}  // namespace env
