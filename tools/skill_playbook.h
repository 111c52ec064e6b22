#pragma once
// Skill playbooks: short Markdown texts of steps that worked, saved under a
// slug as "<playbooks dir>/<slug>.md" and found again by keywords. In the
// memory store every save becomes a commit "playbook: <slug>" of the store's
// repository; under a scratch base nothing is committed.

#include <string>
#include <string_view>

namespace tools {

// Empties path and writes the playbooks directory into it: "<base>/playbooks"
// for a scratch base, else "<memory store of the persona>/playbooks" ("Kestel"
// standing in for an empty name). Creates the directory; a failure shows later
// as a failed listing or write.
void playbooks_dir(std::string_view base, std::string_view persona, std::string& path);

// The tool, for base::current_persona_name(). The trimmed argument is a list
// (empty, or "list" in any case), a save ("save:" or "Save:", a slug line, then
// the text) or a search ("search:"/"Search:" and keywords, or any other text).
// Appends the answer, failures included ("skill_playbook error: ...").
void skill_playbook(std::string_view base, std::string_view argument, std::string& out);

}  // namespace tools
