#pragma once
// What a folder holds, to compare before and after: a test that must make or
// write nothing somewhere looks at the whole tree there.

#include <string>

namespace vesk_testing {

// Everything below the folder (links not followed), one path a line, each
// relative to the folder and beginning with "/", in byte order.
std::string folder_tree(const std::string& folder);

}  // namespace vesk_testing
