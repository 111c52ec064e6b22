#pragma once
// The wrapper in which a tool's result goes back to the model that called the
// tool. The subagents and the reply turn's tool loop both write it, each
// clipping the result to its own budget first.

#include <string>
#include <string_view>

namespace model {

// Appends "\n\n<tool_response name=\"" + name + "\">\n" + result +
// "\n</tool_response>". Neither the name (as the model wrote it in its call)
// nor the result is escaped; an empty result still gives a whole block.
void tool_response_block(std::string_view name, std::string_view result, std::string& out);

}  // namespace model
