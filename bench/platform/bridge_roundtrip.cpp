// Round trips of a no-op page call: through the platform's bridge (page API -> isolated
// world -> access check -> handler -> answer) and through a bare WebKitGTK script-message
// handler with reply in the page's own world, in the same run and environment. The page makes
// the calls one after another; the native side notes when each arrives, so the time between
// two arrivals is one full round trip (the page clock is too coarse for single calls).
//   bench_bridge_roundtrip [calls]
#include <brenk/platform/app.h>
#include <brenk/platform/page_api.h>
#include <brotli/encode.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app_core.h"

using namespace brenk::platform;

namespace {

constexpr int kWarmUp = 500;

std::string calling_script(const std::string& roundtrip, const std::string& done, int calls) {
  return "(async function () {\n"
         "  var roundtrip = " +
         roundtrip +
         ";\n"
         "  for (var i = 0; i < " +
         std::to_string(kWarmUp + calls + 1) +
         "; i++) await roundtrip();\n"
         "  " +
         done +
         ";\n"
         "})();\n";
}

struct Figures {
  double median = 0, p99 = 0, mean = 0;
};

// Microseconds between consecutive arrivals, after the warm-up.
Figures figures(const std::vector<gint64>& arrivals) {
  std::vector<double> rt;
  for (std::size_t i = kWarmUp + 1; i < arrivals.size(); i++)
    rt.push_back(double(arrivals[i] - arrivals[i - 1]));
  if (rt.empty()) return {};
  double sum = 0;
  for (double v : rt) sum += v;
  std::sort(rt.begin(), rt.end());
  return {rt[rt.size() / 2], rt[std::min(rt.size() - 1, rt.size() * 99 / 100)], sum / rt.size()};
}

// ---- bare WebKitGTK ----

struct Bare {
  GMainLoop* loop;
  std::vector<gint64> arrivals;
};

Figures bare(int calls) {
  Bare state{g_main_loop_new(nullptr, FALSE), {}};
  state.arrivals.reserve(kWarmUp + calls + 2);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "bench", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::bench",
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value,
                                  WebKitScriptMessageReply* reply, gpointer data) -> gboolean {
                     auto* s = static_cast<Bare*>(data);
                     gchar* text = jsc_value_to_string(value);
                     if (g_str_equal(text, "done"))
                       g_main_loop_quit(s->loop);
                     else
                       s->arrivals.push_back(g_get_monotonic_time());
                     g_free(text);
                     JSCValue* answer = jsc_value_new_null(jsc_value_get_context(value));
                     webkit_script_message_reply_return_value(reply, answer);
                     g_object_unref(answer);
                     return TRUE;
                   }),
                   &state);
  std::string script = calling_script(
      "function () { return window.webkit.messageHandlers.bench.postMessage('noop'); }",
      "window.webkit.messageHandlers.bench.postMessage('done')", calls);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget* view =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);
  std::string html = "<!doctype html><script>" + script + "</script>";
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), html.c_str(), "http://localhost/");
  g_main_loop_run(state.loop);
  gtk_widget_destroy(window);
  g_object_unref(content);
  g_main_loop_unref(state.loop);
  return figures(state.arrivals);
}

// ---- the platform ----

Figures platform(int calls) {
  std::vector<gint64> arrivals;
  arrivals.reserve(kWarmUp + calls + 2);
  std::string page = "<!doctype html><script>" +
                     calling_script("function () { return window.__SHELL__.invoke('noop'); }",
                                    "window.__SHELL__.invoke('done')", calls) +
                     "</script>";
  Context context;
  context.config.identifier = "io.brenk.bench.platform";
  context.config.global_page_api = true;
  context.page_api_scripts = {std::string(page_api_script())};
  std::vector<unsigned char> stored(BrotliEncoderMaxCompressedSize(page.size()) + 64);
  std::size_t size = stored.size();
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, page.size(),
                        reinterpret_cast<const uint8_t*>(page.data()), &size, stored.data());
  stored.resize(size);
  context.assets.push_back({"/index.html", stored});
  for (const char* name : {"noop", "done"}) {
    GrantEntry local;
    local.context.local = true;
    local.window_labels.emplace_back("main");
    context.grants[name].push_back(local);
  }
  auto built = Builder::with_defaults()
                   .invoke_handler([&](Invocation& inv) {
                     if (inv.name == "noop") {
                       arrivals.push_back(g_get_monotonic_time());
                       inv.resolve(nullptr);
                       return true;
                     }
                     if (inv.name != "done") return false;
                     inv.resolve(nullptr);
                     (void)inv.app->exit(0);
                     return true;
                   })
                   .setup([](AppHandle& app) -> brenk::Result<void> {
                     WindowSettings s;
                     s.label = "main";
                     auto w = app.create_window(s);
                     if (!w) return brenk::make_error(w.error());
                     return brenk::ok();
                   })
                   .build(std::move(context));
  if (!built) {
    std::fprintf(stderr, "build failed: %s\n", built.error().c_str());
    std::exit(1);
  }
  run_event_loop(built->handle().core());
  return figures(arrivals);
}

}  // namespace

int main(int argc, char** argv) {
  int calls = argc > 1 ? std::atoi(argv[1]) : 10000;
  std::string home = g_dir_make_tmp("brenk-bench-XXXXXX", nullptr);
  g_setenv("XDG_DATA_HOME", home.c_str(), TRUE);
  g_setenv("XDG_CACHE_HOME", home.c_str(), TRUE);
  g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
  gtk_init(&argc, &argv);
  Figures b = bare(calls);
  Figures p = platform(calls);
  std::printf("round trip of a no-op page call, %d calls, microseconds\n", calls);
  std::printf("%-24s %10s %10s %10s\n", "", "median", "p99", "mean");
  std::printf("%-24s %10.1f %10.1f %10.1f\n", "bare WebKitGTK message", b.median, b.p99, b.mean);
  std::printf("%-24s %10.1f %10.1f %10.1f\n", "platform bridge", p.median, p.p99, p.mean);
  if (b.median > 0 && b.p99 > 0)
    std::printf("bridge over bare: median %+.0f%%, p99 %+.0f%%\n", (p.median / b.median - 1) * 100,
                (p.p99 / b.p99 - 1) * 100);
  std::string rm = "rm -rf '" + home + "'";
  (void)!std::system(rm.c_str());
  return 0;
}
