#include "skarvel/addressing.h"

#include <algorithm>
#include <cstddef>
#include <optional>

#include "env/base/text_reading.h"
#include "env/claims/whole_word.h"
#include "platform/utf8.h"
#include "skarvel/name_list.h"
#include "skarvel/session/speaker_name.h"

namespace skarvel {
namespace {

bool holds_id(const std::vector<int64_t>& ids, std::optional<int64_t> id) {
  return id && std::find(ids.begin(), ids.end(), *id) != ids.end();
}

bool whole_word(std::string_view word, std::string_view text) { return env::has_whole_word(word, text, true); }

// An "@" that starts a word and is followed by a word character of any
// script: "@Ванья" mentions someone as "@vanya" does.
bool at_mentions_someone(std::string_view content) {
  for (std::size_t i = 0; i + 1 < content.size(); ++i) {
    if (content[i] != '@' || base::word_closed_at(content, i + 1)) continue;
    if (i == 0) return true;
    const char before = content[i - 1];
    if (before == ' ' || before == '\n' || before == '(' || before == ',' || before == ':') return true;
  }
  return false;
}

base::ChatRecord quote_of(const ReplyContext& context, const AddressedAgent& agent) {
  base::ChatRecord quote;
  if (!context.content || context.content->empty()) return quote;
  // The author is named as a message's own author is ("user" when the server
  // gives no name); the agent's own message, known by its id alone, under the
  // persona's name. Without an id the author is never the agent.
  quote.own = context.user_id && *context.user_id == agent.self_id;
  const std::string_view name =
      context.username && !context.username->empty() ? std::string_view(*context.username) : "user";
  const bool peer = name_listed(agent.peers_list, name);
  quote.text = speaker_name(name, context.user_id, agent.self_id, agent.names, peer);
  quote.text.append(": ");
  quote.text.append(platform::utf8_head(*context.content, kReplyQuoteMaxBytes));
  return quote;
}

}  // namespace

bool names_agent(std::string_view content, const AddressedAgent& agent) {
  return env::at_mentions_agent(content, agent.names) || env::names_agent_as_word(content, agent.names);
}

bool replies_to_agent(const ChatMessage& message, const std::vector<int64_t>& own_ids) {
  return holds_id(own_ids, message.reply_to);
}

Addressing decide_addressing(const ChatMessage& message, const AddressedAgent& agent,
                             const std::vector<int64_t>& own_seen_ids) {
  const std::string_view content = message.content;
  Addressing out;
  out.at_mentioned = env::at_mentions_agent(content, agent.names);
  out.addressed = out.at_mentioned;

  if (message.reply_context) {
    const ReplyContext& context = *message.reply_context;
    if (!out.addressed && context.user_id && *context.user_id == agent.self_id) out.addressed = true;
    out.reply_quote = quote_of(context, agent);
  }
  if (!out.addressed && holds_id(own_seen_ids, message.reply_to)) out.addressed = true;

  out.from_bot_or_peer = message.bot || (message.username && name_listed(agent.peers_list, *message.username));
  out.mentions_other = !out.at_mentioned && at_mentions_someone(content);

  if (out.addressed && !out.at_mentioned && out.mentions_other) {
    out.addressed =
        whole_word("you", content) || whole_word("your", content) || env::names_agent_as_word(content, agent.names);
  }
  if (!out.addressed && !out.from_bot_or_peer && !out.mentions_other) {
    out.addressed = env::names_agent_as_word(content, agent.names);
  }
  return out;
}

}  // namespace skarvel
