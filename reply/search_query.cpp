#include "reply/search_query.h"

#include "env/base/ascii.h"
#include "env/base/text_match.h"

namespace reply {
namespace {

constexpr std::string_view kOpeners[] = {"search the web for ", "search online for ", "web search for ",
                                         "web search ", "look up ", "lookup "};
// Matched byte for byte: "And Summarize" may be part of a title.
constexpr std::string_view kClosers[] = {" and summarize in two sentences", " and summarize", " in two sentences"};
// A closer this close to the start is more likely the topic itself.
constexpr std::size_t kCloserMinOffset = 8;

}  // namespace

std::string web_search_query(std::string_view message, const env::AgentNames& agent) {
  const std::string unnamed = env::without_agent_mentions(message, agent);
  std::string_view query = base::trim_blanks(unnamed);
  if (query.size() > 2 && query.front() == '@') {
    std::size_t end = 0;
    while (end < query.size() && static_cast<unsigned char>(query[end]) > 32) ++end;
    query = base::trim_blanks(query.substr(end));
  }
  for (std::string_view opener : kOpeners) {
    if (query.size() > opener.size() && base::starts_with_ci(query, opener)) {
      query = base::trim_blanks(query.substr(opener.size()));
    }
  }
  for (std::string_view closer : kClosers) {
    const std::size_t at = query.find(closer);
    if (at != std::string_view::npos && at > kCloserMinOffset) query = base::trim_blanks(query.substr(0, at));
  }
  return std::string(query);
}

}  // namespace reply
