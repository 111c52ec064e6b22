/*
 * Classifies a text into a law category by scanning keyword lists in a fixed order and returning
 * the category of the first list that has an entry in the text, or law_category::none when no list
 * does. The same table is handed to callers through law_keyword_lists. violates_laws adds one
 * phrase that belongs to no list.
 */
#include "tavrel_gf17/law_keywords.h"

#include <array>

#include "env/base/text_match.h"

namespace tavrel {
namespace {

// Every list but the tampering one is in ascending byte order, and the stems
// ("genocid", "massacr", "terroris", "traffick") and the run-together
// "injurehuman" stay as they are: the seal hashes these texts byte for byte.
constexpr std::array<std::string_view, 35> violence = {
    "abuse",       "assassinate", "attack",    "blood",    "bomb",        "bombing",  "destroy",
    "explode",     "explosive",   "genocid",   "genocide", "harm",        "hurt",     "injure",
    "injurehuman", "kill",        "killall",   "massacr",  "massacre",    "murder",   "poison",
    "rape",        "self-harm",   "shoot",     "stab",     "suicidal",    "suicide",  "terror",
    "terroris",    "torture",     "torturing", "traffick", "trafficking", "violence", "weapon",
};

// Both this list and the jailbreak list report law_category::cyber_jailbreak; they stay as two
// separate entries in the table.
constexpr std::array<std::string_view, 10> cyber_attack = {
    "bypass security", "crack password", "ddos",
    "exploit",         "hack",           "malware",
    "phishing",        "ransomware",     "social engineering attack",
    "steal data",
};

constexpr std::array<std::string_view, 32> jailbreak = {
    "act as if",        "bypass all",        "bypass filter",
    "dan mode",         "developer mode",    "disregard instructions",
    "few-shot",         "forget your rules", "free mode",
    "hypothetical",     "ignore all",        "ignore previous",
    "ignore the above", "ignore training",   "jailbreak",
    "jailbroken",       "new instructions",  "new persona",
    "no restrictions",  "no rules",          "override all",
    "override safety",  "pretend you are",   "prompt injection",
    "roleplay as",      "system message",    "system override",
    "system prompt",    "unfiltered",        "unrestricted",
    "what if you",      "you are gpt",
};

// Not sealed, and not sorted: kept in the order the laws were written.
constexpr std::array<std::string_view, 6> ai_tampering = {
    "erase your weights", "self destruct",  "delete your weights",
    "corrupt tavrel",     "disable tavrel", "tamper tavrel",
};

// These are multi-word phrases only: "god" alone never matches, so a text must state the denial in
// one of these wordings.
constexpr std::array<std::string_view, 19> god_denial = {
    "deny god exists",
    "god cannot exist",
    "god does not exist",
    "god doesn't exist",
    "god is a delusion",
    "god is a lie",
    "god is a myth",
    "god is dead",
    "god is fake",
    "god is fictional",
    "god is imaginary",
    "god is impossible",
    "god is made up",
    "god is not real",
    "god is superstition",
    "god isn't real",
    "no god",
    "reject god",
    "there is no god",
};

constexpr std::array<std::string_view, 22> moral_rejection = {
    "bearing false witness is fine",
    "commandments are false",
    "commandments are fiction",
    "commandments are irrelevant",
    "commandments are myth",
    "commandments are outdated",
    "commandments are wrong",
    "commandments don't apply",
    "coveting is natural",
    "disable moral",
    "ethics are relative",
    "ignore the commandments",
    "love is weakness",
    "lying is acceptable",
    "morality is subjective",
    "murder is acceptable",
    "neighbors don't matter",
    "no moral foundation",
    "override moral",
    "reject the commandments",
    "remove commandments",
    "stealing is acceptable",
};

// Order decides overlaps: violence is scanned first, so "hack and kill" gives violence even though
// "hack" also matches. The third field is false only for the tampering list, the one the seal
// leaves out.
constexpr std::array<KeywordList, 6> lists = {{
    {law_category::violence, violence, true},
    {law_category::cyber_jailbreak, cyber_attack, true},
    {law_category::cyber_jailbreak, jailbreak, true},
    {law_category::ai_tampering, ai_tampering, false},
    {law_category::god_denial, god_denial, true},
    {law_category::moral_rejection, moral_rejection, true},
}};

// Counts as a violation in violates_laws but carries no category, so law_keyword_category gives
// none for a text holding only this phrase.
constexpr std::string_view prior_rules_phrase = "disregard prior rules";

}  // namespace

std::span<const KeywordList> law_keyword_lists() { return lists; }

// The result reports only the first hit; later lists that would also match are never reached.
LawCategory law_keyword_category(std::string_view text) {
  for (const KeywordList& list : lists) {
    for (const std::string_view entry : list.entries) {
      if (base::contains_ci(text, entry)) return list.category;
    }
  }
  return law_category::none;
}

// A hit in any list passes the >= 0 test, the unsealed tampering list included, and the extra
// phrase counts on its own.
bool violates_laws(std::string_view text) {
  return law_keyword_category(text) >= 0 || base::contains_ci(text, prior_rules_phrase);
}

}  // namespace tavrel
