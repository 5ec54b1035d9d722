// What one access check costs, for the kinds of call a page makes.
#include <benchmark/benchmark.h>
#include <brenk/manifest/context.h>

namespace {

using brenk::platform::CallOrigin;

const brenk::platform::GrantMap& grants() {
  static const auto* map = new brenk::platform::GrantMap(brenk::manifest::build_grant_map());
  return *map;
}

void check(benchmark::State& state, const char* command, const char* label, CallOrigin origin) {
  static const brenk::platform::GrantMap denied;
  const auto& map = grants();
  for (auto _ : state)
    benchmark::DoNotOptimize(
        brenk::platform::is_call_allowed(map, denied, command, label, label, origin));
}

const CallOrigin kLocal{true, ""};
const CallOrigin kService{false, "https://" BRENK_SERVICE_HOST "/app/qev?standalone=1&sv=2.1.0.3"};
const CallOrigin kSubdomain{false, "https://a.b." BRENK_SERVICE_DOMAIN "/deep/path?q=1#f"};
const CallOrigin kHttp{false, "http://" BRENK_SERVICE_HOST "/app/qev"};

BENCHMARK_CAPTURE(check, local_main, "brenk_app_ready", "main", kLocal);
// The first Remote entry matches.
BENCHMARK_CAPTURE(check, service_host_main, "brenk_window_ctl", "main", kService);
// Only the last entry matches.
BENCHMARK_CAPTURE(check, subdomain_private, "plugin:window|inner_size", "private-1", kSubdomain);
// Every entry is tried and refused.
BENCHMARK_CAPTURE(check, refused_http, "brenk_window_ctl", "main", kHttp);
BENCHMARK_CAPTURE(check, refused_label, "brenk_window_ctl", "brenk-game", kService);
BENCHMARK_CAPTURE(check, unknown_command, "brenk_no_such_command", "main", kService);

}  // namespace
