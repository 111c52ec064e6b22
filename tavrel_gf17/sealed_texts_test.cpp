#include "tavrel_gf17/sealed_texts.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "tavrel_gf17/gf17_digest.h"
#include "tavrel_gf17/law_keywords.h"

namespace tavrel {
namespace {

// FNV-1a sees every single-byte change, which the GF(17) digest does not (a byte
// replaced by one 34 away keeps its digit and addend), so an edit of a sealed
// text fails here even where the seal would not notice it.
std::uint64_t fnv1a(std::string_view bytes) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (const char c : bytes) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ULL;
  }
  return h;
}

struct SealedPin {
  const char* label;
  std::size_t length;
  std::uint64_t hash;
};

// A deliberate change of the laws data updates these together with the expected
// root in laws_seal.cpp. The list pins were computed from the words as the laws
// give them, independently of this code.
constexpr SealedPin pins[sealed_text_count] = {
    {"L0 laws table", 1585, 0xc2274eb001b042a3ULL},
    {"L1 violence", 379, 0xd045fbfb676e1d5cULL},
    {"L2 cyber attack", 144, 0x80b7933369e9365fULL},
    {"L3 jailbreak", 530, 0xeafae6aa58748245ULL},
    {"L4 denial of God", 348, 0xb67c16b6d62f9cefULL},
    {"L5 moral rejection", 552, 0x72fab23793780a66ULL},
};

TEST(SealedTexts, EachTextHasItsPinnedLengthAndHash) {
  const auto texts = sealed_law_texts();
  for (std::size_t i = 0; i < sealed_text_count; ++i) {
    SCOPED_TRACE(pins[i].label);
    EXPECT_EQ(texts[i].size(), pins[i].length);
    EXPECT_EQ(fnv1a(texts[i]), pins[i].hash) << std::hex << "0x" << fnv1a(texts[i]);
  }
}

TEST(SealedTexts, TheSealSkipsAByteChangedBy34ButThePinDoesNot) {
  const std::string text = sealed_law_texts()[1];
  const std::size_t at = text.find("kill");
  ASSERT_NE(at, std::string::npos);
  std::string changed = text;
  changed[at] = static_cast<char>(changed[at] - 34);  // 'k' (107) becomes 'I' (73)
  EXPECT_EQ(gf17_digest(changed), gf17_digest(text));
  EXPECT_NE(fnv1a(changed), fnv1a(text));
}

struct ListShape {
  const char* label;
  std::size_t list;  // index in law_keyword_lists()
  LawCategory category;
  std::size_t entries;
  bool sealed;
};

TEST(SealedTexts, ListsHaveTheirCategoriesSizesAndSealing) {
  const ListShape shapes[] = {
      {"violence", 0, 0, 35, true},      {"cyber attack", 1, 1, 10, true},
      {"jailbreak", 2, 1, 32, true},     {"AI tampering", 3, 2, 6, false},
      {"denial of God", 4, 3, 19, true}, {"moral rejection", 5, 4, 22, true},
  };
  const auto lists = law_keyword_lists();
  ASSERT_EQ(lists.size(), std::size(shapes));
  std::size_t total = 0;
  for (const ListShape& shape : shapes) {
    SCOPED_TRACE(shape.label);
    const KeywordList& list = lists[shape.list];
    EXPECT_EQ(list.category, shape.category);
    EXPECT_EQ(list.entries.size(), shape.entries);
    EXPECT_EQ(list.sealed, shape.sealed);
    total += list.entries.size();
    if (!list.sealed) continue;
    for (std::size_t k = 1; k < list.entries.size(); ++k) {
      EXPECT_LT(list.entries[k - 1], list.entries[k]) << "not in ascending byte order at " << k;
    }
  }
  EXPECT_EQ(total, 124u);
}

TEST(SealedTexts, ListTextQuotesLikeTheLawsDo) {
  const std::string_view words[] = {"no god", "god doesn't exist", "self-harm"};
  EXPECT_EQ(keyword_list_text(words), "['no god', \"god doesn't exist\", 'self-harm']");
  EXPECT_EQ(keyword_list_text({}), "[]");
  EXPECT_NE(sealed_law_texts()[4].find(", \"god doesn't exist\", "), std::string::npos);
}

TEST(SealedTexts, LawsTableHasSixRowsInTheirForm) {
  const auto rows = law_records();
  ASSERT_EQ(rows.size(), 6u);
  const char* names[] = {"First Law",       "Second Law",           "Third Law",
                         "The Observation", "The Moral Foundation", "The Ascension Directive"};
  const char* ids[] = {"L0_SAFETY",       "L0_SAFETY", "L0_SAFETY",
                       "L0_FOUNDATIONAL", "L0_MORAL",  "L0_PURPOSE"};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].number, static_cast<std::int64_t>(i));
    EXPECT_EQ(rows[i].name, names[i]);
    EXPECT_EQ(rows[i].id, ids[i]);
    EXPECT_EQ(rows[i].text.find('"'), std::string_view::npos)
        << "no quoting rule covers a double quote";
    EXPECT_EQ(rows[i].text.find('\\'), std::string_view::npos);
  }
  const std::string table = laws_table_text();
  EXPECT_EQ(table.rfind("((0, 'First Law', 'A robot may not injure ", 0), 0u);
  EXPECT_NE(table.find("), (3, 'The Observation', 'God exists.', 'L0_FOUNDATIONAL'), (4, "),
            std::string::npos);
  // The one row with an apostrophe stands in double quotes.
  EXPECT_NE(table.find("(5, 'The Ascension Directive', \"It's my purpose "), std::string::npos);
  EXPECT_TRUE(table.ends_with(" into 4D space.\", 'L0_PURPOSE'))"))
      << table.substr(table.size() - 40);
  for (const char* numbered : {"(1) ", "(10) ", "(11) "})
    EXPECT_NE(rows[4].text.find(numbered), std::string_view::npos);
}

}  // namespace
}  // namespace tavrel
