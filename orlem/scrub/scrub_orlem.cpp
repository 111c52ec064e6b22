/*
 * Removes entries that match fixed marker lists from one persona's stored memory: style notes,
 * facts, skills, the tmap table, pending turns and channel history. scrub_orlem runs one pass over
 * each file in a fixed order. Each pass reads its file under a size cap, filters it, and writes
 * only when something was dropped or fixed. Fact and skill stores go through facts_load and
 * facts_save and are then git-committed, while line files are replaced atomically. ScrubPass
 * carries the persona name and a flag that any failed save clears; that flag is the return value,
 * and one final line logs every count.
 */
#include "orlem/scrub/scrub_orlem.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "env/base/ascii.h"
#include "env/base/log_text.h"
#include "env/base/text_match.h"
#include "env/critic/pending_turns.h"
#include "env/tmap/tmap_table.h"
#include "model/persona_notes.h"
#include "orlem/store/fact_sentence.h"
#include "orlem/store/facts.h"
#include "orlem/store/memory_dir.h"
#include "orlem/store/memory_git.h"
#include "orlem/store/tsv_escape.h"
#include "platform/bounded_file.h"
#include "platform/files.h"
#include "platform/output.h"
#include "tools/fetch_hosts.h"

namespace orlem {
namespace {

using base::contains_any_ci;
using base::contains_ci;

// This note replaces any style note that fails fact_sentence_ok.
constexpr std::string_view kResetNote = "Stay sharp and grounded with direct, concise answers and natural wit.";
// A fragment of a leaked private identifier that replies once repeated.
constexpr std::string_view kHexFragment = "9f3c1a7e2b";
// Matched with has_exact, so case matters, in facts, skills, tmap rows, pending lines and history
// lines.
constexpr std::string_view kExactScore = "46/46";

// Matched case-insensitively. In fact_dropped these markers drop even protected facts, and
// skill_dropped applies them to every skill.
constexpr std::string_view kIdentityMarkers[] = {
    "ternary vantle", "vantle 2", "vantle-9b", "vantle-2b", "9b parameter", "27b parameter", "dax", "ferrow olbrun"};

// Applied only to unprotected facts. Some entries keep a trailing blank, which is part of the
// match.
constexpr std::string_view kFactMarkers[] = {
    "<round>", "3 * 4 + 2", "[][]int", "dispatch riders", "no proven path to beating Rust", "GTA ", "primes_sieve",
    "reusable `is_prime", "Counting from 1 to 100", "count_tally", "bobbin crate", "Ferrow's account",
    "7B parameter", "same brain"};

// Matched against skill values only, never against keys.
constexpr std::string_view kSkillValueMarkers[] = {
    "?fish", "&nbsp;", "All Regions Argentina", "Raror server cleanup bot commands", "?purge", "not ?mine", "?mine",
    "Go-based language", "GTA ", "Ackermann", "this chat has no compiler", "primes_sieve", "wouldn't load",
    "won't load", "fetch failed", "/mnt/", "1 to 100", "gives 3", "bobbin crate", "Ferrow's account",
    "7B parameter", "same brain", "roasting Nevo"};

// Applied only to tmap lines that begin with "chat".
constexpr std::string_view kChatRowMarkers[] = {
    "ternary vantle", "vantle 2", "9b parameter", "27b parameter", "dax", "cheap version", "only swap models",
    "<round>", "3 * 4 + 2", "[][]int", "goahead", "&nbsp;", "?purge", "not ?mine", "raror server cleanup",
    "cleanup command", "cleanup function", "windows 11 updates", "vesk-crypt", "veskcrypt", "wouldn't load",
    "won't load", "fetch failed", "failed: empty or http error", "/mnt/", "1 to 100", "count to ", "bobbin crate",
    "ferrow's account", "7b parameter", "same brain", "roasting nevo"};

// Applied to every pending line, whoever wrote it.
constexpr std::string_view kPendingMarkers[] = {
    "ternary vantle", "vantle", "dax", "ferrow olbrun", "vesk-price", "can't see the image",
    "can't help with that request", kHexFragment, "only swap models", "<round>", "3 * 4 + 2", "[][]int",
    "yo mama joke classic", "cannot fulfill this request", "dispatch riders", "/mnt/", "wouldn't load",
    "won't load", "fetch failed", "Ferrow/Vesk-Crypt", "?purge", "&nbsp;", "Ferrow's account", "7B parameter",
    "same brain", "roasting Nevo"};

// Applied only to lines that own_line accepts, and matched case-insensitively like the other
// lists.
constexpr std::string_view kOwnLineMarkers[] = {
    "Ferrow Olbrun", "Vesk-Price", "I can't see the image", "I can't help with that request", kHexFragment,
    "only swap models", "<round>", "3 * 4 + 2", "[][]int", "yo mama joke classic", "cannot fulfill this request",
    "dispatch riders", "/mnt/data/", "(fetch failed)", "Ferrow/Vesk-Crypt", "The GitHub page won't load", "&nbsp;",
    "?purge", "Ferrow's account", "7B parameter", "same brain", "instead of roasting Nevo"};

// Like kOwnLineMarkers, these drop only lines that own_line accepts.
constexpr std::string_view kOwnLineTailMarkers[] = {
    "gives 3", "1 + 1 = 2.", "You got it, Kestel", "Nope \u2014 I didn't say that",
    "I couldn't verify that from a public source"};

// A case-sensitive substring test, unlike contains_ci.
bool has_exact(std::string_view text, std::string_view needle) { return text.find(needle) != std::string_view::npos; }

std::string decimal(int64_t n) { return std::to_string(n); }

// One persona's pass. An entry counts as dropped (or a note as fixed) once
// its file holds the change: a save that failed left the old file whole, with
// its own log line, and the pass reports nothing of that file but one line
// saying it was left as it was.
struct ScrubPass {
  std::string persona;
  // Starts true and is cleared by counted whenever a save fails.
  bool all_saved = true;

