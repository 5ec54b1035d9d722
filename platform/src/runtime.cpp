// The process-wide task runtime: at most four workers for tasks, and a blocking pool of up to
// sixteen so that slow jobs never hold up tasks. Both start a thread only when a job finds none
// idle: a page that makes one call at a time costs one thread, not four.
#include <brenk/platform/runtime.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace brenk::platform {
namespace {

constexpr unsigned kWorkers = 4;
constexpr unsigned kBlockingMax = 16;

// A queue served by detached threads, `max_threads` at most; a thread is started only when a
// job arrives and no thread is idle.
class Pool {
 public:
  explicit Pool(unsigned max_threads) : max_(max_threads) {}

  void push(std::function<void()> job) {
    std::unique_lock lock(mu_);
    queue_.push_back(std::move(job));
    if (idle_ < queue_.size() && threads_ < max_) start_thread();
    cv_.notify_one();
  }

 private:
  // Called with mu_ held.
  void start_thread() {
    ++threads_;
    ++idle_;  // idle from the start, so a burst of pushes does not over-start threads
    std::thread([this] { serve(); }).detach();
  }

  void serve() {
    std::unique_lock lock(mu_);
    while (true) {
      cv_.wait(lock, [this] { return !queue_.empty(); });
      --idle_;
      {
        auto job = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        try {
          job();
        } catch (...) {
          // A task that throws ends alone; its thread keeps serving.
        }
      }  // the job and what it holds are released before the lock is taken again
      lock.lock();
      ++idle_;
    }
  }

  const unsigned max_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  unsigned threads_ = 0, idle_ = 0;
};

}  // namespace

struct TaskRuntime::Pools {
  Pool workers{kWorkers};
  Pool blocking{kBlockingMax};
};

TaskRuntime::TaskRuntime() : pools_(std::make_shared<Pools>()) {}

TaskRuntime& TaskRuntime::shared() {
  // Never destroyed: its threads outlive static destruction at exit.
  static TaskRuntime* runtime = new TaskRuntime();
  return *runtime;
}

void TaskRuntime::spawn(std::function<void()> task) { pools_->workers.push(std::move(task)); }

void TaskRuntime::spawn_blocking(std::function<void()> job) {
  pools_->blocking.push(std::move(job));
}

}  // namespace brenk::platform
