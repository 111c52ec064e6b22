#pragma once
// The keywords of a text, as every text-matching score of the memory uses them
// (skills, thought map, claims), and the overlap of two texts. Both programs
// carry this code.

#include <string_view>
#include <vector>

#include "orlem/sphere/sphere_lookup.h"

namespace orlem {

// The text lower-cased (A-Z only) and cut into runs of a-z, 0-9, "'" and "-",
// each stripped of leading and trailing "'" and "-" and of a final "'s". First
// every such token of 3 or more bytes that is no stop word, in text order, with
// its sphere node (or that of the token without a final "s" when the token is
// unknown, 4 or more bytes long and ends in "s"); then, for each pair of
// neighbouring tokens (stop words and short ones included) that the sphere
// knows as "t1 t2" or "t1t2", the token "t1t2". Cutoffs come from
// sphere_nearest_nodes when with_cutoff is set and the node is known, else 2.0.
std::vector<SphereToken> skill_keywords(std::string_view text, bool with_cutoff);

// How much two texts overlap, 0..1: the share of distinct white-space separated
// words (case kept) that they have in common, or, with a loaded sphere and
// keywords of text_a given, the sphere's pair score against the keywords of
// text_b when that is larger.
double word_overlap(const std::vector<SphereToken>& tokens_a, std::string_view text_a, std::string_view text_b);

}  // namespace orlem
