#include <brenk/platform/runtime.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

namespace brenk::platform {
namespace {

using namespace std::chrono_literals;

TEST(TaskRuntime, BlockingJobHandsItsValueToATask) {
  std::promise<std::optional<int>> got;
  TaskRuntime::shared().run_blocking<int>([] { return 42; },
                                          [&](std::optional<int> v) { got.set_value(v); });
  auto f = got.get_future();
  ASSERT_EQ(f.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(f.get(), 42);
}

TEST(TaskRuntime, JobThatThrowsEndsWithNothing) {
  std::promise<std::optional<int>> got;
  TaskRuntime::shared().run_blocking<int>([]() -> int { throw std::runtime_error("boom"); },
                                          [&](std::optional<int> v) { got.set_value(v); });
  auto f = got.get_future();
  ASSERT_EQ(f.wait_for(10s), std::future_status::ready);
  EXPECT_FALSE(f.get().has_value());

  std::promise<std::optional<int>> awaited;
  TaskRuntime::shared().spawn([&] {
    awaited.set_value(TaskRuntime::shared().await_blocking<int>(
        []() -> int { throw std::runtime_error("boom"); }));
  });
  auto a = awaited.get_future();
  ASSERT_EQ(a.wait_for(10s), std::future_status::ready);
  EXPECT_FALSE(a.get().has_value());
}

TEST(TaskRuntime, ThrowingTaskLeavesTheWorkersServing) {
  for (int i = 0; i < 16; ++i) TaskRuntime::shared().spawn([] { throw 1; });
  std::promise<void> ran;
  TaskRuntime::shared().spawn([&] { ran.set_value(); });
  EXPECT_EQ(ran.get_future().wait_for(10s), std::future_status::ready);
}

// Slow blocking jobs run side by side, beyond the number of workers, and tasks still run
// while every one of them waits.
TEST(TaskRuntime, BlockingPoolGrowsAndNeverHoldsUpTasks) {
  constexpr int kJobs = 10;
  struct Shared {
    std::atomic<int> running{0}, finished{0};
    std::promise<void> all_running, release;
    std::shared_future<void> released = release.get_future().share();
  };
  auto shared = std::make_shared<Shared>();  // outlives the test if it fails early
  for (int i = 0; i < kJobs; ++i)
    TaskRuntime::shared().spawn_blocking([shared] {
      if (++shared->running == kJobs) shared->all_running.set_value();
      shared->released.wait();
      ++shared->finished;
    });
  auto all_running = shared->all_running.get_future();
  ASSERT_EQ(all_running.wait_for(10s), std::future_status::ready);

  auto task_ran = std::make_shared<std::promise<void>>();
  TaskRuntime::shared().spawn([task_ran] { task_ran->set_value(); });
  EXPECT_EQ(task_ran->get_future().wait_for(10s), std::future_status::ready);

  shared->release.set_value();
  for (int i = 0; i < 1000 && shared->finished < kJobs; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(shared->finished, kJobs);
}

}  // namespace
}  // namespace brenk::platform
