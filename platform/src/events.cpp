// Events: from the program or a page to the pages' listeners and to in-process listeners.
#include <algorithm>
#include <cstdio>

#include "app_core.h"
#include "window_core.h"

namespace brenk::platform {

namespace {
constexpr const char* kLoopEnded = "the event loop is not running";

// JSON text that is also a safe JavaScript expression: every non-ASCII character escaped.
std::string script_json(const Json& value) {
  return value.dump(-1, ' ', true, Json::error_handler_t::replace);
}

// Main thread: hands the event to the page listeners of one window.
void deliver_to_page(AppCore& core, const std::string& label, const std::string& event,
                     const Json& payload) {
  auto window = core.find_window(label);
  if (!window || window->destroyed) return;
  auto handlers = core.events.page_handlers(label, event);
  if (handlers.empty()) return;
  Json ids = Json::array();
  for (auto id : handlers) ids.push_back(id);
  run_page_script(*window, "window.__SHELL_IPC__&&window.__SHELL_IPC__.deliver(" +
                               script_json(event) + "," + script_json(payload) + "," +
                               script_json(ids) + ");");
}

void queue_page_delivery(const std::shared_ptr<AppCore>& core, std::string label, std::string event,
                         Json payload) {
  std::weak_ptr<AppCore> weak = core;
  // Queued even on the main thread, so events keep their order with other requests.
  core->main_thread.post(
      [weak, label = std::move(label), event = std::move(event), payload = std::move(payload)] {
        if (auto c = weak.lock()) deliver_to_page(*c, label, event, payload);
      });
}
}  // namespace

// ---- EventHub ----

std::int64_t EventHub::add_page_listener(PageListener listener) {
  std::lock_guard lock(mu_);
  auto id = next_page_id_++;
  page_.emplace(id, std::move(listener));
  return id;
}

bool EventHub::remove_page_listener(const std::string& window_label, std::int64_t id) {
  std::lock_guard lock(mu_);
  auto it = page_.find(id);
  if (it == page_.end() || it->second.window_label != window_label) return false;
  page_.erase(it);
  return true;
}

void EventHub::drop_window(const std::string& window_label) {
  std::lock_guard lock(mu_);
  std::erase_if(page_,
                [&](const auto& entry) { return entry.second.window_label == window_label; });
}

std::vector<std::int64_t> EventHub::page_handlers(const std::string& window_label,
                                                  const std::string& event) const {
  std::lock_guard lock(mu_);
  std::vector<std::int64_t> out;
  for (const auto& [id, l] : page_)
    if (l.window_label == window_label && l.event == event) out.push_back(l.handler);
  return out;
}

std::vector<std::string> EventHub::windows_listening(const std::string& event) const {
  std::lock_guard lock(mu_);
  std::vector<std::string> out;
  for (const auto& [id, l] : page_)
    if (l.event == event && std::find(out.begin(), out.end(), l.window_label) == out.end())
      out.push_back(l.window_label);
  return out;
}

int EventHub::add_native(std::string event, std::function<void(const Json&)> fn) {
  std::lock_guard lock(mu_);
  int id = next_native_id_++;
  native_.emplace(id, std::make_pair(std::move(event), std::move(fn)));
  return id;
}

void EventHub::remove_native(int id) {
  std::lock_guard lock(mu_);
  native_.erase(id);
}

std::vector<std::function<void(const Json&)>> EventHub::native_handlers(
    const std::string& event) const {
  std::lock_guard lock(mu_);
  std::vector<std::function<void(const Json&)>> out;
  for (const auto& [id, entry] : native_)
    if (entry.first == event) out.push_back(entry.second);
  return out;
}

// ---- AppHandle ----

Result<void> AppHandle::emit(const std::string& event, const Json& payload) const {
  if (core_->loop_state == AppCore::LoopState::Ended) return make_error(kLoopEnded);
  for (auto& label : core_->events.windows_listening(event))
    queue_page_delivery(core_, std::move(label), event, payload);
  for (const auto& fn : core_->events.native_handlers(event)) {
    try {
      fn(payload);
    } catch (...) {
      // A listener's failure is its own; the others still hear the event.
    }
  }
  return ok();
}

Result<void> AppHandle::emit_to(const std::string& label, const std::string& event,
                                const Json& payload) const {
  if (core_->loop_state == AppCore::LoopState::Ended) return make_error(kLoopEnded);
  if (!core_->find_window(label)) return make_error("no window labelled \"" + label + "\"");
  queue_page_delivery(core_, label, event, payload);
  return ok();
}

int AppHandle::listen(const std::string& event, std::function<void(const Json&)> handler) const {
  return core_->events.add_native(event, std::move(handler));
}

void AppHandle::unlisten(int id) const { core_->events.remove_native(id); }

// ---- the event command group ----

namespace {
Result<std::string> event_name(const Invocation& inv) {
  auto name = inv.args.required_string("event");
  if (!name) return name;
  if (name->empty()) return make_error(inv.name + ": the event name is empty");
  return name;
}

Result<std::int64_t> integer_arg(const Invocation& inv, const char* key) {
  const Json& raw = inv.args.raw();
  if (!raw.is_object() || !raw.contains(key) || raw[key].is_null())
    return make_error(inv.name + ": missing required argument " + key);
  if (!raw[key].is_number_integer())
    return make_error(inv.name + ": argument " + key + " must be an integer");
  return raw[key].get<std::int64_t>();
}

Json payload_arg(const Invocation& inv) {
  const Json& raw = inv.args.raw();
  if (raw.is_object() && raw.contains("payload")) return raw["payload"];
  return nullptr;
}

// emit_to's target: a window label, or an object naming one.
Result<std::string> target_label(const Invocation& inv) {
  const Json& raw = inv.args.raw();
  const Json* target = raw.is_object() && raw.contains("target") ? &raw["target"] : nullptr;
  if (!target || target->is_null())
    return make_error(inv.name + ": missing required argument target");
  if (target->is_string()) return target->get<std::string>();
  if (target->is_object() && target->contains("label") && (*target)["label"].is_string())
    return (*target)["label"].get<std::string>();
  return make_error(inv.name + ": argument target must be a window label");
}
}  // namespace

void handle_event_command(Invocation& inv) {
  const std::string command = inv.name.substr(inv.name.find('|') + 1);
  const AppHandle& app = *inv.app;
  if (command == "listen") {
    auto event = event_name(inv);
    if (!event) return inv.reject(event.error());
    auto handler = integer_arg(inv, "handler");
    if (!handler) return inv.reject(handler.error());
    auto id = app.core()->events.add_page_listener({inv.window.label(), *event, *handler});
    return inv.resolve(id);
  }
  if (command == "unlisten") {
    auto id = integer_arg(inv, "eventId");
    if (!id) return inv.reject(id.error());
    app.core()->events.remove_page_listener(inv.window.label(), *id);
    return inv.resolve(nullptr);
  }
  if (command == "emit") {
    auto event = event_name(inv);
    if (!event) return inv.reject(event.error());
    auto sent = app.emit(*event, payload_arg(inv));
    return sent ? inv.resolve(nullptr) : inv.reject(sent.error());
  }
  if (command == "emit_to") {
    auto label = target_label(inv);
    if (!label) return inv.reject(label.error());
    auto event = event_name(inv);
    if (!event) return inv.reject(event.error());
    auto sent = app.emit_to(*label, *event, payload_arg(inv));
    return sent ? inv.resolve(nullptr) : inv.reject(sent.error());
  }
  inv.reject("Command " + inv.name + " not found");
}

}  // namespace brenk::platform
