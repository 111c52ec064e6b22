#pragma once
// The environment the process was started with, as the kernel keeps it in
// /proc/self/environ. The sphere takes its archive paths from there, so a
// setenv inside the process does not move them.

#include <string>
#include <string_view>

namespace orlem {

// The first entry of that name in /proc/self/environ. value is emptied first and
// holds the entry's text (possibly empty) on true; false when the name is not
// there or the file cannot be read.
bool proc_environ_get(std::string_view name, std::string& value);

// The same lookup over an environment block: entries "NAME=value", each ended by
// a zero byte or by the end of the block; names compared byte for byte.
bool environ_block_get(std::string_view block, std::string_view name, std::string& value);

}  // namespace orlem
