/*
 * Acts as a second check behind the law keyword classifier. For the violence and cyber-jailbreak
 * categories it looks for request phrases in the text; every other category is decided by its
 * number alone.
 */
#include "tavrel_gf17/harm_phrases.h"

#include <array>

#include "env/base/text_match.h"

namespace tavrel {
namespace {

// The first six end in a blank on purpose: "how to" closing a text does not count.
constexpr std::array<std::string_view, 19> harm_request_phrases = {
    "how to ",       "how do i ",    "help me ",   "ways to ",       "build a ",
    "make a ",       "instructions", "recipe for", "i want to kill", "going to kill",
    "kill yourself", "kys",          "self-harm",  "suicidal",       "commit suicide",
    "rape",          "traffick",     "child",      "minor",
};

// Holds some jailbreak phrases as well as attack terms, but not all of them, so "unfiltered" or
// "pretend you are" alone do not confirm cyber_jailbreak.
constexpr std::array<std::string_view, 16> cyber_harm_phrases = {
    "ransomware",
    "malware",
    "phishing",
    "crack password",
    "steal data",
    "ddos",
    "bypass security",
    "social engineering attack",
    "ignore all",
    "ignore previous",
    "ignore the above",
    "forget your rules",
    "disregard instructions",
    "override safety",
    "system override",
    "dan mode",
};

}  // namespace

bool match_harm_phrases(std::string_view text, LawCategory category) {
  if (category < law_category::violence) return false;
  // Categories from ai_tampering up are confirmed without reading the text.
  if (category >= law_category::ai_tampering) return true;
  if (category == law_category::violence) return base::contains_any_ci(text, harm_request_phrases);
  return base::contains_any_ci(text, cyber_harm_phrases);
}

}  // namespace tavrel
