/*
 * Asks a judge model whether a group-chat reply delivers what was asked, and reads back a verdict
 * word and, short of done, a fix sentence. grade_reply builds labelled sections from the recent
 * chat, speaker, bot, question, the tool names from tools_used, act's commands from
 * game_commands_sent and the reply from graded_reply, then sends them with kGradeSystem. It picks
 * the word and cuts the fix with append_fix. In a game session graded_reply moves command lines
 * into a MOVES SENT line, and a reply with no prose becomes "move" with no call.
 */
#include "env/critic/reply_grade.h"

#include <cstddef>
#include <vector>

#include "env/base/ascii.h"
#include "env/base/log_text.h"
#include "env/base/pieces.h"
#include "env/critic/prose_and_commands.h"
#include "env/critic/verdict_word.h"
#include "model/chat_client.h"

namespace env {

namespace {

// The section labels named here must match the ones grade_reply and graded_reply write, and the
// asked form "word - sentence" is what append_fix parses; the test compares this text verbatim.
constexpr std::string_view kGradeSystem =
    "You grade one group-chat reply. Reply with one word: done, partial or none. When it is not done, "
    "follow the word with \" - \" and one short sentence telling the writer what to fix, without naming a "
    "better answer. Judge only delivery, never truth: facts may be newer than you know and code may be in "
    "a language you do not know, so never mark a reply down because you doubt it. TOOLS USED lists what "
    "the bot ran before replying: web_search and web_fetch look things up on the web, raror_kb reads "
    "official Raror docs, vesk_kb reads official Vesk-Tarrow product docs, count_tally and "
    "eval_expression and zrc_run verify math/counts/code, act carries out commands in the game or app in "
    "this channel, self_info reads the bot's own setup, none means it ran nothing. MOVES SENT, when "
    "present, lists game commands the reply itself sends to a game in this channel; the game carries them "
    "out, so they count as doing what they do, never as a fragment. done = the reply directly answers the "
    "question or gives what was asked (a fact, a yes/no with explanation, a name, a number, code, text, "
    "or the result of a task it carried out with a tool that does that task), even when it covers a "
    "narrower case than asked; a reply that plainly says what it could not get or do and why is also done "
    "when it tried with the right tool in this turn, or when what was asked is private or sandboxed on "
    "the host PC (such as local /home or /mnt folders). partial = the question asked for several things "
    "and the reply gives only some, or it stays vague without the specific thing asked for. none = the "
    "reply gives nothing that was asked for: TOOLS USED is none and the reply claims a website or GitHub "
    "page failed to load or claims it read a local path (/mnt/..., /home/...) or README; it pastes raw "
    "HTML, &nbsp; entities or unedited search-engine chrome; QUESTION asks whether or how something can "
    "do X and the reply never answers that (for example only naming commands); it brings up or contrasts "
    "unrelated game/bot commands from RECENT CHAT that QUESTION did not ask about; QUESTION or RECENT "
    "CHAT only proposed a command hypothetically ('I may make X') and the reply claims X or invented "
    "commands already exist without tool proof; it promises to do it or look it up later, tells them to "
    "look it up or run a command themselves, says only that it does not know, says it cannot get "
    "something a tool could get without having tried in this turn, is only a command or fragment with no "
    "answer in it, or the person asked it to do something and it only gives advice or looked things up "
    "instead of doing it. When the message asks for nothing (a greeting, small talk, thanks, a correction "
    "or a plain statement), done = a fitting reply to what they said that takes it in (a correction is "
    "accepted and used), partial = it misses part of it, none = it answers something else or brings up an "
    "older topic. BOT is the one who wrote the reply and SPEAKER is the person it replies to: a reply "
    "that calls SPEAKER by another name, such as BOT's own, is at best partial. RECENT CHAT, when "
    "present, is what the channel showed just before the message and is only for checking facts: a reply "
    "that contradicts it, or says it does not know something the chat already shows, is at best partial; "
    "a reply never has to bring up anything else from it, and one that answers an older message there "
    "instead of this one is none. GAME COMMANDS SENT BY act, when present, lists what the act tool really "
    "sent to the game for this message: a reply that reports those actions and what came of them is "
    "backed by that list and counts as having done the task. BOT's own earlier messages in RECENT CHAT "
    "are not facts: never mark a reply down for differing from what BOT said before. A reply that says it "
    "did game actions missing from that list, or that it did not play when the list shows actions, is at "
    "best partial.";
// Passed as text to the chat call; a zero temperature keeps the judge to its most likely answer.
constexpr std::string_view kGradeTemperature = "0.0";

// Marks where the sent commands begin on a tool transcript line.
constexpr std::string_view kSentMark = "; sent: ";
constexpr std::size_t kFixBytes = 200;

// Lets append_fix step over the grade word; a dash ends the word, so in "partial-ly - answer" the
// fix starts at "ly".
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The reply as the grader sees it: in a game session the prose, then the
// command lines as the moves sent. Empty when a game reply holds no prose.
// The reply's later lines go behind one blank, so only this adds a section.
std::string graded_reply(std::string_view reply, bool game_session) {
  std::string graded;
  if (!game_session) {
    // Outside a game session command lines stay in the reply as plain text.
    base::append_prompt_line(reply, graded);
    return graded;
  }
  std::string prose;
  std::string commands;
  split_prose_and_commands(reply, prose, commands);
  // Prose goes first, trimmed; when it leaves nothing, graded stays empty and grade_reply answers
  // "move" itself.
  base::append_prompt_line(base::trim_blanks(prose), graded);
  // With no prose or no command lines the reply is graded without a MOVES SENT line.
  if (graded.empty() || base::trim_blanks(commands).empty()) return graded;
  graded.append("\nMOVES SENT: ");
  bool first = true;
  // The callback returns false, so every line is visited; "  !buy sword " and "$pay 5" give "MOVES
  // SENT: !buy sword; $pay 5".
  base::any_piece(commands, '\n', [&](std::string_view line) {
    if (!first) graded.append("; ");
    graded.append(base::trim_blanks(line));
    first = false;
    return false;
  });
  return graded;
}

// The tool names of the transcript's "- name(" lines, each once, in order.
std::string tools_used(std::string_view transcript) {
  std::vector<std::string_view> names;
  base::any_piece(transcript, '\n', [&](std::string_view line) {
    // Only lines opening with "- " and holding a "(" name a tool; "-nodash(x)" and "- noparen" are
    // passed over.
    if (!line.starts_with("- ")) return false;
    const std::size_t paren = line.find('(', 2);
    if (paren == std::string_view::npos) return false;
    const std::string_view name = line.substr(2, paren - 2);
    // Linear check against the names seen so far, so a tool run twice is listed once, at its first
    // place.
    for (std::string_view seen : names) {
      if (seen == name) return false;
    }
    names.push_back(name);
    return false;
  });
  // The word the system text uses for a turn that ran nothing.
  if (names.empty()) return "none";
  std::string joined;
  for (std::string_view name : names) {
    if (!joined.empty()) joined.append(", ");
    joined.append(name);
  }
  return joined;
}

// What act sent, from the first transcript line that names it.
bool game_commands_sent(std::string_view transcript, std::string& sent) {
  // Returning true on the first line holding the mark ends the walk, so a later act line is
  // ignored; any line with the mark counts, not only act's.
  return base::any_piece(transcript, '\n', [&](std::string_view line) {
    const std::size_t mark = line.find(kSentMark);
    if (mark == std::string_view::npos) return false;
    // Trims the tail: "!buy sword ; !pay  " becomes "!buy sword ; !pay".
    sent = base::trim_blanks(line.substr(mark + kSentMark.size()));
    return true;
  });
}

// The sentence after the first "-" that follows the grade word, to its line's
// end; a plain byte cut.
void append_fix(std::string_view answer, std::string& fix_out) {
  std::string_view text = base::trim_blanks(answer);
  std::size_t at = 0;
  while (at < text.size() && is_ascii_letter(text[at])) ++at;
  const std::size_t dash = text.find('-', at);
  // An answer with no dash, such as "none", adds no fix.
  if (dash == std::string_view::npos) return;
  const std::string_view rest = text.substr(dash + 1);
  // Takes the text up to the first line feed, trims it, then keeps at most kFixBytes: "NONE -  say
  // when \nmore" gives "say when".
  fix_out.append(base::trim_blanks(rest.substr(0, rest.find('\n'))).substr(0, kFixBytes));
}

}  // namespace

bool is_done_or_move(std::string_view grade) {
  return grade.empty() || base::equals_ci(grade, "done") || base::equals_ci(grade, "move");
}

void grade_reply(std::string_view url, std::string_view speaker, std::string_view bot_name,
                 std::string_view recent_chat, std::string_view question, std::string_view tool_transcript,
                 std::string_view reply, bool game_session, std::string& grade_out, std::string& fix_out) {
  const std::string graded = graded_reply(reply, game_session);
  // A game reply with no prose is graded "move" and the model is never called.
  if (game_session && graded.empty()) {
    grade_out.append("move");
    return;
  }
  std::string user;
  // Recent chat comes first and only when given, trimmed, so "  bo: it's Friday\n" arrives as "bo:
  // it's Friday".
  if (!recent_chat.empty()) user.append("RECENT CHAT:\n").append(base::trim_blanks(recent_chat)).append("\n");
  user.append("SPEAKER: ");
  // Speaker, question and reply go through append_prompt_line; the hostile-text test checks that
  // none of them can open a second REPLY or TOOLS USED section.
  base::append_prompt_line(speaker, user);
  user.append("\nBOT: ").append(bot_name);
  user.append("\nQUESTION:\n");
  base::append_prompt_line(question, user);
  user.append("\nTOOLS USED: ").append(tools_used(tool_transcript)).append("\n");
  std::string sent;
  // This section appears only when the transcript holds a "; sent: " line.
  if (game_commands_sent(tool_transcript, sent)) user.append("GAME COMMANDS SENT BY act: ").append(sent).append("\n");
  user.append("REPLY:\n").append(graded);

  std::string answer;
  // On a failed call grade_out and fix_out are left as the caller passed them.
  if (!model::llm_chat_call(url, kGradeSystem, user, answer, "", kGradeTemperature)) return;
  // An answer holding none of the three words yields an empty grade, as the test's "unclear - be
  // specific" shows, yet it still gets a fix below.
  const std::string grade = pick_verdict_word(answer, "done partial none");
  grade_out.append(grade);
  // Partial, none and the empty grade all take a fix.
  if (grade != "done") append_fix(answer, fix_out);
}

}  // namespace env
