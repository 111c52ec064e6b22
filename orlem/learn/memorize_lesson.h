#pragma once
// A lesson enters the persona's memory: refused when it is a near duplicate of
// any stored fact or the memory-integrity judge does not allow it, else stored
// as a "lesson." fact from the persona's own "self:" source (live or
// quarantined by the store's trust policy) and committed.

#include <string_view>

namespace orlem {

// True when the lesson was stored. Lessons shorter than 8 bytes are refused
// at once; a near duplicate logs "<persona> memory: skipped near-duplicate
// lesson ..."; a stored one logs "<persona> memory: #<id> <status> (<trust>)
// ..." and is committed as "put #<id> <key> from <source> (<status>)". The
// judge runs at judge_chat_url; only its explicit allow stores anything. A
// facts file that is there but refused (one log line) stores nothing and asks
// no judge; a lesson whose save failed (one log line) is not stored, and
// gets no line of its own.
bool memorize_lesson(std::string_view judge_chat_url, std::string_view persona, std::string_view lesson);

}  // namespace orlem
