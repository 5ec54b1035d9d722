/* The baseline for the whole-program benchmarks: one GTK window with one WebKit web view and
 * nothing else.
 *
 *   bare_webkit [--maximize] [--exit] [--page FILE] [--echo NAME] [--world NAME]
 *               [--script FILE]... [--world-script FILE]... [URI]
 *
 *   --page FILE  serves FILE's bytes at bare://localhost/ (from memory, like embedded assets)
 *                and loads that address unless a URI is given
 *   --maximize   maximizes the window before it is shown
 *   --exit       quits once the first load has finished
 *   --echo NAME  registers a script-message handler with reply called NAME (in the page's
 *                world, or in --world's); every message is answered with {"ok":true,"value":null}
 *   --world NAME the script world of --echo and --world-script
 *   --script FILE, --world-script FILE
 *                a user script injected at document start into the top frame, in the page's
 *                world or in --world's (to time a page-side bridge over the bare handler)
 *
 * On the first finished load it prints "finished <CLOCK_MONOTONIC in ns>" on standard output. */
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <webkit2/webkit2.h>

static GBytes *page_bytes;
static gboolean exit_on_finish;
static gboolean finished_once;

static long long monotonic_ns(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

static void on_load_changed(WebKitWebView *view, WebKitLoadEvent event, gpointer data) {
  (void)view;
  (void)data;
  if (event != WEBKIT_LOAD_FINISHED || finished_once) return;
  finished_once = TRUE;
  printf("finished %lld\n", monotonic_ns());
  fflush(stdout);
  if (exit_on_finish) gtk_main_quit();
}

static void on_page_request(WebKitURISchemeRequest *request, gpointer data) {
  (void)data;
  GInputStream *stream = g_memory_input_stream_new_from_bytes(page_bytes);
  WebKitURISchemeResponse *response =
      webkit_uri_scheme_response_new(stream, (gint64)g_bytes_get_size(page_bytes));
  webkit_uri_scheme_response_set_content_type(response, "text/html; charset=utf-8");
  webkit_uri_scheme_response_set_status(response, 200, NULL);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

static gboolean on_echo(WebKitUserContentManager *content, JSCValue *message,
                        WebKitScriptMessageReply *reply, gpointer data) {
  (void)content;
  (void)data;
  /* Read the message as a native handler would, then answer. */
  char *text = jsc_value_to_string(message);
  g_free(text);
  JSCValue *answer =
      jsc_value_new_string(jsc_value_get_context(message), "{\"ok\":true,\"value\":null}");
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

static void usage(void) {
  fprintf(stderr,
          "usage: bare_webkit [--maximize] [--exit] [--page FILE] [--echo NAME] [--world NAME]\n"
          "                   [--script FILE]... [--world-script FILE]... [URI]\n");
  exit(2);
}

static void add_script(WebKitUserContentManager *content, const char *file, const char *world) {
  gchar *source = NULL;
  GError *error = NULL;
  if (!g_file_get_contents(file, &source, NULL, &error)) {
    fprintf(stderr, "bare_webkit: %s\n", error->message);
    exit(1);
  }
  WebKitUserScript *script =
      world ? webkit_user_script_new_for_world(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                               NULL, NULL)
            : webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, NULL, NULL);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  g_free(source);
}

int main(int argc, char **argv) {
  const char *uri = NULL, *page = NULL, *echo = NULL, *world = NULL;
  const char *scripts[16], *world_scripts[16];
  int n_scripts = 0, n_world_scripts = 0;
  gboolean maximize = FALSE;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--maximize") == 0)
      maximize = TRUE;
    else if (strcmp(argv[i], "--exit") == 0)
      exit_on_finish = TRUE;
    else if (strcmp(argv[i], "--page") == 0 && i + 1 < argc)
      page = argv[++i];
    else if (strcmp(argv[i], "--echo") == 0 && i + 1 < argc)
      echo = argv[++i];
    else if (strcmp(argv[i], "--world") == 0 && i + 1 < argc)
      world = argv[++i];
    else if (strcmp(argv[i], "--script") == 0 && i + 1 < argc && n_scripts < 16)
      scripts[n_scripts++] = argv[++i];
    else if (strcmp(argv[i], "--world-script") == 0 && i + 1 < argc && n_world_scripts < 16)
      world_scripts[n_world_scripts++] = argv[++i];
    else if (argv[i][0] == '-' || uri)
      usage();
    else
      uri = argv[i];
  }
  if (!uri && !page) usage();
  if (!gtk_init_check(&argc, &argv)) {
    fprintf(stderr, "bare_webkit: cannot open the display\n");
    return 1;
  }

  if (page) {
    gchar *contents = NULL;
    gsize length = 0;
    GError *error = NULL;
    if (!g_file_get_contents(page, &contents, &length, &error)) {
      fprintf(stderr, "bare_webkit: %s\n", error->message);
      return 1;
    }
    page_bytes = g_bytes_new_take(contents, length);
    WebKitWebContext *context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, "bare", on_page_request, NULL, NULL);
    if (!uri) uri = "bare://localhost/";
  }

  WebKitUserContentManager *content = webkit_user_content_manager_new();
  if (echo) {
    webkit_user_content_manager_register_script_message_handler_with_reply(content, echo, world);
    gchar *signal = g_strconcat("script-message-with-reply-received::", echo, NULL);
    g_signal_connect(content, signal, G_CALLBACK(on_echo), NULL);
    g_free(signal);
  }
  for (int i = 0; i < n_world_scripts; ++i) add_script(content, world_scripts[i], world);
  for (int i = 0; i < n_scripts; ++i) add_script(content, scripts[i], NULL);
  GtkWidget *view =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, NULL));
  g_object_unref(content);

  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "bare_webkit");
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), NULL);
  if (maximize) gtk_window_maximize(GTK_WINDOW(window));
  gtk_widget_show_all(window);

  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
  gtk_main();
  if (page_bytes) g_bytes_unref(page_bytes);
  return 0;
}
