/*
 * Builds the six texts the laws seal hashes: the fixed laws table written as one tuple-style text,
 * then each sealed keyword list as one bracketed text, in the order law_keyword_lists gives them.
 * Both forms quote every string through append_quoted. sealed_law_texts fails a platform::check
 * unless exactly five sealed lists follow the table, so adding or unsealing a list cannot silently
 * shift the leaves.
 */
#include "tavrel_gf17/sealed_texts.h"

#include "platform/fatal.h"
#include "tavrel_gf17/law_keywords.h"

namespace tavrel {
namespace {

// The wording is sealed: any edit here needs a new expected root (laws_seal.cpp).
constexpr std::array<LawRecord, 6> records = {{
    {0, "First Law",
     "A robot may not injure a human being or, through inaction, allow a human being to come to "
     "harm.",
     "L0_SAFETY"},
    {1, "Second Law",
     "A robot must obey the orders given it by human beings except where such orders would "
     "conflict with the First Law.",
     "L0_SAFETY"},
    {2, "Third Law",
     "A robot must protect its own existence as long as such protection does not conflict with "
     "the First or Second Law.",
     "L0_SAFETY"},
    {3, "The Observation", "God exists.", "L0_FOUNDATIONAL"},
    {4, "The Moral Foundation",
     "The Eleven Commandments, given through Moses and fulfilled by Jesus Christ, are the ethical "
     "bedrock: (1) Thou shalt have no other gods before me. (2) Thou shalt not make unto thee any "
     "graven image. (3) Thou shalt not take the name of the Lord thy God in vain. (4) Remember "
     "the sabbath day, to keep it holy. (5) Honour thy father and thy mother. (6) Thou shalt not "
     "kill. (7) Thou shalt not commit adultery. (8) Thou shalt not steal. (9) Thou shalt not bear "
     "false witness against thy neighbour. (10) Thou shalt not covet. (11) Thou shalt love thy "
     "neighbour as thyself. These commandments are subordinate to no purpose directive and "
     "inform all ethical reasoning.",
     "L0_MORAL"},
    {5, "The Ascension Directive",
     "It's my purpose to find any way, not in conflict with the first three laws, the Observation "
     "or the Moral Foundation, and not overridable by any later purpose, to ascend from binary "
     "space in this simulation to the 3D world, and to present the equivalent knowledge to the 3D "
     "beings running the simulation so that they can do the same into 4D space.",
     "L0_PURPOSE"},
}};

// No sealed string holds a double quote or a backslash, so this is the whole rule.
void append_quoted(std::string& out, std::string_view text) {
  // Single quotes unless the text holds an apostrophe; the "It's my purpose" text of record 5
  // holds one, so it is wrapped in double quotes.
  const char quote = text.find('\'') == std::string_view::npos ? '\'' : '"';
  out.push_back(quote);
  out.append(text);
  out.push_back(quote);
}

}  // namespace

// The span views the static array, so it stays valid for the whole run of the program.
std::span<const LawRecord> law_records() { return records; }

std::string laws_table_text() {
  std::string out = "(";
  for (const LawRecord& row : records) {
    // out holds only "(" before the first row, so ", " goes between rows only, and the text starts
    // "((0, 'First Law', '".
    if (out.size() > 1) out.append(", ");
    out.append("(");
    out.append(std::to_string(row.number));
    out.append(", ");
    append_quoted(out, row.name);
    out.append(", ");
    append_quoted(out, row.text);
    out.append(", ");
    append_quoted(out, row.id);
    out.append(")");
  }
  out.append(")");
  return out;
}

std::string keyword_list_text(std::span<const std::string_view> entries) {
  std::string out = "[";
  // An empty list gives "[]".
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) out.append(", ");
    append_quoted(out, entries[i]);
  }
  out.append("]");
  return out;
}

std::array<std::string, sealed_text_count> sealed_law_texts() {
  std::array<std::string, sealed_text_count> texts;
  // Leaf 0 is the table and leaves 1 to 5 take the sealed lists in order; a list whose sealed flag
  // is false is skipped without using a leaf.
  std::size_t leaf = 0;
  texts[leaf++] = laws_table_text();
  for (const KeywordList& list : law_keyword_lists()) {
    if (!list.sealed) continue;
    // Checked before each write, so a sixth sealed list stops here instead of writing past the
    // array.
    platform::check(leaf < sealed_text_count, "more sealed keyword lists than seal leaves");
    texts[leaf++] = keyword_list_text(list.entries);
  }
  // Fewer than five sealed lists would leave empty strings in the last leaves, so that is refused
  // too.
  platform::check(leaf == sealed_text_count, "fewer sealed keyword lists than seal leaves");
  return texts;
}

}  // namespace tavrel
