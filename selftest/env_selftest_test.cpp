#include "selftest/env_selftest.h"

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/temp.h"

namespace selftest {
namespace {

TEST(EnvSelftest, UnreadableOrEmptyFixturesFail) {
  platform::TempDir dir("envselftest");
  ASSERT_FALSE(dir.path.empty());
  EXPECT_FALSE(env_selftest(dir.path + "/missing.jsonl"));
  EXPECT_FALSE(env_selftest(dir.path)) << "a directory is no fixtures file";
  ASSERT_TRUE(platform::write_file(dir.path + "/empty.jsonl", ""));
  EXPECT_FALSE(env_selftest(dir.path + "/empty.jsonl"));
}

}  // namespace
}  // namespace selftest
