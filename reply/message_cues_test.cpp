/*
 * Pins down the cue functions with table rows and a few focused cases, each run under SCOPED_TRACE
 * so a failing row names itself. Each out starts as a marker string that shows whether a call
 * wrote to it: find_first_url must append after "kept:", and the other functions must leave
 * "untouched" in place on a miss. kBase has no trailing slash, so relative uploads join it
 * unchanged.
 */
#include "reply/message_cues.h"

#include <gtest/gtest.h>

#include <string>

namespace reply {
namespace {

const std::string kBase = "http://raror.test:3000";

TEST(FindFirstUrl, Table) {
  struct Row {
    const char* label;
    std::string text;
    bool expected;
    std::string link;
  };
  const Row rows[] = {
      {"ten bytes are too short", "http://abc", false, ""},
      {"eleven bytes count", "go to http://abcd now", true, "http://abcd"},
      {"upper-case scheme is no link", "HTTPS://example.org/a", false, ""},
      {"the first of two links", "a https://one.example/x b https://two.example/y", true, "https://one.example/x"},
      {"trailing full stop given back", "see https://h.example/a.", true, "https://h.example/a"},
      {"a short link is passed over for a later one", "http://ab) then http://later.example", true,
       "http://later.example"},
      {"empty", "", false, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // Because of the marker, an append shows up as "kept:" plus the link, while a replace or a
    // stray write on a miss would fail.
    std::string out = "kept:";
    EXPECT_EQ(find_first_url(row.text, out), row.expected);
    EXPECT_EQ(out, "kept:" + row.link);
  }
}

TEST(FindUploadLinks, Table) {
  struct Row {
    const char* label;
    std::string text;
    std::string base;
    bool keep_last;
    bool expected;
    std::string out;
  };
  // The rows vary the byte before the prefix, the need for a byte after it, the is_image_url
  // check, the base's trailing slash, and first versus last link. They also check that an absolute
  // non-picture link is passed over for a later relative picture.
  const Row rows[] = {
      {"prefix after a letter", "look x/uploads/a.png", kBase, false, false, "untouched"},
      {"prefix in parentheses", "(/uploads/a.png)", kBase, false, true, kBase + "/uploads/a.png"},
      {"prefix after a colon", "Tervalio:/uploads/a.png", kBase, false, true, kBase + "/uploads/a.png"},
      {"prefix at the very end", "see /uploads/", kBase, false, false, "untouched"},
      {"not a picture", "/uploads/notes.txt", kBase, false, false, "untouched"},
      {"one slash of the base removed", "/uploads/a.png", "http://h//", false, true, "http://h//uploads/a.png"},
      {"first link without keep_last", "/uploads/a.png and /uploads/b.jpg", kBase, false, true,
       kBase + "/uploads/a.png"},
      {"last link with keep_last", "/uploads/a.png and /uploads/b.jpg", kBase, true, true, kBase + "/uploads/b.jpg"},
      {"absolute link kept as it is", "pic: https://cdn.example/p.webp?x=1", kBase, false, true,
       "https://cdn.example/p.webp?x=1"},
      {"absolute non-picture skipped", "https://cdn.example/page /uploads/c.gif", kBase, true, true,
       kBase + "/uploads/c.gif"},
      {"empty text", "", kBase, true, false, "untouched"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    std::string out = "untouched";
    EXPECT_EQ(find_upload_links(row.text, row.base, out, row.keep_last), row.expected);
    EXPECT_EQ(out, row.out);
  }
}

TEST(WantsImageLook, LinkInReplyContextNeedsNoPhrase) {
  std::string out;
  // The message has no image phrase, yet the link in the reply context is enough on its own; the
  // "name: " form puts a blank before the slash.
  EXPECT_TRUE(wants_image_look("@Kestel explain like I'm 5", "Tervalio: /uploads/1797524201823-meme.jpg", "", kBase,
                               out));
  EXPECT_EQ(out, kBase + "/uploads/1797524201823-meme.jpg");
}

TEST(WantsImageLook, ContextLinesCountOnlyWithAnImageQuestion) {
  const std::string context = "Ana: /uploads/old.png\nBo: /uploads/new.png\nAna: lol";
  std::string out;
  // Both uploads lie in the context, and keep_last picks the later one, new.png; "what is this" in
  // the message is what unlocks this search.
  EXPECT_TRUE(wants_image_look("nice, what is this?", "", context, kBase, out));
  EXPECT_EQ(out, kBase + "/uploads/new.png");

  std::string untouched = "untouched";
  // With the same context but no image phrase, the context is never searched and the marker stays.
  EXPECT_FALSE(wants_image_look("nice!", "", context, kBase, untouched));
  EXPECT_EQ(untouched, "untouched");
}

TEST(WantsImageLook, OnlyTheLast950BytesOfContextAreSearched) {
  const std::string link = "/uploads/new.png";  // 16 bytes
  std::string out;
  // The tail begins on the link's slash: it counts as the start of a text.
  EXPECT_TRUE(wants_image_look("describe it", "", "Z" + link + " " + std::string(933, 'x'), kBase, out));
  EXPECT_EQ(out, kBase + link);
  // One byte more and the slash is cut away.
  std::string untouched = "untouched";
  // The text is 16 + 1 + 934 = 951 bytes, so the tail starts at "uploads/", which no longer
  // matches the prefix.
  EXPECT_FALSE(wants_image_look("describe it", "", link + " " + std::string(934, 'x'), kBase, untouched));
  EXPECT_EQ(untouched, "untouched");
}

TEST(WantsImageLook, MessageLinkWinsOverReplyContext) {
  std::string out;
  // The message is searched first and its hit returns at once, so the reply context's link is
  // never used.
  EXPECT_TRUE(wants_image_look("and /uploads/mine.jpg", "Bo: /uploads/theirs.jpg", "", kBase, out));
  EXPECT_EQ(out, kBase + "/uploads/mine.jpg");
}

TEST(WantsImageGen, Table) {
  struct Row {
    const char* label;
    const char* text;
    bool expected;
  };
  // The seconds row holds "workflow", "image gen " and "seconds", each a veto on its own. The
  // withdraw row matches "draw " inside a longer word.
  const Row rows[] = {
      {"a drawing request", "@Kestel draw me a candelabra", true},
      {"talk about image generation", "With my current workflow, image gen is only 30-45 seconds", false},
      {"talk phrase beats request phrase", "how long does it take to draw a cat", false},
      {"only the first line counts", "thanks\ndraw me a cat", false},
      {"no word boundaries", "I need to withdraw money", true},
      {"folded case", "PICTURE OF a dog please", true},
      {"draw without the blank", "drawing", false},
      {"empty", "", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(wants_image_gen(row.text), row.expected);
  }
}

}  // namespace
}  // namespace reply
