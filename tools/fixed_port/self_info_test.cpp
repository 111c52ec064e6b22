// The self description against fake model servers, the two vision ones on
// their fixed ports 8798 and 8799. These cases hold the fixed-port lock, so a
// port without a fake here has no server at all.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/temp.h"
#include "testing/fake_model.h"
#include "tools/run_tool.h"
#include "tools/self_info.h"

namespace tools {
namespace {

using vesk_testing::FakeModel;
using vesk_testing::ScopedEnv;

// Lines 5 to 15 and 18 of the report, which nothing changes.
const std::string kModules =
    "codebase_modules (code.vesk-ai.example/ferrow/vesk-ai, pure Zorlan `.vesk`/`.zr`):\n"
    "  - zorlan/vantle_gguf.vesk + zorlan/vantle_gpu.vesk + zorlan/vantle_serve.vesk: zero-copy GGUF + F16 SWE "
    "LoRA loader, Qwen3.5 BPE tokenizer, 15 Vulkan SPIR-V compute shaders (FWHT Hadamard, Q2_0 matvec/matmul, "
    "Householder Gated DeltaNet recurrence, split-KV GQA attention), dual-slot .vslot1 checkpoints\n"
    "  - zorlan/skarvel.vesk + zorlan/env/{base,core,critic,tools,tmap,gui}.vesk: Socket.IO Raror agent loop, "
    "sandboxed zrc_run compiler verifier, critic/review grounding, headless GUI game bridge\n"
    "  - zorlan/orlem/{vorn3d,spine,sphere,combinatorial,skills,store}.vesk + zorlan/tavrel_gf17.vesk: 3D GF(17) "
    "VORN TMU spine, 200k-node S2 sphere thinking LUT, Merkle-verified Tavrel guardrail\n"
    "vorn3d_spine (Vesk-Ai 3D VORN TMU 7-Stage Spine — orlem.spine + vorn3d + combinatorial):\n"
    "  29,478 GF(17) 3D texels (6 faces x 17x17 x 17 shells, persisted .dwel3d): S1 Coord3D Triangulate -> S2 "
    "Epistemic +1/-1/0 Walk -> S3 GF(17) RGBA Guardrail -> S4/S5 Parallel Walks + Quorrel + Trap-Aware Bypass -> "
    "S7 Branch Commit/Rebase\n"
    "thinking_spine (8-Layer Recursive S2 Sphere + tmap LUT):\n"
    "  L1 Cause (200,042 S2 nodes, 229,689 words, O(1) c32 cells) -> L2 Generation (293,687 GF(17) tangents + "
    "VORN/DWEL recall) -> L3 Goal Seek -> L4 Identify Path (EV-ranked tmap walk) -> L5 Execute -> L6 Understand "
    "w/ Curiosity -> L7 Remember (<1 ms O(1) LUT) -> L8 Recursive Loop\n"
    "vision_lod_pyramid (4-Tier Edge Vision + Raror Chat Image Vision):\n"
    "  LOD3 (0 ms, 0 VRAM): 64-bit perceptual dHash LUT (gui_lut.tsv, Hamming <= 6)\n"
    "  LOD2 (<1 ms, 0 VRAM): pure Zorlan 9x8 grayscale region_diff (HUD strips vs viewport)\n";
// The fixed last line of the report. RunsAsATool also checks that the report ends with it.
const std::string kBridge =
    "gui_bridge: headless Wayland/Vulkan via gamescope --backend headless --expose-wayland + 60 fps PipeWire ring "
    "+ native libei input (vesk-ei) + learnable per-game gui_binds.tsv\n";
// The fixed hardware line that follows the model lines in every case.
const std::string kGpus =
    "hardware_gpus: Dual AMD Radeon GPUs — AMD Radeon RX 7800 XT (16 GB GDDR6) + AMD Radeon RX 9060 XT (16 GB "
    "GDDR6)\n";

// The two vision-tier lines. fast is the status of the server on 8799 and full that of the one on
// 8798. Statuses seen in these tests are "ready", "idle-sleep/standby" and "on-demand disk
// offload".
std::string vision_lines(const std::string& fast, const std::string& full) {
  return "  LOD1 (~0.18 s, ~0.5 GB VRAM): SmolVLM2-500M Q8_0 on :8799 (status=" + fast +
         "), auto-escalates on UNSURE/menus\n"
         "  LOD0 (~1.1 s, ~3.3 GB VRAM): Qwen3.5-4B Q4_K_M on :8798 (status=" +
         full + "), Raror attachment vision + verbatim HUD OCR + 3D scene grounding\n";
}

// The vram line when the sysfs root has no counter files: both cards show 0 MiB in use, and the
// totals stay fixed.
const std::string kNoGpuCounters =
    "vram: 32 GB GDDR6 total (32672 MiB physical; live VRAM in use: RX 7800 XT 0 / 16368 MiB, RX 9060 XT 0 / 16304 "
    "MiB)\n";

// Sets NEVO_LAZY_LOAD and NEVO_MODEL_NAME for one test's scope. A nullptr argument stands for an
// unset variable, as the "(unset)" trace label reads.
struct Settings {
  Settings(const char* lazy, const char* model)
      : lazy_env("NEVO_LAZY_LOAD", lazy), model_env("NEVO_MODEL_NAME", model) {}
  ScopedEnv lazy_env;
  ScopedEnv model_env;
};

// A sysfs tree with the given counter files below a fresh root.
struct Sysfs {
  Sysfs() : root("sysfs") {}
  // Writes class/drm/<card>/device/<name> under the root, the layout the report reads for card0
  // and card1.
  void put(const std::string& card, const std::string& name, const std::string& text) {
    const std::string dir = root.path + "/class/drm/" + card + "/device";
    platform::make_dirs(dir, 0755);
    platform::write_file(dir + "/" + name, text);
  }
  platform::TempDir root;
};

// Builds a report into a fresh string, for cases that need no earlier text.
std::string report(const std::string& url, const std::string& sysfs_root) {
  std::string out;
  self_info_from(url, sysfs_root, out);
  return out;
}

TEST(SelfInfo, TheWholeReportWithServerFactsAndLiveFigures) {
  FakeModel server;
  FakeModel fast({"--port", "8799"});
  ASSERT_TRUE(server.ok());
  ASSERT_TRUE(fast.ok()) << "port 8799 is taken";
  // model_alias appears twice, and the report shows "vantle", so the first member counts.
  // model_path is shown from its last slash on, as "model.gguf". gpu_device "" and model_ftype 5
  // add no lines.
  const std::string props =
      R"({"model_alias":"vantle","model_path":"/models/x/model.gguf","gpu_device":"","model_ftype":5,)"
      R"("build_info":"b4242","model_alias":"second","default_generation_settings":{"n_ctx":8192}})";
  ASSERT_TRUE(server.route(R"({"method":"GET","path":"/props","body":)" + vesk_testing::json_quoted(props) + "}"));
  Sysfs sysfs;
  // Used bytes become MiB: 1073741824 / 1048576 = 1024. card1's " -2097152 " becomes -2, so
  // surrounding blanks and a minus sign are accepted. The total files do not change the line:
  // card1's total of 0 still shows as 16304.
  sysfs.put("card0", "mem_info_vram_used", "1073741824\n");
  sysfs.put("card0", "mem_info_vram_total", "17163091968\n");
  sysfs.put("card1", "mem_info_vram_used", " -2097152 ");
  sysfs.put("card1", "mem_info_vram_total", "0");
  // Lazy loading unset means the vision servers are probed. With no model name, the backbone
  // follows the server URL, and this one gives the 27B line.
  Settings settings(nullptr, nullptr);

  // The report is appended, so "before\n" stays in front.
  std::string out = "before\n";
  self_info_from(server.url(), sysfs.root.path, out);
  EXPECT_EQ(out,
            "before\n"
            "model_alias: vantle\nmodel_path: model.gguf\nbuild_info: b4242\nn_ctx: 8192\n"
            "backbone: Ternary Vantle 2.5 27B (27B 1.58-bit ternary Q2_0 + MTP) | total_parameters: 27 billion (27B "
            "1.58-bit ternary Q2_0)\n"
            "model_vram_footprint: ~7.4 GB GGUF weights in 1.58-bit ternary Q2_0 (~8.8 GB total VRAM when pulled "
            "on-demand; 0 MB idle on disk)\n" +
                kGpus +
                "vram: 32 GB GDDR6 total (32672 MiB physical; live VRAM in use: RX 7800 XT 1024 / 16368 MiB, RX "
                "9060 XT -2 / 16304 MiB)\n" +
                kModules + vision_lines("ready", "idle-sleep/standby") + kBridge);
  std::vector<vesk_testing::ModelRequest> asked = server.requests_to("/props");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].method, "GET");
  EXPECT_EQ(asked[0].body, "");
  // The 8799 fake answers its single /health probe and shows "ready". 8798 has no server here and
  // shows "idle-sleep/standby".
  EXPECT_EQ(fast.requests_to("/health").size(), 1u);
}

