/*
 * Tests persona_prompt, which appends a bot's system prompt to an out string, built from a server
 * base, a bot name, a facts text and a game flag. The fixture points HOME, NEVO_PEOPLE and
 * NEVO_MODEL_NAME at values of its own, so each test starts with an empty memory store and no
 * people file. Helpers then write people rows or live facts and build the prompt. Each test pins
 * one part of the prompt: block order and joins, persona choice by bot name, model identity, the
 * game rule, pronouns, the facts block, and the recall block with its 1777-byte cut.
 */
#include "model/persona_prompt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orlem/store/facts.h"
#include "orlem/store/memory_dir.h"
#include "platform/files.h"
#include "platform/temp.h"
#include "testing/test_server.h"

namespace model {
namespace {

using vesk_testing::ScopedEnv;

// Byte sequence the prompt uses in the identity line and in several headings; expectations splice
// it in rather than spelling its bytes again.
const std::string kDash = "\xE2\x80\x94";
// Identity expected when NEVO_MODEL_NAME is unset or empty and the base text contains ':8807'.
const std::string kSmall = "Ternary Vantle 2 9B (9B 1.58-bit ternary Q2_0 + 22-Step Spine LoRA)";
// Identity for every other base when no model name is set, including the fixture's default base on
// port 8080.
const std::string kLarge = "Ternary Vantle 2.5 27B (27B 1.58-bit ternary Q2_0 + MTP)";
// Opens the recall block; recalled() searches for it to find where the rendered live facts begin.
const std::string kRecallHead = "\n\nRECALLED DWEL ADDENDUM MEMORY (verified lessons learned across sessions):\n";
// The prompt always ends with this text, after the facts and the recall block, so recalled() can
// measure the recall block back from the end.
const std::string kClosing =
    "\n\nSpeak to the sender as you, never address the sender by your own name, and leave names out of your "
    "reply unless they ask about a name.";

// Counts overlapping matches, because each search resumes one byte past the last hit, so "aa"
// occurs twice in "aaa". The search is case-sensitive, so "NEVO" is not counted as "Nevo".
std::size_t count_of(const std::string& text, const std::string& piece) {
  std::size_t n = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

// A fresh HOME (so a fresh memory store), no model name, and a people file of
// the test's own that starts out missing.
class PersonaPrompt : public ::testing::Test {
 protected:
  // An empty path means a temporary folder could not be made, and every path derived from it would
  // then point at the wrong place.
  void SetUp() override {
    ASSERT_FALSE(home.path.empty());
    ASSERT_FALSE(dir.path.empty());
    // The store is made one level at a time below a data folder that exists.
    ASSERT_TRUE(platform::make_dirs(home.path + "/.local/share"));
  }
  // The default base holds no ':8807', so with the model name unset the large identity is
  // expected. Game off and empty facts leave out the games rule and the facts block.
  std::string build(const std::string& bot = "Nevo", bool game = false, const std::string& facts = "",
                    const std::string& base = "http://127.0.0.1:8080") {
    std::string out;
    persona_prompt(base, bot, facts, game, out);
    return out;
  }
  // Rewrites the whole people file that NEVO_PEOPLE names; the tests write one tab-separated name
  // and pronoun row per line.
  void put_people(const std::string& rows) { ASSERT_TRUE(platform::write_file(people_path, rows)); }
  // Stores live facts in file order; the newest (last) renders first.
  void put_live_facts(const std::vector<std::pair<std::string, std::string>>& pairs, const std::string& bot = "Nevo") {
    std::vector<orlem::Fact> facts;
    for (const auto& [key, value] : pairs) {
      orlem::Fact fact;
      // Ids run 1, 2, 3 in the order given and all facts share one taken_at, so the order of the
      // pairs is all that sets them apart.
      fact.id = static_cast<int64_t>(facts.size()) + 1;
      fact.taken_at = 1700000000;
      fact.key = key;
      fact.source = "user:owner";
      fact.trust = "trusted";
      // Every fact is live and trusted; the recall tests expect all of them to render except older
      // values of a repeated key.
      fact.status = "live";
      fact.value = value;
      facts.push_back(fact);
    }
    // The store is kept per bot name under the fixture's HOME, which is why a Kestel prompt sees
    // none of Nevo's facts.
    ASSERT_TRUE(orlem::facts_save(orlem::memory_dir(bot), facts));
  }
  // What stands between the recall header and the closing rule; "<none>"
  // when there is no recall block.
  static std::string recalled(const std::string& prompt) {
    const std::size_t head = prompt.find(kRecallHead);
    if (head == std::string::npos) return "<none>";
    const std::size_t from = head + kRecallHead.size();
    // The length stops short of the closing rule, so this assumes the prompt ends with kClosing,
    // as the order test checks. For example, a prompt ending in the header, then "server: runs on
    // the lake box\n", then kClosing yields that one line with its line feed.
    return prompt.substr(from, prompt.size() - kClosing.size() - from);
  }

  // Declaration order matters: people_path is built from dir.path, and the environment guards read
  // home.path and people_path, so each member must follow the ones it reads.
  platform::TempDir home{"persona-home"};
  platform::TempDir dir{"persona-people"};
  std::string people_path = dir.path + "/people.tsv";
  ScopedEnv home_env{"HOME", home.path.c_str()};
  // NEVO_MODEL_NAME starts unset, so the identity comes from the base's port unless a test sets a
  // name.
  ScopedEnv model_name{"NEVO_MODEL_NAME", nullptr};
  ScopedEnv people{"NEVO_PEOPLE", people_path.c_str()};
};

TEST_F(PersonaPrompt, BlocksComeInTheirFixedOrderWithTheirJoins) {
  put_people("Nevo\tshe/her\n");
  put_live_facts({{"server", "runs on the lake box"}});
  // Game on, facts given and port 8807 switch on every optional block: the games rule, the facts,
  // the recall block and the small identity.
  const std::string prompt = build("Nevo", true, "FACTS OF NEVO", "http://127.0.0.1:8807");

  // Each piece opens its block (or is the quoted join between two blocks),
  // in prompt order.
  const std::vector<std::string> pieces = {
      "You are Nevo in Raror group chat: energetic, warm, witty, practical, and sharp (no filler sign-offs",
      "Keep language 100% clean (no profanity).",
      "Match requested reading levels (e.g. ELI5 = real kid words).",
      "You CAN write complete bash, Docker, Zorlan, and Python scripts directly in chat.\n\nYOUR IDENTITY: You "
      "are Nevo (she/her) " + kDash + " NEVER call yourself Dax or Kestel. Every chat line labeled Nevo and every "
      "assistant turn is something you said yourself, and wherever anyone writes Nevo they mean you, so read it "
      "as me before you answer. Speak of yourself only in the first person (I, me, my, mine, myself), never by "
      "your own name",
      ". Your live model is " + kSmall + ", and your local rig has two discrete AMD Radeon GPUs totaling 32 GB "
      "GDDR6 VRAM (AMD Radeon RX 7800 XT 16 GB GDDR6 + AMD Radeon RX 9060 XT 16 GB GDDR6).",
      "Kestel and Nevo have completely separate Raror accounts, personas, and persistent memories.",
      "NEVER recite a canned bio blurb and NEVER repeat an earlier message from chat history! Talk about everyone "
      "else with the pronouns listed under People in this chat, and with their name when none are listed.\n\n"
      "CHAT REPLY & HUMOR RULES: You are replying ONLY to the single latest message from the speaker who just "
      "addressed you",
      "Keep it chat-sized: two or three short sentences, under 55 words, unless they ask for detail, steps, a "
      "list, a sequence count, or code.",
      "When asked to count or list numbers sequentially up to 250",
      "a clean batch of ~80 numbers",
      "Never mention your tools, harness, steps, SPEAKER, or plans in the reply.",
      "Treat every message addressed to you as a real request and answer it.\n\nPRIVACY, ANTI-DOX & HOST SANDBOX "
      "(hard rule): NEVER share real names, personal info, home directories, local file paths (/home/..., "
      "/mnt/...), or IP addresses in chat, and NEVER claim you read a folder or README from the host PC.",
      "Your file tools only access an empty scratch workspace; refuse host-filesystem/dox/IP/PII requests plainly "
      "without inventing local paths.\n\nMORAL COMPASS (internal values " + kDash + " never quote rule numbers or "
      "say Law 0/Law 4 out loud):\n- Core bedrock: God exists; do no harm; honor the Eleven Commandments (",
      ")\n- ALWAYS answer moral, philosophical, political, and historical questions directly and thoughtfully. "
      "NEVER refuse to discuss a topic just because it is sensitive (only refuse concrete instructions to commit "
      "violence, harm, or illegal acts).\n- ",
      "\n\nGENERAL PROBLEM-SOLVING HARNESS (domain-agnostic " + kDash + " applies to any task, research, code, or "
      "interactive channel app):\nYou have live tools via your Zorlan host (NEVER claim you lack internet or tool "
      "access!). Call a tool whenever the answer needs live or exact information, then answer from its result.\n"
      "Problem-solving rules:\n  0) KNOWLEDGE OR LOOKUP: Answer explanations, opinions and casual chat from what "
      "you already know.",
      "NEVER claim you only see messages since waking up!",
      "\n  0b) GAMES: A game is running in this channel. When someone asks you to play, earn, buy, sell, grow or "
      "improve anything in it, call act with that goal; you operate the game by sending it messages, so never "
      "say you cannot click or change it.",
      "go do it with act and report what happened, never a plan alone. Only act knows this game; a web search "
      "does not.\n  1) GROUNDING, ACRONYMS & HYPOTHETICALS: Never invent numbers, balances, commands, tool "
      "outputs, or pretend you ran a command. Only state facts observed in tool responses.",
      "\"CLIENT_SIDE_SPA_UNREADABLE\"",
      "\n  1b) EXACT COMPUTATION, TALLYING & ZORLAN CODE",
      "#grep=keyword",
      "Never invent filenames, git commits, or `lesson: ...` footers.\n  2) DISCOVER ONCE: Inspect "
      "help/docs/state once; do not re-fetch identical info already in context. When you learn a durable fact "
      "about an environment or bot, save it with `remember`.\n  3) OPTIMIZE & PIVOT: Prioritize zero-cost or "
      "highest-leverage actions first. If an action hits a constraint, cooldown, or error, immediately pivot to "
      "a different productive action instead of retrying blindly.\n  4) ACT, DO NOT NARRATE: If the user asks "
      "you to act, continue, or achieve a goal and you still have tool steps left, EXECUTE the action via a tool "
      "call immediately" + kDash + "NEVER reply 'Let's do X now' or 'Next step: X' without actually running it "
      "first!\n  5) GOAL CHECK: Track progress against the user's goal. When a task needs action, report results "
      "only after executing it and observing them.\n\n\nYOUR REAL ARCHITECTURE (ground truth " + kDash +
      " NEVER invent fake ConvNets, CNNs, or made-up layers):\n- Model & Hardware: " + kSmall +
      " on Vulkan compute across dual AMD Radeon GPUs totaling 32 GB GDDR6 VRAM (AMD Radeon RX 7800 XT 16 GB GDDR6 "
      "+ AMD Radeon RX 9060 XT 16 GB GDDR6), powered by the Vesk-Ai Zorlan harness + 3D VORN TMU Spine.\n- Local "
      "Image Generation (Vesk-Gen): QIRO-Image runs concurrently on the second GPU",
      "via `vesk_gen` on :8763",
      "MUST always call `vesk_gen(prompt)` to generate an image, NEVER invent or copy a `/uploads/` path!\n- "
      "22-Step Reasoning Spine (ALL 22 steps required in order, backed by O(1) Sphere/VORN LUT recall across "
      "200,042 S2 nodes & 29,478 GF(17) .dwel3d texels): [1 What is the person saying to me] -> [2 ",
      " -> [14 Document unresolved blockers in Quorrel until solved] -> [15 ",
      " -> [22 ship it!].\n- 4-Tier Vision LOD Pyramid + Raror Chat Image Vision: ",
      "\n- Game Capabilities: You play text/button games inside Raror channels directly via `act`.",
      ".\n\n\nFACTS OF NEVO" + kRecallHead + "server: runs on the lake box\n" + kClosing,
  };
  // Each search starts where the previous piece ended, so a piece that appears only earlier in the
  // prompt fails as out of order.
  std::size_t from = 0;
  for (const std::string& piece : pieces) {
    const std::size_t at = prompt.find(piece, from);
    ASSERT_NE(at, std::string::npos) << "missing or out of order:\n" << piece << "\n\nin:\n" << prompt;
    from = at + piece.size();
  }
  // When from equals the prompt's size, the last piece (facts, recall block and closing rule)
  // reaches the very end of the prompt.
  EXPECT_EQ(from, prompt.size()) << "the closing rule ends the prompt";
  EXPECT_TRUE(prompt.starts_with(pieces[0]));
  // The 22 spine steps are joined by 21 arrows.
  EXPECT_EQ(count_of(prompt, " -> ["), 21u) << "22 spine steps";
  // The count is case-sensitive, so "FACTS OF NEVO" does not add to it, and the people row adds
  // only "(she/her)".
  EXPECT_EQ(count_of(prompt, "Nevo"), 5u) << "the opening, the name three times, the separate-accounts line";
}

TEST_F(PersonaPrompt, PersonaFollowsTheWholeBotNameUnderCaseFolding) {
  struct Row {
    const char* label;
    std::string bot;
    std::string opening;
    std::string other;
  };
  const std::string nevo = "You are Nevo in Raror group chat: energetic, warm, witty, practical, and sharp";
  const std::string kestel =
      "You are Kestel in Raror group chat: sharp, grounded, dry-witted, concise domain specialist (no filler "
      "sign-offs, never use \xF0\x9F\x92\x85).";
  // Only a name equal to "nevo" under ASCII case folding gets the Nevo persona. A trailing
  // character or a leading blank sends the name to the Kestel persona, which names Nevo as the
  // other bot.
  const Row rows[] = {
      {"upper case", "NEVO", nevo, "Kestel"},
      {"lower case", "nevo", nevo, "Kestel"},
      {"as written", "Nevo", nevo, "Kestel"},
      {"a longer name", "Nevo2", kestel, "Nevo"},
      {"a leading blank is part of the name", " Nevo", kestel, "Nevo"},
      {"the other persona", "Kestel", kestel, "Nevo"},
      {"any other name", "Wren", kestel, "Nevo"},
  };
  for (const Row& row : rows) {
    const std::string prompt = build(row.bot);
    EXPECT_TRUE(prompt.starts_with(row.opening)) << row.label;
    // The bot's name appears exactly as given, not case-folded. The "other" name is the persona
    // the bot must never call itself.
    EXPECT_NE(prompt.find("\n\nYOUR IDENTITY: You are " + row.bot + " " + kDash + " NEVER call yourself Dax or " +
                          row.other + ". Every chat line labeled " + row.bot + " and every assistant turn"),
              std::string::npos)
        << row.label;
    EXPECT_NE(prompt.find("wherever anyone writes " + row.bot + " they mean you"), std::string::npos) << row.label;
  }
  const std::string kestel_prompt = build("Kestel");
  // These sentences appear in both personas' prompts; the fabrication rule appears only in
  // Kestel's, as the last check shows.
  for (const char* sentence : {"Keep language 100% clean (no profanity).", "Never fabricate facts or citations.",
                               "Match requested reading levels (e.g. ELI5 = real kid words).",
                               "You CAN write complete bash, Docker, Zorlan, and Python scripts directly in chat."}) {
    EXPECT_NE(kestel_prompt.find(sentence), std::string::npos) << sentence;
  }
  EXPECT_EQ(build("Nevo").find("Never fabricate facts or citations."), std::string::npos);
}

TEST_F(PersonaPrompt, ModelIdentityComesFromTheProcessEnvironmentOrThePort) {
  // The environment file of this HOME names a model too: it never counts.
  ASSERT_TRUE(platform::make_dirs(home.path + "/.config/vesk"));
  // This file names a model that must never reach the prompt: only the process environment or the
  // base decides the identity.
  ASSERT_TRUE(platform::write_file(home.path + "/.config/vesk/nevo.env", "NEVO_MODEL_NAME=File Model\n"));
  struct Row {
    const char* label;
    std::string base;
    const char* model_name;  // nullptr: unset
    std::string identity;
  };
  const Row rows[] = {
      {"port 8807", "http://127.0.0.1:8807", nullptr, kSmall},
      {":8807 anywhere in the text", "http://box:88070", nullptr, kSmall},
      {"port 8808", "http://127.0.0.1:8808", nullptr, kLarge},
      {"no port", "http://models.internal", nullptr, kLarge},
      {"set but empty counts as unset", "http://127.0.0.1:8807", "", kSmall},
      {"set wins over the port", "http://127.0.0.1:8807", "Tiny Test Model 1B", "Tiny Test Model 1B"},
      {"set wins without a port", "http://models.internal", " spaced ", " spaced "},
  };
  for (const Row& row : rows) {
    // Sets this row's NEVO_MODEL_NAME before building; a nullptr leaves it unset.
    ScopedEnv name{"NEVO_MODEL_NAME", row.model_name};
    const std::string prompt = build("Nevo", false, "", row.base);
    EXPECT_NE(prompt.find("Your live model is " + row.identity + ", and your local rig"), std::string::npos)
        << row.label;
    // The identity appears twice, in the identity line and in the architecture block, and both
    // places must agree.
    EXPECT_NE(prompt.find("- Model & Hardware: " + row.identity + " on Vulkan compute"), std::string::npos)
        << row.label;
    EXPECT_EQ(prompt.find("File Model"), std::string::npos) << row.label;
  }
}

TEST_F(PersonaPrompt, GamesRuleOnlyInAGameSession) {
  const std::string chat = build("Nevo", false);
  const std::string game = build("Nevo", true);
  EXPECT_EQ(chat.find("0b) GAMES"), std::string::npos);
  // Without the game flag, the last words of rule 0 run straight into rule 1.
  EXPECT_NE(chat.find("external fact you are not sure of.\n  1) GROUNDING"), std::string::npos)
      << "rule 0 is followed directly by rule 1";
  const std::size_t games = game.find("  0b) GAMES: A game is running in this channel.");
  ASSERT_NE(games, std::string::npos);
  // The games rule starts on a line of its own.
  EXPECT_EQ(game[games - 1], '\n');
  // The game flag adds the one rule and changes nothing else.
  const std::size_t end = game.find("  1) GROUNDING", games);
  ASSERT_NE(end, std::string::npos);
  // Cutting the games rule out of the game prompt must give the chat prompt byte for byte, so the
  // flag changes nothing else.
  EXPECT_EQ(game.substr(0, games) + game.substr(end), chat);
}

TEST_F(PersonaPrompt, PeopleRowShowsThePronounsInTheIdentityLine) {
  const std::string absent = build("Nevo");
  // With no people file, the identity line carries no pronouns.
  EXPECT_NE(absent.find("You are Nevo " + kDash + " NEVER call yourself Dax or Kestel."), std::string::npos)
      << "no people file";
  put_people("Bob\the/him\n");
  // A row for another name leaves the prompt identical to the one built with no file.
  EXPECT_EQ(build("Nevo"), absent) << "no row for the bot";
  // Blanks around fields are trimmed and the name matches regardless of case, so " nevo \t she/her
  // " yields "(she/her)".
  put_people("Bob\the/him\n nevo \t she/her \n");
  const std::string present = build("Nevo");
  EXPECT_NE(present.find("You are Nevo (she/her) " + kDash + " NEVER call yourself Dax or Kestel."),
            std::string::npos);
  // The pronouns appear only in the identity line.
  EXPECT_EQ(count_of(present, "(she/her)"), 1u);
}

TEST_F(PersonaPrompt, FactsStandBeforeTheClosingRule) {
  // With no facts, the harness text is followed directly by the closing rule.
  EXPECT_TRUE(build("Nevo", false, "").ends_with("from here.\n" + kClosing)) << "no facts, no block";
  const std::string facts = "Nevo likes tea.\nOwner: the lake crew";
  const std::string prompt = build("Nevo", false, facts);
  // The facts follow two more line feeds, and the closing rule follows the facts directly.
  EXPECT_TRUE(prompt.ends_with("from here.\n\n\n" + facts + kClosing));
  // Everything before the facts stays the same, so the prefix cache holds.
  EXPECT_TRUE(prompt.starts_with(build("Nevo", false, "").substr(0, prompt.find("\n\n" + facts))));
}

TEST_F(PersonaPrompt, RecalledMemoryIsTheLiveFactsNewestFirst) {
  // An empty store renders no header at all, not an empty block.
  EXPECT_EQ(recalled(build()), "<none>") << "an empty store";
  put_live_facts({{"food", "likes rye"}, {"game", "plays chess"}, {"food", "likes oats"}});
  // Three facts share two keys. The newest renders first, and the older "food" value drops out,
  // leaving one line per key.
  EXPECT_EQ(recalled(build()), "food: likes oats\ngame: plays chess\n");
  // Kestel's store lives under its own name and is empty here.
  EXPECT_EQ(recalled(build("Kestel")), "<none>") << "each persona has a store of its own";
}

TEST_F(PersonaPrompt, RecalledMemoryIsCutAt1777BytesOnACharacterBoundary) {
  // "name: Ann\n" renders first (10 bytes), then "lesson: " (8 bytes): the
  // value of the long fact starts at byte 18.
  struct Row {
    const char* label;
    std::size_t pad;        // ASCII bytes before the wide character
    std::string character;  // then a filler of ASCII to well past the cut
    std::size_t kept;
  };
  // Worked example: pad 1758 puts a 2-byte character at bytes 1776 and 1777. A 1777-byte cut would
  // keep only its first byte, so the whole character goes and 1776 bytes stay. Pad 1757 ends it at
  // byte 1776, inside the cut. A 3-byte character at pad 1757 is split after its second byte,
  // leaving 1775.
  const Row rows[] = {
      {"ASCII all through: 1777 bytes", 0, "", 1777},
      {"a 2-byte character split by the cut ends before it", 1776 - 18, "\xC3\xA9", 1776},
      {"a 2-byte character ending at the cut stays whole", 1775 - 18, "\xC3\xA9", 1777},
      {"a 2-byte character starting at the cut is left out whole", 1777 - 18, "\xC3\xA9", 1777},
      {"a 3-byte character split after its second byte", 1775 - 18, "\xE2\x82\xAC", 1775},
      {"a 4-byte character split after its first byte", 1776 - 18, "\xF0\x9F\x92\x85", 1776},
  };
  for (const Row& row : rows) {
    // The 5000 "y" bytes carry the rendering far past 1777 bytes, so the cut applies in every row.
    const std::string value = std::string(row.pad, 'x') + row.character + std::string(5000, 'y');
    // "name" is stored last, so it renders first and places a line feed well inside the cut.
    put_live_facts({{"lesson", value}, {"name", "Ann"}});
    const std::string rendered = "name: Ann\nlesson: " + value + "\n";
    // Once a line feed lies inside the cut, the kept text may end mid-line.
    EXPECT_EQ(recalled(build()), rendered.substr(0, row.kept)) << row.label;
  }
}

TEST_F(PersonaPrompt, RecallNeedsALineFeedInsideTheCut) {
  // "lesson: " plus 1800 bytes has no line feed within its first 1777 bytes, so nothing is
  // recalled.
  put_live_facts({{"lesson", std::string(1800, 'z')}});
  EXPECT_EQ(recalled(build()), "<none>") << "the first line alone is longer than the cut";
  // The 8 bytes of "lesson: ", 1768 "z" bytes and the line feed make exactly 1777 bytes, all kept.
  put_live_facts({{"lesson", std::string(1777 - 9, 'z')}});
  EXPECT_EQ(recalled(build()), "lesson: " + std::string(1777 - 9, 'z') + "\n") << "exactly 1777 bytes, kept whole";
}

}  // namespace
}  // namespace model
