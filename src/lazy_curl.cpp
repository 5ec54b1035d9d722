// libcurl, loaded on its first use. Linked directly, it and its own dependencies (two TLS
// stacks, LDAP, SASL, SSH) are loaded and relocated at every start and join the global symbol
// scope, which slows every later symbol look-up; most starts never make an HTTP call. These
// definitions stand in for the libcurl functions the program calls, so the linker (with
// --as-needed) leaves libcurl out, and each forwards to the library opened privately on the
// first call. Hidden: only this executable's own calls bind to them.
#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/types.h>

#include <climits>
#include <cstdarg>
#include <cstdio>

// The system headers above first, so that only libcurl's own declarations turn hidden.
#define CURL_DISABLE_TYPECHECK
#pragma GCC visibility push(hidden)
#include <curl/curl.h>
#pragma GCC visibility pop

namespace {

constexpr const char* kLibrary = "libcurl.so.4";

struct Curl {
  bool loaded = false;
  CURLcode (*global_init)(long);
  CURL* (*easy_init)();
  void (*easy_cleanup)(CURL*);
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
  void (*free)(void*);
  curl_slist* (*slist_append)(curl_slist*, const char*);
  void (*slist_free_all)(curl_slist*);
  CURLM* (*multi_init)();
  CURLMcode (*multi_add_handle)(CURLM*, CURL*);
  CURLMcode (*multi_remove_handle)(CURLM*, CURL*);
  CURLMcode (*multi_cleanup)(CURLM*);
  CURLMcode (*multi_perform)(CURLM*, int*);
  CURLMcode (*multi_poll)(CURLM*, curl_waitfd*, unsigned int, int, int*);
  CURLMsg* (*multi_info_read)(CURLM*, int*);
  CURLU* (*url)();
  void (*url_cleanup)(CURLU*);
  CURLUcode (*url_get)(CURLU*, CURLUPart, char**, unsigned int);
  CURLUcode (*url_set)(CURLU*, CURLUPart, const char*, unsigned int);
};

template <class F>
bool bind(void* library, const char* name, F& out) {
  out = reinterpret_cast<F>(dlsym(library, name));
  return out != nullptr;
}

Curl open_curl() {
  Curl c{};
  // Local: its symbols stay out of the global scope, as they were never there before.
  void* library = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::fprintf(stderr, "cannot load %s: %s\n", kLibrary, dlerror());
    return c;
  }
  c.loaded = bind(library, "curl_global_init", c.global_init) &&
             bind(library, "curl_easy_init", c.easy_init) &&
             bind(library, "curl_easy_cleanup", c.easy_cleanup) &&
             bind(library, "curl_easy_setopt", c.easy_setopt) &&
             bind(library, "curl_easy_getinfo", c.easy_getinfo) &&
             bind(library, "curl_free", c.free) &&
             bind(library, "curl_slist_append", c.slist_append) &&
             bind(library, "curl_slist_free_all", c.slist_free_all) &&
             bind(library, "curl_multi_init", c.multi_init) &&
             bind(library, "curl_multi_add_handle", c.multi_add_handle) &&
             bind(library, "curl_multi_remove_handle", c.multi_remove_handle) &&
             bind(library, "curl_multi_cleanup", c.multi_cleanup) &&
             bind(library, "curl_multi_perform", c.multi_perform) &&
             bind(library, "curl_multi_poll", c.multi_poll) &&
             bind(library, "curl_multi_info_read", c.multi_info_read) &&
             bind(library, "curl_url", c.url) && bind(library, "curl_url_cleanup", c.url_cleanup) &&
             bind(library, "curl_url_get", c.url_get) && bind(library, "curl_url_set", c.url_set);
  if (!c.loaded) std::fprintf(stderr, "cannot load %s: %s\n", kLibrary, dlerror());
  return c;
}

// Opened once, by whichever thread calls first; never closed.
const Curl& curl() {
  static const Curl c = open_curl();
  return c;
}

}  // namespace

// Without the library every call fails the way libcurl reports a failure, so the callers'
// own failure paths apply (no HTTP client can be built).
extern "C" {

CURLcode curl_global_init(long flags) {
  return curl().loaded ? curl().global_init(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init() { return curl().loaded ? curl().easy_init() : nullptr; }

void curl_easy_cleanup(CURL* easy) {
  if (curl().loaded) curl().easy_cleanup(easy);
}

// One argument after the option, of the kind its number range names (as libcurl reads it).
CURLcode curl_easy_setopt(CURL* easy, CURLoption option, ...) {
  if (!curl().loaded) return CURLE_FAILED_INIT;
  va_list args;
  va_start(args, option);
  CURLcode result;
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    result = curl().easy_setopt(easy, option, va_arg(args, long));
  } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
    result = curl().easy_setopt(easy, option, va_arg(args, void*));
  } else if (option < CURLOPTTYPE_OFF_T) {
    using Function = void (*)();
    result = curl().easy_setopt(easy, option, va_arg(args, Function));
  } else if (option < CURLOPTTYPE_BLOB) {
    result = curl().easy_setopt(easy, option, va_arg(args, curl_off_t));
  } else {
    result = curl().easy_setopt(easy, option, va_arg(args, void*));
  }
  va_end(args);
  return result;
}

// Every kind of information is written through one pointer.
CURLcode curl_easy_getinfo(CURL* easy, CURLINFO info, ...) {
  if (!curl().loaded) return CURLE_FAILED_INIT;
  va_list args;
  va_start(args, info);
  void* out = va_arg(args, void*);
  va_end(args);
  return curl().easy_getinfo(easy, info, out);
}

void curl_free(void* p) {
  if (curl().loaded) curl().free(p);
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
  return curl().loaded ? curl().slist_append(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
  if (curl().loaded) curl().slist_free_all(list);
}

CURLM* curl_multi_init() { return curl().loaded ? curl().multi_init() : nullptr; }

CURLMcode curl_multi_add_handle(CURLM* multi, CURL* easy) {
  return curl().loaded ? curl().multi_add_handle(multi, easy) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* easy) {
  return curl().loaded ? curl().multi_remove_handle(multi, easy) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_cleanup(CURLM* multi) {
  return curl().loaded ? curl().multi_cleanup(multi) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_perform(CURLM* multi, int* running) {
  return curl().loaded ? curl().multi_perform(multi, running) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_poll(CURLM* multi, curl_waitfd* extra, unsigned int count, int timeout_ms,
                          int* ready) {
  return curl().loaded ? curl().multi_poll(multi, extra, count, timeout_ms, ready)
                       : CURLM_INTERNAL_ERROR;
}

CURLMsg* curl_multi_info_read(CURLM* multi, int* left) {
  return curl().loaded ? curl().multi_info_read(multi, left) : nullptr;
}

CURLU* curl_url() { return curl().loaded ? curl().url() : nullptr; }

void curl_url_cleanup(CURLU* url) {
  if (curl().loaded) curl().url_cleanup(url);
}

CURLUcode curl_url_get(CURLU* url, CURLUPart part, char** out, unsigned int flags) {
  return curl().loaded ? curl().url_get(url, part, out, flags) : CURLUE_OUT_OF_MEMORY;
}

CURLUcode curl_url_set(CURLU* url, CURLUPart part, const char* text, unsigned int flags) {
  return curl().loaded ? curl().url_set(url, part, text, flags) : CURLUE_OUT_OF_MEMORY;
}

}  // extern "C"
