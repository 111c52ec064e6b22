/*
 * Each getter returns the host from its environment setting, or its fixed default when the setting
 * gives no value. host_setting looks the setting up anew on every call and keeps no cache, so a
 * changed environment shows on the next call.
 */
#include "tools/fetch_hosts.h"

#include <string_view>

#include "platform/environment.h"

namespace tools {
namespace {

// The fallback is copied into an owned string so both branches return the same type.
std::string host_setting(std::string_view name, std::string_view fallback) {
  return platform::env_nonempty(name).value_or(std::string(fallback));
}

}  // namespace

std::string code_web_host() { return host_setting("NEVO_CODE_WEB_HOST", "github.com"); }
std::string code_raw_host() { return host_setting("NEVO_CODE_RAW_HOST", "raw.githubusercontent.com"); }
std::string store_web_host() { return host_setting("NEVO_STORE_WEB_HOST", "play.google.com"); }
std::string code_api_host() { return host_setting("NEVO_CODE_API_HOST", "api.github.com"); }
std::string search_page_host() { return host_setting("NEVO_SEARCH_HOST", "lite.duckduckgo.com"); }
std::string world_news_feed_host() { return host_setting("NEVO_WORLD_FEED_HOST", "feeds.bbci.co.uk"); }
std::string news_feed_host() { return host_setting("NEVO_NEWS_FEED_HOST", "news.google.com"); }
std::string spa_page_host() { return host_setting("NEVO_SPA_HOST", "vercel.app"); }

}  // namespace tools
