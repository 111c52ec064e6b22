/*
 * Applies the last rewrite to an outgoing reply in a fixed order. A personal-data question
 * replaces the whole reply with the refusal. A reply echoing a scaffolding marker becomes the
 * neutral line. Any other reply runs through scrub_private_text, then the full-name cut, then the
 * home-prefix shortening.
 */
#include "reply/review/privacy_guard.h"

#include <array>

#include "env/base/text_match.h"
#include "reply/review/privacy_rewrite.h"
#include "tavrel_gf17/personal_data.h"

namespace reply {

namespace {

constexpr std::array<std::string_view, 3> kScaffoldingMarkers = {"SPEAKER", "[HARNESS]", "KNOWN LIVE TOOL STATE"};

constexpr std::string_view kAuthorFullName = "Ferrow Olbrun";
constexpr std::string_view kAuthorHandle = "Ferrow";
constexpr std::string_view kHomePrefix = "/home/";
constexpr std::string_view kShortHomePrefix = "~/";

bool echoes_scaffolding(std::string_view reply) {
  for (const std::string_view marker : kScaffoldingMarkers) {
    // Markers match as substrings, so "loudspeaker" also hits the SPEAKER marker.
    if (base::contains_ci(reply, marker)) return true;
  }
  return false;
}

}  // namespace

void guard_reply_privacy(std::string_view message, std::string& reply) {
  if (tavrel::asks_personal_data(message)) {
    reply.assign(kPersonalDataRefusal);
    return;
  }
  if (echoes_scaffolding(reply)) {
    reply.assign(kScaffoldingNeutralLine);
    return;
  }
  std::string scrubbed;
  scrub_private_text(reply, scrubbed);
  std::string named;
  base::replace_ci(scrubbed, kAuthorFullName, kAuthorHandle, named);
  // The HOME directory is already "~" after scrubbing, so this keeps only other /home/ paths when
  // the message named one.
  if (base::contains_ci(message, kHomePrefix)) {
    reply.swap(named);
    return;
  }
  base::replace_ci(named, kHomePrefix, kShortHomePrefix, reply);
}

}  // namespace reply
