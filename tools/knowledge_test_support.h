#pragma once
// Shared by the tests of the knowledge tools: a fresh HOME holding our own
// small copy of the maker's site and the language reference file, as the
// program finds them under ~/ai.

#include <filesystem>
#include <string>

#include "platform/files.h"
#include "platform/temp.h"
#include "testing/test_server.h"

namespace tools::knowledge_test {

inline const std::string kSiteCopy = "/ai/vesk-tarrow-site";
inline const std::string kReferenceFile = "/ai/vesk-lang/zorlan/ZORLAN.md";

struct KnowledgeHome {
  // With site false the home holds neither the site copy nor the reference.
  explicit KnowledgeHome(bool site = true) {
    if (home.path.empty()) return;
    if (site) {
      std::error_code error;
      std::filesystem::create_directories(home.path + "/ai/vesk-lang/zorlan", error);
      std::filesystem::copy(vesk_testing::source_path("testing/vesk-tarrow-site"), home.path + kSiteCopy,
                            std::filesystem::copy_options::recursive, error);
      std::filesystem::copy_file(vesk_testing::source_path("testing/ZORLAN.md"), home.path + kReferenceFile, error);
      made = !error;
    } else {
      made = true;
    }
  }
  bool ok() const { return made; }
  std::string site() const { return home.path + kSiteCopy; }
  bool put_page(const std::string& relative, const std::string& html) const {
    return platform::write_file(site() + "/" + relative, html);
  }

  platform::TempDir home{"kbhome"};
  vesk_testing::ScopedEnv home_env{"HOME", home.path.c_str()};
  vesk_testing::ScopedEnv site_base{"NEVO_SITE_BASE", nullptr};
  vesk_testing::ScopedEnv code_host{"NEVO_CODE_WEB_HOST", nullptr};
  vesk_testing::ScopedEnv store_host{"NEVO_STORE_WEB_HOST", nullptr};
  bool made = false;
};

}  // namespace tools::knowledge_test
