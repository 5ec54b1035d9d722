// brenk::url::parse against the URL parsers a C++ program on Debian would otherwise use, on
// the web-platform-tests inputs and on addresses the panel really handles.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <glib.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "brenk/url.h"
#ifdef BRENK_BENCH_BOOST_URL
#include <boost/url.hpp>
#endif

namespace {

struct Inputs {
  std::vector<std::string> text;
  std::vector<bool> valid;  // whether the URL standard accepts it
};

// Every input of the URL test data that is parsed without a base, valid or not.
const Inputs& wpt_inputs() {
  static const Inputs inputs = [] {
    std::ifstream in(std::string(BRENK_WPT_DIR) + "/urltestdata.json", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    Inputs out;
    for (const auto& c : nlohmann::json::parse(text.str())) {
      if (!c.is_object() || !c["base"].is_null()) continue;
      out.text.push_back(c["input"]);
      out.valid.push_back(!c.value("failure", false));
    }
    return out;
  }();
  return inputs;
}

const Inputs& panel_addresses() {
  static const Inputs addresses = [] {
    const std::string service = BRENK_SERVICE_HOST;
    const std::string maker = BRENK_MAKER_HOST;
    const std::string ticket(96, 'T');
    Inputs out;
    out.text = {
        "https://" + service + "/app/qev?standalone=1&sv=2.1.0.3",
        "https://" + service + "/app/qev/repo/4711/tree/main/src?standalone=1&sv=2.1.0.3",
        "https://" + service + "/api/sso/ticket",
        "https://" + service + "/api/sso/client-session",
        "https://" + service + "/api/auth/logout",
        "https://" + service + "/api/auth/refresh",
        "https://" + service + "/sso/handoff?ticket=" + ticket +
            "&next=%2Fapp%2Fqev%3Fstandalone%3D1",
        "https://" + service + "/login?next=/app/qev&lang=fa",
        "https://" + service + "/app/qev#/repo/4711/blob/README.md",
        "https://" + maker + "/download/qev/brenk-qev-2.1.0.4-setup.exe",
        "https://" + maker + "/download/qev/Brenk-QEV-2.1.0.4-x86_64.AppImage",
        "https://cdn." + std::string(BRENK_SERVICE_DOMAIN) + "/assets/app.3f9a1c2e.js",
        "https://cdn." + std::string(BRENK_SERVICE_DOMAIN) + "/assets/fonts/vazir.woff2?v=30.1.0",
        "https://" + service + ":8443/app/qev?standalone=1",
        "https://" + service + "/app/qev/search?q=%D8%B3%D9%84%D8%A7%D9%85&page=2",
        "http://127.0.0.1:41234/callback?code=abc123&state=xyz",
        "brenk-local://localhost/index.html",
        "about:blank",
    };
    out.valid.assign(out.text.size(), true);
    return out;
  }();
  return addresses;
}

// Times parsing every input; "accepted" counts the inputs a parser takes, "agrees" those where
// it accepts or refuses as the URL standard does.
template <class Parse>
void run(benchmark::State& state, const Inputs& inputs, Parse parse) {
  std::size_t bytes = 0;
  int agrees = 0, accepted = 0;
  for (std::size_t i = 0; i < inputs.text.size(); ++i) {
    bytes += inputs.text[i].size();
    bool ok = parse(inputs.text[i]);
    accepted += ok ? 1 : 0;
    agrees += ok == inputs.valid[i] ? 1 : 0;
  }
  for (auto _ : state) {
    for (const auto& s : inputs.text) benchmark::DoNotOptimize(parse(s));
  }
  state.SetItemsProcessed(state.iterations() * inputs.text.size());
  state.SetBytesProcessed(state.iterations() * bytes);
  state.counters["inputs"] = static_cast<double>(inputs.text.size());
  state.counters["accepted"] = accepted;
  state.counters["agrees"] = agrees;
}

bool brenk_parse(const std::string& s) {
  std::optional<brenk::url::Url> url = brenk::url::parse(s);
  benchmark::DoNotOptimize(url);
  return url.has_value();
}

bool curl_parse(const std::string& s) {
  CURLU* h = curl_url();
  CURLUcode rc = curl_url_set(h, CURLUPART_URL, s.c_str(), CURLU_NON_SUPPORT_SCHEME);
  benchmark::DoNotOptimize(h);
  curl_url_cleanup(h);
  return rc == CURLUE_OK;
}

bool glib_parse(const std::string& s) {
  GUri* uri = g_uri_parse(s.c_str(), G_URI_FLAGS_NONE, nullptr);
  benchmark::DoNotOptimize(uri);
  if (uri == nullptr) return false;
  g_uri_unref(uri);
  return true;
}

#ifdef BRENK_BENCH_BOOST_URL
// An owned, normalised URL: the same kind of result as ours.
bool boost_parse_owned(const std::string& s) {
  auto view = boost::urls::parse_uri(s);
  if (!view) return false;
  boost::urls::url url(*view);
  url.normalize();
  benchmark::DoNotOptimize(url);
  return true;
}

// Only a validated view into the input: no copy, no normalisation.
bool boost_parse_view(const std::string& s) {
  auto view = boost::urls::parse_uri(s);
  benchmark::DoNotOptimize(view);
  return view.has_value();
}
#endif

void BM_Wpt_Brenk(benchmark::State& st) { run(st, wpt_inputs(), brenk_parse); }
void BM_Wpt_Curl(benchmark::State& st) { run(st, wpt_inputs(), curl_parse); }
void BM_Wpt_GLib(benchmark::State& st) { run(st, wpt_inputs(), glib_parse); }
void BM_Panel_Brenk(benchmark::State& st) { run(st, panel_addresses(), brenk_parse); }
void BM_Panel_Curl(benchmark::State& st) { run(st, panel_addresses(), curl_parse); }
void BM_Panel_GLib(benchmark::State& st) { run(st, panel_addresses(), glib_parse); }
BENCHMARK(BM_Wpt_Brenk);
BENCHMARK(BM_Wpt_Curl);
BENCHMARK(BM_Wpt_GLib);
BENCHMARK(BM_Panel_Brenk);
BENCHMARK(BM_Panel_Curl);
BENCHMARK(BM_Panel_GLib);
#ifdef BRENK_BENCH_BOOST_URL
void BM_Wpt_BoostOwned(benchmark::State& st) { run(st, wpt_inputs(), boost_parse_owned); }
void BM_Wpt_BoostView(benchmark::State& st) { run(st, wpt_inputs(), boost_parse_view); }
void BM_Panel_BoostOwned(benchmark::State& st) { run(st, panel_addresses(), boost_parse_owned); }
void BM_Panel_BoostView(benchmark::State& st) { run(st, panel_addresses(), boost_parse_view); }
BENCHMARK(BM_Wpt_BoostOwned);
BENCHMARK(BM_Wpt_BoostView);
BENCHMARK(BM_Panel_BoostOwned);
BENCHMARK(BM_Panel_BoostView);
#endif

}  // namespace

BENCHMARK_MAIN();