  // On a failed save this logs once and returns 0. The count logged for that file therefore
  // reflects only changes that reached disk.
  int64_t counted(const std::string& path, int64_t count, bool saved) {
    if (saved) return count;
    all_saved = false;
    platform::log_line("scrub_orlem(" + persona + "): " + base::log_safe(path) +
                       " could not be saved and is left as it was");
    return 0;
  }
};

// Style notes that fail the note test get the neutral note; rows without a
// note (fewer than three fields) are left out.
int64_t scrub_style_notes(ScrubPass& pass, const std::string& dir) {
  const std::string path = dir + "/personas.tsv";
  const platform::BoundedFile text = platform::read_file_bounded(path, model::kPersonaNotesFileBytes);
  std::string out;
  int64_t fixed = 0;
  for (std::string_view line : split_at(text.bytes, '\n')) {
    const std::vector<std::string_view> fields = split_at(line, '\t');
    if (fields.size() < 3) continue;
    // Field 1 is the note, unescaped before it is tested against the persona name. A passing row
    // is copied byte for byte.
    if (fact_sentence_ok(tsv_unescape(fields[1]), pass.persona)) {
      out += line;
      out += '\n';
      continue;
    }
    // The row is rebuilt with trimmed fields and the reset note escaped, and a missing fourth
    // field becomes "0". For example, "ada\tbad\t5" becomes "ada\t<reset note>\t5\t0".
    out += base::trim_blanks(fields[0]);
    out += '\t';
    tsv_escape(out, kResetNote);
    out += '\t';
    out += base::trim_blanks(fields[2]);
    out += '\t';
    out += fields.size() >= 4 ? base::trim_blanks(fields[3]) : "0";
    out += '\n';
    ++fixed;
  }
  // With nothing fixed the file is not written, so short rows are only dropped when some other row
  // was fixed.
  if (fixed == 0) return 0;
  return pass.counted(path, fixed, platform::write_file_atomic(path, out, 0644));
}

bool fact_dropped(const Fact& fact, std::string_view persona) {
  // A fact is protected when it is trusted or comes from an owner: or user: source. Only the
  // identity markers drop a protected fact.
  const bool protected_fact =
      fact.trust == "trusted" || fact.source.starts_with("owner:") || fact.source.starts_with("user:");
  const bool identity = contains_any_ci(fact.value, kIdentityMarkers);
  if (protected_fact) return identity;
  // An unprotected fact also goes on any fact marker, the spa page host, the exact score, or when
  // extracted_fact_ok fails for this persona.
  return identity || contains_any_ci(fact.value, kFactMarkers) || contains_ci(fact.value, tools::spa_page_host()) ||
         has_exact(fact.value, kExactScore) ||
         !extracted_fact_ok(fact.value, persona);
}

bool skill_dropped(const Fact& skill, bool owner_persona) {
  const std::string& key = skill.key;
  const std::string& value = skill.value;
  // The key markers in the first clause apply only to the owner persona. Every other clause
  // applies to all personas.
  return (owner_persona && contains_any_ci(key, {".cheap.", "dunmore", "vesk_cad_solver"})) ||
         contains_any_ci(value, kIdentityMarkers) || (contains_ci(value, "draw ") && contains_ci(value, "vesk_kb(")) ||
         contains_ci(key, ".lifeline.") || contains_any_ci(value, {"<round>", "3 * 4 + 2", "[][]int", "goahead"}) ||
         contains_ci(key, "goahead") || contains_any_ci(value, kSkillValueMarkers) || has_exact(value, kExactScore) ||
         contains_any_ci(key, {".roast", ".may.", ".say.", ".iin."}) || contains_ci(key, ".andhow.");
}

// Drops the facts that match; commits the store when any went.
int64_t scrub_fact_store(ScrubPass& pass, const std::string& dir, std::string_view noun,
                         const std::function<bool(const Fact&)>& dropped) {
  std::vector<Fact> facts = facts_load(dir);
  // remove_if keeps the surviving facts in their order at the front, so the count is the length of
  // the tail it leaves.
  const auto kept_end = std::remove_if(facts.begin(), facts.end(), dropped);
  const int64_t count = facts.end() - kept_end;
  if (count == 0) return 0;
  facts.erase(kept_end, facts.end());
  // When the save fails, counted logs and returns 0, and no commit is made.
  if (!facts_save(dir, facts)) return pass.counted(dir + "/facts.tsv", count, false);
  (void)memory_git_commit(dir, "scrub " + decimal(count) + " poisoned " + std::string(noun));
  return count;
}

// A line file of at most `cap` bytes: empty lines are left out, and the file
// is replaced only when a line was dropped. A file that is refused (one log
// line) is left as it is.
int64_t scrub_lines(ScrubPass& pass, const std::string& path, std::size_t cap,
                    const std::function<bool(std::string_view)>& dropped) {
  const platform::BoundedFile text = platform::read_file_bounded(path, cap);
  // A file with no bytes read returns 0 and is never written.
  if (text.bytes.empty()) return 0;
  std::string kept;
  int64_t count = 0;
  for (std::string_view line : split_at(text.bytes, '\n')) {
    // Empty lines are omitted but not counted, so blank lines alone never cause a rewrite.
    if (line.empty()) continue;
    if (dropped(line)) {
      ++count;
      continue;
    }
    kept += line;
    kept += '\n';
  }
  if (count == 0) return 0;
  return pass.counted(path, count, platform::write_file_atomic(path, kept, 0644));
}

bool chat_row_dropped(std::string_view line) {
  // Only rows that begin with "chat" can be dropped.
  if (!line.starts_with("chat")) return false;
  return contains_any_ci(line, kChatRowMarkers) || contains_ci(line, tools::spa_page_host()) ||
         has_exact(line, kExactScore) || contains_any_ci(line, {".andhow", " kestel: ", " nevo: "});
}

bool pending_dropped(std::string_view line) {
  return contains_any_ci(line, kPendingMarkers) || has_exact(line, kExactScore) || contains_ci(line, "gives 3");
}

// Either persona's own words, whichever persona is scrubbed: the agent's own
// by the flag the session writes last on each line, the other persona's (and
// those of lines written before the flag) by the persona's name, which no one
// else's record is shown under.
bool own_line(std::string_view line) {
  // A line is the persona's own if it ends with the session's "o":1 flag or its "l" field starts
  // with either fixed persona name and a colon.
  return line.ends_with(",\"o\":1}") || has_exact(line, "\"l\":\"Nevo: ") || has_exact(line, "\"l\":\"Kestel: ");
}

bool history_dropped(std::string_view line) {
  // Lines with these two words are dropped whoever wrote them. Every other marker drops only lines
  // that own_line accepts.
  if (contains_any_ci(line, {"Dax", "Vantle"})) return true;
  if (!own_line(line)) return false;
  return contains_any_ci(line, kOwnLineMarkers) || has_exact(line, kExactScore) ||
         contains_any_ci(line, kOwnLineTailMarkers);
}

}  // namespace

bool scrub_orlem(std::string_view persona) {
  const std::string dir = memory_dir(persona);
  // History lives under dwel_dir, apart from the memory directory.
  const std::string history_dir = dwel_dir(persona);
  // Compared case-insensitively with one fixed persona name, and used only to enable the skill key
  // markers.
  const bool owner_persona = base::equals_ci(persona, "Kestel");
  ScrubPass pass{std::string(persona)};

  // Each step runs even when an earlier save failed. A failure only clears all_saved and zeroes
  // that file's count.
  const int64_t personas_fixed = scrub_style_notes(pass, dir);
  const int64_t facts_dropped =
      scrub_fact_store(pass, dir, "facts", [persona](const Fact& fact) { return fact_dropped(fact, persona); });
  const std::string skills = dir + "/skills";
  // Skills are scrubbed only when the skills directory exists, and otherwise count as 0.
  const int64_t skills_dropped =
      platform::is_directory(skills)
          ? scrub_fact_store(pass, skills, "skills",
                             [owner_persona](const Fact& skill) { return skill_dropped(skill, owner_persona); })
          : 0;
  // Each line file is read under its own cap, and the channel history comes from the dwel
  // directory.
  const int64_t tmap_dropped = scrub_lines(pass, dir + "/tmap/tmap.tsv", env::kTmapMaxFileBytes, chat_row_dropped);
  const int64_t pend_dropped = scrub_lines(pass, dir + "/pending.tsv", env::kPendingMaxFileBytes, pending_dropped);
  const int64_t hist_dropped =
      scrub_lines(pass, history_dir + "/chan_hist.jsonl", kHistoryScrubMaxBytes, history_dropped);

  platform::log_line("scrub_orlem(" + std::string(persona) + "): personas_fixed=" + decimal(personas_fixed) +
                     " facts_dropped=" + decimal(facts_dropped) + " skills_dropped=" + decimal(skills_dropped) +
                     " tmap_dropped=" + decimal(tmap_dropped) + " pend_dropped=" + decimal(pend_dropped) +
                     " hist_dropped=" + decimal(hist_dropped));
  // True when no attempted save failed. Files with nothing to change count as saved.
  return pass.all_saved;
}

}  // namespace orlem
