#include "platform/idle.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

class IdleTest : public testing::Test {
 protected:
  void TearDown() override { set_idle_hook({}); }
};

TEST_F(IdleTest, NestedCallFromInsideTheHookDoesNothing) {
  int calls = 0;
  set_idle_hook([&calls] {
    ++calls;
    run_idle_hook();
  });
  run_idle_hook();
  run_idle_hook();
  EXPECT_EQ(calls, 2);
}

TEST_F(IdleTest, EmptyFunctionRemovesTheHook) {
  int calls = 0;
  set_idle_hook([&calls] { ++calls; });
  set_idle_hook({});
  run_idle_hook();
  EXPECT_EQ(calls, 0);
}

// The hook may remove itself while it runs (the link closed), and the next
// call then finds no hook.
TEST_F(IdleTest, HookMayRemoveItself) {
  int calls = 0;
  set_idle_hook([&calls] {
    ++calls;
    set_idle_hook({});
  });
  run_idle_hook();
  run_idle_hook();
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace platform