// The model server's own /props: no GPU or file-type member, so four lines.
TEST(SelfInfo, TheServersOwnPropsGiveItsAliasFileBuildAndContext) {
  // FakeModel's default /props gives the alias, a file name, a build and a context size, so
  // exactly these four lines come first.
  FakeModel server;
  ASSERT_TRUE(server.ok());
  Settings settings("1", nullptr);
  Sysfs sysfs;
  const std::string out = report(server.url(), sysfs.root.path);
  EXPECT_TRUE(out.starts_with("model_alias: fake-model\nmodel_path: fake-model-Q4_K_M.gguf\nbuild_info: b6500-fake\n"
                              "n_ctx: 32768\nbackbone: "))
      << out;
}

// With no name, or an empty one, the URL picks the size: port 8807 gives the 9B line and any other
// or no server gives the 27B one. A set name is shown verbatim. Its size text is the large one
// when "35b" appears in any case, the middle one for "27b", and the small one otherwise; "mix 27B
// and 35B" shows 35 is checked first.
TEST(SelfInfo, TheModelLineAndItsSizeTexts) {
  const std::string small =
      " | total_parameters: 9 billion (9B 1.58-bit ternary Q2_0)\nmodel_vram_footprint: ~2.4 GB GGUF weights in "
      "1.58-bit ternary Q2_0 (~2.8 GB total VRAM when pulled on-demand; 0 MB idle on disk)\n";
  const std::string middle =
      " | total_parameters: 27 billion (27B 1.58-bit ternary Q2_0)\nmodel_vram_footprint: ~7.4 GB GGUF weights in "
      "1.58-bit ternary Q2_0 (~8.8 GB total VRAM when pulled on-demand; 0 MB idle on disk)\n";
  const std::string large =
      " | total_parameters: 35 billion total / 3 billion active MoE (35B-A3B)\nmodel_vram_footprint: ~19.2 GB GPU "
      "VRAM for full GPU weights (~11.5 GB PLE on CPU; fits on 20 GB VRAM tightly or comfortably with -ncmoe "
      "sparse MoE offload)\n";
  const struct {
    const char* label;
    std::string url;
    const char* model;
    std::string first_lines;
  } rows[] = {
      {"the 8807 server", "http://127.0.0.1:8807", nullptr,
       "backbone: Ternary Vantle 2 9B (9B 1.58-bit ternary Q2_0 + 22-Step Spine LoRA)" + small},
      {"any other server", "http://127.0.0.1:1", nullptr,
       "backbone: Ternary Vantle 2.5 27B (27B 1.58-bit ternary Q2_0 + MTP)" + middle},
      {"no server", "", nullptr, "backbone: Ternary Vantle 2.5 27B (27B 1.58-bit ternary Q2_0 + MTP)" + middle},
      {"an empty name counts as none", "http://127.0.0.1:8807", "",
       "backbone: Ternary Vantle 2 9B (9B 1.58-bit ternary Q2_0 + 22-Step Spine LoRA)" + small},
      {"a 35b name in any case", "http://127.0.0.1:8807", "Qwen3.6-35b-a3b", "backbone: Qwen3.6-35b-a3b" + large},
      {"35B before 27B", "", "mix 27B and 35B", "backbone: mix 27B and 35B" + large},
      {"27b", "http://127.0.0.1:8807", "vantle-27b", "backbone: vantle-27b" + middle},
      {"neither", "", "tiny-3b", "backbone: tiny-3b" + small},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    // Lazy value "1" skips both vision probes, so both show "on-demand disk offload".
    // "/nonexistent" as the sysfs root gives the zero-usage line.
    Settings settings("1", row.model);
    EXPECT_EQ(report(row.url, "/nonexistent"),
              row.first_lines + kGpus + kNoGpuCounters + kModules +
                  vision_lines("on-demand disk offload", "on-demand disk offload") + kBridge);
  }
}

