#pragma once
// Shared by the tests of this folder: a memory store in a temporary folder
// whose policy keeps the critic's rows live, and skills written straight into
// its skills store.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orlem/skills/skill_records.h"
#include "orlem/store/facts.h"
#include "platform/files.h"
#include "platform/temp.h"

namespace orlem::skills_test {

struct SkillStore : ::testing::Test {
  platform::TempDir memory{"skills"};
  std::string dir;  // the skills store
  void SetUp() override {
    ASSERT_FALSE(memory.path.empty());
    ASSERT_TRUE(platform::write_file(memory.path + "/policy.tsv", "env:critic\tobserved\nuser:\ttrusted\n"));
    dir = skills_dir(memory.path);
  }
  // Appends a live row of the skills store.
  void put(const std::string& key, const std::string& value) {
    std::vector<Fact> facts = facts_load(dir);
    const int64_t id = facts.empty() ? 1 : facts.back().id + 1;
    facts.push_back({id, 0, key, "env:critic", "observed", "live", value});
    ASSERT_TRUE(facts_save(dir, facts));
  }
  std::vector<Fact> rows() const { return facts_load(dir); }
};

}  // namespace orlem::skills_test
