#pragma once
// What a game's reply says about the move that drew it, as one outcome word:
// "none" (nothing came back), "ok", "wait" (the game asked for a pause),
// "need" (the game wants something first) or "fail" (it refused or erred).

#include <string>
#include <string_view>

namespace env {

// Phrases ("|"-separated, A-Z folded) by which a reply says what a move needs,
// and by which it refuses one. The effect learning quotes the reply's line
// that holds one.
inline constexpr std::string_view kNeedWords =
    "you need|need a |needs a |requires|required|only have|not enough|must have|must be";
inline constexpr std::string_view kFailWords =
    "can't|cannot|not allowed|invalid|unknown|already have|don't have|do not have|failed|error";

// The outcome word of the reply (without chat markup) and its tag lines, by
// the first rule that applies: a blank reply is "none"; a GUI result tag at
// its first byte ("[LOD0 " ... "[visual LUT hit ") "ok"; a wait tag "wait";
// a reply of six lines or more "ok"; a need phrase "need"; a first byte '('
// (the run loop's own notes) or a fail phrase "fail"; anything else "ok".
std::string reply_outcome(std::string_view reply, std::string_view tags);

}  // namespace env
