/*
 * Loads a game's claims.tsv into a ClaimList and writes claims of one status into a prompt. Each
 * claim holds offset spans into one shared text instead of strings of its own, and idea and test
 * read those spans back. claims_file first flushes held writes for the path, then reads the file
 * under a byte cap and hands the bytes to claims_in, which adds one claim per six-field line.
 */
#include "env/claims/claim_list.h"

#include "orlem/store/tsv_escape.h"
#include "platform/bounded_file.h"
#include "platform/files.h"
#include "platform/held_writes.h"
#include "platform/numbers.h"

namespace env {

namespace {

// Idea, test, status, supported, contradicted, updated.
constexpr std::size_t claim_fields = 6;
constexpr int64_t listed_max = 7;

// An optional sign, then digits only, within 64 bits; anything else reads as 0.
int64_t count_value(std::string_view text) { return platform::parse_int64(text).value_or(0); }

// Any other word reads as open, including another spelling such as "PROVEN".
ClaimStatus status_of(std::string_view word) {
  if (word == "proven") return ClaimStatus::proven;
  if (word == "retired") return ClaimStatus::retired;
  return ClaimStatus::open;
}

}  // namespace

std::string_view ClaimList::idea(const Claim& claim) const {
  return std::string_view(text).substr(static_cast<std::size_t>(claim.idea_start),
                                       static_cast<std::size_t>(claim.idea_end - claim.idea_start));
}

std::string_view ClaimList::test(const Claim& claim) const {
  return std::string_view(text).substr(static_cast<std::size_t>(claim.test_start),
                                       static_cast<std::size_t>(claim.test_end - claim.test_start));
}

Claim& ClaimList::add(std::string_view idea, std::string_view test) {
  Claim claim;
  // Offsets rather than views, because appending may reallocate text; the idea and the test sit
  // back to back, so test_start equals idea_end.
  claim.idea_start = static_cast<int64_t>(text.size());
  text.append(idea);
  claim.idea_end = static_cast<int64_t>(text.size());
  claim.test_start = claim.idea_end;
  text.append(test);
  claim.test_end = static_cast<int64_t>(text.size());
  // The returned reference lasts only until the next add, which may reallocate claims.
  return claims.emplace_back(claim);
}

bool claims_file(std::string_view game_dir, ClaimList& list) {
  if (game_dir.empty()) return true;
  const std::string path = std::string(game_dir) + "/claims.tsv";
  platform::write_held(path);  // claims held while it was refused go in first
  const platform::BoundedFile file = platform::read_file_bounded(path, kClaimsFileMaxBytes);
  // Missing is no claim yet; there but unreadable is claims we cannot see.
  if (file.status != platform::FileRead::ok) {
    // A read that reports missing while the path exists counts as unreadable and gives false.
    return file.status == platform::FileRead::missing && !platform::file_exists(path);
  }
  claims_in(file.bytes, list);
  return true;
}

void claims_in(std::string_view text, ClaimList& list) {
  for (std::string_view line : orlem::split_at(text, '\n')) {
    const std::vector<std::string_view> fields = orlem::split_at(line, '\t');
    if (fields.size() != claim_fields) continue;
    Claim& claim = list.add(orlem::tsv_unescape(fields[0]), orlem::tsv_unescape(fields[1]));
    claim.status = status_of(fields[2]);
    claim.supported = count_value(fields[3]);
    claim.contradicted = count_value(fields[4]);
    claim.updated = count_value(fields[5]);
  }
}

int64_t claim_lines(const ClaimList& list, ClaimStatus wanted, std::string_view header, bool show_tests,
                    std::string& prompt) {
  int64_t listed = 0;
  // The retired status returns before anything is written, so it adds no header either.
  if (wanted == ClaimStatus::retired) return 0;
  // Walking the claims in reverse lists the newest first; listed stops the walk once seven have
  // matched.
  for (auto claim = list.claims.rbegin(); claim != list.claims.rend() && listed < listed_max; ++claim) {
    if (claim->status != wanted) continue;
    // The header goes in with the first match only, so a status that no claim has adds nothing at
    // all.
    if (listed == 0) {
      prompt.push_back('\n');
      prompt.append(header).push_back('\n');
    }
    ++listed;
    prompt.append("- ").append(list.idea(*claim));
    if (show_tests) prompt.append(" (test: ").append(list.test(*claim)).append(")");
    prompt.push_back('\n');
  }
  return listed;
}

}  // namespace env
