#include "orlem/learn/memorize_lesson.h"

#include <optional>
#include <string>

#include "env/base/ascii.h"
#include "env/base/log_text.h"
#include "env/base/near_duplicate.h"
#include "env/base/pieces.h"
#include "model/memory_judge.h"
#include "orlem/store/facts.h"
#include "orlem/store/memory_dir.h"
#include "orlem/store/memory_git.h"
#include "platform/bounded_file.h"
#include "platform/output.h"
#include "platform/utf8.h"

namespace orlem {
namespace {

constexpr std::size_t kMinLesson = 8;
constexpr std::size_t kSlugSource = 48;
constexpr std::size_t kValueCap = 360;
constexpr std::size_t kLogCap = 120;
constexpr int kDuplicateTenths = 5;

// "lesson." and the first bytes of the lesson: word bytes kept (letters
// lowered), every run of other bytes one "_".
std::string lesson_key(std::string_view lesson) {
  std::string key = "lesson.";
  for (char c : platform::utf8_head(lesson, kSlugSource)) {
    if (base::is_word_byte(c)) {
      key += base::lower_ascii(c);
    } else if (key.back() != '_') {
      key += '_';
    }
  }
  return key;
}

std::string self_source(std::string_view persona) {
  std::string source = "self:";
  for (char c : persona) source += base::lower_ascii(c);
  return source;
}

std::string log_text(std::string_view lesson) { return base::log_safe(platform::utf8_head(lesson, kLogCap)); }

// Compared with each row's value as stored (still escaped), whatever its status.
// nullopt when the table is refused: nothing can be stored there.
std::optional<bool> near_stored_fact(const std::string& dir, std::string_view lesson) {
  const platform::BoundedFile table = platform::read_file_bounded(dir + "/facts.tsv", kMaxFactsFileBytes);
  if (platform::file_refused(table.status)) return std::nullopt;
  return base::any_piece(table.bytes, '\n', [lesson](std::string_view line) {
    const std::size_t tab = line.rfind('\t');
    const std::string_view value = tab == std::string_view::npos ? line : line.substr(tab + 1);
    return base::near_duplicate(value, lesson, kDuplicateTenths);
  });
}

}  // namespace

bool memorize_lesson(std::string_view judge_chat_url, std::string_view persona, std::string_view lesson) {
  if (lesson.size() < kMinLesson) return false;
  const std::string dir = memory_dir(persona);
  const std::string name(persona);
  const std::optional<bool> near = near_stored_fact(dir, lesson);
  if (!near) return false;
  if (*near) {
    platform::log_line(name + " memory: skipped near-duplicate lesson " + log_text(lesson));
    return false;
  }
  if (!model::memory_integrity_judge(judge_chat_url, lesson)) return false;
  const std::optional<Fact> fact =
      intake_fact(dir, lesson_key(lesson), platform::utf8_head(lesson, kValueCap), self_source(persona));
  // Not kept (the failed write has its own line): no id names it.
  if (!fact) return false;
  (void)memory_git_commit(dir, "put #" + std::to_string(fact->id) + " " + fact->key + " from " + fact->source + " (" +
                                   fact->status + ")");
  platform::log_line(name + " memory: #" + std::to_string(fact->id) + " " + fact->status + " (" + fact->trust + ") " +
                     log_text(lesson));
  return true;
}

}  // namespace orlem
