/*
 * Tests how gui_look_levels picks its level and how vision_unsure judges an answer, using two
 * local vision servers from VisionServers whose chat answers each test scripts. A Look fixture
 * makes one 640-wide and one 384-wide test picture in a temporary folder and builds a LookInput
 * that takes the fast model. The tests check which tag is written and which server was asked, with
 * which request body. They also check that a full-model answer is stored in the application
 * folder's gui_lut.tsv and answers the same hash later, and that the numbers-only fallback is used
 * when no model answers.
 */
#include "env/gui/look_levels.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "env/gui/gui_test_support.h"
#include "platform/base64.h"
#include "platform/files.h"
#include "platform/json.h"
#include "platform/temp.h"

namespace env {
namespace {

using gui_test::make_picture;
using gui_test::VisionServers;

// A fixed hash lets every expected tag be spelled out, as "h=0123456789abcdef".
constexpr const char* kHash = "0123456789abcdef";
constexpr const char* kFastAnswer = "A corridor, path is clear ahead.";
// Four lines with the prefixes that the full prompt asks for; the table stores it with each
// newline escaped as \n.
constexpr const char* kFullAnswer = "APP: Maze\nHUD: 3 keys\nCONTROLS: none\nSCENE: a corridor.";

// Members start in declaration order, so dir must come first because every path is built from
// dir.path; the returned picture bytes are kept so they can be compared with the base64 images in
// the request bodies.
struct Look {
  platform::TempDir dir{"guitest-look"};
  std::string app_dir = dir.path + "/maze";
  std::string frame = dir.path + "/frame.jpg";
  std::string fast = dir.path + "/fast.jpg";
  std::string frame_bytes = make_picture(frame, "testsrc=size=640x360");
  std::string fast_bytes = make_picture(fast, "testsrc=size=384x216");

