// The IPC bridge: page calls reach the native side through a script-message handler that
// lives in an isolated script world of the top frame only, so neither the page's own scripts
// nor other frames can speak to it directly or claim another document's address. Each call is
// checked against the grant map, then answered by the core groups or the program's handler.
#include <brenk/platform/page_api.h>
#include <webkit2/webkit2.h>

#include <cstdio>

#include "app_core.h"
#include "core_commands.h"
#include "embedded/page_api_js.h"
#include "embedded/page_ipc_isolated_js.h"
#include "json_reader.h"
#include "window_core.h"

namespace brenk::platform {

namespace {

constexpr const char* kWorld = "brenk-ipc";
constexpr const char* kHandler = "brenkIpc";  // must match page/ipc_isolated.js

std::string_view isolated_script() {
  return {reinterpret_cast<const char*>(embedded::page_ipc_isolated_js),
          embedded::page_ipc_isolated_js_size};
}

std::string dump(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The answer channel of one page call: the reply object of the script message, answered on
// the main thread.
Responder make_responder(const std::shared_ptr<AppCore>& app, WebKitScriptMessageReply* reply,
                         JSCContext* js) {
  webkit_script_message_reply_ref(reply);
  g_object_ref(js);
  std::weak_ptr<AppCore> weak = app;
  return Responder([weak, reply, js](bool ok, Json value) {
    // The text of {"ok": true, "value": ...} or {"ok": false, "error": ...}, written around
    // the value's own text rather than through an object built for it.
    std::string text = ok ? R"({"ok":true,"value":)" : R"({"ok":false,"error":)";
    text += dump(value);
    text += '}';
    auto send = [reply, js, text = std::move(text)] {
      JSCValue* answer = jsc_value_new_string(js, text.c_str());
      webkit_script_message_reply_return_value(reply, answer);
      g_object_unref(answer);
      webkit_script_message_reply_unref(reply);
      g_object_unref(js);
    };
    auto core = weak.lock();
    if (!core) return;  // the process is ending
    if (core->main_thread.is_current())
      send();
    else
      core->main_thread.post(std::move(send));
  });
}

void reply_now(WebKitScriptMessageReply* reply, JSCContext* js, const std::string& error) {
  Json envelope{{"ok", false}, {"error", error}};
  JSCValue* answer = jsc_value_new_string(js, dump(envelope).c_str());
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
}

// The origin of a calling document's address. A page calls from the same address again and
// again, so the last one is kept (calls arrive on the main thread only).
const std::string& caller_origin(const std::string& href) {
  static std::string last_href, last_origin;
  static bool known = false;
  if (!known || href != last_href) {
    last_origin = origin_of(href);
    last_href = href;
    known = true;
  }
  return last_origin;
}

// "plugin:<group>|<command>" -> "<group>"
std::string group_of(std::string_view name) {
  name.remove_prefix(std::string_view("plugin:").size());
  return std::string(name.substr(0, name.find('|')));
}

void dispatch(Invocation& inv, const AppCore& app) {
  const std::string& name = inv.name;
  if (name.starts_with("plugin:")) {
    const std::string group = group_of(name);
    if (group == "event") return handle_event_command(inv);
    static const char* kCoreGroups[] = {"path",      "window", "webview", "app",
                                        "resources", "image",  "menu"};
    bool core_group = false;
    for (const char* g : kCoreGroups) core_group = core_group || group == g;
    if (!core_group) return inv.reject("plugin " + group + " not found");
    if (!handle_core_command(inv)) inv.reject("Command " + name + " not found");
    return;
  }
  if (!app.handler || !app.handler(inv)) inv.reject("Command " + name + " not found");
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
  auto* w = static_cast<WindowCore*>(data);
  JSCContext* js = jsc_value_get_context(value);
  auto app = w->app.lock();
  if (!app || w->destroyed) {
    reply_now(reply, js, "window " + w->label + " is closed");
    return TRUE;
  }
  // "<document address>\n<JSON of {cmd, args, body}>": the isolated world wrote the address,
  // which never holds a line feed, so the page's text cannot move it.
  gchar* text = jsc_value_to_string(value);
  std::string_view whole = text ? text : "";
  const std::size_t line_end = whole.find('\n');
  Json message;
  bool parsed = line_end != std::string_view::npos &&
                read_json(whole.substr(line_end + 1), message) && message.is_object();
  std::string href(parsed ? whole.substr(0, line_end) : std::string_view());
  g_free(text);
  auto cmd = parsed ? message.find("cmd") : message.end();
  if (!parsed || cmd == message.end() || !cmd->is_string()) {
    reply_now(reply, js, "malformed command call");
    return TRUE;
  }
  const std::string name = std::move(cmd->get_ref<std::string&>());

  // The isolated world read the document's address; it must also be the origin the web view
  // shows, or the call is not trusted with any rights.
  const char* shown = webkit_web_view_get_uri(w->webview);
  if (shown && w->shown_uri != shown) {
    w->shown_uri = shown;
    w->shown_origin = origin_of(shown);
  }
  const std::string& origin = caller_origin(href);
  CallOrigin caller;
  caller.local = origin == local_origin();
  if (!caller.local) caller.address = href;
  bool allowed =
      !origin.empty() && shown && origin == w->shown_origin &&
      is_call_allowed(app->context.grants, app->context.denied, name, w->label, w->label, caller);
  if (!allowed) {
    reply_now(reply, js, "Command " + name + " not allowed by ACL");
    return TRUE;
  }

  auto args_at = message.find("args");
  Json args = args_at != message.end() ? std::move(*args_at) : Json::object();
  if (args.is_null()) args = Json::object();
  if (auto body = message.find("body"); body != message.end() && *body == "bytes") {
    // A raw byte body: the page sent an ArrayBuffer or a typed array.
    Json::binary_t bytes;
    if (args.is_array())
      for (const auto& b : args)
        bytes.push_back(
            b.is_number_unsigned() && b.get<std::uint64_t>() < 256 ? b.get<std::uint8_t>() : 0);
    args = Json::binary(std::move(bytes));
  }

  Invocation inv{name, Args(name, std::move(args)), WebviewWindow(w->shared_from_this()),
                 std::make_shared<AppHandle>(app), make_responder(app, reply, js)};
  try {
    dispatch(inv, *app);
  } catch (const std::exception& e) {
    inv.reject("Command " + name + " failed: " + e.what());
  } catch (...) {
    inv.reject("Command " + name + " failed");
  }
  return TRUE;
}

WebKitUserScript* top_frame_script(std::string_view source, const char* world) {
  std::string text(source);
  return world ? webkit_user_script_new_for_world(
                     text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr, nullptr)
               : webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
                                        nullptr);
}

void add_script(WebKitUserContentManager* content, std::string_view source, const char* world) {
  WebKitUserScript* script = top_frame_script(source, world);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

}  // namespace

std::string_view page_api_script() {
  return {reinterpret_cast<const char*>(embedded::page_api_js), embedded::page_api_js_size};
}

// ---- Responder ----

struct Responder::State {
  std::function<void(bool, Json)> deliver;
  std::atomic<bool> answered{false};
  ~State() {
    // Dropped unanswered: the page still gets exactly one answer.
    if (!answered.exchange(true) && deliver)
      deliver(false, Json("the command ended without an answer"));
  }
};

Responder::Responder(std::function<void(bool ok, Json value)> deliver)
    : state_(std::make_shared<State>()) {
  state_->deliver = std::move(deliver);
}

void Responder::resolve(Json value) const {
  if (state_ && !state_->answered.exchange(true) && state_->deliver)
    state_->deliver(true, std::move(value));
}

void Responder::reject(std::string message) const {
  if (state_ && !state_->answered.exchange(true) && state_->deliver)
    state_->deliver(false, Json(std::move(message)));
}

bool Responder::answered() const { return state_ && state_->answered; }

// ---- per window ----

void install_bridge(const std::shared_ptr<AppCore>& app, const std::shared_ptr<WindowCore>& w,
                    const WindowSettings& settings) {
  WebKitUserContentManager* content = w->content;
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandler, kWorld);
  g_signal_connect(content,
                   (std::string("script-message-with-reply-received::") + kHandler).c_str(),
                   G_CALLBACK(on_message), w.get());
  add_script(content, isolated_script(), kWorld);
  if (app->context.config.global_page_api) {
    if (app->context.page_api_scripts.empty()) add_script(content, page_api_script(), nullptr);
    for (const auto& script : app->context.page_api_scripts) add_script(content, script, nullptr);
  }
  for (const auto& script : settings.init_scripts) add_script(content, script, nullptr);
}

void run_page_script(WindowCore& w, const std::string& script) {
  if (w.destroyed) return;
  webkit_web_view_evaluate_javascript(w.webview, script.c_str(), gssize(script.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

}  // namespace brenk::platform
