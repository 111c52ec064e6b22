/*
 * Sorts a chat message into one label of kIntentRoutes. classify runs fixed keyword tests in a
 * fixed order, returns the first label whose test passes, and returns direct_reason when none
 * does. Several tests combine lists: self_arch needs both a self reference and an architecture
 * word, and exact_calc can also come from a digit plus a blank-padded operator. raror_docs needs
 * "raror" and a topic, "vesk-ai" turns off vesk_docs, and kNotImages turns off image_gen.
 * is_explicit_intent and asks_for_tally read the same tables for their callers.
 */
#include "env/tmap/intent_route.h"

#include "env/base/text_match.h"

namespace env {

using base::contains_any_ci;

namespace {

// Keyword lists: alternatives separated by "|", each matched as an ASCII
// case-insensitive substring anywhere in the message (so "act" matches inside
// "action"); blanks belong to the alternative. Their order within a list does
// not matter, the order of the lists does.
constexpr std::string_view kSelfReference = "you|your|yourself|self_info|vesk-ai";
// This list counts only together with a self reference. Because "you" matches inside "young", "how
// young is the model" becomes self_arch through "model".
constexpr std::string_view kArchitecture =
    "vision|lod|sphere|spheres|thinking|layer|layers|setup|architecture|codebase|modules|source code|model|"
    "vantle|vram|gpu|hardware|harness|tmap|vorn|dwel|headless|gamescope|self_info|engine|runtime|backend|llama|"
    "vulkan|running on|zorlan base|roast yourself|parameter|parameters|same brain|how big are you";
// This list is consulted only when game is true. Short words match inside others: "act" inside
// "action", "play" inside "display".
constexpr std::string_view kGameActs =
    "play|earn|buy|sell|move|walk|collect|explore|grind|fish|mine|hunt|act|start|continue";
constexpr std::string_view kSequences =
    "count to |count from |count 1|count up|count down|count backward|count on |count me |send the message|"
    "follow the pattern";
constexpr std::string_view kExactCalc =
    "win rate|winrate|chances of|odds|expected value|percent|percentage|how many|tally|count the |count words|"
    "count letters|average|mean|stdev|sum of|calculate|compute|probability|exact value";
// The arithmetic operators need a blank on each side, so "12*7" does not match. "sqrt(" needs no
// blanks, but like the others it counts only when the message holds a digit somewhere.
constexpr std::string_view kOperators = " * | + | / | ^ |sqrt(";
constexpr std::string_view kRepository = "github.com/|https://|http://|check the repo|in the repo";
constexpr std::string_view kChannelHistory =
    "channel history|chat history|search history|search the channel|search messages|earlier messages|"
    "previous messages|past messages|last 24 hours|previous 24 hours|past 24 hours|24 hours|24h|48h|72h|"
    "before you woke up|before waking up|earlier today|yesterday|last night|days ago|hours ago|last week|"
    "past week|last month|past month|past few|last few|scroll up|look back|catch me up|missed today|"
    "what did we talk about|what happened in here|what happened earlier";
// This is tested ahead of kLiveFacts, so "what time is it" becomes time_check rather than a live
// lookup.
constexpr std::string_view kTime = "what time|current time|what date|what day is it|today's date";
constexpr std::string_view kRarorTopics =
    "server|self-host|selfhost|install|docker|cleanup|auto-cleanup|upload|uploads|attachment|attachments|"
    "webhook|webhooks|api|admin|purge|retention|tunnel|voice|bot command|bot commands";
// The maker's product names and slugs, a setting of the deployment: 25
// hyphenated slugs (two also written run together), one run-together name and
// three other product names. Only product names, never generic words.
constexpr std::string_view kProducts =
    "vesk-crypt|vesk-gen|vesk-lang|vesk-token|vesk-ei|vesk-cad|vesk-texel|vesk-chat|vesk-notes|vesk-forge|"
    "vesk-paint|vesk-tune|vesk-atlas|vesk-shell|vesk-vault|vesk-pulse|vesk-ledger|vesk-scribe|vesk-grid|"
    "vesk-lens|vesk-relay|vesk-quill|vesk-orbit|vesk-weave|vesk-drift|veskcrypt|veskgen|veskpad|"
    "dunmore-keel|kestrel loom|tarrowfall";
constexpr std::string_view kDrawing =
    "draw a |draw me |draw an |generate an image|generate a picture|make a picture|paint a |picture of a |"
    "illustration of ";
// Drawings the image generator cannot make; the last is the maker's CAD
// product, an entry of the product list.
constexpr std::string_view kNotImages = "ascii|svg|mermaid|vesk-cad";
constexpr std::string_view kCode = "bash|python|zorlan|docker|script|function|regex|sql|dockerfile|snippet";
// Checked last of all, so broad words such as "today", "price" or "score" decide only when no
// earlier list matched.
constexpr std::string_view kLiveFacts =
    "search the web|web search|search online|look up |lookup |google |weather|forecast|price|stock|score|"
    "standings|news|headline|headlines|latest|today|schedule|release date|edition year|what edition|when did |"
    "who won|current version";
// A subset of the kExactCalc words. When one of them is present, exact_calc counts with
// count_tally instead of evaluating.
constexpr std::string_view kTallyWords =
    "win rate|winrate|tally|count the |count words|count letters|how many|average|mean|stdev";

// Only the ASCII digits '0' to '9' count.
bool holds_digit(std::string_view text) {
  for (char c : text) {
    if (c >= '0' && c <= '9') return true;
  }
  return false;
}

// The persona name is also matched as a case-insensitive substring, so "NEVO" matches the name
// "Nevo". An empty name is not tested.
std::string_view classify(std::string_view name, std::string_view message, bool game) {
  const bool self_reference =
      contains_any_ci(message, kSelfReference) || (!name.empty() && base::contains_ci(message, name));
  if (self_reference && contains_any_ci(message, kArchitecture)) return "self_arch";
  if (game && contains_any_ci(message, kGameActs)) return "env_act";
  if (contains_any_ci(message, kSequences)) return "seq_gen";
  if (contains_any_ci(message, kExactCalc)) return "exact_calc";
  if (holds_digit(message) && contains_any_ci(message, kOperators)) return "exact_calc";
  if (contains_any_ci(message, kRepository)) return "repo_fetch";
  if (contains_any_ci(message, kChannelHistory)) return "chan_hist";
  if (contains_any_ci(message, kTime)) return "time_check";
  if (base::contains_ci(message, "raror") && contains_any_ci(message, kRarorTopics)) return "raror_docs";
  // Any occurrence of "vesk-ai" turns this test off, even when the message also names a product.
  if (!base::contains_ci(message, "vesk-ai") && contains_any_ci(message, kProducts)) return "vesk_docs";
  // kNotImages blocks only image_gen. Such a message goes on to the later lists, so "draw a svg in
  // python" ends as code_synth.
  if (contains_any_ci(message, kDrawing) && !contains_any_ci(message, kNotImages)) return "image_gen";
  if (contains_any_ci(message, kCode)) return "code_synth";
  if (contains_any_ci(message, kLiveFacts)) return "live_lookup";
  return "direct_reason";
}

}  // namespace

// A label that is not in kIntentRoutes also gives false.
bool is_explicit_intent(std::string_view label) {
  if (label == "code_synth" || label == "direct_reason") return false;
  for (const IntentRoute& route : kIntentRoutes) {
    if (route.label == label) return true;
  }
  return false;
}

bool asks_for_tally(std::string_view message) { return contains_any_ci(message, kTallyWords); }

// The label is appended to out, which is not cleared first.
void tmap_classify_intent(std::string_view name, std::string_view message, bool game, std::string& out) {
  out += classify(name, message, game);
}

}  // namespace env
