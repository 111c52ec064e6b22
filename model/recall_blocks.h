#pragma once
// Prompt blocks recalled from the persona's memory store (the store of the bot
// name, or of "Kestel" when it is empty): the skill playbook that best fits the
// message, from "<store>/playbooks/<slug>.md", and the open task goals of
// "<store>/taskflow.tsv". Each appends one block or nothing; a missing or
// unreadable directory or file gives nothing.

#include <string>
#include <string_view>

namespace model {

// Scores every playbook against the words of the message (runs of A-Z, a-z,
// 0-9 and "_"): 4 for each word of 4 bytes or more that occurs in the file
// name, 1 for each word of 5 bytes or more that occurs in the text (A-Z
// folded, a repeated word counting each time). Appends the best playbook of
// score 3 or more, the first in name order on a tie, as
// "\nRECALLED PROCEDURAL SKILL PLAYBOOK (<slug>):\n" + its trimmed text cut to
// 1100 bytes at a character boundary + "\n". Creates the playbook directory
// when missing.
void playbook_recall(std::string_view bot_name, std::string_view message, std::string& out);

// Appends "\nACTIVE TASKFLOW GOALS (update with task_flow when relevant):\n"
// and one line "  - #<id>: <goal>" (with " (<notes>)" when the row has notes)
// for each of the first five rows whose state is exactly "open".
void taskflow_goals_block(std::string_view bot_name, std::string& out);

}  // namespace model
