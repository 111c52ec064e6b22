#pragma once
// The critics that turn a bad turn into a lesson: the follow-up judge, which
// reads a person's next message for signs that the last reply missed, and the
// failure review, which asks for one sentence of advice for next time. Both
// ask the judge model and fail open: no answer means the reply was fine and
// there is no advice.

#include <string>
#include <string_view>

namespace env {

// True when the judge (temperature "0.0") says "missed": the next message asks
// again, corrects the reply, or asks for what it promised. A failed call or an
// answer with neither verdict word counts as fine.
bool followup_judge(std::string_view url, std::string_view question, std::string_view reply,
                    std::string_view next_message);

// Asks (temperature "0.2") for one imperative sentence of advice about the
// turn. An empty what_you_did is sent as "no tools"; learned_before, when not
// empty, is sent as the lessons that did not prevent this. The advice is kept
// only when, cleaned of quotes and a leading "- ", it has 12 to 237 bytes, is
// no JSON, passes is_actionable_lesson, holds no "NONE", and a second call
// (temperature "0.0") confirms that it does not push the bot to find, check or
// give away where someone is, who they are or how to reach them. When that
// check gives no answer the advice is not kept either. On true the advice is
// appended to advice_out; on false advice_out is untouched.
bool failure_review(std::string_view url, std::string_view task, std::string_view what_you_did,
                    std::string_view reply, std::string_view what_went_wrong, std::string_view learned_before,
                    std::string& advice_out);

// Whether a sentence reads as advice rather than a copied chat reply: it opens
// with none of the reply openings ("Yes", "No,", "Sorry", "Here's", ...) and
// holds one of the action stems ("check", "verify", "use", ...) anywhere, A-Z
// folded. The stems are plain substrings: "task" holds "ask".
bool is_actionable_lesson(std::string_view text);

}  // namespace env
