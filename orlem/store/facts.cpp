#include "orlem/store/facts.h"

#include <limits>
#include <set>

#include "env/base/ascii.h"
#include "env/base/log_text.h"
#include "orlem/store/trust_policy.h"
#include "orlem/store/tsv_escape.h"
#include "platform/clock.h"
#include "platform/bounded_file.h"
#include "platform/files.h"

namespace orlem {

using base::trim_blanks;

namespace {

constexpr std::size_t kFields = 7;

// Lenient on purpose: surrounding blanks are allowed, and a field that is
// empty, holds any other byte or overflows reads as 0 rather than dropping the
// row. (The thought map's integers are strict; the two readers stay apart.)
int64_t read_lenient_int(std::string_view field) {
  field = trim_blanks(field);
  bool negative = false;
  if (!field.empty() && (field.front() == '+' || field.front() == '-')) {
    negative = field.front() == '-';
    field.remove_prefix(1);
  }
  if (field.empty()) return 0;
  // Accumulate toward the sign so that the most negative value is reachable.
  int64_t value = 0;
  for (char c : field) {
    if (c < '0' || c > '9') return 0;
    const int digit = c - '0';
    if (negative) {
      if (value < (std::numeric_limits<int64_t>::min() + digit) / 10) return 0;
      value = value * 10 - digit;
    } else {
      if (value > (std::numeric_limits<int64_t>::max() - digit) / 10) return 0;
      value = value * 10 + digit;
    }
  }
  return value;
}


// The last row's id + 1, not the largest: ids follow intake order. Past the
// top of int64 that cannot be, so the smallest positive id not in use is taken.
int64_t next_fact_id(const std::vector<Fact>& facts) {
  if (facts.empty()) return 1;
  if (facts.back().id < std::numeric_limits<int64_t>::max()) return facts.back().id + 1;
  std::set<int64_t> used;
  for (const Fact& fact : facts) used.insert(fact.id);
  int64_t id = 1;
  while (used.contains(id)) ++id;  // fewer ids are used than there are positive ones
  return id;
}

// The stored field decodes to the text; a field without escapes is the text itself.
bool decodes_to(std::string_view field, std::string_view text) {
  return field.find('\\') == std::string_view::npos ? field == text : tsv_unescape(field) == text;
}

}  // namespace

bool facts_read(const std::string& dir, std::vector<Fact>& facts) {
  const platform::BoundedFile file = platform::read_file_bounded(dir + "/facts.tsv", kMaxFactsFileBytes);
  if (platform::file_refused(file.status)) return false;
  facts_parse(file.bytes, facts);
  return true;
}

void facts_parse(std::string_view text, std::vector<Fact>& facts) {
  for (std::string_view line : split_at(text, '\n')) {
    const std::vector<std::string_view> fields = split_at(line, '\t');
    if (fields.size() != kFields) continue;
    Fact fact;
    fact.id = read_lenient_int(fields[0]);
    fact.taken_at = read_lenient_int(fields[1]);
    fact.key = tsv_unescape(fields[2]);
    fact.source = tsv_unescape(fields[3]);
    fact.trust = tsv_unescape(fields[4]);
    fact.status = tsv_unescape(fields[5]);
    fact.value = tsv_unescape(fields[6]);
    facts.push_back(std::move(fact));
  }
}

std::vector<Fact> facts_load(const std::string& dir) {
  std::vector<Fact> facts;
  (void)facts_read(dir, facts);  // a refused file adds no row
  return facts;
}

bool facts_save(const std::string& dir, const std::vector<Fact>& facts) {
  std::string text;
  for (const Fact& fact : facts) {
    text += std::to_string(fact.id);
    text += '\t';
    text += std::to_string(fact.taken_at);
    for (const std::string* field : {&fact.key, &fact.source, &fact.trust, &fact.status, &fact.value}) {
      text += '\t';
      tsv_escape(text, *field);
    }
    text += '\n';
  }
  return platform::write_file_atomic(dir + "/facts.tsv", text, 0644);
}

std::optional<Fact> intake_fact(const std::string& dir, std::string_view key, std::string_view value,
                                std::string_view source) {
  std::vector<Fact> facts;
  const bool usable = facts_read(dir, facts);
  Fact fact;
  fact.trust = source_trust(dir, source);
  fact.id = next_fact_id(facts);
  fact.taken_at = platform::wall_unix_seconds();
  fact.key = key;
  fact.source = source;
  fact.status = (fact.trust == "trusted" || fact.trust == "observed") ? "live" : "quarantine";
  fact.value = value;
  facts.push_back(fact);
  // A refused file is left as it is.
  if (!usable || !facts_save(dir, facts)) return std::nullopt;
  return fact;
}

bool verify_fact(const std::string& dir, int64_t id, std::string_view status, std::string_view verifier) {
  if (!verifier.empty() && source_trust(dir, verifier) != "trusted") return false;
  std::vector<Fact> facts = facts_load(dir);
  bool matched = false;
  for (Fact& fact : facts) {
    if (fact.id != id) continue;
    matched = true;
    fact.status = status;
    if (!verifier.empty()) fact.trust = "verified:" + std::string(verifier);
  }
  return matched && facts_save(dir, facts);
}

std::string render_live_facts(const std::string& dir, std::string_view key_prefix, std::size_t enough) {
  const platform::BoundedFile file = platform::read_file_bounded(dir + "/facts.tsv", kMaxFactsFileBytes);
  std::string out;
  std::set<std::string> taken;
  // Newest first, straight from the bytes: only the keys of live rows and the
  // values shown are decoded, and no row past the caller's cut.
  std::string_view rest = file.bytes;
  for (bool more = true; more && out.size() <= enough;) {
    const std::size_t end = rest.rfind('\n');
    const std::string_view line = end == std::string_view::npos ? rest : rest.substr(end + 1);
    more = end != std::string_view::npos;
    if (more) rest = rest.substr(0, end);
    const std::vector<std::string_view> fields = split_at(line, '\t');
    if (fields.size() != kFields || !decodes_to(fields[5], "live")) continue;
    const std::string key = tsv_unescape(fields[2]);
    if (!key.starts_with(key_prefix) || !taken.insert(key).second) continue;
    // A stored value may hold line breaks; in the prompt it stays one line.
    base::append_one_line(key, out);
    out += ": ";
    base::append_one_line(tsv_unescape(fields[6]), out);
    out += '\n';
  }
  return out;
}

}  // namespace orlem
