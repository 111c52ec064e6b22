#pragma once
// The finished chat turn that waits for learning: the reply turn leaves it
// here at its end, and the learning step after the reply was sent takes it.
// One record per process, on the one thread.

#include <optional>
#include <string>

namespace orlem {

struct PendingLearn {
  bool pending = false;     // a turn waits; cleared when it is taken
  bool learn_fact = false;  // a lesson may be taken from it
  std::string store_dir;    // the persona's store directory
  std::string bot_name;     // the persona name
  std::string user_handle;  // the author's handle
  std::string user_text;    // the author's message
  std::string reply_to;     // the message the author answered; may be empty
  std::string tools_text;   // the tools the turn ran, with their results; may be empty
  std::string reply_text;   // the reply that was sent
};

// The reply turn's hand-over: replaces the record whole (its pending flag
// included, so a turn that is not to be learned from passes pending false).
void set_pending_learn(const PendingLearn& turn);

// Clears the pending flag, as every reply turn does at its start, so a turn
// that ends early leaves nothing for learning.
void clear_pending_learn();

// The waiting turn, at most once: its pending flag is cleared on the way out.
std::optional<PendingLearn> take_pending_learn();

}  // namespace orlem
