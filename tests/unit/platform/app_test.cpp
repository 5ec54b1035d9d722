// The application: setup, managed state, marshalling, and how the loop and the process end.
#include <gtest/gtest.h>

#include <thread>

#include "app_core.h"
#include "harness.h"

using brenk::platform::Builder;
using brenk::platform::WebviewUrl;
using test::Json;

namespace {

TEST(App, SetupRunsOnceOnTheMainThreadBeforeAnyWindow) {
  test::TestApp app;
  int runs = 0;
  Json out;
  auto test_thread = std::this_thread::get_id();
  std::shared_ptr<brenk::platform::AppCore> core;
  int code = app.run([&](test::AppHandle& h) -> brenk::Result<void> {
    runs++;
    core = h.core();
    out["main_thread"] = std::this_thread::get_id() == test_thread;
    out["windows"] = h.windows().size();
    out["first"] = h.manage(std::make_shared<int>(1));
    out["second"] = h.manage(std::make_shared<int>(2));
    out["kept"] = *h.state<int>();
    out["absent"] = h.state<double>() == nullptr;
    // Requests from another thread run on the main thread; the caller waits for them.
    std::thread([h, test_thread, &out] {
      std::thread::id ran_on;
      auto r = h.run_on_main_thread([&] { ran_on = std::this_thread::get_id(); });
      out["marshalled"] = r.ok() && ran_on == test_thread;
      (void)h.exit(3);
    }).detach();
    return brenk::ok();
  });
  EXPECT_EQ(code, 3);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(out, (Json{{"main_thread", true},
                       {"windows", 0},
                       {"first", true},
                       {"second", false},
                       {"kept", 1},
                       {"absent", true},
                       {"marshalled", true}}));

  // After the loop every request fails at once instead of waiting for it.
  test::AppHandle h(core);
  EXPECT_EQ(h.exit(0).error(), "the event loop is not running");
  EXPECT_FALSE(h.create_window(test::window("main", WebviewUrl::local("index.html"))).ok());
  EXPECT_FALSE(h.emit("x", nullptr).ok());
  brenk::Result<void> from_thread = brenk::ok();
  std::thread([&] { from_thread = h.run_on_main_thread([] {}); }).join();
  EXPECT_EQ(from_thread.ok() ? "ran" : from_thread.error(), "the event loop is not running");
}

TEST(App, ClosingTheLastWindowEndsTheLoopWithZero) {
  test::TestApp app;
  int code = app.run([&](test::AppHandle& h) -> brenk::Result<void> {
    auto a = h.create_window(test::window("main", WebviewUrl::local("index.html")));
    auto b = h.create_window(test::window("w-2", WebviewUrl::local("index.html")));
    if (!a || !b) return brenk::make_error("window not made");
    (void)a->close();
    (void)b->close();
    return brenk::ok();
  });
  EXPECT_EQ(code, 0);
}

TEST(App, WaitingRequestsFailWhenTheLoopEnds) {
  test::TestApp app;
  std::thread waiter;
  brenk::Result<void> waited = brenk::ok();
  int code = app.run([&](test::AppHandle& h) -> brenk::Result<void> {
    // The main thread is busy in this very request when the loop ends under it; the
    // worker's request, queued behind it, must fail rather than hang.
    (void)h.run_on_main_thread([] {});
    waiter = std::thread([h, &waited] {
      (void)h.exit(5);
      waited = h.run_on_main_thread([] {});
    });
    return brenk::ok();
  });
  waiter.join();
  EXPECT_EQ(code, 5);
  // Either it ran before the loop ended or it failed; it never hangs.
  if (!waited) {
    EXPECT_EQ(waited.error(), "the event loop is not running");
  }
}

// App::run ends the process: these run in a child process each.
[[noreturn]] void run_app(brenk::platform::SetupRoutine setup) {
  test::TestApp holder;
  auto built = Builder::with_defaults().setup(std::move(setup)).build(holder.context());
  if (!built) {
    std::fprintf(stderr, "build failed: %s\n", built.error().c_str());
    std::_Exit(90);
  }
  built->run();
}

TEST(AppDeathTest, TheProcessEndsWithTheLoopsExitCode) {
  EXPECT_EXIT(run_app([](test::AppHandle& h) -> brenk::Result<void> {
                std::thread([h] { (void)h.exit(7); }).detach();
                return brenk::ok();
              }),
              testing::ExitedWithCode(7), "");
}

TEST(AppDeathTest, AFailingSetupEndsTheProcessWith101) {
  EXPECT_EXIT(run_app([](test::AppHandle&) -> brenk::Result<void> {
                return brenk::make_error("no main window today");
              }),
              testing::ExitedWithCode(101), "no main window today");
}

}  // namespace
