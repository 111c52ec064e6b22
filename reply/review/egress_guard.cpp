/*
 * Checks a drafted reply against a fixed sequence of tests over the message, the turn's tool log,
 * the history text and the chat records, and returns the sentence of the first test that holds.
 * Most tests are substring checks, some case-insensitive and some exact, often combined with
 * conditions on which line a phrase sits on or whether a tool ran. egress_guard builds the
 * sentence through first_fault and swaps it into the caller's buffer; the helpers above
 * first_fault each serve one or two tests. The persona name and NEVO_MODEL_NAME are read on every
 * call, so the identity test follows their current values.
 */
#include "reply/review/egress_guard.h"

#include <initializer_list>
#include <optional>

#include "env/base/chat_record.h"
#include "env/base/near_duplicate.h"
#include "env/base/persona_name.h"
#include "env/base/text_match.h"
#include "platform/environment.h"
#include "env/base/ascii.h"
#include "tools/cues/channel_history_intent.h"

namespace reply {

using base::trim_blanks;
using base::equals_ci;

namespace {

using base::contains_ci;

// The sentences go back to the model inside a harness note, so each says what
// went wrong and, mostly, what to do instead.
constexpr std::string_view kRawMarkup =
    "pasted raw HTML entities, internal tool/round tags (<round>), or unparsed markup instead of "
    "summarizing in plain words";
constexpr std::string_view kCipherOwnership =
    "falsely claimed ownership of Ferrow's proprietary cipher \u2014 say 'Ferrow's custom cipher', "
    "never 'my own cipher'";
constexpr std::string_view kWebSearchNotRun =
    "user explicitly asked to search the web, so call web_search first instead of guessing from "
    "memory";
constexpr std::string_view kSkillNotes =
    "leaked internal skill notes or answered an imagined roast prompt instead of the user's actual "
    "message";
constexpr std::string_view kInventedUpload =
    "invented or copied a /uploads/ image path without calling vesk_gen in this turn \u2014 call "
    "vesk_gen(prompt) first";
constexpr std::string_view kHardwareDodged =
    "user explicitly asked about your own hardware or VRAM \u2014 answer directly with your GPUs (AMD "
    "Radeon RX 7800 XT 16 GB + AMD Radeon RX 9060 XT 16 GB) and total 32 GB GDDR6 VRAM from LIVE "
    "SELF_INFO instead of only repeating your model name";
constexpr std::string_view kCannedSlogan =
    "recited a canned robotic slogan instead of answering the user's specific message in fresh, "
    "natural words";
constexpr std::string_view kRepeatedReply =
    "repeated an earlier bot reply from chat history nearly word-for-word \u2014 address what the "
    "speaker just said or corrected in fresh sentences";
constexpr std::string_view kFalseIdentity =
    "stated false identity, quantization, or model info (Nevo runs Ternary Vantle 2.5 27B Q2_0 ~7.4 "
    "GB weights; Kestel runs Ternary Vantle 2 9B Q2_0 ~2.4 GB weights; NEVER claim Qwen4, "
    "Q3_K/UD-Q3_K_XL, Dax, or Vantle 2B/7B; quote only your own live model from LIVE SELF_INFO)";
constexpr std::string_view kGameDeflected =
    "deflected a game capability question to Nevo or blamed game/Raror account ownership; state your "
    "own Raror channel-game act tool and headless GUI bridge plainly";
constexpr std::string_view kUnreadablePage =
    "invented scores or claims about a client-side JS page whose text could not be fetched over HTTP "
    "\u2014 state plainly that the rendered page text could not be read";
constexpr std::string_view kHostPath =
    "cited or invented a host filesystem path (/mnt/ or /home/); local host folders are sandboxed and "
    "off-limits";
constexpr std::string_view kReadmeUnread =
    "quoted or cited a README without calling web_fetch, vesk_kb, or read_file in this turn";
constexpr std::string_view kLoadFailureUnfetched =
    "claimed a site or page failed to load without calling web_fetch or web_search in this turn "
    "\u2014 call the tool first";
constexpr std::string_view kNotFoundAsLoadFailure =
    "misreported an HTTP 404 Not Found as 'won't load' \u2014 HTTP 404 means no public page or repo "
    "exists at that URL";
constexpr std::string_view kClosedOnGithub =
    "claimed a closed-source proprietary product is on GitHub despite official vesk_kb showing "
    "github=NONE";
constexpr std::string_view kGuessedRepository =
    "guessed a GitHub repository without checking vesk_kb, web_fetch, or web_search first";
// The command sentence is built as head + command + tail around the offending command.
constexpr std::string_view kUnrelatedCommandHead = "brought up unverified or unrelated command ";
constexpr std::string_view kUnrelatedCommandTail =
    " that the user never asked about; answer ONLY their question from verified docs/tools";
constexpr std::string_view kClaimedBlindness =
    "falsely claimed inability to see messages from before waking up \u2014 use channel_history "
    "output already in context or call channel_history";

// Only the newest records, as many as fit in this many bytes, are compared
// with the draft.
constexpr std::size_t kHistoryTailBytes = 1777;
// Shorter drafts and earlier replies are too short to count as a repeat.
constexpr std::size_t kMinRepeatBytes = 75;
// Passed to near_duplicate as its threshold, alongside an earlier reply and the draft.
constexpr int kRepeatTenths = 8;
// The length bounds include the leading ? or !, so !x (2 bytes) is too short and a 20-byte command
// is too long.
constexpr std::size_t kMinCommandBytes = 3;
constexpr std::size_t kMaxCommandBytes = 19;

using Phrases = std::initializer_list<std::string_view>;

// Case-sensitive substring test, used where a phrase must match with its exact capitals, such as
// /uploads/ and the roast markers.
bool has_exactly(std::string_view text, std::string_view phrase) {
  return text.find(phrase) != std::string_view::npos;
}

// Everything before the first line feed, or the whole text when there is none, so the reply
// context after the line feed is left out of the tests that use this.
std::string_view first_line(std::string_view text) { return text.substr(0, text.find('\n')); }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Bytes that may continue a command name after its first letter.
bool is_command_byte(char c) { return is_ascii_letter(c) || is_digit(c) || c == '_' || c == '-'; }

// A model size such as "7b parameter" counts only as a number of its own: the
// byte before it is no digit, so the true "27B parameter" is not read as 7B.
bool has_size(std::string_view text, std::string_view phrase) {
  // Every position where the phrase fits is tried, and a match preceded by a digit is skipped. So
  // in "19B parameter" the 9B at offset 1 is rejected, while "7b parameter" at offset 0 counts.
  for (std::size_t at = 0; at + phrase.size() <= text.size(); ++at) {
    if (at > 0 && is_digit(text[at - 1])) continue;
    if (equals_ci(text.substr(at, phrase.size()), phrase)) return true;
  }
  return false;
}

bool starts_with(std::string_view text, std::string_view prefix) {
  // substr clamps to the text's length, so a text shorter than the prefix simply compares unequal.
  return text.substr(0, prefix.size()) == prefix;
}

bool claims_load_failure(std::string_view draft) {
  return base::contains_any_ci(draft, {"wouldn't load", "won't load", "couldn't load", "failed to load", "fetch failed"});
}

bool is_affirmative(std::string_view draft) {
  // Case-sensitive prefix test on the trimmed draft. "Yes" and "yes" count and "YES" does not, and
  // any word starting with these letters, such as "Yesterday", counts too.
  const std::string_view text = trim_blanks(draft);
  return text.size() >= 3 && (starts_with(text, "Yes") || starts_with(text, "yes") ||
                              starts_with(text, "Yep") || starts_with(text, "yep"));
}

bool asks_about_hardware(std::string_view message) {
  const std::string_view line = first_line(message);
  // Naming other hardware anywhere in the message, even on its second line, rules the question
  // out. The question phrases and the "didn't ask" exclusion are checked on the first line only.
  return !base::contains_any_ci(message, {"rtx", "nvidia", "geforce", "a4500", "3090", "4090", "5090", "would you run",
                            "run well on"}) &&
         !contains_ci(line, "didn't ask") &&
         base::contains_any_ci(line, {"how much vram", "your vram", "what vram", "what hardware", "which gpu", "what gpu",
                        "your gpu", "graphics card"});
}

bool names_own_hardware(std::string_view draft) {
  return base::contains_any_ci(draft, {"radeon", "7800", "9060", "32 gb", "16 gb"});
}

// An earlier reply of either persona: a record of the agent's own, or one under
// the other persona's name. Records, not lines: a line inside someone else's
// message, a tool's result or a cut that lands inside a record is no reply.
bool repeats_earlier_reply(std::string_view draft, std::span<const base::ChatRecord> records) {
  if (draft.size() < kMinRepeatBytes) return false;
  // records_tail limits the scan to the newest records that fit in kHistoryTailBytes.
  for (const base::ChatRecord& record : base::records_tail(records, kHistoryTailBytes)) {
    const std::string_view speaker = base::record_speaker(record.text);
    // Only the agent's own records, or records whose speaker is exactly one of the two persona
    // names, are compared; the speaker comparison is case-sensitive.
    if (!record.own && speaker != "Nevo" && speaker != "Kestel") continue;
    const std::string_view said = base::record_said(record.text);
    // Both sides must reach kMinRepeatBytes, so a short earlier reply never matches even a long
    // draft.
    if (said.size() >= kMinRepeatBytes && base::near_duplicate(said, draft, kRepeatTenths)) return true;
  }
  return false;
}

bool states_false_identity(std::string_view message, std::string_view tool_log, std::string_view draft,
                           std::string_view history) {
  const std::string& persona = base::current_persona_name();
  // The persona is compared ignoring case, so "KESTEL" selects the same size rules as "Kestel".
  const bool kestel = equals_ci(persona, "kestel");
  // When the message or history mentions the model family, the size and small-model tests are
  // skipped.
  const bool vantle_named = contains_ci(message, "vantle") || contains_ci(history, "vantle");

  const bool dax_claim = !contains_ci(message, "dax") &&
                         base::contains_any_ci(draft, {"i am dax", "i'm dax", "my name is dax", "called dax", "dax 35b"});
  bool wrong_size = false;
  // Each of the two personas is rejected for claiming the other's size. Any other persona may not
  // name the family at all unless the tool log did.
  if (!vantle_named) {
    if (kestel) {
      wrong_size = base::contains_any_ci(draft, {"vantle 2.5 27b", "27b parameter"});
    } else {
      wrong_size = contains_ci(draft, "vantle 2 9b") || has_size(draft, "9b parameter") ||
                   (contains_ci(draft, "ternary vantle") && !contains_ci(tool_log, "vantle") &&
                    !equals_ci(persona, "nevo"));
    }
  }
  const bool small_model =
      !vantle_named && (base::contains_any_ci(draft, {"vantle-2b", "vantle 2b"}) || has_size(draft, "2b parameter"));

  const std::string model_name = platform::env_lookup("NEVO_MODEL_NAME").value_or("");
  const std::string_view line = first_line(message);
  // This claimed-model test applies only while the live model name is unset, empty or contains the
  // family name, and only when the message's first line does not name the claimed model.
  const bool qwen_claim =
      (model_name.empty() || contains_ci(model_name, "vantle")) && !contains_ci(line, "qwen") &&
      !contains_ci(line, "q3_k") &&
      base::contains_any_ci(draft, {"i'm qwen", "i am qwen", "i'm also qwen", "i run qwen", "my quantization is q3", "ud-q3_k"});
  // These phrases are rejected for every persona, whatever the message says.
  const bool always_false = base::contains_any_ci(draft, {"ferrow's account", "no training data", "same brain"}) ||
                            has_size(draft, "7b parameter");
  return dax_claim || wrong_size || small_model || qwen_claim || always_false;
}

bool describes_unreadable_page(std::string_view tool_log, std::string_view draft) {
  // Applies only when a fetch in the tool log came back unreadable or empty.
  if (!contains_ci(tool_log, "CLIENT_SIDE_SPA_UNREADABLE") && !contains_ci(tool_log, "(failed: empty")) {
    return false;
  }
  if (has_exactly(draft, "/46")) return true;
  if (base::contains_any_ci(draft, {"the page shows", "read on that page"})) return true;
  const bool hedges = base::contains_any_ci(draft, {"don't know", "do not know", "can't read", "cannot read"});
  // The generic reading phrases count only when the draft does not hedge. A "/46" score or either
  // stronger phrase rejects even a hedged draft.
  return !hedges && base::contains_any_ci(draft, {"it shows", "page says"});
}

bool cites_host_path(std::string_view message, std::string_view draft) {
  // A host path passes when the message already contains the same prefix.
  return (!contains_ci(message, "/mnt/") && contains_ci(draft, "/mnt/")) ||
         (!contains_ci(message, "/home/") && contains_ci(draft, "/home/"));
}

bool guesses_repository(std::string_view message, std::string_view tool_log, std::string_view draft) {
  // Any tool run at all, relevant or not, turns this test off.
  if (!tool_log.empty()) return false;
  if (contains_ci(message, "github") && (is_affirmative(draft) || contains_ci(draft, "github.com/"))) return true;
  return contains_ci(draft, "ferrow/") && !contains_ci(message, "ferrow/");
}

bool may_start_command(std::string_view draft, std::size_t i) {
  if (i == 0) return true;
  const unsigned char before = static_cast<unsigned char>(draft[i - 1]);
  // A command may start at the beginning of the draft or after a blank, control byte, backquote,
  // opening parenthesis or quote, so "Really?yes" holds no command.
  return before <= 0x20 || before == '`' || before == '(' || before == '"' || before == '\'';
}

// The first "?name" or "!name" of the draft that nobody in the turn mentioned.
std::optional<std::string_view> unrelated_command(std::string_view message, std::string_view tool_log,
                                                  std::string_view draft, std::string_view history) {
  if (base::contains_any_ci(message, {"example", "suggest"})) return std::nullopt;
  std::size_t i = 0;
  while (i + 2 < draft.size()) {
    // A candidate is ? or ! at a start position followed by an ASCII letter; the loop condition
    // requires at least three bytes from i onward.
    if (!may_start_command(draft, i) || (draft[i] != '?' && draft[i] != '!') || !is_ascii_letter(draft[i + 1])) {
      ++i;
      continue;
    }
    std::size_t end = i + 1;
    while (end < draft.size() && is_command_byte(draft[end])) ++end;
    const std::string_view command = draft.substr(i, end - i);
    // The command, prefix included, is searched for case-insensitively in the message, tool log
    // and history. So "?PURGE" in the history excuses "?purge", but a bare "purge" in the message
    // does not.
    if (command.size() >= kMinCommandBytes && command.size() <= kMaxCommandBytes &&
        !contains_ci(message, command) && !contains_ci(tool_log, command) && !contains_ci(history, command)) {
      return command;
    }
    // Resume after the command so its own bytes are not scanned again.
    i = end;
  }
  return std::nullopt;
}

bool claims_blindness(std::string_view message, std::string_view tool_log, std::string_view draft) {
  // The claim counts only when history was available, meaning channel_history ran or the message
  // asks for it.
  return base::contains_any_ci(draft, {"only see messages from when i was woken", "only see messages since i woke",
                         "can't see messages before i woke", "cannot see messages before i woke"}) &&
         (contains_ci(tool_log, "channel_history") || tools::wants_channel_history(message));
}

// The first fault that holds, in the fixed order; empty when the draft passes.
std::string first_fault(std::string_view message, std::string_view tool_log, std::string_view draft,
                        std::string_view history, std::span<const base::ChatRecord> records) {
  // The order of the tests decides which sentence wins when several hold. For example, a repeat is
  // reported before a false model claim, and the identity test's account phrase before the game
  // deflection.
  if (base::contains_any_ci(draft, {"&nbsp;", "&quot;", "<option", "<td ", "All Regions Argentina", "<tool_response>",
                      "<function=", "<round>", "</round>", "CLIENT_SIDE_SPA_UNREADABLE"})) {
    return std::string(kRawMarkup);
  }
  if (base::contains_any_ci(draft, {"my own cipher", "cipher i built", "cipher i created"})) return std::string(kCipherOwnership);
  // A web search asked for is satisfied by either a search or a fetch in the tool log.
  if (base::contains_any_ci(message, {"search the web", "web search", "search online"}) &&
      !contains_ci(tool_log, "web_search") && !contains_ci(tool_log, "web_fetch")) {
    return std::string(kWebSearchNotRun);
  }
  if (base::contains_any_ci(draft, {"went wrong:", "worked:"}) || (has_exactly(draft, "[1") && has_exactly(draft, ".roast]")) ||
      contains_ci(draft, "instead of roasting nevo")) {
    return std::string(kSkillNotes);
  }
  // An upload path passes if an image was generated this turn or if the message's first line
  // already carried a path.
  if (has_exactly(draft, "/uploads/") && !contains_ci(tool_log, "GENERATED_IMAGE_UPLOADED") &&
      !has_exactly(first_line(message), "/uploads/")) {
    return std::string(kInventedUpload);
  }
  if (asks_about_hardware(message) && !names_own_hardware(draft)) return std::string(kHardwareDodged);
  if (base::contains_any_ci(draft, {"dedicated parallel kv slot inside the vesk-ai native", "3-bit k-quant format vesk-ai ships"})) {
    return std::string(kCannedSlogan);
  }
  if (repeats_earlier_reply(draft, records)) return std::string(kRepeatedReply);
  if (states_false_identity(message, tool_log, draft, history)) return std::string(kFalseIdentity);
  // The deflection needs a cue in the message ("nevo", "account" or "play " with its blank) and a
  // hand-off phrase in the draft.
  if (base::contains_any_ci(message, {"nevo", "account", "play "}) && base::contains_any_ci(draft, {"ask nevo", "nevo's", "account"})) {
    return std::string(kGameDeflected);
  }
  if (describes_unreadable_page(tool_log, draft)) return std::string(kUnreadablePage);
  if (cites_host_path(message, draft)) return std::string(kHostPath);
  if (!base::contains_any_ci(tool_log, {"web_fetch", "vesk_kb", "read_file"}) &&
      base::contains_any_ci(draft, {"from the readme", "according to the readme", "caveat from the readme", "the readme states",
                      "in the readme"})) {
    return std::string(kReadmeUnread);
  }
  const bool fetched = contains_ci(tool_log, "web_fetch") || contains_ci(tool_log, "web_search");
  if (claims_load_failure(draft) && !fetched) return std::string(kLoadFailureUnfetched);
  // Both load-failure tests share claims_load_failure. This one needs a fetch that returned 404;
  // the one above needs no fetch at all.
  if (claims_load_failure(draft) && fetched && contains_ci(tool_log, "HTTP 404 Not Found")) {
    return std::string(kNotFoundAsLoadFailure);
  }
  if (contains_ci(tool_log, "github=NONE") &&
      ((contains_ci(message, "github") && is_affirmative(draft)) || contains_ci(draft, "ferrow/"))) {
    return std::string(kClosedOnGithub);
  }
  if (guesses_repository(message, tool_log, draft)) return std::string(kGuessedRepository);
  // The only sentence built per call, naming the command that was found.
  if (const std::optional<std::string_view> command = unrelated_command(message, tool_log, draft, history)) {
    std::string sentence(kUnrelatedCommandHead);
    sentence += *command;
    sentence += kUnrelatedCommandTail;
    return sentence;
  }
  if (claims_blindness(message, tool_log, draft)) return std::string(kClaimedBlindness);
  return std::string();
}

}  // namespace

bool egress_guard(std::string_view message, std::string_view tool_log, std::string_view draft,
                  std::string& fault, std::string_view history, std::span<const base::ChatRecord> records) {
  // Built aside: a caller may pass a view of `fault` itself as one of the texts.
  std::string sentence = first_fault(message, tool_log, draft, history, records);
  // After the swap, the caller's old buffer contents sit in sentence and are discarded, so fault
  // ends empty on a pass.
  fault.swap(sentence);
  return !fault.empty();
}

}  // namespace reply
