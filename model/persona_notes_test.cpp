/*
 * Tests the per-user style notes against two fake model servers: one plays the profiler, and the
 * other plays the memory judge, whose scripted reply is a JSON verdict. Each test plants
 * personas.tsv under a temporary store folder, calls the notes functions, and compares the file
 * byte for byte with rows from row(). The fixture installs a fake clock, so every saved row
 * carries kNow as its last-write time. chats_of decodes the requests each server received, letting
 * tests count profiler calls and check the prompt. The refused-file tests plant files the notes
 * code must refuse, then check they are never written over and that notes made meanwhile reach the
 * file once it reads.
 */
#include "model/persona_notes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/held_writes.h"
#include "platform/json.h"
#include "platform/temp.h"
#include "testing/fake_model.h"
#include "testing/hostile_file.h"
#include "testing/settled_file.h"
#include "testing/unprivileged.h"

namespace model {
namespace {

using vesk_testing::FakeModel;
using vesk_testing::ModelRequest;

constexpr int64_t kNow = 1'700'000'000;
// kNow times 10^9 is 1.7e18 nanoseconds, well within int64_t's range of about 9.22e18.
int64_t fake_nanos() { return kNow * 1'000'000'000; }
const platform::ClockSeam fake_clock = {nullptr, fake_nanos, nullptr};

// This note passes the sentence check, so updates show it to the profiler and keep it when an
// answer is refused.
constexpr std::string_view kOldNote = "Stay sharp and direct with dry humor.";

// Produces a quoted, escaped JSON string, so an answer holding quotes, blanks or line breaks
// reaches the script as written.
std::string json_string(std::string_view text) {
  platform::JsonValue value;
  value.kind = platform::JsonKind::string;
  value.text = std::string(text);
  return platform::json_compact(value);
}

struct ChatSeen {
  std::string system;
  std::string user;
  std::string body;
};

// Only requests with exactly two messages, system then user, are kept; unparsable bodies are
// skipped. The raw body is kept so the temperature can be checked.
std::vector<ChatSeen> chats_of(const FakeModel& server) {
  std::vector<ChatSeen> seen;
  for (const ModelRequest& request : server.requests_to("/v1/chat/completions")) {
    std::optional<platform::JsonValue> body = platform::json_parse(request.body);
    const platform::JsonValue* messages = body ? platform::json_member(*body, "messages") : nullptr;
    if (!messages || messages->items.size() != 2) continue;
    seen.push_back({platform::json_string_member(messages->items[0], "content").value_or(""),
                    platform::json_string_member(messages->items[1], "content").value_or(""), request.body});
  }
  return seen;
}

// judge_url is initialized from judge after judge is constructed, and made creates the store
// folder when the fixture is built, before SetUp runs. TearDown removes the fake clock so it does
// not leak into later tests.
class PersonaNotes : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(profiler.ok());
    ASSERT_TRUE(judge.ok());
    ASSERT_FALSE(dir.path.empty());
    allow(true);
    platform::set_clock_seam(&fake_clock);
  }
  void TearDown() override { platform::set_clock_seam(nullptr); }

  void answer(std::string_view content) {
    ASSERT_TRUE(profiler.script(R"({"chat_default":{"content":)" + json_string(content) + "}}"));
  }
  void allow(bool verdict) {
    // The judge's reply content is itself JSON text, {"allow":true} or {"allow":false}, escaped
    // inside the script.
    ASSERT_TRUE(judge.script(std::string(R"({"chat_default":{"content":"{\"allow\":)") + (verdict ? "true" : "false") +
                             R"(}"}})"));
  }
  void forget() {
    // Clears the logged requests, so chats_of counts only the calls of the next table row.
    ASSERT_TRUE(profiler.forget_requests());
    ASSERT_TRUE(judge.forget_requests());
  }
  void plant(const std::string& content) { ASSERT_TRUE(platform::write_file(file(), content)); }
  std::string file() const { return store() + "/personas.tsv"; }
  std::string store() const { return dir.path + "/orlem"; }
  std::string read() const { return platform::read_file(file()).value_or("<none>"); }
  // The exact line save_style_note writes under the fake clock: user, note, turn and kNow,
  // tab-separated and ending in a line feed.
  std::string row(std::string_view user, std::string_view note, int64_t turn) const {
    return std::string(user) + "\t" + std::string(note) + "\t" + std::to_string(turn) + "\t" + std::to_string(kNow) +
           "\n";
  }
  void update(std::string_view user, std::string_view message, std::string_view reply = "Sure thing.") {
    // The default reply is not blank, so the turn counts; the bot name "Nevo" is what the sentence
    // check tests answers against.
    style_profile_update(profiler.chat_url(), judge_url, store(), "Nevo", user, message, reply);
  }

