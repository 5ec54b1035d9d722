/* A measuring shim for the whole-program benchmarks, loaded with LD_PRELOAD into the program
 * under test and into the bare baseline alike, so both are observed the same way and neither
 * carries code of its own for it.
 *
 * With BENCH_PROBE_OUT=FILE in the environment it appends to FILE:
 *   "init <ns>"       when the shim is initialised: the libraries are loaded, main is next;
 *   "gtk <ns>"        when gtk_init_check has returned;
 *   "load <ns>"       once, when the program asks a web view to load its first address;
 *   "finished <ns>"   once, when the first load of any web view has finished (the view's own
 *                     handlers have run by then);
 *   "reply <ns>"      one line per answered script message, written when the process gets
 *                     SIGUSR2 (the times are kept in memory until then).
 * Times are CLOCK_MONOTONIC in nanoseconds. The two variables are removed from the
 * environment at load, so the web engine's child processes run without the shim. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

static int out_fd = -1;
static int load_seen, finished_seen;
static long long *replies;
static size_t reply_count, reply_capacity;

static long long monotonic_ns(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

/* Async-signal-safe: no stdio. */
static void write_line(const char *label, long long value) {
  char buf[64];
  size_t n = strlen(label);
  memcpy(buf, label, n);
  buf[n++] = ' ';
  char digits[24];
  int d = 0;
  unsigned long long v = (unsigned long long)value;
  do {
    digits[d++] = (char)('0' + v % 10);
    v /= 10;
  } while (v && d < (int)sizeof digits);
  while (d) buf[n++] = digits[--d];
  buf[n++] = '\n';
  size_t done = 0;
  while (done < n) {
    ssize_t w = write(out_fd, buf + done, n - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    done += (size_t)w;
  }
}

static void on_dump(int sig) {
  (void)sig;
  for (size_t i = 0; i < reply_count; ++i) write_line("reply", replies[i]);
  write_line("replies", (long long)reply_count);
}

__attribute__((constructor)) static void probe_init(void) {
  const char *path = getenv("BENCH_PROBE_OUT");
  if (path && *path) {
    out_fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (out_fd >= 0) {
      struct sigaction sa;
      memset(&sa, 0, sizeof sa);
      sa.sa_handler = on_dump;
      sa.sa_flags = SA_RESTART;
      sigemptyset(&sa.sa_mask);
      sigaction(SIGUSR2, &sa, NULL);
      write_line("init", monotonic_ns());
    }
  }
  unsetenv("BENCH_PROBE_OUT");
  unsetenv("LD_PRELOAD");
}

static void on_load_changed(WebKitWebView *view, WebKitLoadEvent event, gpointer data) {
  (void)view;
  (void)data;
  if (event != WEBKIT_LOAD_FINISHED || finished_seen || out_fd < 0) return;
  finished_seen = 1;
  write_line("finished", monotonic_ns());
}

static void watch(WebKitWebView *view) {
  if (out_fd < 0 || g_object_get_data(G_OBJECT(view), "bench-probe")) return;
  g_object_set_data(G_OBJECT(view), "bench-probe", GINT_TO_POINTER(1));
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), NULL);
}

gboolean gtk_init_check(int *argc, char ***argv) {
  static gboolean (*real)(int *, char ***);
  if (!real) real = (gboolean(*)(int *, char ***))dlsym(RTLD_NEXT, __func__);
  gboolean ok = real(argc, argv);
  if (out_fd >= 0) write_line("gtk", monotonic_ns());
  return ok;
}

void webkit_web_view_load_uri(WebKitWebView *view, const gchar *uri) {
  static void (*real)(WebKitWebView *, const gchar *);
  if (!real) real = (void (*)(WebKitWebView *, const gchar *))dlsym(RTLD_NEXT, __func__);
  watch(view);
  if (out_fd >= 0 && !load_seen) {
    load_seen = 1;
    write_line("load", monotonic_ns());
  }
  real(view, uri);
}

void webkit_script_message_reply_return_value(WebKitScriptMessageReply *reply, JSCValue *value) {
  static void (*real)(WebKitScriptMessageReply *, JSCValue *);
  if (!real) real = (void (*)(WebKitScriptMessageReply *, JSCValue *))dlsym(RTLD_NEXT, __func__);
  if (out_fd >= 0) {
    /* Taken before the answer leaves: the same point in both programs. */
    long long now = monotonic_ns();
    if (reply_count == reply_capacity) {
      size_t grown = reply_capacity ? reply_capacity * 2 : 1 << 16;
      long long *more = realloc(replies, grown * sizeof *more);
      if (more) {
        replies = more;
        reply_capacity = grown;
      }
    }
    if (reply_count < reply_capacity) replies[reply_count++] = now;
  }
  real(reply, value);
}
