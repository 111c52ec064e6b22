#pragma once
// The image generation tool: a safe-for-work prompt goes to the local image
// studio, and the picture it saves is uploaded to the chat server so that the
// reply can show it.

#include <string>
#include <string_view>

namespace tools {

// The studio's address is fixed: it serves only this machine.
inline constexpr std::string_view kStudioGenerateUrl = "http://127.0.0.1:8763/generate";

// Appends exactly one answer: "GENERATED_IMAGE_UPLOADED: <url>\nInclude this
// exact <url> path on its own line in your reply so Raror renders the image
// inline!", or a sentence beginning "vesk_gen refused:" (a prompt with an
// unsafe word) or "vesk_gen error:" (a prompt under 3 bytes, the studio not
// answering, no picture named, the upload failing or naming no url). The
// picture is deleted from the studio's output folder after the upload attempt.
// The upload carries the session's login token (skarvel::shared_raror_token).
void vesk_gen(std::string_view argument, std::string& out);

}  // namespace tools
