/*
 * Tests tier0_recall against banks built in a temporary folder: scoring and ties, which index
 * elements withdraw or skip an entry, and the 200-entry sample and 1200-entry limit. They also
 * cover common-word cut-offs, query word selection, the 700-byte excerpt, which files count as
 * banks, and the executor's answer. BankDir writes a text file and its JSON index, and each test
 * reads back what recall appends.
 */
#include "tools/tier0_recall.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/temp.h"
#include "tools/run_tool.h"

namespace tools {
namespace {

struct Passage {
  std::string text;
  // Empty entry means the index gets the passage's real byte range; otherwise the given JSON
  // element is written verbatim, which lets a case corrupt or withdraw one entry.
  std::string entry;  // the index element; empty: offset and len of the text
};

// A folder of banks written by the test: each passage laid end to end in the
// text file, each indexed by its byte range unless the case gives its own
// index element.
struct BankDir {
  platform::TempDir dir{"tier0"};

  bool write(const std::string& file, const std::vector<Passage>& passages,
             const std::string& index_name = "") const {
    std::string text;
    std::string index = "{\"entries\":[";
    for (const Passage& passage : passages) {
      if (index.back() != '[') index += ',';
      index += passage.entry.empty() ? "{\"offset\":" + std::to_string(text.size()) +
                                           ",\"len\":" + std::to_string(passage.text.size()) + "}"
                                     : passage.entry;
      text += passage.text;
    }
    index += "]}";
    return platform::write_file(dir.path + "/" + file, text) &&
           platform::write_file(dir.path + "/" + (index_name.empty() ? file + ".idx.json" : index_name), index);
  }

