/*
 * Table test of web_search_query with persona Nevo and account helper. The rows show that a
 * mention inside the message leaves a double blank, since only a leading "@" word is dropped.
 * Closers match only in exact case, and a closer at offset 8 or earlier is kept. A bare opener
 * stays as the whole query because it must be shorter than the query. Each opener is tried once in
 * list order, so "web search web search for comets" loses only the first "web search ".
 */
#include "reply/search_query.h"

#include <gtest/gtest.h>

namespace reply {
namespace {

TEST(WebSearchQuery, KeepsTheTopicOfTheRequest) {
  struct Row {
    const char* message;
    const char* query;
  };
  const Row rows[] = {
      {"@Nevo search the web for solar eclipse dates and summarize in two sentences", "solar eclipse dates"},
      {"@nevo  LOOK UP tide tables", "tide tables"},
      {"@kestel search online for rust editions", "rust editions"},
      {"Hey @Nevo web search for snow", "Hey  web search for snow"},
      {"big cats and summarize", "big cats and summarize"},
      {"lions of the savanna And Summarize", "lions of the savanna And Summarize"},
      {"lions of the savanna and summarize", "lions of the savanna"},
      {"tallest towers in two sentences", "tallest towers"},
      {"look up x", "x"},
      {"search the web for ", "search the web for"},
      {"web search web search for comets", "web search for comets"},
      // The account's mention is the agent's as the persona's is.
      {"Hey @helper web search for snow", "Hey  web search for snow"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(web_search_query(row.message, {.persona = "Nevo", .account = "helper"}), row.query) << row.message;
  }
}

}  // namespace
}  // namespace reply
