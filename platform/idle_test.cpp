#include "platform/idle.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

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

double now_seconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// A wait polls the hook's socket beside the caller's own descriptors: data on
// either ends it, and only the caller's count as its result.
TEST_F(IdleTest, PollWakesForTheHooksSocketAndTheCallersOwn) {
  int own[2];
  int link[2];
  ASSERT_EQ(pipe2(own, O_NONBLOCK), 0);
  ASSERT_EQ(pipe2(link, O_NONBLOCK), 0);
  int calls = 0;
  IdleWatch seen_inside{0, 0, false};
  set_idle_hook(
      [&] {
        ++calls;
        char byte;
        while (read(link[0], &byte, 1) == 1) {
        }
        seen_inside = idle_watch();
      },
      [&] { return IdleWatch{link[0], POLLIN, false}; });
  ASSERT_EQ(write(link[1], "x", 1), 1);
  pollfd mine{own[0], POLLIN, 0};
  const double start = now_seconds();
  EXPECT_EQ(idle_poll(&mine, 1, 60000), 0) << "the hook's socket woke it, not the caller's";
  EXPECT_EQ(mine.revents, 0);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(seen_inside.fd, -1) << "inside the hook there is nothing to wait on";

  ASSERT_EQ(write(own[1], "y", 1), 1);
  EXPECT_EQ(idle_poll(&mine, 1, 60000), 1);
  EXPECT_NE(mine.revents & POLLIN, 0);
  EXPECT_EQ(calls, 2);
  EXPECT_LT(now_seconds() - start, 30.0);

  // A watch that has work in memory already does not wait at all.
  set_idle_hook([&] { ++calls; }, [&] { return IdleWatch{-1, 0, true}; });
  char byte;
  ASSERT_EQ(read(own[0], &byte, 1), 1);
  EXPECT_EQ(idle_poll(&mine, 1, 60000), 0);
  EXPECT_EQ(calls, 3);
  EXPECT_LT(now_seconds() - start, 30.0);
  for (const int fd : {own[0], own[1], link[0], link[1]}) close(fd);
}

}  // namespace
}  // namespace platform
