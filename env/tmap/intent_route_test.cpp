/*
 * Classifies each message twice, once in a chat session and once in a game session, and checks
 * both labels. The chat output starts as "<" to show that the label is appended. Many cases pin
 * down the order of the lists: a message matching two lists must get the earlier list's label. A
 * second test checks that only code_synth and direct_reason are learnable and that an unknown
 * label is not explicit.
 */
#include "env/tmap/intent_route.h"

#include <gtest/gtest.h>

#include <string>

namespace env {
namespace {

// in_chat and in_game are the labels expected with game false and with game true.
struct IntentCase {
  const char* label;
  const char* name;
  const char* message;
  const char* in_chat;
  const char* in_game;
};

TEST(IntentRoute, ClassifiesInChatAndInGameSessions) {
  // Some traces. "play me the weather" is live_lookup in chat through "weather", but env_act in a
  // game through "play". "how many ... yesterday" hits kExactCalc before kChannelHistory. "install
  // docker" has no "raror" and falls to code_synth through "docker". "draw a vesk-cad part" is
  // caught by the products before the drawings are tested.
  const IntentCase cases[] = {
      {"self reference with an architecture word", "", "tell me about your architecture", "self_arch", "self_arch"},
      {"self reference alone decides nothing", "", "what is your favourite colour", "direct_reason", "direct_reason"},
      {"persona name and you", "Nevo", "Nevo, what GPU do you run on?", "self_arch", "self_arch"},
      {"persona name alone is a self reference", "Nevo", "is NEVO running on a gpu", "self_arch", "self_arch"},
      {"without the name the same text is no self reference", "", "is NEVO running on a gpu", "direct_reason",
       "direct_reason"},
      {"you inside young", "", "how young is the model", "self_arch", "self_arch"},
      {"game acts only in a game session", "", "let's play", "direct_reason", "env_act"},
      {"act inside action", "", "action movie", "direct_reason", "env_act"},
      {"self_arch comes before game acts", "", "play with your engine", "self_arch", "self_arch"},
      {"game acts come before live facts", "", "play me the weather", "live_lookup", "env_act"},
      {"counting sequence", "", "count to 10", "seq_gen", "seq_gen"},
      {"count the is a tally", "", "count the words here", "exact_calc", "exact_calc"},
      {"operator with digits", "", "what is 12 * 7", "exact_calc", "exact_calc"},
      {"operator without digits", "", "what is x * y", "direct_reason", "direct_reason"},
      {"operator without blanks", "", "12*7", "direct_reason", "direct_reason"},
      {"sqrt( with a digit", "", "sqrt(16)", "exact_calc", "exact_calc"},
      {"sqrt( without a digit", "", "sqrt(x)", "direct_reason", "direct_reason"},
      {"how many before yesterday", "", "how many messages did I miss yesterday", "exact_calc", "exact_calc"},
      {"web address", "", "check https://example.com", "repo_fetch", "repo_fetch"},
      {"code host", "", "look at github.com/ferrow", "repo_fetch", "repo_fetch"},
      {"channel history", "", "catch me up on the chat", "chan_hist", "chan_hist"},
      {"time comes before live facts", "", "what time is it", "time_check", "time_check"},
      {"raror with a topic", "", "install raror with docker", "raror_docs", "raror_docs"},
      {"a topic without raror", "", "install docker", "code_synth", "code_synth"},
      {"raror alone", "", "raror", "direct_reason", "direct_reason"},
      {"maker's product", "", "tell me about Vesk-Crypt", "vesk_docs", "vesk_docs"},
      {"vesk-ai turns the product test off", "", "vesk-ai uses vesk-crypt", "direct_reason", "direct_reason"},
      {"products come before drawings", "", "draw a vesk-cad part", "vesk_docs", "vesk_docs"},
      {"drawing", "", "draw a cat", "image_gen", "image_gen"},
      {"excluded drawing falls through", "", "draw a mermaid diagram", "direct_reason", "direct_reason"},
      {"excluded drawing reaches later lists", "", "draw a svg in python", "code_synth", "code_synth"},
      {"code", "", "write a bash script", "code_synth", "code_synth"},
      {"live facts", "", "what's the weather today", "live_lookup", "live_lookup"},
      {"default", "", "tell me a joke", "direct_reason", "direct_reason"},
      {"empty message", "", "", "direct_reason", "direct_reason"},
  };
  // The chat and game calls use separate strings, so one result cannot leak into the other.
  for (const IntentCase& c : cases) {
    std::string chat = "<";
    tmap_classify_intent(c.name, c.message, false, chat);
    EXPECT_EQ(chat, std::string("<") + c.in_chat) << c.label;
    std::string game;
    tmap_classify_intent(c.name, c.message, true, game);
    EXPECT_EQ(game, c.in_game) << c.label << " (game)";
  }
}

TEST(IntentRoute, OnlyCodeAndDirectReasonMayBeLearned) {
  for (const IntentRoute& route : kIntentRoutes) {
    const bool learnable = route.label == "code_synth" || route.label == "direct_reason";
    EXPECT_EQ(is_explicit_intent(route.label), !learnable) << route.label;
  }
  EXPECT_FALSE(is_explicit_intent("something_learned"));
}

}  // namespace
}  // namespace env
