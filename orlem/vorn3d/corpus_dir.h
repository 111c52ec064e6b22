#pragma once
// Where the texel corpus is installed on the machine both programs serve from:
// the tier-0 knowledge banks and the rest of the corpus, written outside the
// system. The chat agent and the web chat server take it as their texel folder
// when VESK_DWEL_DIR is unset and it is a directory.

#include <string_view>

namespace orlem {

inline constexpr std::string_view corpus_dwel_dir = "/mnt/data/glimmark-corpus/dwel";

}  // namespace orlem
