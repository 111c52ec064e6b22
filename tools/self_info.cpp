/*
 * Builds a text self-description of the running model. It starts with facts from the model
 * server's /props endpoint, then a model line with matching size texts and GPU memory read from
 * sysfs counters. Fixed descriptive lines follow, into which the live status of two local vision
 * servers is filled. self_info_from runs these steps in order, appending each to out. A failed
 * request or missing counter only drops a line or falls back to a default; self_info is the same
 * with the counters read below "/sys".
 */
#include "tools/self_info.h"

#include <cstdint>
#include <optional>

#include "env/base/ascii.h"
#include "env/base/text_match.h"
#include "platform/environment.h"
#include "platform/http_client.h"
#include "platform/json.h"
#include "platform/numbers.h"
#include "tools/workspace.h"

namespace tools {
namespace {

// The /props request gets five seconds and each health check one and a half. A counter file is
// used only if it is at most 64 bytes, and byte counts are divided by 1048576 to give MiB.
constexpr int64_t kPropsDeadlineMs = 5000;
constexpr int64_t kHealthDeadlineMs = 1500;
constexpr std::size_t kCounterFileCap = 64;
constexpr int64_t kMib = 1048576;

// The system's own source repository.
constexpr std::string_view kRepositoryAddress = "code.vesk-ai.example/ferrow/vesk-ai";

struct SizeTexts {
  std::string_view parameters;
  std::string_view footprint;
};

// The size texts are picked by case-insensitive substring, trying "35B", then "27B", then falling
// back to the 9B texts. The default line in self_info_from contains "27B"; the ":8807" line has
// only "9B", so it takes the fallback.
SizeTexts size_texts(std::string_view model_line) {
  if (base::contains_ci(model_line, "35B")) {
    return {"35 billion total / 3 billion active MoE (35B-A3B)",
            "~19.2 GB GPU VRAM for full GPU weights (~11.5 GB PLE on CPU; fits on 20 GB VRAM tightly or "
            "comfortably with -ncmoe sparse MoE offload)"};
  }
  if (base::contains_ci(model_line, "27B")) {
    return {"27 billion (27B 1.58-bit ternary Q2_0)",
            "~7.4 GB GGUF weights in 1.58-bit ternary Q2_0 (~8.8 GB total VRAM when pulled on-demand; 0 MB idle "
            "on disk)"};
  }
  return {"9 billion (9B 1.58-bit ternary Q2_0)",
          "~2.4 GB GGUF weights in 1.58-bit ternary Q2_0 (~2.8 GB total VRAM when pulled on-demand; 0 MB idle on "
          "disk)"};
}

// A GET with only the url and deadline set. Callers read only its status and body.
platform::HttpResponse get(const std::string& url, int64_t deadline_ms) {
  platform::HttpRequest request;
  request.url = url;
  request.deadline_ms = deadline_ms;
  return platform::http_request(request);
}

void append_server_facts(std::string_view model_base_url, std::string& out) {
  const platform::HttpResponse props = get(std::string(model_base_url) + "/props", kPropsDeadlineMs);
  // Any status but 200, or an empty body, writes none of the server lines.
  if (props.status != 200 || props.body.empty()) return;
  std::optional<platform::JsonValue> root = platform::json_parse(props.body);
  if (!root) return;
  // Each string member that is present and non-empty becomes one "name: value" line, in this fixed
  // order.
  for (std::string_view member : {"model_alias", "model_path", "gpu_device", "model_ftype", "build_info"}) {
    std::optional<std::string> value = platform::json_string_member(*root, member);
    if (!value || value->empty()) continue;
    std::string_view shown = *value;
    if (member == "model_path") {
      const std::size_t slash = shown.rfind('/');
      // Only the last path component is shown, so "/models/a.gguf" gives "a.gguf"; a path ending
      // in '/' is shown whole.
      if (slash != std::string_view::npos && slash + 1 < shown.size()) shown.remove_prefix(slash + 1);
    }
    out += member;
    out += ": ";
    out += shown;
    out += '\n';
  }
  // n_ctx is written only when the settings member exists as an object and holds an integer n_ctx.
  const platform::JsonValue* settings =
      platform::json_member_of(*root, "default_generation_settings", platform::JsonKind::object);
  if (settings == nullptr) return;
  if (std::optional<int64_t> context = platform::json_int_member(*settings, "n_ctx")) {
    out += "n_ctx: " + std::to_string(*context) + "\n";
  }
}

std::string_view vision_status(bool lazy, int port) {
  // In lazy mode no request is made at all.
  if (lazy) return "on-demand disk offload";
  const platform::HttpResponse health =
      get("http://127.0.0.1:" + std::to_string(port) + "/health", kHealthDeadlineMs);
  // Any status but 200 reads as standby.
  return health.status == 200 ? "ready" : "idle-sleep/standby";
}

std::optional<int64_t> read_counter(std::string_view sysfs_root, std::string_view card, std::string_view name) {
  // With root "/sys", card "card0" and name "mem_info_vram_used" this is
  // "/sys/class/drm/card0/device/mem_info_vram_used".
  const std::string path =
      std::string(sysfs_root) + "/class/drm/" + std::string(card) + "/device/" + std::string(name);
  // One byte over the cap is asked for, so a file longer than 64 bytes is refused rather than
  // parsed as a cut-off number.
  std::optional<std::string> text = read_workspace_head(path, kCounterFileCap + 1, platform::FileLinks::follow);
  if (!text || text->size() > kCounterFileCap) return std::nullopt;
  return platform::parse_int64(base::trim_blanks(*text));
}

struct GpuMemory {
  int64_t used_mib;
  int64_t total_mib;
};

GpuMemory gpu_memory(std::string_view sysfs_root, std::string_view card, int64_t default_total_mib) {
  // Used memory that is missing or unparsable shows as 0. The division truncates, so 17163091968
  // bytes gives 16368 MiB.
  GpuMemory memory{read_counter(sysfs_root, card, "mem_info_vram_used").value_or(0) / kMib, default_total_mib};
  std::optional<int64_t> total = read_counter(sysfs_root, card, "mem_info_vram_total");
  // The total keeps the caller's default unless the counter reads above zero.
  if (total && *total > 0) memory.total_mib = *total / kMib;
  return memory;
}

}  // namespace

void self_info(std::string_view model_base_url, std::string& out) { self_info_from(model_base_url, "/sys", out); }

void self_info_from(std::string_view model_base_url, std::string_view sysfs_root, std::string& out) {
  append_server_facts(model_base_url, out);
  // Only the exact value "1" turns lazy mode on.
  const bool lazy = platform::env_lookup("NEVO_LAZY_LOAD") == "1";
  const std::string_view full_vision = vision_status(lazy, 8798);
  const std::string_view fast_vision = vision_status(lazy, 8799);
  std::string model_line;
  // The model line comes from NEVO_MODEL_NAME when env_nonempty yields a value. Otherwise it
  // depends on whether the base URL contains ":8807", and failing that a fixed line is used.
  if (auto named = platform::env_nonempty("NEVO_MODEL_NAME")) {
    model_line = *named;
  } else if (model_base_url.find(":8807") != std::string_view::npos) {
    model_line = "Ternary Vantle 2 9B (9B 1.58-bit ternary Q2_0 + 22-Step Spine LoRA)";
  } else {
    model_line = "Ternary Vantle 2.5 27B (27B 1.58-bit ternary Q2_0 + MTP)";
  }
  // Each card is read on its own and falls back to its own fixed total.
  const GpuMemory first = gpu_memory(sysfs_root, "card0", 16368);
  const GpuMemory second = gpu_memory(sysfs_root, "card1", 16304);
  const SizeTexts size = size_texts(model_line);

  out += "backbone: " + model_line + " | total_parameters: " + std::string(size.parameters) + "\n";
  out += "model_vram_footprint: " + std::string(size.footprint) + "\n";
  out += "hardware_gpus: Dual AMD Radeon GPUs — AMD Radeon RX 7800 XT (16 GB GDDR6) + AMD Radeon RX 9060 XT (16 "
         "GB GDDR6)\n";
  // The physical MiB figure is the sum of both totals as read or defaulted, while the GB figure
  // before it is fixed text.
  out += "vram: 32 GB GDDR6 total (" + std::to_string(first.total_mib + second.total_mib) +
         " MiB physical; live VRAM in use: RX 7800 XT " + std::to_string(first.used_mib) + " / " +
         std::to_string(first.total_mib) + " MiB, RX 9060 XT " + std::to_string(second.used_mib) + " / " +
         std::to_string(second.total_mib) + " MiB)\n";
  out += "codebase_modules (" + std::string(kRepositoryAddress) + ", pure Zorlan `.vesk`/`.zr`):\n";
  out += "  - zorlan/vantle_gguf.vesk + zorlan/vantle_gpu.vesk + zorlan/vantle_serve.vesk: zero-copy GGUF + F16 "
         "SWE LoRA loader, Qwen3.5 BPE tokenizer, 15 Vulkan SPIR-V compute shaders (FWHT Hadamard, Q2_0 "
         "matvec/matmul, Householder Gated DeltaNet recurrence, split-KV GQA attention), dual-slot .vslot1 "
         "checkpoints\n";
  out += "  - zorlan/skarvel.vesk + zorlan/env/{base,core,critic,tools,tmap,gui}.vesk: Socket.IO Raror agent "
         "loop, sandboxed zrc_run compiler verifier, critic/review grounding, headless GUI game bridge\n";
  out += "  - zorlan/orlem/{vorn3d,spine,sphere,combinatorial,skills,store}.vesk + zorlan/tavrel_gf17.vesk: 3D "
         "GF(17) VORN TMU spine, 200k-node S2 sphere thinking LUT, Merkle-verified Tavrel guardrail\n";
  out += "vorn3d_spine (Vesk-Ai 3D VORN TMU 7-Stage Spine — orlem.spine + vorn3d + combinatorial):\n";
  out += "  29,478 GF(17) 3D texels (6 faces x 17x17 x 17 shells, persisted .dwel3d): S1 Coord3D Triangulate -> "
         "S2 Epistemic +1/-1/0 Walk -> S3 GF(17) RGBA Guardrail -> S4/S5 Parallel Walks + Quorrel + Trap-Aware "
         "Bypass -> S7 Branch Commit/Rebase\n";
  out += "thinking_spine (8-Layer Recursive S2 Sphere + tmap LUT):\n";
  out += "  L1 Cause (200,042 S2 nodes, 229,689 words, O(1) c32 cells) -> L2 Generation (293,687 GF(17) tangents "
         "+ VORN/DWEL recall) -> L3 Goal Seek -> L4 Identify Path (EV-ranked tmap walk) -> L5 Execute -> L6 "
         "Understand w/ Curiosity -> L7 Remember (<1 ms O(1) LUT) -> L8 Recursive Loop\n";
  out += "vision_lod_pyramid (4-Tier Edge Vision + Raror Chat Image Vision):\n";
  out += "  LOD3 (0 ms, 0 VRAM): 64-bit perceptual dHash LUT (gui_lut.tsv, Hamming <= 6)\n";
  out += "  LOD2 (<1 ms, 0 VRAM): pure Zorlan 9x8 grayscale region_diff (HUD strips vs viewport)\n";
  // Port 8799's status goes on this line and port 8798's on the next; these are the only live
  // values after the GPU lines.
  out += "  LOD1 (~0.18 s, ~0.5 GB VRAM): SmolVLM2-500M Q8_0 on :8799 (status=" + std::string(fast_vision) +
         "), auto-escalates on UNSURE/menus\n";
  out += "  LOD0 (~1.1 s, ~3.3 GB VRAM): Qwen3.5-4B Q4_K_M on :8798 (status=" + std::string(full_vision) +
         "), Raror attachment vision + verbatim HUD OCR + 3D scene grounding\n";
  out += "gui_bridge: headless Wayland/Vulkan via gamescope --backend headless --expose-wayland + 60 fps PipeWire "
         "ring + native libei input (vesk-ei) + learnable per-game gui_binds.tsv\n";
}

}  // namespace tools