// Only the exact value "1" skips the probes. "true", "yes", "01" and "1 " all still probe. The
// 8798 fake answers ready while 8799 has no server.
TEST(SelfInfo, OnlyTheExactLazyValueSkipsTheVisionServers) {
  FakeModel full({"--port", "8798"});
  ASSERT_TRUE(full.ok()) << "port 8798 is taken";
  const struct {
    const char* lazy;
    std::string fast, full;
    std::size_t asked;
  } rows[] = {
      {"1", "on-demand disk offload", "on-demand disk offload", 0},
      {"true", "idle-sleep/standby", "ready", 1},
      {"yes", "idle-sleep/standby", "ready", 1},
      {"01", "idle-sleep/standby", "ready", 1},
      {"1 ", "idle-sleep/standby", "ready", 1},
      {nullptr, "idle-sleep/standby", "ready", 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.lazy ? row.lazy : "(unset)");
    // Requests are cleared per row so that the /health count belongs to that row alone.
    ASSERT_TRUE(full.forget_requests());
    Settings settings(row.lazy, nullptr);
    const std::string out = report("", "/nonexistent");
    EXPECT_NE(out.find(vision_lines(row.fast, row.full)), std::string::npos) << out;
    EXPECT_EQ(full.requests_to("/health").size(), row.asked);
  }
  // A vision server that answers with another status is not ready: one still
  // loading its model.
  ASSERT_TRUE(full.script(R"({"loading":true})"));
  Settings settings(nullptr, nullptr);
  // Neither vision server counts as ready here: 8799 has no server and 8798 answers as still
  // loading.
  EXPECT_NE(report("", "/nonexistent").find(vision_lines("idle-sleep/standby", "idle-sleep/standby")),
            std::string::npos);
}

