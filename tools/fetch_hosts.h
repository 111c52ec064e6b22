#pragma once
// Hosts that the page-fetch tool knows by name.

#include <string_view>

namespace tools {

// A site whose pages are client-side applications: fetched over HTTP they hold
// no text of their own, so the fetch reports them as unreadable, and memory
// that names the site is treated as debris of such a fetch.
inline constexpr std::string_view spa_page_host = "vercel.app";

}  // namespace tools
