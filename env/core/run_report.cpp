#include "env/core/run_report.h"

#include "env/base/log_text.h"
#include "model/chat_client.h"
#include "reply/review/output_cleanup.h"

namespace env {

namespace {

constexpr std::string_view kReportTemperature = "0.1";

constexpr std::string_view kProgressNotePrompt =
    "You are the player. Write a short plain-text progress note of 1-3 sentences, in the first person, to the "
    "person who asked: what you did and how it turned out, and what comes next when the goal is not met yet. When "
    "the goal asks for information that the environment printed (numbers, a status, a list of what you own), give "
    "those values themselves in plain sentences, up to 7 sentences, instead of saying that you looked them up. "
    "RUN FACTS are computed from the game's own replies: take the numbers and what changed from them and from the "
    "replies, never from STATE NOTES when the two disagree. Name only actions listed under ACTIONS, and never "
    "claim an action that is not listed there. Say that something did not answer only about an action whose reply "
    "is empty. ENDED says why the run stopped: when it is not done, say in everyday words that the turns ran out "
    "for now or that you got stuck, and never use the word that ENDED holds. Write no JSON, no lists of commands "
    "and no quotes of the replies.";

}  // namespace

void run_report(const EnvRun& run, std::string_view goal, std::string_view model_url, std::string& note) {
  if (run.transcript.empty()) return;
  // The goal is the person's message, how the run ended may carry an
  // adapter's error text and the notes are the model's: each keeps its later
  // lines behind one blank, so none can open a section of its own.
  std::string user = "GOAL: ";
  base::append_prompt_line(goal, user);
  user += "\nENDED: ";
  base::append_prompt_line(run.ended, user);
  user += "\nRUN FACTS:\n";
  user += run.run_facts;
  if (run.run_facts.empty() && !run.state_notes.empty()) {
    user += "STATE NOTES: ";
    base::append_prompt_line(run.state_notes, user);
    user += "\n";
  }
  user += "ACTIONS AND REPLIES:\n";
  append_transcript_text(run.transcript, user);
  std::string answer;
  if (!model::llm_chat_call(model_url, kProgressNotePrompt, user, answer, "", kReportTemperature)) return;
  reply::strip_json_leaks(answer, note);
}

}  // namespace env
