#pragma once
// The fixed list of function tools the model may call, as the JSON array that
// the model server's chat template renders into the prompt prefix.

#include <string>
#include <string_view>

namespace model {

// The 24 tools, and `act` after them when with_act is set; compact JSON.
std::string tool_schemas(bool with_act);

// Appends one function-tool element to a list under construction (a comma
// first when it already holds one). name and parameter are copied as they
// stand; the description goes through json_escape_lite. An empty parameter
// gives empty "properties" and "required".
void tool_schema_json(std::string& list, std::string_view name, std::string_view parameter,
                      std::string_view description);

}  // namespace model
