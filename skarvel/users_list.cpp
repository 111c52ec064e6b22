/*
 * Keeps the in-memory users list and its file in step. Each public entry point first takes in a
 * mended file, then changes the text, then writes the whole text back through the held-writes
 * layer, which keeps a write that did not land to retry later. add_name checks every addition,
 * both when a mended file is merged and when a name is added, so the control-byte and bound rules
 * hold on both paths. Name matching is left to name_listed, which removal also applies line by
 * line.
 */
#include "skarvel/users_list.h"

#include <optional>
#include <string>

#include "env/base/log_text.h"
#include "platform/bounded_file.h"
#include "platform/files.h"
#include "platform/held_writes.h"
#include "platform/output.h"
#include "skarvel/name_list.h"

namespace skarvel {
namespace {

bool has_control_byte(std::string_view text) {
  for (char c : text) {
    // The unsigned cast keeps UTF-8 bytes of 0x80 and above out of the check. LF, CR and tab are
    // all caught, so a name can never split or forge a line.
    if (static_cast<unsigned char>(c) < 0x20) return true;
  }
  return false;
}

const platform::HeldKind& users_kind() {
  // Built once on first use and shared by every save.
  static const platform::HeldKind kind = platform::whole_file_kind(kUsersFileCap);
  return kind;
}

// The add's own rule, on the text alone: refused with its log line when the
// name holds a control byte or the list would pass its bound.
bool add_name(std::string& users_text, std::string_view username, std::string_view bot_name) {
  if (has_control_byte(username)) {
    platform::log_line(std::string(bot_name) + " users list: not adding " + base::log_safe(username) +
                       ", the name holds control bytes");
    return false;
  }
  // A hand-edited list may end without LF. Its last line is closed before the new name is
  // appended, so the two do not merge.
  const bool needs_break = !users_text.empty() && users_text.back() != '\n';
  // The bytes the list would hold afterwards. Example: "quizzer" is 7 bytes, plus 1 for the break,
  // 7 for "dicebot" and 1 for its LF, gives 16. At 3990 bytes, adding "a" would need 3992 and is
  // refused.
  const std::size_t new_size = users_text.size() + (needs_break ? 1 : 0) + username.size() + 1;
  if (new_size > kUsersTextBound) {
    platform::log_line(std::string(bot_name) + " users list: not adding " + std::string(username) + ", the list has " +
                       std::to_string(users_text.size()) + " of " + std::to_string(kUsersTextBound) + " bytes");
    return false;
  }
  if (needs_break) users_text.push_back('\n');
  users_text.append(username).push_back('\n');
  return true;
}

}  // namespace

void users_list_take_mended(std::string& users_text, const std::string& users_path, std::string_view bot_name) {
  // Nothing here means no mended version of the file could be taken in.
  const std::optional<std::string> mended = platform::read_mended(users_path, kUsersFileCap);
  if (!mended) {
    // env/ is made when the data folder came without it.
    if (std::string* held = platform::held_rows(users_path)) {
      *held = users_text;
      platform::write_held(users_path);
    }
    return;
  }
  // The file's names come first. Names known only to this run follow in their order.
  std::string merged = *mended;
  std::string_view run = users_text;
  while (!run.empty()) {
    const std::size_t end = run.find('\n');
    const std::string_view name = run.substr(0, end);
    // A last piece without LF is still taken as a name, and then the walk ends.
    run = end == std::string_view::npos ? std::string_view() : run.substr(end + 1);
    // Empty lines and names the file already has are skipped. add_name may still refuse a name,
    // which then stays out of the merged list.
    if (!name.empty() && !name_listed(merged, name)) add_name(merged, name, bot_name);
  }
  users_text = std::move(merged);
  // Written only when the merge added a name, so an unchanged file is not rewritten.
  if (users_text != *mended) users_list_save(users_path, users_text);
}

void users_list_save(const std::string& users_path, const std::string& users_text) {
  (void)platform::write_or_hold(users_path, users_text, users_kind());
}

bool users_list_add(std::string& users_text, const std::string& users_path, std::string_view username,
                    std::string_view bot_name) {
  // Taken in first so the addition is made to the user's mended names, not to a stale copy.
  users_list_take_mended(users_text, users_path, bot_name);
  if (!add_name(users_text, username, bot_name)) return false;
  users_list_save(users_path, users_text);
  return true;
}

bool users_list_remove(std::string& users_text, const std::string& users_path, std::string_view username,
                       std::string_view bot_name) {
  users_list_take_mended(users_text, users_path, bot_name);
  // An unlisted name returns before anything is rebuilt or written.
  if (!name_listed(users_text, username)) return false;
  std::string kept;
  const std::string_view text = users_text;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    // Every line that matches is dropped, not just the first, and so is every empty line. Each
    // kept line gets an LF, the last one included.
    if (!line.empty() && !name_listed(line, username)) kept.append(line).push_back('\n');
    // After the last line this goes past the end, which ends the loop.
    start = end + 1;
  }
  users_text = std::move(kept);
  users_list_save(users_path, users_text);
  platform::log_line(std::string(bot_name) + " " + base::log_safe(username) + " talks to me, so it is a person, not a game");
  return true;
}

bool apply_users_list_rules(std::string& users_text, const std::string& users_path, std::string_view username,
                            const SenderFacts& sender, std::string_view bot_name) {
  users_list_take_mended(users_text, users_path, bot_name);
  // With the default owner_id of -1, only a sender whose id is also -1 counts as the owner.
  const bool is_owner = sender.user_id == sender.owner_id;
  // A non-owner's reply to the agent lists it unless it named the agent, and a bot is listed even
  // then.
  if (!is_owner && sender.replies_to_agent && (sender.bot || !sender.names_agent)) {
    if (!name_listed(users_text, username)) users_list_add(users_text, users_path, username, bot_name);
  } else if (!sender.replies_to_agent && !sender.bot && (is_owner || sender.names_agent)) {
    users_list_remove(users_text, users_path, username, bot_name);
  }
  // Checked again after any change. An addition refused for a control byte or the bound leaves the
  // name unlisted.
  return name_listed(users_text, username);
}

}  // namespace skarvel
