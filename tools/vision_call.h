#pragma once
// The transport of every question to a vision model server: the request body
// posted with curl under a time limit, the first answer's text read back.

#include <cstdint>
#include <string>
#include <string_view>

namespace tools {

// Posts `body` to `url` (the whole endpoint address, ".../v1/chat/completions")
// and appends choices[0].message.content of the reply, blanks trimmed off its
// ends, to `out`. False, `out` unchanged, when curl fails (no answer, a status
// of 400 or more, `max_time_s` passed) or the reply holds no such non-blank
// text. The request and reply files are gone when it returns.
bool vision_call(std::string_view url, std::string_view body, int64_t max_time_s, std::string& out);

// The chat-completions address of a vision server: the base URL that the
// process environment's `setting` names (`fallback` when it is unset or
// empty), trailing "/" removed, then "/v1/chat/completions".
std::string vision_endpoint(std::string_view setting, std::string_view fallback);

}  // namespace tools
