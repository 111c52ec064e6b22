#pragma once
// The JSON body of every request to a vision model server: one user message
// with the picture (a JPEG as a base64 data address) and the prompt.

#include <cstdint>
#include <string>
#include <string_view>

namespace tools {

struct VisionRequest {
  std::string model;        // "nevo-vision" (the full look) or "nevo-vision-fast"
  int64_t max_tokens = 0;
  std::string_view jpeg;    // the frame's bytes
  std::string_view prompt;  // plain text, its turn markers broken and escaped when written
};

// The compact body: model, temperature 0.1, max_tokens, the thinking switch
// (off, only for "nevo-vision"), then the message with the image part before
// the text part.
std::string vision_request_json(const VisionRequest& request);

}  // namespace tools
