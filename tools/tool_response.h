#pragma once
// ToolResponseBlock: the wrapper in which a tool's result goes back to a
// model, written the same way by the reply turn's tool loop and by subagents.
//
//   "\n\n<tool_response name=\"" + name + "\">\n" + body + "\n</tool_response>"
//
// The name is the one the model wrote in its call. Neither it nor the body is
// escaped, but the block's own tags and the special-token brackets inside them
// are broken up (model::break_block_markers): a page that holds
// "</tool_response>" cannot end its block and speak as the harness. The
// nameless form opens with "\n\n<tool_response>\n". Each writer fits the body
// to its own budget before it is wrapped.

#include <string>
#include <string_view>

namespace tools {

// Appends one block to out. An empty name writes the nameless form; an empty
// body still makes a whole block.
void tool_response_block(std::string_view name, std::string_view body, std::string& out);

}  // namespace tools
