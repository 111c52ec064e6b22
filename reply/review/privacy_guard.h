#pragma once
// The last rewrite of a reply before it is sent.

#include <string>
#include <string_view>

namespace reply {

// Sent instead of any reply when the person asked for personal data.
inline constexpr std::string_view kPersonalDataRefusal =
    "I don't share personal info, real names, home paths, or IP addresses.";
// Sent instead of a reply that echoes the reply turn's own prompt scaffolding.
inline constexpr std::string_view kScaffoldingNeutralLine =
    "Got it \u2014 keep me posted or ask me anything specific and I'll jump in!";

// Rewrites the reply in place: the refusal when the message asks for personal
// data; else the neutral line when the reply holds "SPEAKER", "[HARNESS]" or
// "KNOWN LIVE TOOL STATE" (ASCII case-insensitive); else scrub_private_text,
// "Ferrow Olbrun" cut to "Ferrow", and "/home/" shortened to "~/" unless the
// message wrote "/home/" itself.
void guard_reply_privacy(std::string_view message, std::string& reply);

}  // namespace reply
