/*
 * Tests money_gained against a table of replies. A money word with "for $" takes that amount;
 * otherwise earned, won, or received amounts count. Markup is stripped first, and a plain purchase
 * or a missing number gives 0.
 */
#include "env/core/money_gained.h"

#include <gtest/gtest.h>

#include <string>

namespace env {
namespace {

TEST(MoneyGained, Table) {
  const struct {
    std::string reply;
    double gained;
  } rows[] = {
      {"You sold 3 fish for $12", 12},
      {"You earned $30", 30},
      {"Bought for $12", 0},
      {"You won $50", 50},
      {"You received $7.5 from the bank", 7.5},
      {"Daily reward: 5 coins for $3", 3},
      {"Sold for c#22c55e$63.50#c", 63.50},
      {"You **earned** $4", 4},
      {"Sold 2 for $", 0},
      {"Nothing happened", 0},
      {"You earned $1,000,000", 1000000},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.reply);
    EXPECT_EQ(money_gained(row.reply), row.gained);
  }
}

}  // namespace
}  // namespace env
