/*
 * Builds the roster line of a reply prompt. people_roster first gathers names into a list with one
 * name per line feed; add_unique_name trims each name, bounds its length and drops repeats under
 * case folding. The names come from the bot, the speaker, the reply's author, recent transcript
 * speakers, peers named in the texts and people-file names mentioned as whole words. It then walks
 * that list with take_listed, marks each entry as the bot or a peer, and adds pronouns through
 * person_lookup.
 */
#include "model/people_roster.h"

#include <algorithm>
#include <vector>

#include "env/base/ascii.h"
#include "env/base/log_text.h"
#include "env/base/text_match.h"
#include "env/base/text_reading.h"
#include "env/claims/whole_word.h"
#include "model/people_file.h"

namespace model {

namespace {

constexpr std::size_t kLabelMaxBytes = 32;
constexpr std::size_t kNameMaxBytes = 40;
constexpr std::size_t kRosterTranscriptBytes = 1777;
constexpr std::size_t kMentionMinBytes = 2;
// This caps only the entries written out; the list itself can hold more names.
constexpr std::size_t kRosterMaxEntries = 12;

bool is_label_byte(char c) { return base::is_word_byte(c) || c == '.' || c == '-'; }

// Takes the first name off a name list. A name's later lines stand behind one
// blank and no name opens with one (names are trimmed), so only a line feed
// that no blank follows ends a name.
std::string_view take_listed(std::string_view& list) {
  std::size_t end = list.find('\n');
  while (end != std::string_view::npos && end + 1 < list.size() && list[end + 1] == ' ') end = list.find('\n', end + 1);
  const std::string_view name = list.substr(0, end);
  list.remove_prefix(end == std::string_view::npos ? list.size() : end + 1);
  return name;
}

bool listed(std::string_view list, std::string_view name) {
  while (!list.empty())
    if (base::equals_folded(take_listed(list), name)) return true;
  return false;
}

// The comma-separated entries of a peer list, trimmed, empty ones left out.
std::vector<std::string_view> peer_names(std::string_view peers) {
  std::vector<std::string_view> names;
  while (true) {
    const std::size_t comma = peers.find(',');
    // For " a, ,b " this yields "a" and "b"; the middle entry trims to empty and is dropped.
    const std::string_view name = base::trim_blanks(peers.substr(0, comma));
    if (!name.empty()) names.push_back(name);
    if (comma == std::string_view::npos) return names;
    peers.remove_prefix(comma + 1);
  }
}

bool is_peer(const std::vector<std::string_view>& peers, std::string_view name) {
  for (std::string_view peer : peers)
    if (base::equals_folded(peer, name)) return true;
  return false;
}

// The people file's names that stand as whole words in the message or the
// reply context, in file order. Only the texts' pieces that could be a name
// are looked up: a name over 40 bytes would never be listed anyway.
void add_mentioned_people(std::string& list, std::string_view message, std::string_view reply_context) {
  const PeopleTable* people = people_table();
  if (people == nullptr) return;
  std::vector<std::size_t> mentioned;
  for (std::string_view text : {message, reply_context}) {
    for (const std::string& piece : env::folded_whole_words(text, kNameMaxBytes)) {
      const auto row = people->first_row.find(piece);
      // One-byte pieces never count as mentions, the same two-byte floor that applies to peers.
      if (piece.size() >= kMentionMinBytes && row != people->first_row.end()) mentioned.push_back(row->second);
    }
  }
  // Sorting the row indices puts the names in file order, and unique drops a person named in both
  // texts or named twice.
  std::sort(mentioned.begin(), mentioned.end());
  mentioned.erase(std::unique(mentioned.begin(), mentioned.end()), mentioned.end());
  for (std::size_t row : mentioned) add_unique_name(list, people->rows[row].name);
}

}  // namespace

std::string_view speaker_label(std::string_view line) {
  const std::size_t colon = line.find(':');
  // "bob: hi" gives "bob"; ": hi" (colon at 0) and a colon past byte 32 give no label.
  if (colon == std::string_view::npos || colon == 0 || colon > kLabelMaxBytes) return {};
  for (std::size_t i = 0; i < colon; ++i)
    if (!is_label_byte(line[i])) return {};
  return line.substr(0, colon);
}

void add_unique_name(std::string& list, std::string_view name) {
  name = base::trim_blanks(name);
  if (name.empty() || name.size() > kNameMaxBytes) return;
  std::string entry;
  base::append_prompt_line(name, entry);
  if (listed(list, entry)) return;
  list.append(entry).push_back('\n');
}

void collect_speaker_names(const base::ChatRecords& transcript, std::string_view bot_name, std::string& out) {
  for (const base::ChatRecord& record : transcript)
    add_unique_name(out, record.own ? bot_name : speaker_label(record.text));
}

void people_roster(std::string_view bot_name, std::string_view speaker, std::string_view peers,
                   const base::ChatRecords& transcript, std::string_view message, std::string_view reply_context,
                   std::string& out) {
  std::string list;
  add_unique_name(list, bot_name);
  add_unique_name(list, speaker);
  add_unique_name(list, speaker_label(reply_context));
  collect_speaker_names(base::records_tail(transcript, kRosterTranscriptBytes), bot_name, list);
  const std::vector<std::string_view> peer_list = peer_names(peers);
  for (std::string_view peer : peer_list) {
    // This is a folded substring test, not a whole-word one, so a peer "Al" counts when the
    // message says "also".
    if (peer.size() >= kMentionMinBytes &&
        (base::contains_folded(message, peer) || base::contains_folded(reply_context, peer)))
      add_unique_name(list, peer);
  }
  add_mentioned_people(list, message, reply_context);

  out += "People in this chat:";
  std::size_t entries = 0;
  std::string_view rest = list;
  while (!rest.empty() && entries < kRosterMaxEntries) {
    const std::string_view name = take_listed(rest);
    out += entries++ == 0 ? " " : ", ";
    out.append(name);
    out += " (";
    // The bot mark is tested first, so a name that is both the bot and a peer shows as "you".
    if (base::equals_folded(name, bot_name)) {
      out += "you, ";
    } else if (is_peer(peer_list, name)) {
      out += "another bot, ";
    }
    std::string pronouns;
    out += person_lookup(name, pronouns) ? pronouns : std::string("pronouns not known");
    out += ')';
  }
  out += '.';
}

}  // namespace model