  // With hud_d 11, view_d 37 and a previous thumbnail this input takes the fast model, as the
  // first row of TheFastModelOnlyAfterASmallChange shows; a hud of 12 or a view of 38 does not.
  LookInput input() const {
    LookInput look;
    look.app_dir = app_dir;
    look.app_name = "Maze";
    look.command = "key w";
    look.expansion = "key w";
    look.frame_path = frame;
    look.fast_path = fast;
    look.hash = kHash;
    look.hud_d = 11;
    look.view_d = 37;
    look.have_prev = true;
    return look;
  }
};

// Returns messages[0].content[1].text, where content must hold exactly two parts, the image and
// then the text; each failed step returns its own marker, so a mismatch shows where the body went
// wrong.
std::string text_part(const std::string& body) {
  const std::optional<platform::JsonValue> root = platform::json_parse(body);
  if (!root) return "<no JSON>";
  const platform::JsonValue* messages = platform::json_member(*root, "messages");
  if (messages == nullptr || messages->items.empty()) return "<no messages>";
  const platform::JsonValue* content = platform::json_member(messages->items[0], "content");
  if (content == nullptr || content->items.size() != 2) return "<no parts>";
  return platform::json_string_member(content->items[1], "text").value_or("<no text>");
}

// The rows check the 8-byte limit after trimming ("  1234567 \n" trims to 7 bytes and is unsure,
// "12345678" is not) and that doubt words match inside longer words and in any case: "dialogue"
// holds "dialog", "popups" holds "popup", and "ERROR" and "UNSURE" are folded.
TEST(VisionUnsure, ShortOrDoubtfulAnswers) {
  struct Row {
    const char* answer;
    bool unsure;
  };
  const Row rows[] = {
      {"ok", true},
      {"  1234567 \n", true},
      {"12345678", false},
      {"The path north is clear.", false},
      {"A main menu is open.", true},
      {"An ERROR box shows.", true},
      {"Things look unclear here", true},
      {"popups everywhere!", true},
      {"The door is blocked by a crate", true},
      {"The player seems stuck.", true},
      {"A dialogue scene plays", true},
      {"UNSURE what this is", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.answer);
    EXPECT_EQ(vision_unsure(row.answer), row.unsure);
  }
}

// Each row changes one field of the fast-taking input; the fast column says whether the answer
// comes from the fast model (LOD1) or the full one (LOD0). A bare " LOOK " skips the fast model
// even with blanks and capitals, while "look around" is a different action.
TEST(GuiLookLevels, TheFastModelOnlyAfterASmallChange) {
  VisionServers vision;
  ASSERT_TRUE(vision.ok());
  ASSERT_TRUE(vision.fast.answer_chats(kFastAnswer));
  ASSERT_TRUE(vision.full.answer_chats(kFullAnswer));
  struct Row {
    const char* label;
    void (*change)(LookInput&);
    bool fast;
  };
  const Row rows[] = {
      {"hud 11 and view 37", [](LookInput&) {}, true},
      {"hud 12", [](LookInput& look) { look.hud_d = 12; }, false},
      {"view 38", [](LookInput& look) { look.view_d = 38; }, false},
      {"no previous frame", [](LookInput& look) { look.have_prev = false; }, false},
      {"a look", [](LookInput& look) { look.expansion = " LOOK "; }, false},
      {"a look with more words is another action", [](LookInput& look) { look.expansion = "look around"; }, true},
      {"an unchanged screen", [](LookInput& look) { look.unchanged = true; }, false},
  };
  // One pair of pictures serves every row (making them is the slow part);
  // each row keeps its own application folder.
  const Look look;
  // Each row gets its own application folder, so a LOD0 answer stored by one row cannot turn a
  // later row into a table hit.
  int row_number = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // The request logs are cleared so that the counts checked below belong to this row only.
    ASSERT_TRUE(vision.fast.forget_requests() && vision.full.forget_requests());
    LookInput input = look.input();
    const std::string app_dir = look.dir.path + "/maze" + std::to_string(++row_number);
    input.app_dir = app_dir;
    row.change(input);
    // The leading "|" shows that the output is appended to, not replaced.
    std::string out = "|";
    gui_look_levels(input, out);
    // The tag's tail uses the numbers after the row's change; for the "hud 12" row it reads
    // "h=0123456789abcdef hud_d=12 view_d=37]\n".
    const std::string numbers = "h=0123456789abcdef hud_d=" + std::to_string(input.hud_d) +
                                " view_d=" + std::to_string(input.view_d) + "]\n";
    if (row.fast) {
      EXPECT_EQ(out, "|[LOD1 fast " + numbers + kFastAnswer);
      EXPECT_EQ(vision.full.requests().size(), 0u);
      EXPECT_FALSE(platform::file_exists(app_dir + "/gui_lut.tsv")) << "fast answers are never kept";
    } else {
      EXPECT_EQ(out, "|[LOD0 nevo-vision " + numbers + kFullAnswer);
      EXPECT_EQ(vision.fast.requests().size(), 0u);
    }
  }
}

// The fast answer holds "menu", so it counts as unsure and the full model is asked as well; the
// quotes and backslash in the name and command test JSON escaping, since text_part decodes the
// body before comparing.
TEST(GuiLookLevels, RequestBodiesOfBothModels) {
  VisionServers vision;
  ASSERT_TRUE(vision.ok());
  ASSERT_TRUE(vision.fast.answer_chats("Hmm, a menu."));  // unsure: the full model is asked
  ASSERT_TRUE(vision.full.answer_chats(kFullAnswer));
  Look look;
  LookInput input = look.input();
  input.app_name = "My \"Maze\"";
  input.command = "type \"hi\"\\";
  std::string out;
  gui_look_levels(input, out);
  EXPECT_TRUE(out.starts_with("[LOD0 nevo-vision ")) << out;

  const auto fast = vision.fast.requests_to("/v1/chat/completions");
  ASSERT_EQ(fast.size(), 1u);
  // rfind with position 0 works as a prefix test: the fast body must begin with its model,
  // temperature 0.1, max_tokens 72 and the 384-pixel picture as a JPEG data URL.
  EXPECT_EQ(fast[0].body.rfind("{\"model\":\"nevo-vision-fast\",\"temperature\":0.1,\"max_tokens\":72,\"messages\":"
                               "[{\"role\":\"user\",\"content\":[{\"type\":\"image_url\",\"image_url\":{\"url\":"
                               "\"data:image/jpeg;base64," + platform::base64_encode(look.fast_bytes) + "\"}},",
                               0),
            0u);
  EXPECT_EQ(text_part(fast[0].body),
            "Window is My \"Maze\" after type \"hi\"\\. In 1 short line confirm what is on screen and if path is "
            "clear. Say UNSURE if any dialog, menu, error, or important text needs closer inspection.");

  const auto full = vision.full.requests_to("/v1/chat/completions");
  ASSERT_EQ(full.size(), 1u) << "a base URL ending in / reaches the same endpoint";
  // The full model gets max_tokens 220, thinking turned off and the 640-pixel picture.
  EXPECT_EQ(full[0].body.rfind("{\"model\":\"nevo-vision\",\"temperature\":0.1,\"max_tokens\":220,"
                               "\"chat_template_kwargs\":{\"enable_thinking\":false},\"messages\":[{\"role\":\"user\","
                               "\"content\":[{\"type\":\"image_url\",\"image_url\":{\"url\":\"data:image/jpeg;base64," +
                                   platform::base64_encode(look.frame_bytes) + "\"}},",
                               0),
            0u);
  EXPECT_EQ(text_part(full[0].body),
            "This window is My \"Maze\". Do not guess unrelated game titles or copy placeholder text. Reply in 4 "
            "concise lines starting with APP:, HUD:, CONTROLS:, and SCENE: reporting the real window name, exact "
            "numbers/counters printed on screen verbatim (or none), visible prompts/buttons (or none), and a "
            "1-sentence factual description of player position, paths, items, and obstacles.");
  // The stored row holds the hash, the application name as given, the answer with escaped newlines
  // and a count of 1; the columns after that are not checked.
  const std::string table = platform::read_file(look.app_dir + "/gui_lut.tsv").value_or("");
  EXPECT_TRUE(table.starts_with("0123456789abcdef\tMy \"Maze\"\tAPP: Maze\\nHUD: 3 keys\\nCONTROLS: none\\nSCENE: a "
                                "corridor.\t1\t"))
      << table;

  // The table now answers the same frame without asking anyone.
  ASSERT_TRUE(vision.fast.forget_requests() && vision.full.forget_requests());
  out.clear();
  gui_look_levels(input, out);
  // The identical hash is reported as d=0, and the stored answer is returned without its escapes.
  EXPECT_EQ(out, std::string("[LOD3 LUT hit d=0 h=0123456789abcdef]\n") + kFullAnswer);
  EXPECT_EQ(vision.fast.requests().size() + vision.full.requests().size(), 0u);
}

// A 500 status makes the fast content count for nothing, and a blank full answer is no answer
// either, so the numbers-only LOD2 tag is written with "(vision offline)" and nothing is stored.
TEST(GuiLookLevels, VisionOffline) {
  VisionServers vision;
  ASSERT_TRUE(vision.ok());
  ASSERT_TRUE(vision.fast.script(R"({"chat_default":{"status":500,"content":"fine and clear"}})"));
  ASSERT_TRUE(vision.full.script(R"({"chat_default":{"content":"  "}})"));
  Look look;
  std::string out;
  gui_look_levels(look.input(), out);
  EXPECT_EQ(out, "[LOD2 diff h=0123456789abcdef hud_d=11 view_d=37] (vision offline)");
  EXPECT_FALSE(platform::file_exists(look.app_dir + "/gui_lut.tsv"));
  // The full model is still asked once after the fast one fails.
  EXPECT_EQ(vision.full.requests().size(), 1u);

  // Without frame files nobody is asked.
  ASSERT_TRUE(vision.fast.forget_requests() && vision.full.forget_requests());
  // With both picture paths missing and the table turned off by an empty app_dir, only the numbers
  // are left.
  LookInput missing = look.input();
  const std::string none = look.dir.path + "/none.jpg";
  missing.frame_path = none;
  missing.fast_path = none;
  missing.app_dir = "";
  out.clear();
  gui_look_levels(missing, out);
  EXPECT_EQ(out, "[LOD2 diff h=0123456789abcdef hud_d=11 view_d=37] (vision offline)");
  EXPECT_EQ(vision.fast.requests().size() + vision.full.requests().size(), 0u);
}

}  // namespace
}  // namespace env
