// The local content scheme: the context's embedded assets under their own origin.
#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <cstring>

#include "app_core.h"
#include "window_core.h"

namespace brenk::platform {

namespace {

std::string mime_for(std::string_view path) {
  auto dot = path.rfind('.');
  auto slash = path.rfind('/');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
    return "application/octet-stream";
  std::string ext(path.substr(dot + 1));
  for (auto& c : ext) c = char(g_ascii_tolower(c));
  static const std::pair<const char*, const char*> kTypes[] = {
      {"html", "text/html"},      {"htm", "text/html"},         {"js", "text/javascript"},
      {"mjs", "text/javascript"}, {"css", "text/css"},          {"json", "application/json"},
      {"svg", "image/svg+xml"},   {"png", "image/png"},         {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},     {"gif", "image/gif"},         {"webp", "image/webp"},
      {"ico", "image/x-icon"},    {"wasm", "application/wasm"}, {"woff", "font/woff"},
      {"woff2", "font/woff2"},    {"ttf", "font/ttf"},          {"txt", "text/plain"},
  };
  for (const auto& [e, type] : kTypes)
    if (ext == e) return type;
  return "application/octet-stream";
}

void fail(WebKitURISchemeRequest* request, const std::string& message) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void on_request(WebKitURISchemeRequest* request, gpointer data) {
  auto core = static_cast<std::weak_ptr<AppCore>*>(data)->lock();
  if (!core) return fail(request, "the application has ended");
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (!is_local_address(uri ? uri : "")) return fail(request, "no local content here");
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  gchar* decoded = g_uri_unescape_string(raw_path ? raw_path : "/", nullptr);
  std::string path = decoded ? decoded : "/";
  g_free(decoded);

  auto content = resolve_local_page(core->context.assets, path);
  if (!content) return fail(request, "no local content at " + path);
  // The fallbacks all end at a page; only an exact hit keeps the type of its own name.
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  std::string mime = lookup_asset(core->context.assets, trimmed) ? mime_for(trimmed) : "text/html";
  if (mime.starts_with("text/") || mime == "application/json") mime += "; charset=utf-8";

  GBytes* bytes = g_bytes_new(content->data(), content->size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, content->size());
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

void register_local_scheme(AppCore& core) {
  webkit_web_context_register_uri_scheme(
      core.web_context, kLocalScheme, on_request, new std::weak_ptr<AppCore>(core.weak_from_this()),
      [](gpointer p) { delete static_cast<std::weak_ptr<AppCore>*>(p); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(core.web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kLocalScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kLocalScheme);
}

}  // namespace brenk::platform
