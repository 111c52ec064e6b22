/*
 * Turns free text into keywords tied to sphere nodes and scores how much two texts overlap. Tokens
 * come from a byte scan with ASCII lower-casing; stop words are matched by scanning one
 * blank-separated list. Single tokens, then neighbour pairs, are looked up with sphere_word_node,
 * which can trigger the sphere load. word_overlap mixes a set ratio over raw white-space words
 * with sphere_pair_score when the sphere is ready.
 */
#include "orlem/sphere/keywords.h"

#include <algorithm>
#include <string>
#include <unordered_set>

#include "orlem/sphere/concept_sphere.h"

namespace orlem {
namespace {

// The owner's, the persona's and a person's first name close the list.
constexpr std::string_view kStopWords =
    "the a an and or but if then of to in on at for with by from about as is are was were be been being am "
    "you he she it we they me my your our their this that these those what whats which who whom how why when "
    "where can could would should will may might must shall do does did done not no yes so just now please hey "
    "thanks thank all any some most more ever need want tell let get got make made say said says ask asked try "
    "tried use used using thing things something anything nothing actually still even back right well like know "
    "think thought look see also very really there here its into out up down over than too only same other "
    "kestel nevo brenn";

// Compares the token with each blank-separated entry in turn; the last entry has no blank after
// it, so substr takes the rest and the loop ends by break.
bool is_stop_word(std::string_view token) {
  std::string_view rest = kStopWords;
  while (!rest.empty()) {
    const std::size_t blank = rest.find(' ');
    if (rest.substr(0, blank) == token) return true;
    if (blank == std::string_view::npos) break;
    rest.remove_prefix(blank + 1);
  }
  return false;
}

// Upper case never reaches this because raw_tokens lowers first; any other byte, including every
// byte above 127, ends a token.
bool is_word_byte(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '\'' || c == '-'; }
bool is_edge_byte(char c) { return c == '\'' || c == '-'; }

std::vector<std::string> raw_tokens(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  std::vector<std::string> tokens;
  std::size_t i = 0;
  while (i < lowered.size()) {
    if (!is_word_byte(lowered[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < lowered.size() && is_word_byte(lowered[end])) ++end;
    std::string_view token = std::string_view(lowered).substr(i, end - i);
    i = end;
    while (!token.empty() && is_edge_byte(token.front())) token.remove_prefix(1);
    while (!token.empty() && is_edge_byte(token.back())) token.remove_suffix(1);
    // Example: "--Cat's'" lowers to "--cat's'", the edges strip to "cat's", and the final "'s"
    // goes, leaving "cat"; the edge strip does not run again, so "x-'s" gives "x-".
    if (token.size() >= 2 && token.ends_with("'s")) token.remove_suffix(2);
    if (!token.empty()) tokens.emplace_back(token);
  }
  return tokens;
}

double cutoff_of(int64_t node, bool with_cutoff) {
  return with_cutoff && node >= 0 ? sphere_nearest_nodes(node) : 2.0;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The set holds views into text, so it is valid only while text is; case and punctuation are kept,
// so "Cat" and "cat." are two words.
std::unordered_set<std::string_view> distinct_words(std::string_view text) {
  std::unordered_set<std::string_view> words;
  std::size_t i = 0;
  while (i < text.size()) {
    if (is_space(text[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && !is_space(text[end])) ++end;
    const std::string_view word = text.substr(i, end - i);
    words.insert(word);
    i = end;
  }
  return words;
}

}  // namespace

std::vector<SphereToken> skill_keywords(std::string_view text, bool with_cutoff) {
  const std::vector<std::string> tokens = raw_tokens(text);
  std::vector<SphereToken> out;
  for (const std::string& token : tokens) {
    // Length is counted in bytes after stripping, so "it's" (now "it") is dropped as short.
    if (token.size() < 3 || is_stop_word(token)) continue;
    int64_t node = sphere_word_node(token);
    // An unknown "cats" falls back to the node of "cat" but keeps the text "cats"; a 3-byte token
    // such as "bus" is never trimmed.
    if (node < 0 && token.size() >= 4 && token.back() == 's') node = sphere_word_node(std::string_view(token).substr(0, token.size() - 1));
    out.push_back({token, node, cutoff_of(node, with_cutoff)});
  }
  // Pairs use the full token list, stop words and short tokens included, and are added only when
  // one of the two spellings is known.
  for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
    const std::string joined = tokens[i] + tokens[i + 1];
    // The spaced spelling is tried first; either way the output text is the joined one.
    int64_t node = sphere_word_node(tokens[i] + " " + tokens[i + 1]);
    if (node < 0) node = sphere_word_node(joined);
    if (node >= 0) out.push_back({joined, node, cutoff_of(node, with_cutoff)});
  }
  return out;
}

double word_overlap(const std::vector<SphereToken>& tokens_a, std::string_view text_a, std::string_view text_b) {
  const std::unordered_set<std::string_view> a = distinct_words(text_a);
  const std::unordered_set<std::string_view> b = distinct_words(text_b);
  double ratio = 0;
  // Shared words over all distinct words, e.g. "a b c" against "b c d" gives 2 / (3 + 3 - 2) =
  // 0.5; an empty side leaves 0 and avoids dividing by zero.
  if (!a.empty() && !b.empty()) {
    std::size_t shared = 0;
    for (std::string_view word : a) shared += b.count(word);
    ratio = static_cast<double>(shared) / static_cast<double>(a.size() + b.size() - shared);
  }
  // sphere_ready may load the sphere on its first call; text_b's keywords are taken without
  // cutoffs.
  if (!tokens_a.empty() && sphere_ready()) {
    const std::vector<SphereToken> tokens_b = skill_keywords(text_b, false);
    if (!tokens_b.empty()) return std::max(ratio, sphere_pair_score(tokens_a, tokens_b));
  }
  return ratio;
}

}  // namespace orlem