  int64_t recall(const std::string& query, std::string& out) const { return tier0_recall(dir.path, query, out); }
};

// Every filler is distinct, and its words "filler" and "passage" never occur in the queries, so
// fillers never hit.
std::vector<Passage> fillers(std::size_t count, std::size_t from = 0) {
  std::vector<Passage> list;
  for (std::size_t i = 0; i < count; ++i) list.push_back({"filler passage " + std::to_string(from + i) + ". ", ""});
  return list;
}

// 200 entries: "meadow" in entries 0 to 2, "pebble" in 1 to 3, so each word
// weighs 6 x floor(200 / 4) = 300 and entries 1 and 2 score 600.
std::vector<Passage> meadow_bank() {
  // Entry 0 is 20 bytes long, so entry 1 starts at byte 20 and spans 39 bytes; the index elements
  // written by later tests use those numbers.
  std::vector<Passage> list = {{"A meadow lies east. ", ""},
                               {"The Meadow and the PEBBLE path, first. ", ""},
                               {"meadow pebble, second. ", ""},
                               {"a pebble alone. ", ""}};
  for (Passage& filler : fillers(196)) list.push_back(filler);
  return list;
}

// Entries 1 and 2 tie at 600 and the earlier one wins; "and" is under four bytes and takes no
// part. The "kept " prefix shows the result is appended.
TEST(Tier0Recall, ScoresAndTheEarlierOfTiesWin) {
  BankDir banks;
  ASSERT_TRUE(banks.write("lore.dwel", meadow_bank()));
  std::string out = "kept ";
  EXPECT_EQ(banks.recall("meadow and pebble", out), 600);
  EXPECT_EQ(out, "kept The Meadow and the PEBBLE path, first. ");
}

// Each row replaces entry 1's index element. An answer of "first" means the entry is still
// searched, and "second" means it was withdrawn or skipped. Only a boolean true poison withdraws
// it, and only the first of two poison members is read. A non-integer, textual, zero, negative,
// missing or over-large number makes the entry unusable. A huge number in a member that is not
// read does not stop the entry being used.
TEST(Tier0Recall, EntriesThatAreSkippedOrWithdrawn) {
  const std::string first = "The Meadow and the PEBBLE path, first. ";
  const std::string second = "meadow pebble, second. ";
  // Entry 1's own index element; its passage starts at byte 20.
  const struct {
    const char* label;
    std::string entry;
    std::string answer;
  } rows[] = {
      {"poison true", R"({"offset":20,"len":39,"meta":{"poison":true}})", second},
      {"poison given as a string", R"({"offset":20,"len":39,"meta":{"poison":"true"}})", first},
      {"poison given as 1", R"({"offset":20,"len":39,"meta":{"poison":1}})", first},
      {"poison false", R"({"offset":20,"len":39,"meta":{"poison":false}})", first},
      {"the first of two poison members counts", R"({"offset":20,"len":39,"meta":{"poison":false,"poison":true}})",
       first},
      {"offset 12.0", R"({"offset":20.0,"len":39})", second},
      {"offset as text", R"({"offset":"20","len":39})", second},
      {"len 0", R"({"offset":20,"len":0})", second},
      {"negative offset", R"({"offset":-1,"len":39})", second},
      {"len beyond 64 bits", R"({"offset":20,"len":9223372036854775808})", second},
      {"len beyond 2^64", R"({"offset":20,"len":18446744073709551616})", second},
      {"an ignored member beyond 2^64", R"({"offset":20,"len":39,"rank":-123456789012345678901234567890})", first},
      {"len missing", R"({"offset":20})", second},
      {"no object", R"("offset")", second},
  };
  for (const auto& row : rows) {
    BankDir banks;
    std::vector<Passage> passages = meadow_bank();
    passages[1].entry = row.entry;
    ASSERT_TRUE(banks.write("lore.dwel", passages));
    std::string out;
    EXPECT_GT(banks.recall("meadow pebble", out), 0) << row.label;
    EXPECT_EQ(out, row.answer) << row.label;
  }
}

// The withdrawn entry is not scored, but it still raises df for both words to 3, so entry 2 scores
// 6 x 50 twice, 600.
TEST(Tier0Recall, WithdrawnEntriesStillCountInTheWordStatistics) {
  BankDir banks;
  std::vector<Passage> passages = meadow_bank();
  passages[1].entry = R"({"offset":20,"len":39,"meta":{"poison":true}})";
  ASSERT_TRUE(banks.write("lore.dwel", passages));
  std::string out;
  EXPECT_EQ(banks.recall("meadow pebble", out), 600);  // df stays 3 for both words
  EXPECT_EQ(out, "meadow pebble, second. ");
}

// With 11 entries the sample is 11, and each word held only by the last entry weighs 6 x
// floor(11/2) = 30. A range ending exactly at the text's end gives 60. One byte more makes the
// entry unusable, and nothing else holds the words, so the score is 0.
TEST(Tier0Recall, RangeOneBytePastTheTextIsSkipped) {
  BankDir banks;
  std::vector<Passage> passages = fillers(10);
  passages.push_back({"the last meadow pebble", ""});
  ASSERT_TRUE(banks.write("lore.dwel", passages));
  std::string text = platform::read_file(banks.dir.path + "/lore.dwel").value_or("");
  const std::size_t start = text.size() - 22;
  for (const std::size_t len : {std::size_t{22}, std::size_t{23}}) {
    passages.back().entry = "{\"offset\":" + std::to_string(start) + ",\"len\":" + std::to_string(len) + "}";
    ASSERT_TRUE(banks.write("lore.dwel", passages));
    std::string out;
    const int64_t score = banks.recall("meadow pebble", out);
    EXPECT_EQ(out, len == 22 ? "the last meadow pebble" : "") << len;
    EXPECT_EQ(score > 0, len == 22) << len;
  }
}

// Fillers fill every slot before the target entry. At index 200 the sample holds no query word, so
// df is 0 for both. At index 1200 the entry lies past the 1200 entries read and is never scored.
TEST(Tier0Recall, OnlyTheFirst1200EntriesAreScoredAndTheFirst200Counted) {
  const struct {
    const char* label;
    std::size_t index;
    int64_t score;
  } rows[] = {
      // Neither word occurs in the sample: each weighs its length x 200.
      {"the 201st entry", 200, (6 + 6) * 200},
      {"the 1200th entry", 1199, (6 + 6) * 200},
      {"the 1201st entry", 1200, 0},
  };
  for (const auto& row : rows) {
    BankDir banks;
    std::vector<Passage> passages = fillers(row.index);
    passages.push_back({"meadow pebble late", ""});
    ASSERT_TRUE(banks.write("lore.dwel", passages));
    std::string out;
    EXPECT_EQ(banks.recall("meadow pebble", out), row.score) << row.label;
    EXPECT_EQ(out, row.score > 0 ? "meadow pebble late" : "") << row.label;
  }
}

// "common" has df equal to share. At 50, 4 x 50 = 200 is not above 200, so it weighs 6 x
// floor(200/51) = 18 and "rarest" weighs 6 x floor(200/2) = 600. At 51 the common word is dropped,
// one hit remains, and the score is 0.
TEST(Tier0Recall, CommonWordsAndSmallBanks) {
  // "common" in the first `share` entries of 200; "rare" in entry 0 only.
  const struct {
    const char* label;
    std::size_t share;
    int64_t score;
  } rows[] = {
      {"a quarter still counts", 50, 6 * (200 / 51) + 6 * (200 / 2)},
      {"past a quarter is ignored", 51, 0},
  };
  for (const auto& row : rows) {
    BankDir banks;
    std::vector<Passage> passages;
    passages.push_back({"common rarest ", ""});
    for (std::size_t i = 1; i < 200; ++i)
      passages.push_back({(i < row.share ? "common " : "other ") + std::to_string(i) + " ", ""});
    ASSERT_TRUE(banks.write("lore.dwel", passages));
    std::string out;
    EXPECT_EQ(banks.recall("common rarest", out), row.score) << row.label;
  }

  BankDir small;
  // The small bank's sample is 3. Each word's df of 1 already exceeds a quarter of it, so both are
  // ignored and nothing qualifies.
  ASSERT_TRUE(small.write("small.dwel", {{"meadow pebble", ""}, {"other", ""}, {"more", ""}}));
  std::string out;
  EXPECT_EQ(small.recall("meadow pebble", out), 0);
  EXPECT_EQ(out, "");
}

// "spine" occurs in entries 7 and 8, so df is 2 and it weighs 5 x floor(200/3) = 330. A repeated
// "spine" gives both entries 660, and entry 7 wins as the earlier. "test" matches inside
// "testing", which only entry 7 holds. Two-byte words take no slot, but twelve four-byte words
// fill all twelve and push "spine" and "test" out; with ten they fit as the 11th and 12th.
TEST(Tier0Recall, QueryWords) {
  BankDir banks;
  std::vector<Passage> passages = fillers(200);
  passages[7].text = "The Spine holds testing notes. ";
  passages[8].text = "Only the spine here. ";
  ASSERT_TRUE(banks.write("lore.dwel", passages));
  const struct {
    const char* query;
    std::string answer;
  } rows[] = {
      {"who am I", ""},                                   // no word of 4 bytes
      {"caf\xC3\xA9 cr\xC3\xA8me", ""},                   // accents split the words
      {"spine", ""},                                      // one hit is not enough
      {"spine spine", "The Spine holds testing notes. "},  // a repeated word counts again
      {"SPINE test", "The Spine holds testing notes. "},   // folded, and inside a longer word
      {"a1 b2 c3 d4 e5 f6 g7 h8 i9 j0 k1 l2 spine test", "The Spine holds testing notes. "},  // short words take no place
      {"aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj kkkk llll spine test", ""},  // twelve taken already
      {"aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj spine test", "The Spine holds testing notes. "},
  };
  for (const auto& row : rows) {
    std::string out;
    banks.recall(row.query, out);
    EXPECT_EQ(out, row.answer) << row.query;
  }
}

// "meadow pebble " is 14 bytes, so with 685 'x's the 700th byte is the first byte of the two-byte
// character, and the cut keeps it alone.
TEST(Tier0Recall, ExcerptIsAPlainCutAt700Bytes) {
  BankDir banks;
  std::vector<Passage> passages = fillers(10);
  // The 700th byte is the first byte of a two-byte character.
  passages.push_back({"meadow pebble " + std::string(685, 'x') + "\xC3\xA9" + std::string(1299, 'y'), ""});
  ASSERT_TRUE(banks.write("lore.dwel", passages));
  std::string out;
  EXPECT_GT(banks.recall("meadow pebble", out), 0);
  EXPECT_EQ(out, "meadow pebble " + std::string(685, 'x') + "\xC3");
}

// A bank is searched only when its name ends in the lower-case suffix after a non-empty stem and
// one of its two index names exists. With both index files present, the agent's own index is the
// one read, so its poisoned entry 1 hands the win to entry 2. An index that is not an object with
// a non-empty "entries" array yields nothing.
TEST(Tier0Recall, WhichFilesAreBanks) {
  const std::vector<Passage> passages = meadow_bank();
  const struct {
    const char* label;
    std::string file;
    std::string index;
    bool searched;
  } rows[] = {
      {"the agent's index name", "lore.dwel", "lore.dwel.idx.json", true},
      {"the web chat server's index name", "lore.dwel", "lore.idx.json", true},
      {"capital suffix", "lore.DWEL", "lore.DWEL.idx.json", false},
      {"bare suffix", ".dwel", ".dwel.idx.json", false},
      {"no index", "lore.dwel", "other.dwel.idx.json", false},
  };
  for (const auto& row : rows) {
    BankDir banks;
    ASSERT_TRUE(banks.write(row.file, passages, row.index));
    std::string out;
    EXPECT_EQ(banks.recall("meadow pebble", out), row.searched ? 600 : 0) << row.label;
  }

  BankDir both;
  ASSERT_TRUE(both.write("lore.dwel", passages, "lore.idx.json"));
  std::vector<Passage> other = passages;
  other[1].entry = R"({"offset":20,"len":39,"meta":{"poison":true}})";
  ASSERT_TRUE(both.write("lore.dwel", other, "lore.dwel.idx.json"));
  std::string out;
  both.recall("meadow pebble", out);
  EXPECT_EQ(out, "meadow pebble, second. ");  // the agent's own index wins

  for (const char* index : {"not json", "[]", R"({"entries":{}})", R"({"entries":[]})", R"({"other":[]})"}) {
    BankDir broken;
    ASSERT_TRUE(broken.write("lore.dwel", passages));
    ASSERT_TRUE(platform::write_file(broken.dir.path + "/lore.dwel.idx.json", index));
    std::string none;
    EXPECT_EQ(broken.recall("meadow pebble", none), 0) << index;
  }
}

// Through the executor, a match is answered with the excerpt alone, and no match or a missing
// folder gives the same fixed reply.
TEST(Tier0Recall, ThroughTheExecutor) {
  BankDir banks;
  ASSERT_TRUE(banks.write("lore.dwel", meadow_bank()));
  const struct {
    const char* name;
    const char* argument;
    std::string base;
    std::string answer;
  } rows[] = {
      {"Tier0_Recall", "meadow pebble", banks.dir.path, "The Meadow and the PEBBLE path, first. "},
      {"tier0_recall", "who am I", banks.dir.path, "No high-confidence Tier 0 match for that query."},
      {"tier0_recall", "meadow pebble", banks.dir.path + "/missing",
       "No high-confidence Tier 0 match for that query."},
  };
  for (const auto& row : rows) {
    std::string out;
    run_tool(row.name, row.argument, "", row.base, out);
    EXPECT_EQ(out, row.answer) << row.argument;
  }
}

}  // namespace
}  // namespace tools
