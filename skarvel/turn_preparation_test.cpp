/*
 * Exercises a reply turn's preparation against a temporary home folder: last_line_of_speaker on
 * its own, then turn_inputs and prepare_turn through a fixture that captures their standard
 * output, so each case checks both the returned TurnInputs and the exact log lines. The fixture
 * clears the module globals and the reply hold before and after every test, and installs the
 * scripted turn helper, whose recorded calls show how many messages went on into a turn. Settings
 * put the data, ids and users paths inside the temporary home, with owner 9 and the account
 * helper_7 of id 1, so owner and account checks have fixed values.
 */
#include "skarvel/turn_preparation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "env/base/chat_record_testing.h"
#include "env/core/game_knowledge.h"
#include "orlem/store/facts.h"
#include "orlem/store/memory_dir.h"
#include "platform/files.h"
#include "platform/temp.h"
#include "skarvel/session/module_globals.h"
#include "skarvel/scripted_turn_testing.h"
#include "testing/test_server.h"

namespace skarvel {
namespace {

namespace turn = testing_turn;

// Each row's records string is split into records by base::chat_records at the 0x1E separators.
TEST(LastLineOfSpeaker, TakesTheLastMatchingRecord) {
  struct Row {
    const char* label;
    std::string records;
    const char* speaker;
    const char* message;
    const char* expected;
  };
  // "alice2" differs from "alice" because the whole speaker is compared. In the fourth row the
  // later line holds "@nevo", which folds to the message "@Nevo", so the earlier line is taken. An
  // empty message passes every record over for nothing.
  const Row rows[] = {
      {"last of the speaker's lines", "alice: first\x1E" "bob: other\x1E" "alice: second\x1E", "alice", "@Nevo",
       "second"},
      {"speaker folded A-Z", "ALICE: loud\x1E", "alice", "@Nevo", "loud"},
      {"longer speaker is someone else", "alice2: no\x1E", "alice", "@Nevo", "<untouched>"},
      {"a line holding the message is passed over", "alice: what is 2+2\x1E" "alice: ok @nevo\x1E", "alice",
       "@Nevo", "what is 2+2"},
      {"empty message skips nothing", "alice: hi\x1E", "alice", "", "hi"},
      {"blanks and controls trimmed", "alice:  \t spaced \r\n\x1E", "alice", "x", "spaced"},
      {"record without colon", "alice hi\x1E", "alice", "x", "<untouched>"},
      {"text after the last separator counts", "alice: a\x1E" "alice: tail", "alice", "x", "tail"},
      {"only the first colon splits", "alice: time: 5\x1E", "alice", "x", "time: 5"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // A sentinel: a row expecting "<untouched>" proves that no record matched and out was left
    // alone.
    std::string out = "<untouched>";
    last_line_of_speaker(base::chat_records(row.records), row.speaker, row.message, out);
    EXPECT_EQ(out, row.expected);
  }
  // The agent's own line is never the speaker's, whatever it is shown under.
  std::string out = "<untouched>";
  // The second record is flagged as the agent's own. It is later and has the same speaker text,
  // yet "mine" is still the result.
  last_line_of_speaker({{"alice: mine"}, {"alice: the agent's", true}}, "alice", "x", out);
  EXPECT_EQ(out, "mine");
}

class TurnPreparation : public ::testing::Test {
 protected:
  // The globals and the hold are reset first so nothing left by another test leaks in. The env
  // folder under the data folder is made so the users path has a parent.
  void SetUp() override {
    init_globals();
    end_reply_hold();
    turn::install();
    ASSERT_TRUE(platform::make_dirs(home.path + "/.local/share/nevo/env"));
    settings.bot_name = "Nevo";
    settings.owner_id = 9;
    settings.data_dir = home.path + "/.local/share/nevo";
    settings.ids_path = home.path + "/.local/share/nevo/ids";
    settings.users_path = home.path + "/.local/share/nevo/env/users";
    session.self_username = "helper_7";
    session.self_id = 1;
  }
  // Undoes SetUp in reverse, so the next test starts from cleared globals and no hold.
  void TearDown() override {
    turn::undo();
    end_reply_hold();
    init_globals();
  }

  // A live message in #general from user 5, with username and speaker the same. The default id 42
  // is the one the expected log lines name.
  AddressedMessage addressed(const std::string& content, int64_t id = 42, const std::string& speaker = "alice") {
    AddressedMessage a;
    a.message.channel_code = "general";
    a.message.id = id;
    a.message.user_id = 5;
    a.message.content = content;
    a.message.username = speaker;
    a.message.speaker = speaker;
    return a;
  }
  // turn_inputs with its log lines.
  std::optional<TurnInputs> inputs(const AddressedMessage& a, std::string* log = nullptr) {
    ::testing::internal::CaptureStdout();
    std::optional<TurnInputs> made = turn_inputs(session, settings, a);
    // The capture is always collected, even when the caller wants no log, so a capture is never
    // left open into the next call.
    const std::string out = ::testing::internal::GetCapturedStdout();
    if (log != nullptr) *log = out;
    return made;
  }
  // Runs the whole prepare_turn, the dispatch into the scripted turn included, and returns
  // everything it printed.
  std::string prepare(const AddressedMessage& a) {
    ::testing::internal::CaptureStdout();
    prepare_turn(session, settings, a);
    return ::testing::internal::GetCapturedStdout();
  }

  platform::TempDir home{"turn-home"};
  // HOME points at the temporary folder for the fixture's lifetime, so any path resolved from HOME
  // stays inside it.
  vesk_testing::ScopedEnv home_env{"HOME", home.path.c_str()};
  AgentSettings settings;
  RarorSession session;
};

TEST_F(TurnPreparation, HeardAndTriageLines) {
  std::string log;
  ASSERT_TRUE(inputs(addressed("@Nevo how are you?"), &log));
  // Three lines for a first message from a non-owner: the heard line, the user-id line naming the
  // owner file and user 9, and the triage line.
  EXPECT_EQ(log, "Nevo heard alice in #general (message 42, live)\nNevo heard user 5 (alice), who is not the owner: " +
                     settings.data_dir + "/owner.json names user 9\nNevo game session: false\n");

  // The speaker's newline is shown as a blank. The 70-byte channel code is logged whole, although
  // the adapter keeps at most 63 bytes of it. No user-id line follows, because user 5 was already
  // told.
  AddressedMessage caught = addressed("@Nevo let us duel", 43, "bo\nb");
  caught.message.arrival = Arrival::caught_by_heartbeat;
  caught.message.channel_code = std::string(70, 'c');
  ASSERT_TRUE(inputs(caught, &log));
  // The whole code is shown, outside text kept on one line.
  EXPECT_EQ(log, "Nevo heard bo b in #" + std::string(70, 'c') +
                     " (message 43, caught by heartbeat)\nNevo game session: true\n");
  // Both messages are marked answered, in the order they were heard.
  EXPECT_EQ(session.answered_ids, (std::vector<int64_t>{42, 43}));
}

// The owner file wants the owner's numeric user id, which no chat page shows:
// the first heard message of each author but the owner tells it, and what the
// owner file names now.
TEST_F(TurnPreparation, EachAuthorButTheOwnerIsToldByTheirUserIdOnce) {
  // One row per heard message, in sequence, so a row's result depends on the authors already told
  // by earlier rows.
  struct Row {
    const char* label;
    int64_t owner;
    int64_t user;
    const char* speaker;
    std::string told;  // the line after the heard line, "" for none
  };
  const std::string file = home.path + "/.local/share/nevo/owner.json names ";
  // An owner of -1 is named "none" and a real owner "user 7". "(user 23)" is dropped from the name
  // only when it matches the author's own id, 23, and is kept for id 24. The same id under another
  // name is not told again, so telling goes by user id.
  const Row rows[] = {
      {"no owner yet", -1, 5, "alice", "Nevo heard user 5 (alice), who is not the owner: " + file + "none"},
      {"the same author again", -1, 5, "alice", ""},
      {"the same author under another name", -1, 5, "Alice2", ""},
      {"another author", -1, 6, "bob", "Nevo heard user 6 (bob), who is not the owner: " + file + "none"},
      {"a name told apart by this id names them once", -1, 23, "Helpern (user 23)",
       "Nevo heard user 23 (Helpern), who is not the owner: " + file + "none"},
      {"a label of another id is the name's own", -1, 24, "Helpern (user 23)",
       "Nevo heard user 24 (Helpern (user 23)), who is not the owner: " + file + "none"},
      {"the owner", 7, 7, "carol", ""},
      {"someone else once there is an owner", 7, 8, "da\nve", "Nevo heard user 8 (da ve), who is not the owner: " +
                                                                    file + "user 7"},
  };
  // Counts up from 100 so every message gets a fresh id.
  int64_t id = 100;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    settings.owner_id = row.owner;
    AddressedMessage a = addressed("@Nevo hi", ++id, row.speaker);
    a.message.user_id = row.user;
    std::string log;
    ASSERT_TRUE(inputs(a, &log));
    // The expected heard line shows the newline of "da\nve" as a blank, as the log does.
    const std::string heard = "Nevo heard " + std::string(row.speaker == std::string("da\nve") ? "da ve" : row.speaker) +
                              " in #general (message " + std::to_string(id) + ", live)\n";
    // rfind at position 0 returns 0 only when the log begins with the heard line.
    EXPECT_EQ(log.rfind(heard, 0), 0u) << log;
    EXPECT_EQ(log.substr(heard.size()), (row.told.empty() ? "" : row.told + "\n") + "Nevo game session: false\n");
  }

  // Past its cap the oldest author is forgotten, and told again.
  settings.owner_id = -1;
  // Sixty-four new user ids, enough here to push user 5, heard long before, out of the remembered
  // authors.
  for (int64_t user = 1000; user < 1064; ++user) {
    AddressedMessage a = addressed("@Nevo hi", ++id);
    a.message.user_id = user;
    ASSERT_TRUE(inputs(a));
  }
  AddressedMessage again = addressed("@Nevo hi", ++id);
  std::string log;
  ASSERT_TRUE(inputs(again, &log));
  EXPECT_NE(log.find("Nevo heard user 5 (alice)"), std::string::npos) << log;

  // An author who keeps writing among more newcomers than the cap is never
  // told again: the cap forgets the one heard longest ago.
  for (int64_t user = 2000; user < 2200; ++user) {
    AddressedMessage a = addressed("@Nevo hi", ++id);
    a.message.user_id = user;
    ASSERT_TRUE(inputs(a));
    // Only every tenth newcomer is followed by a message from alice.
    if (user % 10 != 0) continue;
    ASSERT_TRUE(inputs(addressed("@Nevo hi", ++id), &log));
    EXPECT_EQ(log.find("Nevo heard user 5 (alice)"), std::string::npos) << "after user " << user << ": " << log;
  }
}

// The same message gives a game session only once the loaded games catalogue lists "!forage".
TEST_F(TurnPreparation, TriageKnowsTheLoadedGamesCatalogue) {
  session.users_text = "rockhop\n";
  AddressedMessage a = addressed("@Nevo please !forage now");
  a.channel_records = {{"rockhop: hello all"}};
  const std::optional<TurnInputs> before = inputs(a);
  ASSERT_TRUE(before);
  EXPECT_FALSE(before->game_session);

  // One catalogue row, tab-separated, whose first field is the command.
  env::game_knowledge().catalog = "!forage\t\tsrc\tlive\tfind food\t1\n";
  const std::optional<TurnInputs> after = inputs(a);
  // The knowledge is reset before the asserts, so a failing ASSERT_TRUE that returns early cannot
  // leave the catalogue set for later tests.
  env::game_knowledge() = env::GameKnowledge{};
  ASSERT_TRUE(after);
  EXPECT_TRUE(after->game_session);
}

// A message made only of the persona's or the account's name (as a mention or bare, in any case)
// plus punctuation gets the speaker's last earlier line as its turn text. A digit, a greeting or
// letters of any script keep the content. So do a reply quote and an empty history.
TEST_F(TurnPreparation, BareCallAnswersTheSpeakersEarlierLine) {
  const base::ChatRecords history = {{"alice: what is the capital of Peru"}, {"bob: hm"}};
  struct Row {
    const char* label;
    const char* content;
    const char* quote;
    bool has_prior;
    const char* expected;  // nullptr: the content itself
    // Most rows use the fixture's account. The rows that set another show that the account's name
    // counts as a call too.
    const char* account = "helper_7";
  };
  // Rows whose labels speak of other scripts hold UTF-8 bytes. Only punctuation of those scripts
  // still counts as a bare call.
  const Row rows[] = {
      {"mention and question mark", "@Nevo ?", "", true, "what is the capital of Peru"},
      {"bare name and exclamation marks", "Nevo!!!", "", true, "what is the capital of Peru"},
      {"mention twice in two cases", "@Nevo @NEVO", "", true, "what is the capital of Peru"},
      {"the account's own mention", "@Helper_7", "", true, "what is the capital of Peru"},
      {"the account's bare name", "helper_7?", "", true, "what is the capital of Peru"},
      {"an account that holds the persona's name, mentioned", "@nevo_bot ?", "", true, "what is the capital of Peru",
       "nevo_bot"},
      {"an account that holds the persona's name, bare", "Nevo_Bot!", "", true, "what is the capital of Peru",
       "nevo_bot"},
      {"mention and a digit", "@Nevo 2", "", true, nullptr},
      {"name, comma and a greeting", "Nevo, hello", "", true, nullptr},
      {"a question in another script", "@Nevo \xD0\xBA\xD0\xB0\xD0\xBA \xD0\xB4\xD0\xB5\xD0\xBB\xD0\xB0?", "", true,
       nullptr},  // как дела?
      {"Han after a fullwidth comma", "Nevo\xEF\xBC\x8C\xE6\x98\x8E\xE5\xA4\xA9", "", true, nullptr},
      {"an Arabic-Indic digit", "@Nevo \xD9\xA3", "", true, nullptr},
      {"punctuation of other scripts only", "Nevo\xEF\xBC\x9F\xE2\x80\xA6\xE3\x80\x82", "", true,
       "what is the capital of Peru"},
      {"the account's name in another case, in another script", "\xD1\x85\xD0\xB5\xD0\xBB\xD0\xBF\xD0\xB5\xD1\x80!",
       "", true, "what is the capital of Peru", "\xD0\xA5\xD0\xB5\xD0\xBB\xD0\xBF\xD0\xB5\xD1\x80"},  // хелпер! / Хелпер
      {"a bare call that replies keeps its content", "@Nevo", "bob: hm", true, nullptr},
      {"no earlier line keeps the content", "@Nevo", "", false, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // Set on every row, so a row that changes the account does not carry over into the next.
    session.self_username = row.account;
    AddressedMessage a = addressed(row.content);
    // An empty quote text means the message replies to nothing.
    a.reply_quote = {row.quote};
    if (row.has_prior) a.channel_records = history;
    const std::optional<TurnInputs> made = inputs(a);
    ASSERT_TRUE(made);
    // A null expected value means the turn text is the message content unchanged.
    EXPECT_EQ(made->turn_text, row.expected != nullptr ? std::string(row.expected) : a.message.content);
  }
}

// Bot-run limit: of six bot or peer messages in a row, only the first five go on into a turn.
TEST_F(TurnPreparation, SixPeerMessagesInARowGetFiveTurns) {
  for (int64_t id = 1; id <= 6; ++id) {
    AddressedMessage a = addressed("@Nevo ping " + std::to_string(id), id, "peerbot");
    a.from_bot_or_peer = true;
    const std::string log = prepare(a);
    // The triage line is printed only for a message that got a turn, so it marks the five that ran
    // on.
    EXPECT_EQ(log.find("game session:") != std::string::npos, id <= 5) << log;
  }
  EXPECT_EQ(turn::calls.size(), 5u);
  // The sixth message gets no turn, but it is still marked answered.
  EXPECT_EQ(session.answered_ids, (std::vector<int64_t>{1, 2, 3, 4, 5, 6})) << "the skipped one is answered too";

  // A person breaks the run; the next bot message counts from 1 again.
  prepare(addressed("@Nevo hi", 7));
  AddressedMessage bot = addressed("@Nevo again", 8, "peerbot");
  bot.from_bot_or_peer = true;
  prepare(bot);
  // Five from the first run, the person's message, and the new bot message: seven turns.
  EXPECT_EQ(turn::calls.size(), 7u);
  // The bot message after the person counts as the first of a new run.
  EXPECT_EQ(session.bot_run, 1);
}

TEST_F(TurnPreparation, FreshAdapterForEveryMessage) {
  session.users_text = "Rockhop\nDicebot\n";
  const std::optional<TurnInputs> made = inputs(addressed("@Nevo hi"));
  ASSERT_TRUE(made);
  // The link is compared by address, so the adapter works on the session's own link.
  EXPECT_EQ(&made->adapter.link, &session.link);
  EXPECT_EQ(made->adapter.channel_code, "general");
  EXPECT_EQ(made->adapter.self_id, 1);
  EXPECT_EQ(made->adapter.self_username, "helper_7") << "the turn's readers know the account's name";
  EXPECT_EQ(made->adapter.users_text, "Rockhop\nDicebot\n");
  // The whole list fits, so every byte of users_text was given.
  EXPECT_EQ(made->users_given_bytes, session.users_text.size());
  EXPECT_TRUE(made->adapter.sent_ids.empty());
  EXPECT_TRUE(made->adapter.reply_ids.empty());
  // The anchor and the foreign command start at -1, with no sent or reply ids and no typing time,
  // so no state carries over from an earlier turn.
  EXPECT_EQ(made->adapter.anchor_id, -1);
  EXPECT_EQ(made->adapter.foreign_command_id, -1);
  EXPECT_EQ(made->adapter.last_typing_s, 0.0);
  EXPECT_TRUE(made->outcome.reply_text.empty());

  struct Row {
    const char* label;
    std::string code;
    std::string expected;
  };
  // Three bytes. With 62 bytes before it, the euro sign would end at byte 65, past 63, so it is
  // dropped whole.
  const std::string euro = "\xE2\x82\xAC";
  const Row rows[] = {
      {"63 bytes whole", std::string(63, 'a'), std::string(63, 'a')},
      {"70 bytes cut to 63", std::string(70, 'a'), std::string(63, 'a')},
      {"a character across byte 63 goes whole", std::string(62, 'a') + euro, std::string(62, 'a')},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    AddressedMessage a = addressed("@Nevo hi");
    a.message.channel_code = row.code;
    const std::optional<TurnInputs> cut = inputs(a);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->adapter.channel_code, row.expected);
  }
}

TEST_F(TurnPreparation, UsersListLongerThanTheAdapterIsCutAtALine) {
  // Builds a list of more than 4100 bytes from distinct names, each ended by LF.
  while (session.users_text.size() < 4100) {
    session.users_text += "game_account_" + std::to_string(session.users_text.size()) + "\n";
  }
  const std::optional<TurnInputs> made = inputs(addressed("@Nevo hi"));
  ASSERT_TRUE(made);
  EXPECT_LE(made->adapter.users_text.size(), adapter_users_text_capacity);
  // A newline at the end shows the cut fell between whole lines, not inside a name.
  EXPECT_EQ(made->adapter.users_text.back(), '\n');
  EXPECT_EQ(made->users_given_bytes, made->adapter.users_text.size());
  // The given part is a prefix of the session's list: lines are only dropped from the end.
  EXPECT_TRUE(session.users_text.starts_with(made->adapter.users_text));
}

TEST_F(TurnPreparation, OnlyTheOwnersOwnWordsProveFacts) {
  const std::string dir = orlem::memory_dir("Nevo");
  // A policy file under the persona's memory folder, read by the fact-proving step.
  ASSERT_TRUE(platform::write_file(dir + "/policy.tsv", "user:\ttrusted\n"));
  const auto reset_fact = [&] {
    // Stores the one quarantined fact again before each row, so every row starts from the same
    // state.
    ASSERT_TRUE(orlem::facts_save(dir, {{1, 0, "lesson.a", "self:nevo", "untrusted", "quarantine", "!daily"}}));
  };
  const std::string proven = "Nevo memory: 1 quarantined facts proven by user:boss\n";
  struct Row {
    const char* label;
    int64_t user_id;
    const char* content;
    bool proves;
  };
  const Row rows[] = {
      {"the owner's own words", 9, "@Nevo use !daily", true},
      {"anyone else's", 5, "@Nevo use !daily", false},
      {"the owner's bare call takes a line from the history", 9, "@Nevo", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    reset_fact();
    AddressedMessage a = addressed(row.content, 42, "boss");
    a.message.user_id = row.user_id;
    a.channel_records = {{"boss: use !daily"}};
    std::string log;
    ASSERT_TRUE(inputs(a, &log));
    EXPECT_EQ(log.find(proven) != std::string::npos, row.proves) << log;
  }
  // No owner configured: nobody is the owner.
  settings.owner_id = -1;
  reset_fact();
  AddressedMessage a = addressed("@Nevo use !daily", 42, "boss");
  a.message.user_id = -1;
  std::string log;
  ASSERT_TRUE(inputs(a, &log));
  EXPECT_EQ(log.find("memory:"), std::string::npos) << log;
}

TEST_F(TurnPreparation, NothingHappensWhileRepliesAreHeld) {
  // While the hold lasts, prepare_turn prints nothing, marks nothing answered and runs no turn.
  // After the hold ends, the same message runs one turn.
  hold_replies();
  EXPECT_EQ(prepare(addressed("@Nevo hi")), "");
  EXPECT_TRUE(session.answered_ids.empty());
  EXPECT_TRUE(turn::calls.empty());
  end_reply_hold();
  prepare(addressed("@Nevo hi"));
  EXPECT_EQ(turn::calls.size(), 1u);
}

}  // namespace
}  // namespace skarvel
