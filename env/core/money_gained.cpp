#include "env/core/money_gained.h"

#include <string>

#include "env/base/text_match.h"
#include "env/claims/chat_markup.h"
#include "env/core/reply_tags.h"
#include "env/tmap/decimal_number.h"

namespace env {

namespace {

constexpr std::string_view money_words =
    "sold |earned |won $|found $|deposited |received |payout|reward|profit";
constexpr std::string_view gained_prefixes[] = {"e earned $=", "e won $=", "e received $="};

// The amount of the first tag line with the prefix (0 when it is no decimal
// number); false when there is none.
bool amount_after(std::string_view tags, std::string_view prefix, double& amount) {
  std::string_view text;
  if (!tag_after(tags, prefix, text)) return false;
  if (!read_decimal_number(text, amount)) amount = 0;
  return true;
}

}  // namespace

double money_gained(std::string_view reply) {
  std::string clean;
  strip_chat_markup(reply, clean, false);
  std::string tags;
  read_reply_tags(clean, tags);
  double amount = 0;
  if (base::contains_any_ci(clean, money_words) && amount_after(tags, "e for $=", amount)) return amount;
  for (std::string_view prefix : gained_prefixes) {
    if (amount_after(tags, prefix, amount)) return amount;
  }
  return 0;
}

}  // namespace env
