/*
 * Answers a product question from local files in three tiers. A query holding a language word, or
 * exactly "zrc", gets the built-in language reference plus the head of the reference file. A query
 * naming the studio gets a fixed note. Any other query is scored against the .html pages at the
 * top of the site copy and in its research folder; the best path and score travel through the
 * out-parameters shared by page_search and list_product_pages. The winning page, or faq.html when
 * nothing scores above zero, is read whole and turned into a header line, summary, store links and
 * capped visible text, which then pass the privacy rewrite.
 */
#include "tools/vesk_kb.h"

#include <optional>
#include <vector>

#include "env/base/ascii.h"
#include "env/base/text_match.h"
#include "env/base/word_runs.h"
#include "env/base/text_reading.h"
#include "env/claims/whole_word.h"
#include "model/language_reference.h"
#include "platform/bounded_file.h"
#include "platform/dir_listing.h"
#include "platform/environment.h"
#include "platform/utf8.h"
#include "reply/review/privacy_rewrite.h"
#include "tools/fetch_hosts.h"
#include "tools/strip_html.h"
#include "tools/workspace.h"

namespace tools {
namespace {

constexpr std::string_view kReferenceFile = "/ai/vesk-lang/zorlan/ZORLAN.md";
constexpr std::string_view kSiteDir = "/ai/vesk-tarrow-site";
constexpr std::string_view kResearchDir = "research";
constexpr std::string_view kFallbackPage = "faq.html";
constexpr std::string_view kPageSuffix = ".html";
constexpr std::size_t kReferenceBytes = 4377;
constexpr std::size_t kScoredHeadBytes = 2377;
// The description attribute must start within the first 2577 bytes of the page, and its content is
// looked for only within 450 bytes from there.
constexpr std::size_t kSummarySearchBytes = 2577;
constexpr std::size_t kSummaryWindowBytes = 450;
constexpr std::size_t kSummaryBytes = 377;
constexpr std::size_t kDetailsBytes = 4777;
constexpr std::size_t kMaxLinks = 4;
// The chosen page is read whole; a real page is far smaller.
constexpr std::size_t kPageFileCap = std::size_t{4} << 20;

constexpr std::string_view kUnavailable = "vesk_kb: official product docs unavailable.";
constexpr std::string_view kUnreadable = "vesk_kb: could not read product page.";
constexpr std::string_view kAnswerHead = "VESK-TARROW OFFICIAL (authored by Ferrow): ";
constexpr std::string_view kNoCodeLinks = "NONE (closed-source proprietary \xE2\x80\x94 NOT on GitHub)";
constexpr std::string_view kStudioNote =
    "VESK-TARROW LOCAL STUDIO: Vesk-Gen (authored by Ferrow \xE2\x80\x94 local GPU image & video generation "
    "studio running QIRO-Image / SDXL / Flux2 on :8763 / :7861). Inside Raror chat, use the `vesk_gen` tool "
    "with a detailed safe-for-work prompt to generate and upload images directly into chat.\n";

constexpr std::string_view kLanguageWords[] = {"zorlan", "vesk-lang", ".zr", ".vesk", "slice"};
constexpr std::string_view kStudioWords[] = {"vesk-gen", "vesk_gen", "veskgen"};
constexpr std::string_view kPriceWords[] = {"vesk-price", "vesk price", "grocer", "scanner",
                                            "receipt",    "shopping",   "store"};

constexpr int64_t kNamedPage = 77;
constexpr int64_t kNamedSubPage = 55;
constexpr int64_t kProductWord = 35;
constexpr int64_t kResearchWord = 45;
constexpr std::size_t kResearchWordMinBytes = 5;
constexpr int64_t kTextWord = 3;
constexpr std::size_t kTextWordMinBytes = 4;

std::string setting(std::string_view name, std::string_view fallback) {
  return platform::env_nonempty(name).value_or(std::string(fallback));
}

std::string site_base() {
  std::string base = setting("NEVO_SITE_BASE", "https://vesk-tarrow.example/");
  if (!base.ends_with('/')) base += '/';
  return base;
}

std::string code_link_prefix() { return "https://" + code_web_host() + "/"; }
std::string store_link_prefix() { return "https://" + store_web_host() + "/"; }

void append_language_reference(const std::string& home, std::string& out) {
  model::language_reference_text(out);
  // One byte past the cut, to see whether the cut splits a character.
  const std::optional<std::string> file =
      read_workspace_head(home + std::string(kReferenceFile), kReferenceBytes + 1, platform::FileLinks::follow);
  // An empty or missing file adds neither the separator nor any text, so the built-in reference
  // stands alone.
  if (!file || file->empty()) return;
  out += "\n--- FROM ZORLAN.md ---\n";
  // At most 4377 bytes are kept, without splitting a character: 4376 ASCII bytes followed by a
  // two-byte character yield just the 4376.
  out += platform::utf8_head(*file, kReferenceBytes);
}

// Gates match the query anywhere, ignoring case: "privacy policy" admits privacy-policy.html, but
// "policy" alone does not.
bool is_gated_out(std::string_view name, std::string_view query) {
  if (name == "404.html" || name == "offline.html") return true;
  if (name.starts_with("privacy-") && !base::contains_ci(query, "privacy")) return true;
  if (name.starts_with("support-") && !base::contains_ci(query, "support")) return true;
  return name == "vesk-price.html" && !base::contains_any_ci(query, kPriceWords);
}

// Returns the first rule that applies. First, the query holds the stem as written, with dashes as
// spaces, or with dashes dropped ("VESKCRYPT" names vesk-crypt: 77 + 2·10). Second, a top-level
// product page with a stem of 9 bytes or more has its word after "vesk-" found whole (35). Third,
// on research pages only, 45 for each stem word of 5 or more bytes that the query holds.
int64_t name_score(std::string_view relative_path, std::string_view stem, std::string_view query) {
  std::string spaced(stem);
  std::string joined;
  for (char& c : spaced) {
    if (c == '-') c = ' ';
  }
  for (char c : stem) {
    if (c != '-') joined += c;
  }
  const bool product = stem.starts_with("vesk-");
  // A second dash after "vesk-" marks a sub-page such as vesk-crypt-docs, which scores only when
  // named in full: 55 + 2·15 = 85.
  const bool sub_page = product && stem.find('-', 5) != std::string_view::npos;
  const auto twice_length = static_cast<int64_t>(2 * stem.size());
  if (!query.empty() &&
      (base::contains_ci(query, stem) || base::contains_ci(query, spaced) || base::contains_ci(query, joined))) {
    return (sub_page ? kNamedSubPage : kNamedPage) + twice_length;
  }
  if (product && stem.size() >= 9 && !sub_page && env::has_whole_word(stem.substr(5), query, true)) {
    return kProductWord;
  }
  if (!relative_path.starts_with("research/")) return 0;
  int64_t score = 0;
  for (std::size_t at = 0; at <= spaced.size();) {
    std::size_t end = spaced.find(' ', at);
    if (end == std::string::npos) end = spaced.size();
    const std::string_view word = std::string_view(spaced).substr(at, end - at);
    // "dunmore-keel-program" against "program of dunmore": dunmore and program each score, while
    // keel is too short, giving 90.
    if (word.size() >= kResearchWordMinBytes && base::contains_ci(query, word)) score += kResearchWord;
    at = end + 1;
  }
  return score;
}

int64_t text_score(const std::string& page_path, std::string_view query) {
  const std::string head = read_workspace_head(page_path, kScoredHeadBytes, platform::FileLinks::follow).value_or("");
  int64_t score = 0;
  // Every run of 4 or more bytes counts, repeats included: "widget widget gadget ab" against a
  // head holding both words gives 9.
  for (std::string_view run : base::word_runs(query, kTextWordMinBytes)) {
    if (base::contains_folded(head, run)) score += kTextWord;
  }
  return score;
}

void page_search(const std::string& site, std::string_view query, std::string& best_path, int64_t& best_score,
                 const std::vector<std::string>& top_names) {
  // Top-level names come first, then research/ names. The research folder itself fails the suffix
  // check. Because ties keep the earlier page, this order decides between equal scores.
  for (const std::string& name : top_names) list_product_pages(site, name, name, query, best_path, best_score);
  const std::string research = std::string(kResearchDir);
  const std::optional<std::vector<std::string>> names = platform::list_directory_sorted(site + "/" + research);
  if (!names) return;
  for (const std::string& name : *names)
    list_product_pages(site, research + "/" + name, name, query, best_path, best_score);
}

// The meta description of the page's head, as plain text.
std::string page_summary(std::string_view html) {
  const std::size_t at = html.substr(0, kSummarySearchBytes).find("name=\"description\"");
  if (at == std::string_view::npos) return "";
  const std::string_view window = html.substr(at, kSummaryWindowBytes);
  const std::size_t content = window.find("content=\"");
  if (content == std::string_view::npos) return "";
  // Nine bytes skip past content=" to the value, which ends at the next quote or at the window's
  // end.
  std::string_view value = window.substr(content + 9);
  value = value.substr(0, value.find('"'));
  std::string summary;
  // strip_html drops tags and decodes entities, so "&amp;" becomes "&", within a 377-byte cap.
  strip_html(value, summary, static_cast<int64_t>(kSummaryBytes));
  return std::string(base::trim_blanks(summary));
}

void site_answer(const std::string& best_path, const std::string& html,
                 std::string& answer) {
  // Drops the five-byte suffix while keeping its case, so vesk-crypt.HTML gives the slug
  // vesk-crypt.
  const std::string slug = best_path.substr(0, best_path.size() - kPageSuffix.size());
  std::string code_links;
  std::string store_links;
  product_page_links(html, code_link_prefix(), code_links);
  product_page_links(html, store_link_prefix(), store_links);
  const std::string summary = page_summary(html);

  answer += kAnswerHead;
  answer += site_base();
  if (slug != "index") answer += slug;
  answer += " | github=";
  answer += code_links.empty() ? std::string(kNoCodeLinks) : code_links;
  answer += '\n';
  if (!summary.empty()) answer += "SUMMARY: " + summary + "\n";
  if (!store_links.empty()) answer += "GOOGLE PLAY: " + store_links + "\n";
  answer += "DETAILS:\n";
  // The cap is the answer's current length plus 4777, so the details alone add at most 4777 bytes.
  strip_html(html, answer, static_cast<int64_t>(answer.size() + kDetailsBytes));
}

bool ends_link(char c) {
  // Control bytes, space, quotes, angle brackets, the marks that begin a fragment or query, and
  // closing brackets all end a link.
  return static_cast<unsigned char>(c) <= 0x20 || c == '"' || c == '<' || c == '>' || c == '\'' || c == '#' ||
         c == ')' || c == '?' || c == ']';
}

}  // namespace

void list_product_pages(const std::string& site_dir, const std::string& relative_path, std::string_view name,
                        std::string_view query, std::string& best_path, int64_t& best_score) {
  // The suffix is compared without case, and a name that is only ".html" is rejected.
  if (name.size() <= kPageSuffix.size() || !base::equals_ci(name.substr(name.size() - 5), kPageSuffix)) return;
  if (is_gated_out(name, query)) return;
  const std::string_view stem = name.substr(0, name.size() - kPageSuffix.size());
  const int64_t score =
      name_score(relative_path, stem, query) + text_score(site_dir + "/" + relative_path, query);
  if (score <= best_score) return;  // a tie keeps the earlier page
  best_score = score;
  best_path = relative_path;
}

void product_page_links(std::string_view html, std::string_view prefix, std::string& out) {
  std::string found;
  std::size_t added = 0;
  std::size_t at = 0;
  // At least one byte must follow a possible prefix start, so a page that ends exactly with the
  // prefix yields nothing.
  while (added < kMaxLinks && at + prefix.size() < html.size()) {
    const std::size_t start = html.find(prefix, at);
    if (start == std::string_view::npos) break;
    // A link directly after "/add/" is embedded in another address and is skipped whole.
    if (start >= 5 && html.substr(start - 5, 5) == "/add/") {
      at = start + prefix.size();
      continue;
    }
    std::size_t end = start + prefix.size();
    while (end < html.size() && !ends_link(html[end])) ++end;
    // Trailing commas, dots and slashes are trimmed but never into the prefix. A link written as
    // the prefix followed by "..." shrinks to the bare prefix and is then rejected.
    while (end - start > prefix.size() && (html[end - 1] == ',' || html[end - 1] == '.' || html[end - 1] == '/'))
      --end;
    const std::string_view link = html.substr(start, end - start);
    at = end;
    // The repeat test is a case-insensitive substring search in what was already found, so a link
    // that is part of an earlier one is dropped as well.
    if (link.size() <= prefix.size() || base::contains_ci(link, "/releases/") || base::contains_ci(found, link))
      continue;
    if (!found.empty()) found += ", ";
    found += link;
    ++added;
  }
  out += found;
}

void vesk_kb(std::string_view query, std::string& out) {
  query = base::trim_blanks(query);
  const std::string home = platform::env_lookup("HOME").value_or("");

  // Language words match as substrings, so "pizza slice" gets the reference. "zrc" must be the
  // whole query, so "zrc build" goes on to the site.
  if (base::contains_any_ci(query, kLanguageWords) || base::equals_ci(query, "zrc")) {
    append_language_reference(home, out);
    return;
  }
  // This is checked before the site, so a query naming both the studio and a product gets only the
  // studio note.
  if (base::contains_any_ci(query, kStudioWords)) {
    out += kStudioNote;
    return;
  }

  const std::string site = home + std::string(kSiteDir);
  const std::optional<std::vector<std::string>> names = platform::list_directory_sorted(site);
  if (!names) {
    out += kUnavailable;
    return;
  }
  std::string best_path;
  int64_t best_score = 0;
  page_search(site, query, best_path, best_score, *names);
  // No page scored above zero, so the questions page stands in, even when that file is missing.
  if (best_path.empty()) best_path = kFallbackPage;

  const platform::BoundedFile page =
      platform::read_file_bounded(site + "/" + best_path, kPageFileCap, platform::FileLinks::follow);
  // Any read result other than ok, including a missing fallback page, gives the unreadable line.
  if (page.status != platform::FileRead::ok) {
    out += kUnreadable;
    return;
  }
  std::string answer;
  site_answer(best_path, page.bytes, answer);
  std::string scrubbed;
  reply::scrub_private_text(answer, scrubbed);
  out += scrubbed;
}

}  // namespace tools
