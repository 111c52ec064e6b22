/*
 * Implements the skill_playbook tool. skill_playbook gets the directory from playbooks_dir, trims
 * the argument and sends it to listing, saving or searching. A save cleans the slug, bounds the
 * text and writes "<slug>.md" through a temporary file; it commits to the persona's store only
 * when the base is not a scratch base. Listing and searching use a sorted directory listing that
 * refuses links. A search reads each ".md" file up to a byte cap, scores keyword hits in the text
 * and the name, and answers with the best file's head.
 */
#include "tools/skill_playbook.h"

#include <optional>
#include <vector>

#include "env/base/ascii.h"
#include "env/base/persona_name.h"
#include "env/base/text_match.h"
#include "env/base/word_runs.h"
#include "env/base/text_reading.h"
#include "orlem/store/memory_git.h"
#include "platform/bounded_file.h"
#include "platform/dir_listing.h"
#include "platform/files.h"
#include "platform/utf8.h"
#include "tools/planning_store.h"

namespace tools {
namespace {

constexpr std::size_t kSlugMaxBytes = 48;
constexpr std::size_t kSlugMinBytes = 2;
constexpr std::size_t kTextMinBytes = 12;
constexpr std::size_t kTextMaxBytes = 12000;
constexpr std::size_t kAnswerTextBytes = 1777;
constexpr std::size_t kContentWordMinBytes = 4;
// A keyword of exactly 3 bytes counts only against file names, so "web" finds nothing in playbook
// text.
constexpr std::size_t kNameWordMinBytes = 3;
// A keyword found in a name adds 4, while one found in the text adds 1.
constexpr int kNameHitWeight = 4;
// A saved playbook is at most 12001 bytes; files far beyond are none of ours.
constexpr std::size_t kPlaybookFileCap = std::size_t{1} << 20;

constexpr std::string_view kUsage = "skill_playbook error: use 'save:slug\\n# Title\\nSteps...'.";
constexpr std::string_view kBadLength = "skill_playbook error: invalid slug or playbook length.";
constexpr std::string_view kWriteFailed = "skill_playbook error: write failed.";

bool is_playbook_name(std::string_view name) { return name.size() >= 3 && name.ends_with(".md"); }

// Lower-case letters, digits and "_"; a "-" or blank becomes one "_" between
// other bytes; everything else is dropped, and so is every trailing "_".
std::string clean_slug(std::string_view raw) {
  std::string slug;
  for (char c : raw) {
    if (c >= 'A' && c <= 'Z') {
      slug += static_cast<char>(c - 'A' + 'a');
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') {
      slug += c;
    } else if ((c == '-' || c == ' ') && !slug.empty() && slug.back() != '_') {
      slug += '_';
    }
  }
  while (!slug.empty() && slug.back() == '_') slug.pop_back();
  return slug;
}

void list_playbooks(const std::string& dir, std::string& out) {
  const std::optional<std::vector<std::string>> names =
      platform::list_directory_sorted(dir, platform::FileLinks::refuse);
  // A failed listing and an empty directory give the same answer. A directory holding only
  // non-".md" names prints the header with no entries.
  if (!names || names->empty()) {
    out += "(no skill playbooks saved yet)";
    return;
  }
  out += "SAVED PROCEDURAL SKILL PLAYBOOKS:\n";
  for (const std::string& name : *names) {
    if (!is_playbook_name(name)) continue;
    out += "- ";
    // Drops the ".md" ending.
    out.append(name, 0, name.size() - 3);
    out += '\n';
  }
}

void save_playbook(std::string_view base, const std::string& dir, std::string_view argument, std::string& out) {
  const std::size_t line_end = argument.find('\n');
  // The argument starts with the five bytes "save:", so a line end at 5 means the slug line is
  // empty.
  if (line_end == std::string_view::npos || line_end == 5) {
    out += kUsage;
    return;
  }
  // The slug is trimmed and cut to 48 bytes before cleaning. Fifty "a" then "bc" keeps 48 "a", and
  // a slug of only non-ASCII letters cleans to nothing.
  const std::string slug = clean_slug(platform::utf8_head(base::trim_blanks(argument.substr(5, line_end - 5)),
                                                          kSlugMaxBytes));
  const std::string_view text = base::trim_blanks(argument.substr(line_end + 1));
  // Length is measured after trimming, so 12000 bytes with blanks around them still pass.
  if (slug.size() < kSlugMinBytes || text.size() < kTextMinBytes || text.size() > kTextMaxBytes) {
    out += kBadLength;
    return;
  }
  std::string content(text);
  content += '\n';
  // Through a temporary file and a rename: a failed save leaves the old
  // playbook of that slug whole.
  if (!platform::write_file_atomic(dir + "/" + slug + ".md", content)) {
    out += kWriteFailed;
    return;
  }
  // The commit's result is ignored: once the file is written, the answer is ok.
  if (!is_scratch_base(base)) {
    (void)orlem::memory_git_commit(planning_store(base::current_persona_name()), "playbook: " + slug);
  }
  // Counts the trimmed text without the added line feed, e.g. 43 for the selftest playbook.
  out += "ok: saved playbook '" + slug + "' (" + std::to_string(text.size()) + " bytes).";
}

void search_playbooks(const std::string& dir, std::string_view keywords, std::string& out) {
  const std::optional<std::vector<std::string>> names =
      platform::list_directory_sorted(dir, platform::FileLinks::refuse);
  // Only a failed listing answers "(no playbooks)". An empty directory goes on and ends in "No
  // matching playbook found.".
  if (!names) {
    out += "(no playbooks)";
    return;
  }
  const std::vector<std::string_view> words = base::word_runs(keywords);
  int best_score = 0;
  std::string best_name;
  std::string best_content;
  for (const std::string& name : *names) {
    if (!is_playbook_name(name)) continue;
    // A file that does not read as ok within the cap is skipped, and the search goes on with the
    // rest.
    platform::BoundedFile file = platform::read_file_bounded(dir + "/" + name, kPlaybookFileCap);
    if (file.status != platform::FileRead::ok) continue;
    int score = 0;
    for (std::string_view word : words) {
      // Each word scores at most once per file, however often it occurs. For example, "deploy"
      // against "alpha_deploy.md" whose text holds "deploy" gives 1 + 4 = 5.
      if (word.size() >= kContentWordMinBytes && base::contains_folded(file.bytes, word)) ++score;
      if (word.size() >= kNameWordMinBytes && base::contains_folded(name, word)) score += kNameHitWeight;
    }
    if (score <= best_score) continue;  // a tie keeps the name that sorts first
    best_score = score;
    best_name = name;
    best_content = std::move(file.bytes);
  }
  // A score of zero covers both empty keywords and no hits.
  if (best_score == 0) {
    out += "No matching playbook found.";
    return;
  }
  out += "PLAYBOOK [";
  out.append(best_name, 0, best_name.size() - 3);
  out += "]:\n";
  // The answer is the trimmed text, cut to 1777 bytes at a character boundary.
  out += platform::utf8_head(base::trim_blanks(best_content), kAnswerTextBytes);
}

}  // namespace

void playbooks_dir(std::string_view base, std::string_view persona, std::string& path) {
  path.clear();
  path = is_scratch_base(base) ? std::string(base) : planning_store(persona);
  path += "/playbooks";
  (void)platform::make_dirs(path);
}

void skill_playbook(std::string_view base, std::string_view argument, std::string& out) {
  std::string dir;
  playbooks_dir(base, base::current_persona_name(), dir);
  argument = base::trim_blanks(argument);
  if (argument.empty() || base::equals_ci(argument, "list")) {
    list_playbooks(dir, out);
  } else if (argument.starts_with("save:") || argument.starts_with("Save:")) {
    save_playbook(base, dir, argument, out);
  } else if (argument.starts_with("search:") || argument.starts_with("Search:")) {
    // Both spellings are 7 bytes long, so one substr drops either prefix.
    search_playbooks(dir, base::trim_blanks(argument.substr(7)), out);
  } else {
    search_playbooks(dir, argument, out);
  }
}

}  // namespace tools
