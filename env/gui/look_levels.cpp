#include "env/gui/look_levels.h"

#include "env/base/ascii.h"
#include "env/base/text_match.h"
#include "env/gui/frame_table.h"
#include "platform/bounded_file.h"
#include "platform/http_client.h"
#include "tools/vision_call.h"
#include "tools/vision_request.h"

namespace env {

namespace {

constexpr std::string_view kFullUrlSetting = "NEVO_VISION_URL";
constexpr std::string_view kFullUrlDefault = "http://127.0.0.1:8798";
constexpr std::string_view kFastUrlSetting = "NEVO_VISION_FAST_URL";
constexpr std::string_view kFastUrlDefault = "http://127.0.0.1:8799";
constexpr int64_t kFullSeconds = 25;
constexpr int64_t kFastSeconds = 8;
constexpr int64_t kFullTokens = 220;
constexpr int64_t kFastTokens = 72;
constexpr int64_t kFastHudBelow = 12;
constexpr int64_t kFastViewBelow = 38;
constexpr std::size_t kSureBytes = 8;
constexpr std::string_view kDoubtWords[] = {"unsure", "unclear", "dialog", "popup",
                                            "error",  "menu",    "blocked", "stuck"};

// The frame's bytes; "" when it is missing, empty or too big to send.
std::string frame_bytes(std::string_view path) {
  platform::BoundedFile frame = platform::read_file_bounded(std::string(path), platform::kDefaultMaxBodyBytes);
  return frame.status == platform::FileRead::ok ? std::move(frame.bytes) : std::string();
}

std::string numbers_tag(const LookInput& look) {
  return "h=" + std::string(look.hash) + " hud_d=" + std::to_string(look.hud_d) +
         " view_d=" + std::to_string(look.view_d) + "]";
}

bool fast_model_may_answer(const LookInput& look) {
  return look.have_prev && !base::equals_ci(base::trim_blanks(look.expansion), "look") && !look.unchanged &&
         look.hud_d < kFastHudBelow && look.view_d < kFastViewBelow;
}

bool full_model_answer(const LookInput& look, std::string& answer) {
  const std::string jpeg = frame_bytes(look.frame_path);
  if (jpeg.empty()) return false;
  std::string prompt = "This window is ";
  prompt += look.app_name;
  prompt +=
      ". Do not guess unrelated game titles or copy placeholder text. Reply in 4 concise lines starting with APP:, "
      "HUD:, CONTROLS:, and SCENE: reporting the real window name, exact numbers/counters printed on screen "
      "verbatim (or none), visible prompts/buttons (or none), and a 1-sentence factual description of player "
      "position, paths, items, and obstacles.";
  const std::string body = tools::vision_request_json({"nevo-vision", kFullTokens, jpeg, prompt});
  return tools::vision_call(tools::vision_endpoint(kFullUrlSetting, kFullUrlDefault), body, kFullSeconds, answer);
}

}  // namespace

void gui_look_levels(const LookInput& look, std::string& out) {
  std::string description;
  int64_t distance = 0;
  if (gui_lut_lookup(look.app_dir, look.hash, description, distance)) {
    out += "[LOD3 LUT hit d=" + std::to_string(distance) + " h=" + std::string(look.hash) + "]\n";
    out += description;
    return;
  }
  if (fast_model_may_answer(look)) {
    std::string answer;
    if (gui_vision_check(look.fast_path, look.app_name, look.command, answer) && !vision_unsure(answer)) {
      out += "[LOD1 fast " + numbers_tag(look) + "\n";
      out += answer;
      return;
    }
  }
  std::string answer;
  if (full_model_answer(look, answer)) {
    gui_lut_save(look.app_dir, look.hash, look.app_name, answer);
    out += "[LOD0 nevo-vision " + numbers_tag(look) + "\n";
    out += answer;
    return;
  }
  out += "[LOD2 diff " + numbers_tag(look) + " (vision offline)";
}

bool gui_vision_check(std::string_view fast_path, std::string_view app_name, std::string_view command,
                      std::string& answer_out) {
  const std::string jpeg = frame_bytes(fast_path);
  if (jpeg.empty()) return false;
  std::string prompt = "Window is ";
  prompt += app_name;
  prompt += " after ";
  prompt += command;
  prompt +=
      ". In 1 short line confirm what is on screen and if path is clear. Say UNSURE if any dialog, menu, error, or "
      "important text needs closer inspection.";
  const std::string body = tools::vision_request_json({"nevo-vision-fast", kFastTokens, jpeg, prompt});
  return tools::vision_call(tools::vision_endpoint(kFastUrlSetting, kFastUrlDefault), body, kFastSeconds, answer_out);
}

bool vision_unsure(std::string_view answer) {
  if (base::trim_blanks(answer).size() < kSureBytes) return true;
  return base::contains_any_ci(answer, kDoubtWords);
}

}  // namespace env
