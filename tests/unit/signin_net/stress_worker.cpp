// One writer of the stress test: runs mint, adopt and forget in a loop on a few threads for a
// given time against one sign-in directory and store.
//   signin_net_stress_worker ORIGIN CA_FILE DIR SECONDS THREADS SEED
// Prints "ops N" (operations finished) on standard output; the operations' log lines go to
// standard error.
#include <brenk/signin/operations.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
  using namespace brenk::signin;
  if (argc != 7) {
    std::fprintf(stderr, "usage: %s ORIGIN CA_FILE DIR SECONDS THREADS SEED\n", argv[0]);
    return 64;
  }
  const HttpTarget target{argv[1], argv[2]};
  const std::string dir = argv[3];
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(std::stoi(argv[4]));
  const int threads = std::stoi(argv[5]);
  const unsigned seed = static_cast<unsigned>(std::stoul(argv[6]));

  std::atomic<int> ops{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      std::mt19937 rng(seed * 31 + t);
      for (int n = 0; std::chrono::steady_clock::now() < end; ++n) {
        std::string tag = std::to_string(seed) + "-" + std::to_string(t) + "-" + std::to_string(n);
        switch (rng() % 3) {
          case 0:
            (void)mint_shared_record(SharedSigninDir{dir}, "access-" + tag, target);
            break;
          case 1:
            (void)adopt_shared_record(SharedSigninDir{dir}, "ticket-" + tag, target);
            break;
          default:
            (void)forget_shared_record(SharedSigninDir{dir}, target);
            break;
        }
        ++ops;
        std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 30));
      }
    });
  }
  for (auto& th : pool) th.join();
  std::printf("ops %d\n", ops.load());
  return 0;
}
