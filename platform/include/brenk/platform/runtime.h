#pragma once
// The task runtime: worker threads for task commands, and a separate pool for blocking jobs.
#include <functional>
#include <future>
#include <memory>
#include <optional>

namespace brenk::platform {

class TaskRuntime {
 public:
  static TaskRuntime& shared();  // started on first use

  void spawn(std::function<void()> task);
  void spawn_blocking(std::function<void()> job);

  // Runs `job` on the blocking pool, then `then` as a task on a worker with the job's value,
  // or with nothing when the job ended without one (it threw).
  template <class T>
  void run_blocking(std::function<T()> job, std::function<void(std::optional<T>)> then) {
    auto result = std::make_shared<std::optional<T>>();
    spawn_blocking([this, job = std::move(job), then = std::move(then), result]() mutable {
      try {
        *result = job();
      } catch (...) {
        result->reset();
      }
      spawn([then = std::move(then), result] { then(std::move(*result)); });
    });
  }

  // Waits for the blocking job on the calling thread (a worker) and hands back its value or
  // nothing; for task code that reads best in sequence.
  template <class T>
  std::optional<T> await_blocking(std::function<T()> job) {
    auto promise = std::make_shared<std::promise<std::optional<T>>>();
    auto future = promise->get_future();
    spawn_blocking([job = std::move(job), promise]() mutable {
      std::optional<T> value;
      try {
        value = job();
      } catch (...) {
        value.reset();
      }
      promise->set_value(std::move(value));
    });
    return future.get();
  }

 private:
  TaskRuntime();
  struct Pools;
  std::shared_ptr<Pools> pools_;
};

}  // namespace brenk::platform

