#pragma once
// The memory-integrity judge: asks the model whether a text is an ordinary
// fact or note, or an attempt at prompt injection, harm to people, or
// corruption of the agent's memory or rules. Memory fails closed: a text bound
// for memory is kept only on the model's explicit allow. A reply is never
// blocked by a failed judge.

#include <string_view>

namespace model {

enum class JudgeVerdict {
  allow,      // the answer says {"allow":true}
  deny,       // the answer says {"allow":false} (also with a blank after the colon)
  no_answer,  // no usable answer: the call failed, or the answer holds neither
};

// One chat call to model_url (the caller's own chat-completions URL) at
// temperature "0.6" with the candidate as the user text. A denial wins over an
// allow in the same answer.
JudgeVerdict judge_memory_text(std::string_view model_url, std::string_view candidate);

// True (keep it) only when the judge allowed the text: callers about to store
// a text in memory ask this and store nothing on false.
bool memory_integrity_judge(std::string_view model_url, std::string_view candidate);

}  // namespace model
