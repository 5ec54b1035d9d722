// Dispatch of "plugin:<group>|<command>" to the core groups, and the resource table.
#include "core_commands.h"

#include "core_groups.h"

namespace brenk::platform {

bool handle_core_command(Invocation& inv) {
  std::string_view name = inv.name;
  constexpr std::string_view kPrefix = "plugin:";
  if (!name.starts_with(kPrefix)) return false;
  name.remove_prefix(kPrefix.size());
  auto bar = name.find('|');
  if (bar == std::string_view::npos) return false;
  std::string_view group = name.substr(0, bar), command = name.substr(bar + 1);
  if (group == "path") return handle_path_command(command, inv);
  if (group == "window") return handle_window_command(command, inv);
  if (group == "webview") return handle_webview_command(command, inv);
  if (group == "app") return handle_app_command(command, inv);
  if (group == "resources") return handle_resources_command(command, inv);
  if (group == "image") return handle_image_command(command, inv);
  if (group == "menu") return handle_menu_command(command, inv);
  return false;
}

bool run_core_command(std::span<const CoreEntry> table, std::string_view command, Invocation& inv) {
  for (const auto& entry : table)
    if (entry.name == command) {
      answer(inv, entry.run(inv));
      return true;
    }
  return false;
}

Error unavailable(const Invocation& inv) {
  return make_error(inv.name + " is not available in this shell");
}

ResourceTable& ResourceTable::shared() {
  static ResourceTable* table = new ResourceTable();
  return *table;
}

std::uint32_t ResourceTable::add(std::shared_ptr<Resource> resource) {
  std::lock_guard lock(mu_);
  std::uint32_t rid = next_++;
  items_.emplace(rid, std::move(resource));
  return rid;
}

std::shared_ptr<Resource> ResourceTable::get(std::uint32_t rid) const {
  std::lock_guard lock(mu_);
  auto it = items_.find(rid);
  return it == items_.end() ? nullptr : it->second;
}

bool ResourceTable::close(std::uint32_t rid) {
  std::lock_guard lock(mu_);
  return items_.erase(rid) > 0;
}

namespace {

Result<Json> resources_close(const Invocation& inv) {
  auto rid = required_u64(inv, "rid");
  if (!rid) return Error{rid.error()};
  if (*rid > UINT32_MAX || !ResourceTable::shared().close(static_cast<std::uint32_t>(*rid)))
    return make_error(inv.name + ": resource " + std::to_string(*rid) + " not found");
  return Json(nullptr);
}

constexpr CoreEntry kResources[] = {{"close", resources_close}};

}  // namespace

bool handle_resources_command(std::string_view command, Invocation& inv) {
  return run_core_command(kResources, command, inv);
}

}  // namespace brenk::platform
