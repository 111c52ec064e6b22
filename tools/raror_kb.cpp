/*
 * Answers a topic from a Markdown knowledge file under the AI root. The file is read whole (at
 * most 1 MiB) and split into sections at each "\n## ". Each section is scored against the topic's
 * words, and the best sections are appended, best first, until the answer budget is reached. The
 * trimmed head of the file stands in when no section scores. Install topics also pin any section
 * headed with SELFHOST and get a start script fetched live. Sections are views into the file's
 * bytes until they are copied into the answer, so the file must outlive every step.
 */
#include "tools/raror_kb.h"

#include <cstdint>
#include <vector>

#include "env/base/ascii.h"
#include "env/base/text_match.h"
#include "env/base/word_runs.h"
#include "env/base/text_reading.h"
#include "platform/bounded_file.h"
#include "platform/utf8.h"
#include "tavrel_gf17/ai_root.h"
#include "tools/checked_fetch.h"
#include "tools/fetch_hosts.h"

namespace tools {
namespace {

constexpr std::string_view kKnowledgeFile = "/vesk/serve/kb/raror_selfhost.md";
// The file is ours and a few kilobytes; far past this it is no knowledge file.
constexpr std::size_t kKnowledgeFileCap = std::size_t{1} << 20;
// Checked only before each append, so the last section taken may carry the answer past this size.
constexpr std::size_t kAnswerBudget = 2777;
constexpr std::size_t kHeadBytes = 97;
constexpr std::size_t kPinWindowBytes = 35;
constexpr int64_t kPinnedScore = 97;
constexpr int64_t kHeadWeight = 3;
constexpr std::size_t kMinWordBytes = 4;
constexpr std::string_view kSectionBreak = "\n## ";
constexpr std::string_view kScriptPath = "/drovak/Raror/main/start.sh";
constexpr std::string_view kScriptHeaders = "User-Agent: Vesk-AI-Zorlan/1.0\r\n";
constexpr int64_t kScriptDeadlineMs = 10000;
constexpr std::size_t kScriptBytes = 1777;
constexpr std::string_view kScriptHeading = "\n\n--- OFFICIAL start.sh ---\n";

struct Section {
  std::string_view text;  // trimmed
  int64_t score = 0;
};

bool is_install_topic(std::string_view topic) {
  return topic.empty() || base::equals_ci(topic, "selfhost") ||
         base::contains_any_ci(topic, {"install", "docker", "tunnel"});
}

// Each section starts at the file's start or just after the newline of a
// "\n## "; the newline itself belongs to neither side.
std::vector<Section> split_sections(std::string_view text) {
  std::vector<Section> sections;
  std::size_t start = 0;
  // Empty text still yields one empty section, which scores 0. Searching from start + 1 keeps a
  // break at byte 0 inside the first section instead of splitting off an empty one.
  while (start <= text.size()) {
    const std::size_t next = text.find(kSectionBreak, start + 1);
    const std::size_t end = next == std::string_view::npos ? text.size() : next;
    sections.push_back(Section{base::trim_blanks(text.substr(start, end - start))});
    if (next == std::string_view::npos) break;
    start = next + 1;
  }
  return sections;
}

int64_t section_score(std::string_view section, const std::vector<std::string_view>& words, bool install) {
  // A pinned section scores 97 whatever the words are. "SELFHOST" must lie whole within the first
  // 35 bytes.
  if (install && base::contains_ci(section.substr(0, kPinWindowBytes), "SELFHOST")) return kPinnedScore;
  const std::string_view head = section.substr(0, kHeadBytes);
  int64_t score = 0;
  for (std::string_view word : words) {
    // Example: topic "cleanup bot uploads" keeps "cleanup" and "uploads". A section with "uploads"
    // in its head and "cleanup" only later scores 3 + 1 + 1 = 5.
    if (base::contains_folded(head, word)) score += kHeadWeight;
    if (base::contains_folded(section, word)) ++score;
  }
  return score;
}

void append_best_sections(std::vector<Section>& sections, std::string& answer) {
  while (answer.size() < kAnswerBudget) {
    Section* best = nullptr;
    for (Section& section : sections) {
      // Strict > keeps the earliest of equal scores. Only positive scores qualify, so a section
      // that matches nothing is never appended.
      if (section.score > 0 && (best == nullptr || section.score > best->score)) best = &section;
    }
    if (best == nullptr) return;
    if (!answer.empty()) answer += "\n\n";
    answer += best->text;
    // Marked -1 so that later passes skip it; each section is taken at most once.
    best->score = -1;
  }
}

void append_start_script(std::string& answer) {
  const platform::HttpResponse response =
      checked_get("https://" + code_raw_host() + std::string(kScriptPath), kScriptHeaders, kScriptDeadlineMs);
  // Any other status, a 302 included, or an empty body adds nothing, not even the heading.
  if (response.status != 200 || response.body.empty()) return;
  answer += kScriptHeading;
  // At most 1777 bytes, counted in bytes; a shorter body goes in whole.
  answer.append(response.body, 0, kScriptBytes);
}

}  // namespace

void raror_kb(std::string_view topic, std::string& out) {
  const platform::BoundedFile file = platform::read_file_bounded(tavrel::find_ai_root() + std::string(kKnowledgeFile),
                                                                 kKnowledgeFileCap, platform::FileLinks::follow);
  // A missing, unreadable or oversized file gives empty text, and the call goes on: an install
  // topic still gets the script part.
  const std::string_view text = file.status == platform::FileRead::ok ? std::string_view(file.bytes) : "";
  // Trimmed before the install test, so " SelfHost " counts as the "selfhost" topic.
  topic = base::trim_blanks(topic);
  const bool install = is_install_topic(topic);
  const std::vector<std::string_view> words = base::word_runs(topic, kMinWordBytes);

  std::vector<Section> sections = split_sections(text);
  for (Section& section : sections) section.score = section_score(section.text, words, install);
  std::string answer;
  append_best_sections(sections, answer);
  if (answer.empty()) {
    const std::string_view whole = base::trim_blanks(text);
    answer += platform::utf8_head(whole, kAnswerBudget);
  }
  // Comes after the sections or the fallback, so the heading's leading blank lines appear even
  // when the answer is empty.
  if (install) append_start_script(answer);
  out += answer;
}

}  // namespace tools
