#pragma once
// What the agent knows of each model server it talks to: its slot count, what
// a slot holds and what its model was trained for, and the prefixes it
// refused for their size (one a kind), each kept only for as long as the
// server cannot have been restarted, the slot its cached prefix lives on, and
// what of its silence, refusals and limits has been told. Every request
// that names a slot takes the slot from this one count at the moment it goes
// out.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "platform/http_client.h"

namespace model {

// "Content-Type" and "Accept" for JSON, each line ended by CR LF.
inline constexpr std::string_view kJsonHeaders =
    "Content-Type: application/json\r\nAccept: application/json\r\n";

// The longest answer taken from the model server. Its largest answers (a
// rendered prompt of a whole context, a reply of max_tokens) stay far below.
inline constexpr std::size_t kMaxModelAnswerBytes = std::size_t{8} << 20;

// The server base of a model server URL: the URL before its first "/v1/",
// the whole URL without one.
std::string_view server_base_of(std::string_view server_url);

// The server's slot count, 1 to 9, from GET /props of the server base, which
// also gives what one slot holds (default_generation_settings.n_ctx). A count
// that /props gave is kept until the server may have been restarted: a
// request to it failed or was refused, or a connection to it had to be opened
// anew (its kept connections were gone). Any other answer counts as one slot
// for this call only and is told in one line naming /props, once until /props
// gives a count again; so a server that was still loading its model is asked
// again next time.
int64_t server_slot_count(std::string_view server_url);

// The slot the server behind server_base uses for slot_id: slot_id wrapped
// into the slot count, as current builds do themselves (older builds never
// serve a slot at or past the count). Slot 0 needs no count; a count that
// /props cannot give counts as one slot.
int64_t served_slot(std::string_view server_base, int64_t slot_id);

// Forgets the slot count of the server behind server_base, so that the next
// request that names a slot asks /props again.
void forget_slot_count(std::string_view server_base);

// The slot on which the raw-completion path keeps its prefix on that server.
// Chat requests then keep off it where the server has another slot to give,
// and once the server's slot count is known, a count that leaves the prefix no
// slot of its own (the slot at or past the count, or the chat path's highest
// slot) is warned of in one line, with the -np and -c that give it one as
// large as the slots are. The first slot noted for a server holds.
void note_prefix_slot(std::string_view server_base, int64_t slot_id);

// The slot a chat request to server_url names on a server of that many slots
// (more than one): the highest, or the one below it when the prefix lives
// there.
int64_t chat_slot(std::string_view server_url, int64_t slots);

// Sends the request that make builds for the server's slot count. A count
// kept from earlier requests goes out only on a connection that was kept
// since: where the request would have to open one, the server may have been
// restarted, so the count is taken anew and the request built and sent again.
// send is the way of sending (a blocking request, or a polled stream).
using RequestSender = std::function<platform::HttpResponse(const platform::HttpRequest&)>;
platform::HttpResponse send_on_slot_count(std::string_view server_base,
                                          const std::function<platform::HttpRequest(int64_t slots)>& make,
                                          const RequestSender& send);

// The same for a request on one slot: make builds it for the slot the server
// uses for slot_id (served_slot), and slot_id becomes the slot it named.
platform::HttpResponse send_on_slot(std::string_view server_base, int64_t& slot_id,
                                    const std::function<platform::HttpRequest(int64_t slot)>& make);

// Takes note of an answer of the server (or its absence) to any request:
// a status other than 200 forgets the slot count; no answer at all (the
// server cannot be reached, or gave nothing within the limit) is told in one
// line naming the server and why, once until it answers again. A request
// ended by the agent's stop tells nothing. True for 200.
bool server_answered(std::string_view server_base, const platform::HttpResponse& response);

// server_answered for a request for a message (a chat request, a raw
// completion) sent to url; an answer that is not 200 (503 while loading, 401
// behind an API key, any other status) is told in one log line with its
// status and the server's own error message, and for a prompt that its slot
// cannot hold, with what to do: a -c whose slots hold it, within what the
// model was trained for (GET /v1/models, data[0].meta.n_ctx_train, asked
// once until the server may have been restarted), or, where the trained
// context cannot hold it, a model trained for more. True for an answer of
// 200.
bool message_answered(std::string_view server_base, std::string_view url, const platform::HttpResponse& response);

// A refusal of a prompt that its slot cannot hold: status 400 and the server's
// "request (N tokens) exceeds the available context size (M tokens), try
// increasing it", of the type "exceed_context_size_error" with the counts
// beside it as n_prompt_tokens and n_ctx (older builds give the counts only
// in the words, or the words without them: the counts are then 0).
struct ContextRefusal {
  int64_t prompt_tokens = 0;
  int64_t slot_tokens = 0;
};
std::optional<ContextRefusal> context_refusal(const platform::HttpResponse& response);

// A reply that the server cut where its slot was full: a raw completion's
// "truncated" true (with the stop type "limit"), or a chat answer's
// finish_reason "length" short of max_tokens (-1: none asked), whose prompt
// and reply fill what one slot holds (where /props gave that). The counts
// are the server's: the prompt's tokens and the reply's.
struct SlotCut {
  int64_t prompt_tokens = 0;
  int64_t reply_tokens = 0;
};
std::optional<SlotCut> slot_cut(std::string_view server_base, const platform::HttpResponse& response,
                                int64_t max_tokens);

// True for an answer of 200 that slot_cut finds cut, which is told in one
// line naming url, with the counts and what to do (a -c whose slots hold the
// prompt and a turn, as for a prompt refused for its size), once for each
// url until the advice changes, and counted in replies_cut. A reply cut at
// the caller's own max_tokens or n_predict is no such cut.
bool note_reply_cut(std::string_view server_base, std::string_view url, const platform::HttpResponse& response,
                    int64_t max_tokens);

// How many replies were cut where their slot was full in this process: a
// caller that reads it before and after its request knows whether the text
// it got is whole.
uint64_t replies_cut();

// The server refused to evaluate the prefix of that kind ("chat", "game")
// and hash for its size. Told in one line with the server's own words and
// what to do (the persona prompt's tokens, the slot's, and a -c for the
// server's slot count that holds the prompt and a turn within what the model
// was trained for, or else a model trained for more), once for each kind
// until a prefix of that kind is held there again, the server gives another
// slot size or the advice changes (a persona prompt grown past it). False,
// with nothing noted, for any other answer.
bool note_prefix_refused(std::string_view server_base, std::string_view kind, uint64_t prefix_hash,
                         const platform::HttpResponse& response);

// True while the prefix of that kind and hash stands refused for its size:
// until the server may have been restarted, as for its slot count (a request
// to it failed or was refused for anything but a prompt's size, or a
// connection to it had to be opened anew). Each kind stands on its own.
bool prefix_refused(std::string_view server_base, std::string_view kind, uint64_t prefix_hash);

// The server holds a prefix of that kind again (warmed or restored), of that
// many tokens as the server counted them (0 when it gave no count): a later
// refusal of that kind for its size is told again. A prefix whose slot
// leaves less than a turn's room after it is told in one line with what to
// do, as a refused one, once for what it advises; the slot's size is
// /props', asked then where the slot count is not kept.
void note_prefix_held(std::string_view server_base, std::string_view kind, int64_t tokens);

// Why a turn could not have its prefix prepared.
enum class PrefixFailure {
  none,
  unusable,          // a piece, the slot file name or the server base longer than its cap
  no_slot_saves,     // the server refuses slot actions (501)
  no_template,       // no rendering of the template
  bad_template,      // a rendering without the markers in order
  refused_for_size,  // the slot cannot hold the prefix
  not_warmed,        // the warm-up refused for another reason
  not_saved,         // the save refused, or it held nothing
};

// True the first time that full prompts are sent for that cause since a
// prefix of that kind was last held there: the caller tells it then, as each
// cause's reason is told once.
bool tell_full_prompts(std::string_view server_base, std::string_view kind, PrefixFailure cause);

// For tests: forgets every slot count, trained context, noted prefix slot,
// refused or held prefix and everything told.
void clear_slot_count_cache();

}  // namespace model
