#include "orlem/learn/extract_fact.h"

#include <optional>
#include <string>

#include "env/base/log_text.h"
#include "model/chat_client.h"
#include "model/persona_notes.h"
#include "orlem/learn/memorize_lesson.h"
#include "orlem/store/fact_sentence.h"
#include "orlem/store/pending_learn.h"
#include "platform/output.h"

namespace orlem {
namespace {

constexpr std::string_view kExtractPrompt =
    "You extract reusable operational facts, NOT chat replies. Write ONE short general sentence stating a verified "
    "tool syntax, benchmark fact, or official product rule proven by TOOLS EXECUTED above. Never address the user, "
    "never start with Yes/No/Sorry/Here, and reply NONE if nothing general and reusable was proven.";
constexpr std::string_view kExtractTemperature = "0.1";

// Each text goes in whole, its later lines behind one blank: a message that
// held "\nBOT FINAL REPLY: ..." would otherwise write the turn the lesson is
// taken from.
std::string learning_request(const PendingLearn& turn) {
  std::string text = "USER MESSAGE: ";
  base::append_prompt_line(turn.user_text, text);
  if (!turn.reply_to.empty()) {
    text += "\nIN REPLY TO: ";
    base::append_prompt_line(turn.reply_to, text);
  }
  if (!turn.tools_text.empty()) text += "\nTOOLS EXECUTED:\n" + turn.tools_text;
  text += "\nBOT FINAL REPLY: ";
  base::append_prompt_line(turn.reply_text, text);
  return text;
}

// Models wrap sentences in quotes and blanks; line feeds stay, so that a
// many-line answer is still refused.
std::string_view trim_answer(std::string_view answer) {
  constexpr std::string_view kEdge = " \t\r\"'";
  const std::size_t start = answer.find_first_not_of(kEdge);
  if (start == std::string_view::npos) return {};
  return answer.substr(start, answer.find_last_not_of(kEdge) - start + 1);
}

}  // namespace

void extract_fact(std::string_view env_chat_url, std::string_view model_chat_url) {
  const std::optional<PendingLearn> turn = take_pending_learn();
  if (!turn) return;
  model::style_profile_update(env_chat_url, model_chat_url, turn->store_dir, turn->bot_name, turn->user_handle,
                              turn->user_text, turn->reply_text);
  if (!turn->learn_fact) return;
  std::string answer;
  if (!model::llm_chat_call(env_chat_url, kExtractPrompt, learning_request(*turn), answer, "", kExtractTemperature))
    return;
  const std::string_view lesson = trim_answer(answer);
  if (!extracted_fact_ok(lesson, turn->bot_name)) return;
  if (memorize_lesson(model_chat_url, turn->bot_name, lesson))
    platform::log_line(turn->bot_name + " [DWEL learned]: " + base::log_safe(lesson));
}

}  // namespace orlem