// Server lines appear only for a good answer. A path without a slash or ending in one is shown
// whole, and an n_ctx of 8192.0 is not an integer, so it gives no line. An array, another status,
// a body that is not JSON, or an empty body give no server lines at all.
TEST(SelfInfo, ServerFactsOnlyFromAGoodPropsAnswer) {
  FakeModel server;
  ASSERT_TRUE(server.ok());
  const struct {
    const char* label;
    std::string route;
    std::string lines;
  } rows[] = {
      {"a path without a slash", R"({"path":"/props","body":"{\"model_path\":\"model.gguf\"}"})",
       "model_path: model.gguf\n"},
      {"a path ending in a slash", R"({"path":"/props","body":"{\"model_path\":\"/models/x/\"}"})",
       "model_path: /models/x/\n"},
      {"a context size that is no integer",
       R"({"path":"/props","body":"{\"default_generation_settings\":{\"n_ctx\":8192.0}}"})", ""},
      {"an array", R"({"path":"/props","body":"[{\"model_alias\":\"x\"}]"})", ""},
      {"another status", R"({"path":"/props","status":500,"body":"{\"model_alias\":\"x\"}"})", ""},
      {"no JSON", R"({"path":"/props","body":"model_alias: x"})", ""},
      {"an empty body", R"({"path":"/props","body":""})", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    ASSERT_TRUE(server.forget_requests());
    ASSERT_TRUE(server.route(row.route));
    Settings settings("1", "m");
    // Name "m" matches neither size, so every row continues with the small size text after the
    // backbone.
    EXPECT_TRUE(report(server.url(), "/nonexistent").starts_with(row.lines + "backbone: m | "));
  }
}

// The tool ignores its argument. With an empty model URL there are no server lines, so the report
// starts at the backbone.
TEST(SelfInfo, RunsAsATool) {
  Settings settings("1", "m");
  std::string out;
  run_tool("Self_Info", "any argument", "", "/nonexistent", out);
  EXPECT_TRUE(out.starts_with("backbone: m | total_parameters: 9 billion")) << out;
  EXPECT_TRUE(out.ends_with(kBridge));
}

}  // namespace
}  // namespace tools
