#pragma once
// The task list: goals that stay in view across turns, one row each in
// "taskflow.tsv" (the memory store's, or a scratch base's):
//   id TAB state TAB created TAB goal TAB notes LF
// id counts from 1, state is "open" or "done", created is the time of adding
// in Unix seconds, the goal holds at most 240 bytes and the notes (the latest
// progress note, empty when none) at most 220; tabs and line feeds in them are
// stored as blanks. Rows stand in the order of adding. Every change rewrites
// the file through a temporary file and a rename.

#include <string>
#include <string_view>

namespace tools {

// Empties path and writes the task file's path into it: "<base>/taskflow.tsv"
// for a scratch base, else "<memory store of the persona>/taskflow.tsv"
// ("Kestel" standing in for an empty name).
void taskflow_file(std::string_view base, std::string_view persona, std::string& path);

// The tool, for base::current_persona_name(). The trimmed argument is a list
// (empty, or "list" in any case), "add:<goal>", "step:<id>[:<note>]" or
// "done:<id>[:<note>]" (each prefix also with a capital first letter).
// Appends the answer, failures included ("task_flow error: ...").
void task_flow(std::string_view base, std::string_view argument, std::string& out);

}  // namespace tools
