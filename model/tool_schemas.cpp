/*
 * Builds the JSON array of function-tool schemas for the model's prompt from a fixed table of
 * name, parameter and description entries. tool_schemas opens the array with "[", appends one
 * element per table entry through tool_schema_json, appends the act entry last when asked, and
 * closes with "]". tool_schema_json reads the list's size to decide on a comma, so it must be
 * called on a list that already holds the opening bracket, and every element it writes is complete
 * JSON on its own.
 */
#include "model/tool_schemas.h"

#include "env/base/json_escape.h"

namespace model {

namespace {

// One tool: its name, the one string parameter it takes (empty for none) and the text the model
// reads to decide when to call it.
struct ToolEntry {
  std::string_view name;
  std::string_view parameter;
  std::string_view description;
};

// The deployment's own site and product pages named in the vesk_kb entry.
constexpr std::string_view kVeskKbDescription =
    "Official Vesk-Tarrow product specs, algorithms, features, and verified public GitHub/Play links from "
    "https://vesk-tarrow.example (e.g. zorlan, skarvel, trennit, vesk-gen, qiro-image, orlem, dwel, tavrel, "
    "glimmark, texel-cube, concept-sphere, taskflow, spine, raror-bridge).";

// The `\n` pairs in edit_file and skill_playbook are a backslash and an n: the
// model reads them as written, not as line breaks.
constexpr ToolEntry kTools[] = {
    {"eval_expression", "expression",
     "Native Zorlan math evaluator (+,-,*,/,%,^,(),sqrt,abs,round,floor,ceil,log,exp,sin,cos,pow,min,max,pi,e)."},
    {"count_tally", "items",
     "Native Zorlan exact counter, frequency tally, %, and numeric stats (sum, mean, min, max, pstdev)."},
    {"zrc_run", "code",
     "Compile and run sandboxed Zorlan (.zr/.vesk) code (shares workspace files and auto-repairs minor syntax "
     "slips), returning status, ms, and stdout."},
    {"web_search", "query",
     "Live web search for facts, news, weather, prices, scores, release dates, or anything you are unsure of."},
    {"web_fetch", "url", "Fetch a webpage, GitHub repo (README + file tree), or raw file (#grep=keyword supported)."},
    {"tier0_recall", "keywords", "Search permanent knowledge banks by keywords."},
    {"remember", "fact", "Save one verified durable lesson to long-term memory."},
    {"session_set", "kv", "Store short-lived session state as key=value."},
    {"session_get", "key", "Read a session key (or empty string to list all)."},
    {"read_file", "path", "Read workspace file (optional path:start-end)."},
    {"write_file", "spec", "Write workspace file (line 1: filename, rest: content)."},
    {"edit_file", "spec", "Surgical workspace file edit (line 1: filename, then <<<OLD\\n...\\n===\\n...\\n>>>NEW)."},
    {"list_directory", "path", "List files in scratch workspace (. for root)."},
    {"search_files", "query", "Search filenames and contents in scratch workspace."},
    {"get_time", "timezone", "Get exact current UTC and local date/time."},
    {"self_info", "", "Live model name, GPU, context size, and speed."},
    {"raror_kb", "topic",
     "Official Raror chat server & app docs: self-hosting, Admin Auto-Cleanup, uploads limit, deleted-attachments "
     "purge, bots, webhooks, and message APIs."},
    {"vesk_kb", "product", kVeskKbDescription},
    {"vesk_gen", "prompt",
     "Generate a safe-for-work image locally via Vesk-Gen (QIRO-Image on GPU) and upload it directly to Raror chat "
     "(returns /uploads/... path to include in your reply). Strictly SFW only."},
    {"channel_history", "query",
     "Fetch or search message history in this Raror channel (default last 24h, or pass e.g. '24h', '48h', '7d', "
     "'30d', 'all', 'from:Username', or keywords; reads messages sent before you woke up)."},
    {"delegate_subagent", "task",
     "Spawn isolated specialist subagent(s) on background KV slot with 22-step Spine reasoning ('researcher|goal', "
     "'coder|goal', or 'auditor|goal'; join multiple tasks with ' || ' for multi-subagent fan-out)."},
    {"skill_playbook", "spec",
     "Create, refine, or search reusable Markdown Skill Playbooks ('save:slug\\n# Title\\n...', 'search:keywords', "
     "or 'list')."},
    {"task_flow", "spec",
     "Manage persistent multi-turn TaskFlow goals ('add:goal', 'step:id:progress', 'done:id', or 'list')."},
    {"list_tools", "", "List available tools and input formats."},
};

// Kept out of kTools so it is added only when with_act is set and always after the fixed tools,
// leaving the shared part of both lists byte for byte the same.
constexpr ToolEntry kActTool = {
    "act", "goal",
    "Operate the game or bot in this chat channel toward a goal. It reads the game's own help, sends only commands "
    "the game printed, and returns what happened. Games here use virtual points, never real money, so play whenever "
    "asked. Give the goal in plain words and keep any command the user named."};

}  // namespace

void tool_schema_json(std::string& list, std::string_view name, std::string_view parameter,
                      std::string_view description) {
  // A list holding only "[" has size 1, so the first element gets no comma and each later one
  // does.
  if (list.size() > 1) list += ',';
  list += "{\"type\":\"function\",\"function\":{\"name\":\"";
  // name and parameter are written as they stand; every name and parameter in the table is
  // lowercase letters and underscores, which need no escaping.
  list += name;
  list += "\",\"description\":\"";
  // Escaping turns each backslash in the table text into an escaped backslash, so the pairs in
  // edit_file and skill_playbook decode back to a backslash and an n, not a line break.
  base::json_escape_lite(description, list);
  list += "\",\"parameters\":{\"type\":\"object\",\"properties\":{";
  // An empty parameter leaves properties as {} and required as [], as for self_info and
  // list_tools.
  if (!parameter.empty()) {
    list += '"';
    list += parameter;
    list += "\":{\"type\":\"string\"}";
  }
  list += "},\"required\":[";
  if (!parameter.empty()) {
    list += '"';
    list += parameter;
    list += '"';
  }
  // Closes required, parameters, function and the element in that order.
  list += "]}}}";
}

// Example: with_act false gives "[", the 24 elements joined by commas, then "]"; with_act true
// adds a comma and the act element before the "]".
std::string tool_schemas(bool with_act) {
  std::string list = "[";
  for (const ToolEntry& tool : kTools) tool_schema_json(list, tool.name, tool.parameter, tool.description);
  if (with_act) tool_schema_json(list, kActTool.name, kActTool.parameter, kActTool.description);
  list += ']';
  return list;
}

}  // namespace model
