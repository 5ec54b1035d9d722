// The app group: what the application says about itself.
#include <brenk/platform/app.h>

#include <set>

#include "core_groups.h"

namespace brenk::platform {
namespace {

// The version of this platform itself, as distinct from the application's.
constexpr std::string_view kPlatformVersion = "1.0.0";

std::string version_text(const SemVer& v) {
  std::string s =
      std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
  if (!v.pre.empty()) s += "-" + v.pre;
  if (!v.build.empty()) s += "+" + v.build;
  return s;
}

Result<const Context*> context_of(const Invocation& inv) {
  if (!inv.app) return make_error(inv.name + ": no application");
  return &inv.app->context();
}

Result<Json> app_name(const Invocation& inv) {
  auto c = context_of(inv);
  if (!c) return Error{c.error()};
  return Json((*c)->package.name);
}

Result<Json> app_version(const Invocation& inv) {
  auto c = context_of(inv);
  if (!c) return Error{c.error()};
  return Json(version_text((*c)->package.version));
}

Result<Json> app_identifier(const Invocation& inv) {
  auto c = context_of(inv);
  if (!c) return Error{c.error()};
  return Json((*c)->config.identifier);
}

Result<Json> app_platform_version(const Invocation&) { return Json(kPlatformVersion); }

// The program is not installed from a package this shell can name.
Result<Json> app_bundle_type(const Invocation&) { return Json(nullptr); }

Result<Json> app_supports_multiple_windows(const Invocation&) { return Json(true); }

// Application-level listeners (such as a mobile back button): this shell has no such events,
// so a registration is only remembered until it is removed.
struct Listeners {
  std::mutex mu;
  std::set<std::pair<std::string, std::uint64_t>> registered;
};
Listeners& listeners() {
  static Listeners* l = new Listeners();
  return *l;
}

Result<std::pair<std::string, std::uint64_t>> listener_args(const Invocation& inv) {
  auto event = inv.args.required_string("event");
  if (!event) return Error{event.error()};
  auto handler = required_u64(inv, "handler");
  if (!handler) return Error{handler.error()};
  return std::pair{*event, *handler};
}

Result<Json> app_register_listener(const Invocation& inv) {
  auto a = listener_args(inv);
  if (!a) return Error{a.error()};
  std::lock_guard lock(listeners().mu);
  listeners().registered.insert(*a);
  return Json(nullptr);
}

Result<Json> app_remove_listener(const Invocation& inv) {
  auto a = listener_args(inv);
  if (!a) return Error{a.error()};
  std::lock_guard lock(listeners().mu);
  if (!listeners().registered.erase(*a))
    return make_error(inv.name + ": no listener " + std::to_string(a->second) + " for " + a->first);
  return Json(nullptr);
}

constexpr CoreEntry kApp[] = {
    {"bundle_type", app_bundle_type},
    {"identifier", app_identifier},
    {"name", app_name},
    {"platform_version", app_platform_version},
    {"register_listener", app_register_listener},
    {"remove_listener", app_remove_listener},
    {"supports_multiple_windows", app_supports_multiple_windows},
    {"version", app_version},
};

}  // namespace

bool handle_app_command(std::string_view command, Invocation& inv) {
  return run_core_command(kApp, command, inv);
}

}  // namespace brenk::platform