  FakeModel profiler;
  FakeModel judge;
  std::string judge_url = judge.chat_url();
  platform::TempDir dir{"persona-notes"};
  bool made = platform::make_dirs(dir.path + "/orlem");
};

TEST_F(PersonaNotes, ReadsTheUsersRowBack) {
  // The rows test reading: Bob's note carries escapes for tab, line feed and backslash. ann has
  // turn 0. Cara's row has only two fields and is ignored. dee's key has blanks around it and a
  // turn that is not a number. A second "bob" row comes after the first, and the first match wins.
  plant("Bob\tStay sharp\\tand\\ndirect \\\\o/\t5\t100\n"
        "ann\tKeep it warm\t0\t1\n"
        "Cara\tonly two fields\n"
        "  dee \tBe brief\t x\t1\n"
        "bob\tsecond row of bob\t9\t1\n"
        "\xD0\xBB\xD0\xB5\xD0\xBD\xD0\xB0\tTalk plainly\t2\t1\n");  // лена
  struct Row {
    const char* user;
    bool found;
    std::string note;
    int64_t turn;
  };
  // For " BOB\n", the line feed becomes a blank, the key is trimmed and folded, and the lookup
  // finds Bob's first row with turn 5.
  const Row rows[] = {
      {"Bob", true, "Stay sharp\tand\ndirect \\o/", 5},
      {" BOB\n", true, "Stay sharp\tand\ndirect \\o/", 5},
      {"ANN", true, "Keep it warm", -1},  // turn 0 leaves the caller's value
      {"dee", true, "Be brief", -1},
      {"\xD0\x9B\xD0\x95\xD0\x9D\xD0\x90", true, "Talk plainly", 2},  // ЛЕНА: case folds in every script
      {"Cara", false, "", -1},
      {"Zed", false, "", -1},
      {"", false, "", -1},
  };
  for (const Row& expected : rows) {
    std::string note;
    // turn starts at -1, so a row whose turn is 0 or unreadable visibly leaves it untouched.
    int64_t turn = -1;
    EXPECT_EQ(persona_note_read(store(), expected.user, note, turn), expected.found) << expected.user;
    EXPECT_EQ(note, expected.note) << expected.user;
    EXPECT_EQ(turn, expected.turn) << expected.user;
  }
  std::string note;
  int64_t turn = 0;
  EXPECT_FALSE(persona_note_read("", "Bob", note, turn));
  // A store folder that does not exist reads like a missing row: false, nothing appended.
  EXPECT_FALSE(persona_note_read(dir.path + "/nowhere", "Bob", note, turn));
}

// The rows read on an earlier turn are kept while the file stays as it was;
// an edit of the same size and the writer's own rewrite still count at once.
TEST_F(PersonaNotes, EveryChangeToTheFileCountsAtTheNextRead) {
  const auto note_of = [&](const char* user) {
    std::string note;
    int64_t turn = 0;
    persona_note_read(store(), user, note, turn);
    return note + "/" + std::to_string(turn);
  };
  plant("Bob\tKeep it warm\t5\t1\nAnn\tBe brief\t2\t1\n");
  ASSERT_TRUE(vesk_testing::settle_file(file()));
  EXPECT_EQ(note_of("bob"), "Keep it warm/5");
  EXPECT_EQ(note_of("ann"), "Be brief/2");

  // This file has the same byte count as the first ("warm" and "cool", 5 and 6), so the stale note
  // cannot be detected from the size alone.
  plant("Bob\tKeep it cool\t6\t1\nAnn\tBe brief\t2\t1\n");
  ASSERT_TRUE(vesk_testing::settle_file(file(), 7200));
  EXPECT_EQ(note_of("bob"), "Keep it cool/6") << "an edit of the same size";

  // Ann's row is replaced in place and Bob's copied. The next save appends Cara after rows that
  // came from the kept copy of the writer's own rewrite.
  save_style_note(store(), "Ann", "Be brief and dry.", 3);
  EXPECT_EQ(read(), "Bob\tKeep it cool\t6\t1\n" + row("Ann", "Be brief and dry.", 3));
  ASSERT_TRUE(vesk_testing::settle_file(file()));
  EXPECT_EQ(note_of("ann"), "Be brief and dry./3");
  save_style_note(store(), "Cara", "Keep it light.", 1);
  EXPECT_EQ(read(), "Bob\tKeep it cool\t6\t1\n" + row("Ann", "Be brief and dry.", 3) + row("Cara", "Keep it light.", 1))
      << "a rewrite from the kept rows";
}

TEST_F(PersonaNotes, StyleRequests) {
  for (const char* message : {"talk to me like a pirate", "Be More formal", "act like a cat", "change your personality",
                              "match my vibe", "call me Ace", "SARCASTIC please", "roast me", "more casual", "more formal"})
    EXPECT_TRUE(is_style_request(message)) << message;
  // "be more" and "call me" lack the trailing blank their phrases need, so they do not match.
  for (const char* message : {"be more", "call me", "talk to you later", "what is the weather", ""})
    EXPECT_FALSE(is_style_request(message)) << message;
}

// Stored turn 5 becomes 6, which is neither 1, 3 nor a multiple of 7, so the old note is saved
// with the new count and no model is asked. The next update reaches turn 7 and asks.
TEST_F(PersonaNotes, CountsTurnsAndAsksTheProfilerOnTurnSeven) {
  plant(row("Bob", kOldNote, 5));
  update("Bob", "  what about the build?  ");
  EXPECT_EQ(read(), row("Bob", kOldNote, 6));
  EXPECT_TRUE(chats_of(profiler).empty());

  // Blanks and double quotes around the answer are stripped, so the judge, the file and the log
  // all see the bare sentence.
  answer("  \"Keep it brief and playful with light teasing.\" ");
  testing::internal::CaptureStdout();
  update("Bob", "  what about the build?  ");
  const std::string printed = testing::internal::GetCapturedStdout();

  const std::vector<ChatSeen> asked = chats_of(profiler);
  ASSERT_EQ(asked.size(), 1u);
  // The byte count pins the whole prompt, while the two edge checks show where it starts and ends.
  EXPECT_EQ(asked[0].system.size(), 422u);
  EXPECT_TRUE(asked[0].system.starts_with("You are a style profiler, NOT a chat participant."));
  EXPECT_TRUE(asked[0].system.ends_with("Reply NONE if no update is needed."));
  // The message is sent trimmed, and the old note is shown because it passes the sentence check.
  EXPECT_EQ(asked[0].user, "TARGET USER HANDLE: Bob\nEXISTING STYLE NOTE: " + std::string(kOldNote) +
                               "\nLATEST MESSAGE FROM Bob: what about the build?");
  EXPECT_NE(asked[0].body.find(R"("temperature":0.1,)"), std::string::npos);
  const std::vector<ChatSeen> judged = chats_of(judge);
  ASSERT_EQ(judged.size(), 1u);
  EXPECT_EQ(judged[0].user, "Keep it brief and playful with light teasing.");

  EXPECT_EQ(read(), row("Bob", "Keep it brief and playful with light teasing.", 7));
  EXPECT_EQ(printed, "Nevo [persona updated for Bob (turn 7)]: Keep it brief and playful with light teasing.\n");
}

TEST_F(PersonaNotes, ARefusedAnswerKeepsTheOldNote) {
  struct Row {
    const char* label;
    std::string answer;
    bool judge_allows;
    bool judge_up;
  };
  // Each answer must be rejected, by the sentence check, by the judge's denial, or because the
  // judge cannot be reached. From stored turn 6 the update reaches turn 7, so the profiler is
  // always asked.
  const Row rows[] = {
      {"NONE", "NONE", true, true},
      {"none inside", "Keep it casual, or none of that.", true, true},
      {"a digit", "Stay calm and keep it to 2 jokes.", true, true},
      {"the bot's name", "Keep it direct like nevo does.", true, true},
      {"a question", "Keep it warm, maybe?", true, true},
      {"too short", "Stay brief.", true, true},
      {"two lines", "Keep it warm and direct.\nStay brief with them.", true, true},
      {"no style word", "Talk about trains and boats all day.", true, true},
      {"judge denies", "Keep it warm and easygoing with them.", false, true},
      {"judge down", "Keep it warm and easygoing with them.", true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // Re-planting each row puts the stored turn back at 6 before every update.
    plant(this->row("Bob", kOldNote, 6));
    answer(row.answer);
    allow(row.judge_allows);
    // A judge that is not up gets a URL that no server answers.
    judge_url = row.judge_up ? judge.chat_url() : "http://127.0.0.1:1/v1/chat/completions";
    update("Bob", "hello");
    EXPECT_EQ(chats_of(profiler).size(), 1u);
    EXPECT_EQ(read(), this->row("Bob", kOldNote, 7));
    forget();
  }
}

// Cara has no row, so every turn asks the profiler and the request shows no existing note. A
// rejected answer writes nothing, because there is no usable old note. The first accepted answer
// is saved at turn 1, since an unknown user counts from 0.
TEST_F(PersonaNotes, ANewUserStaysNewUntilANoteIsAccepted) {
  answer("NONE");
  update("Cara", "hi there");
  update("Cara", "hi again");
  EXPECT_EQ(read(), "<none>");
  ASSERT_EQ(chats_of(profiler).size(), 2u);
  EXPECT_EQ(chats_of(profiler)[1].user, "TARGET USER HANDLE: Cara\nLATEST MESSAGE FROM Cara: hi again");

  answer("Keep it friendly and concise.");
  update("Cara", "hi once more");
  EXPECT_EQ(read(), row("Cara", "Keep it friendly and concise.", 1));

  // No answer from the bot, no turn.
  update("Cara", "anyone?", "  ");
  EXPECT_EQ(read(), row("Cara", "Keep it friendly and concise.", 1));
}

TEST_F(PersonaNotes, TheProfilerRunsOnTurnsOneThreeSevensAndStyleRequests) {
  answer("NONE");
  struct Row {
    int64_t stored_turn;
    const char* message;
    bool asks;
  };
  // Stored turn plus one: 2, 6, 15 skip the profiler; 3, 7, 14, 21 ask. The last row asks on turn
  // 2 only because "be more " marks a style request.
  const Row rows[] = {
      {1, "hi", false}, {2, "hi", true},  {5, "hi", false},  {6, "hi", true},
      {13, "hi", true}, {14, "hi", false}, {20, "hi", true}, {1, "could you be more sarcastic", true},
  };
  for (const Row& row : rows) {
    plant(this->row("Bob", kOldNote, row.stored_turn));
    update("Bob", row.message);
    EXPECT_EQ(chats_of(profiler).size(), row.asks ? 1u : 0u) << row.stored_turn << " " << row.message;
    EXPECT_EQ(read(), this->row("Bob", kOldNote, row.stored_turn + 1));
    forget();
  }
}

TEST_F(PersonaNotes, AnOldNoteThatFailsTheCheckIsNeitherShownNorKept) {
  // The digit fails the sentence check, so the old note is not shown to the profiler. When the
  // answer is refused too, nothing is saved and the file keeps turn 6.
  plant(row("Bob", "Use 3 emojis in every reply.", 6));
  answer("NONE");
  update("Bob", "hi");
  ASSERT_EQ(chats_of(profiler).size(), 1u);
  EXPECT_EQ(chats_of(profiler)[0].user, "TARGET USER HANDLE: Bob\nLATEST MESSAGE FROM Bob: hi");
  EXPECT_EQ(read(), row("Bob", "Use 3 emojis in every reply.", 6));
}

// 200 rows and a two-field row: only the first 128 other rows are copied, and the two-field row is
// dropped. "U5" folds onto u5 and replaces it in place in its own spelling, while u150 and zed
// come after row 127.
TEST_F(PersonaNotes, TheWriterKeepsTheFirstRowsAndTheUsersOwn) {
  const auto line = [](int i) { return "u" + std::to_string(i) + "\tnote " + std::to_string(i) + "\t1\t2\n"; };
  std::string file_rows;
  for (int i = 0; i < 200; ++i) file_rows += line(i);
  std::string first_rows;
  std::string fifth_replaced;
  for (int i = 0; i < 128; ++i) {
    first_rows += line(i);
    fifth_replaced += i == 5 ? row("U5", "Be brief.", 3) : line(i);
  }
  struct Row {
    const char* user;
    std::string expected;
  };
  const Row cases[] = {
      {"u150", first_rows + row("u150", "Be brief.", 3)},
      {"zed", first_rows + row("zed", "Be brief.", 3)},
      {"U5", fifth_replaced},
  };
  for (const Row& c : cases) {
    plant(file_rows + "only\ttwo\n");
    save_style_note(store(), c.user, "Be brief.", 3);
    EXPECT_EQ(read(), c.expected) << c.user;
  }
}

TEST_F(PersonaNotes, OneRowPerUserInTheLatestSpelling) {
  // Both "Bob" and "bob" match the trimmed key. The first becomes the new row spelled "bob", the
  // later duplicate and the broken line are dropped, and x is copied.
  plant("Bob\told\t1\t1\nx\ty\t1\t1\nbob\tdup\t4\t1\nbroken line\n");
  save_style_note(store(), " bob ", "  Keep it warm.  ", 2);
  EXPECT_EQ(read(), row("bob", "Keep it warm.", 2) + "x\ty\t1\t1\n");
}

TEST_F(PersonaNotes, ANameNeverAddsFieldsOrRows) {
  // The line feed and tabs in the name become blanks, so it is one key. "Bob" finds nothing, and
  // the same forged name maps back to that key.
  save_style_note(store(), "Eve\nBob\tforged note\t99", "Keep it warm.", 1);
  EXPECT_EQ(read(), row("Eve Bob forged note 99", "Keep it warm.", 1));
  std::string note;
  int64_t turn = 0;
  EXPECT_FALSE(persona_note_read(store(), "Bob", note, turn));
  EXPECT_TRUE(persona_note_read(store(), "Eve\nBob\tforged note\t99", note, turn));
  EXPECT_EQ(note, "Keep it warm.");
}

TEST_F(PersonaNotes, NotesAreCutAndEscaped) {
  // The ASCII head is 31 bytes, and 100 two-byte characters bring the note to 231 bytes. Those
  // characters start at odd offsets, so byte 219 opens one, and a cut at 220 would split it.
  std::string long_note = "Tab\there, line\nthere, slash \\ !";
  while (long_note.size() < 230) long_note += "\xC3\xA9";
  save_style_note(store(), "Bob", long_note, 1);
  std::string note;
  int64_t turn = 0;
  ASSERT_TRUE(persona_note_read(store(), "Bob", note, turn));
  // 220 bytes would cut a character in two: 219 are kept.
  EXPECT_EQ(note, long_note.substr(0, 219));
  EXPECT_NE(read().find("Tab\\there, line\\nthere, slash \\\\ !"), std::string::npos);
}

// A notes file that is no regular file within its cap is corrupt: no note is
// read from it, neither a save nor an update writes over it, and one line
// says so; the update is made on the notes held for it.
TEST_F(PersonaNotes, AFileThatCannotBeReadIsNeverRewritten) {
  // Each hostile kind gets its own folder, with the file directly under it. The save holds Bob at
  // turn 2, so the update counts turn 3 and asks the profiler. Reading fails while the file is
  // refused. The refusal is logged once, though both calls read the file.
  answer("Keep it brief and playful.");
  for (vesk_testing::Hostile kind : vesk_testing::kEveryHostile) {
    SCOPED_TRACE(vesk_testing::hostile_name(kind));
    const std::string own = dir.path + "/" + vesk_testing::hostile_name(kind);
    const std::string notes = own + "/personas.tsv";
    ASSERT_TRUE(vesk_testing::plant_hostile(notes, kind, kPersonaNotesFileBytes));
    ::testing::internal::CaptureStdout();
    save_style_note(own, "Bob", "Be brief and direct.", 2);
    style_profile_update(profiler.chat_url(), judge_url, own, "Nevo", "Bob", "hi", "Sure thing.");
    std::string note;
    int64_t turn = 0;
    EXPECT_FALSE(persona_note_read(own, "Bob", note, turn));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              vesk_testing::refused_line(notes, kind, kPersonaNotesFileBytes) +
                  "Nevo [persona updated for Bob (turn 3)]: Keep it brief and playful.\n");
    EXPECT_TRUE(vesk_testing::still_hostile(notes, kind, kPersonaNotesFileBytes));
    EXPECT_FALSE(platform::file_exists(notes + ".tmp"));
  }
  // Held rows outlive the test, so they are dropped here to keep later tests from merging them.
  platform::forget_held();
}

// While personas.tsv is refused (a FIFO, a link to a device, a folder, a file
// past its cap, one the run may not read), three people talk: each update is
// made on the notes held for it, the profiler asked on the turns it is asked
// on. Once the user mends the file (removed, and their own written again),
// the next read puts the three notes in it, each person's turns counted
// since the refusal added to the file's own, and the user's other rows kept;
// nothing is merged in twice.
TEST_F(PersonaNotes, NotesMadeWhileTheFileIsRefusedReachItOnceItReads) {
  struct Cause {
    const char* label;
    std::optional<vesk_testing::Hostile> kind;  // none: a file the run may not read
  };
  const Cause causes[] = {{"a FIFO", vesk_testing::Hostile::fifo},
                          {"a link to a device", vesk_testing::Hostile::link_to_dev_zero},
                          {"a folder", vesk_testing::Hostile::directory},
                          {"past its cap", vesk_testing::Hostile::oversized},
                          {"no permission to read", std::nullopt}};
  answer("Keep it brief and playful.");
  const std::string users = "Bob\tStay calm and direct with them.\t5\t100\nlee\tKeep it light.\t2\t100\n";
  // In round one, each person has no note, so turn 1 asks the profiler and the accepted note is
  // held. In round two, turn 2 keeps the note. Bob's two unseen turns are added to the file's 5,
  // giving 7. Ann and Cara have no file rows and end at 2. One refusal line plus three updates
  // makes four log lines.
  const auto pass = [&](const Cause& cause) {
    platform::TempDir own{"persona-refused"};
    const std::string store = own.path + "/orlem";
    const std::string notes = store + "/personas.tsv";
    const bool planted =
        cause.kind ? vesk_testing::plant_hostile(notes, *cause.kind, kPersonaNotesFileBytes)
                   : platform::make_dirs(store) && platform::write_file(notes, users) && ::chmod(notes.c_str(), 0) == 0;
    if (!planted) return std::string("not planted");
    ::testing::internal::CaptureStdout();
    for (int round = 0; round < 2; ++round) {
      for (const char* person : {"Bob", "Ann", "Cara"}) {
        style_profile_update(profiler.chat_url(), judge_url, store, "Nevo", person, "hi", "Sure thing.");
      }
    }
    std::string amiss;
    if (cause.kind && !vesk_testing::still_hostile(notes, *cause.kind, kPersonaNotesFileBytes)) {
      amiss += "written over while refused\n";
    }
    // The user's mend, outside the program, which keeps away from the file.
    const bool mended = platform::remove_tree(notes) && static_cast<bool>(std::ofstream(notes) << users);
    std::string read_back;
    for (const char* person : {"Bob", "Ann", "Cara", "lee"}) {
      std::string note;
      int64_t turn = 0;
      if (persona_note_read(store, person, note, turn)) read_back += std::string(person) + " " + std::to_string(turn) + ": " + note + "\n";
    }
    const std::string log = ::testing::internal::GetCapturedStdout();
    if (!mended) return amiss + "not mended\n" + log;
    const std::string noted = "Keep it brief and playful.";
    const std::string should = "Bob 7: " + noted + "\nAnn 2: " + noted + "\nCara 2: " + noted + "\nlee 2: Keep it light.\n";
    if (read_back != should) amiss += "read back:\n" + read_back + "should be:\n" + should;
    const std::string file = platform::read_file(notes).value_or("");
    // lee's row has no held row of its own, so it stays first. Held rows replace their users' rows
    // and go after the rows kept.
    if (file.find("lee\tKeep it light.\t2\t100\n") != 0) amiss += "the user's row moved or went: " + file;
    if (platform::held_rows(notes) != nullptr) amiss += "still held after a read that found every note\n";
    const std::size_t updates = static_cast<std::size_t>(std::count(log.begin(), log.end(), '\n'));
    if (updates != 4) amiss += "told otherwise than one refusal and three updates:\n" + log;
    return amiss;
  };
  for (const Cause& cause : causes) {
    SCOPED_TRACE(cause.label);
    std::string why;
    const std::optional<std::string> found =
        cause.kind ? std::optional<std::string>(pass(cause)) : vesk_testing::as_ordinary_user([&] { return pass(cause); }, &why);
    ASSERT_TRUE(found.has_value()) << why;
    EXPECT_EQ(*found, "");
  }
  platform::forget_held();
}

// The first save creates the missing store folder. The saves with an empty user, a blank note or
// an empty store then change nothing.
TEST_F(PersonaNotes, TheFirstWriteMakesTheStore) {
  const std::string fresh = dir.path + "/fresh";
  save_style_note(fresh, "Bob", "Keep it warm.", 1);
  EXPECT_EQ(platform::read_file(fresh + "/personas.tsv").value_or(""), row("Bob", "Keep it warm.", 1));
  save_style_note(fresh, "", "Keep it warm.", 1);
  save_style_note(fresh, "Ann", " ", 1);
  save_style_note("", "Ann", "Keep it warm.", 1);
  EXPECT_EQ(platform::read_file(fresh + "/personas.tsv").value_or(""), row("Bob", "Keep it warm.", 1));
}

}  // namespace
}  // namespace model
