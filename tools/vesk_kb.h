#pragma once
// The product knowledge tool: questions about the maker's own products are
// answered from the maker's own texts. In this order: the Zorlan language
// reference (with the head of ZORLAN.md), the image studio's fixed note, or
// the one page of the local copy of the maker's site that fits the query best,
// with its address, repository and app-store links, summary and text. Files
// are only read, afresh on every call:
//   $HOME/ai/vesk-lang/zorlan/ZORLAN.md   the language reference file
//   $HOME/ai/vesk-tarrow-site/            the site copy: <slug>.html pages at
//                                         the top and in research/
// (with HOME unset the paths start at the root). Settings of the process
// environment, each with a default when unset or empty:
//   NEVO_SITE_BASE       the site's public address, "https://vesk-tarrow.example/"
//   NEVO_CODE_WEB_HOST   the code host whose links a page reports (github.com)
//   NEVO_STORE_WEB_HOST  the app store whose links a page reports (play.google.com)

#include <cstdint>
#include <string>
#include <string_view>

namespace tools {

// Appends the answer for the query, or "vesk_kb: official product docs
// unavailable." when the site copy cannot be listed, or "vesk_kb: could not
// read product page." when the chosen page cannot be read. A site answer
// passes the privacy rewrite first.
void vesk_kb(std::string_view query, std::string& out);

// Weighs one page of the site copy (relative path "<name>" or
// "research/<name>") against the trimmed query, and makes it the best page
// when its score beats best_score: the name score (the query names the page,
// its product word, or words of a research page's name) plus 3 for each query
// word of 4 bytes or more found in the page's first 2377 bytes. Gated pages
// (privacy-, support-, the price page) compete only when the query asks for
// them; 404.html and offline.html never do.
void list_product_pages(const std::string& site_dir, const std::string& relative_path, std::string_view name,
                        std::string_view query, std::string& best_path, int64_t& best_score);

// Appends up to 4 distinct links of the page that begin with the prefix,
// joined by ", ": none that directly follows "/add/", holds "/releases/", or
// is no longer than the prefix once trailing ",", "." and "/" are dropped.
void product_page_links(std::string_view html, std::string_view prefix, std::string& out);

}  // namespace tools
