#pragma once
// The outside services the web tools read, each a host name that a setting of
// the process environment can replace (an unset or empty one keeps the
// default). A host may carry a port ("mirror.example:8443").

#include <string>

namespace tools {

// NEVO_CODE_WEB_HOST, default "github.com": repository and file-view pages.
std::string code_web_host();
// NEVO_CODE_RAW_HOST, default "raw.githubusercontent.com": raw files.
std::string code_raw_host();
// NEVO_STORE_WEB_HOST, default "play.google.com": app-store listing pages.
std::string store_web_host();
// NEVO_CODE_API_HOST, default "api.github.com": the repository file tree.
std::string code_api_host();
// NEVO_SEARCH_HOST, default "lite.duckduckgo.com": the plain-HTML result page.
std::string search_page_host();
// NEVO_WORLD_FEED_HOST, default "feeds.bbci.co.uk": the world news feed.
std::string world_news_feed_host();
// NEVO_NEWS_FEED_HOST, default "news.google.com": top headlines and news search.
std::string news_feed_host();

// NEVO_SPA_HOST, default "vercel.app": a site whose pages are client-side
// applications. Fetched over HTTP they hold no text of their own, so the fetch
// reports them as unreadable, and memory that names the site is treated as
// debris of such a fetch.
std::string spa_page_host();

}  // namespace tools
