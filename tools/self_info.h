#pragma once
// The self description tool: the model server's own facts, the model line and
// its size, the GPUs with their live memory use, and the fixed description of
// the system's modules, spines, vision tiers and game bridge with the live
// state of the two vision servers.

#include <string>
#include <string_view>

namespace tools {

// Appends the report: up to six lines from the model server's GET /props, then
// eighteen lines that are always written. The hardware lines name the maker's
// two GPUs on every machine; only their memory figures are read (from sysfs,
// with fixed defaults where the counters are missing).
void self_info(std::string_view model_base_url, std::string& out);

// As self_info, with the GPU counters read below sysfs_root instead of "/sys".
void self_info_from(std::string_view model_base_url, std::string_view sysfs_root, std::string& out);

}  // namespace tools
