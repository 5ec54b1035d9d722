// The menu group: a small in-memory model of menus and their items, held in the resource
// table. This shell shows no native menus, so the commands that would put a menu on screen
// answer that they are not available.
#include <algorithm>
#include <atomic>

#include "core_groups.h"

namespace brenk::platform {
namespace {

// Kinds as the page names them; only the first two hold items.
constexpr std::string_view kKinds[] = {"Menu",       "Submenu", "MenuItem",
                                       "Predefined", "Check",   "Icon"};

struct MenuNode : Resource {
  std::mutex mu;  // guards every field below
  std::uint32_t rid = 0;
  std::string kind, id, text;
  bool enabled = true, checked = false;
  std::optional<std::string> accelerator;
  std::optional<std::uint32_t> icon;  // an image resource
  std::vector<std::shared_ptr<MenuNode>> items;
};

bool holds_items(const MenuNode& n) { return n.kind == "Menu" || n.kind == "Submenu"; }

Json ref(MenuNode& n) { return Json::array({n.rid, n.kind, n.id}); }

std::shared_ptr<MenuNode> make_node(std::string kind, std::string id) {
  static std::atomic<std::uint64_t> next{1};
  auto n = std::make_shared<MenuNode>();
  n->kind = std::move(kind);
  n->id = id.empty() ? "brenk-menu-" + std::to_string(next++) : std::move(id);
  n->rid = ResourceTable::shared().add(n);
  return n;
}

Result<std::shared_ptr<MenuNode>> node_by_rid(const Invocation& inv, const Json& rid) {
  if (!rid.is_number_integer() || rid.get<std::int64_t>() <= 0 ||
      rid.get<std::int64_t>() > UINT32_MAX)
    return make_error(inv.name + ": a menu item is named by its resource id");
  auto n = ResourceTable::shared().get_as<MenuNode>(rid.get<std::uint32_t>());
  if (!n) return make_error(inv.name + ": no menu item " + rid.dump());
  return n;
}

// The node the call is about: "rid".
Result<std::shared_ptr<MenuNode>> target(const Invocation& inv) {
  auto rid = required_u64(inv, "rid");
  if (!rid) return Error{rid.error()};
  return node_by_rid(inv, Json(*rid));
}

Result<std::shared_ptr<MenuNode>> container(const Invocation& inv) {
  auto n = target(inv);
  if (!n) return n;
  if (!holds_items(**n)) return make_error(inv.name + ": a " + (*n)->kind + " holds no items");
  return n;
}

// Items given as [rid, kind] or a list of those.
Result<std::vector<std::shared_ptr<MenuNode>>> item_list(const Invocation& inv, const Json& items) {
  std::vector<std::shared_ptr<MenuNode>> out;
  auto one = [&](const Json& item) -> Result<void> {
    const Json& rid = item.is_array() && !item.empty() ? item[0] : item;
    auto n = node_by_rid(inv, rid);
    if (!n) return Error{n.error()};
    out.push_back(*n);
    return ok();
  };
  if (items.is_array() && !items.empty() && items[0].is_array()) {
    for (const auto& item : items)
      if (auto r = one(item); !r) return Error{r.error()};
  } else if (auto r = one(items); !r) {
    return Error{r.error()};
  }
  return out;
}

// A menu may not end up inside itself.
bool contains(MenuNode& root, const MenuNode* wanted) {
  if (&root == wanted) return true;
  std::vector<std::shared_ptr<MenuNode>> children;
  {
    std::lock_guard lock(root.mu);
    children = root.items;
  }
  return std::any_of(children.begin(), children.end(),
                     [&](const auto& c) { return contains(*c, wanted); });
}

Result<Json> add_items(const Invocation& inv, std::optional<std::size_t> at) {
  auto menu = container(inv);
  if (!menu) return Error{menu.error()};
  const Json& raw = inv.args.raw();
  if (!raw.contains("items")) return argument_error(inv.name, "items", "missing required key");
  auto items = item_list(inv, raw["items"]);
  if (!items) return Error{items.error()};
  for (const auto& item : *items)
    if (contains(*item, menu->get())) return make_error(inv.name + ": a menu cannot hold itself");
  std::lock_guard lock((*menu)->mu);
  auto& list = (*menu)->items;
  std::size_t pos = at ? std::min(*at, list.size()) : list.size();
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(pos), items->begin(), items->end());
  return Json(nullptr);
}

Result<std::shared_ptr<MenuNode>> build(const Invocation& inv, const std::string& kind,
                                        const Json& options) {
  if (std::find(std::begin(kKinds), std::end(kKinds), kind) == std::end(kKinds))
    return make_error(inv.name + ": unknown menu item kind " + kind);
  if (!options.is_null() && !options.is_object())
    return argument_error(inv.name, "options", "expected an object");
  auto text_of = [&](const char* key) {
    return options.is_object() && options.contains(key) && options[key].is_string()
               ? options[key].get<std::string>()
               : std::string();
  };
  auto node = make_node(kind, text_of("id"));
  std::lock_guard lock(node->mu);
  node->text = text_of("text");
  if (options.is_object()) {
    if (options.contains("enabled") && options["enabled"].is_boolean())
      node->enabled = options["enabled"].get<bool>();
    if (options.contains("checked") && options["checked"].is_boolean())
      node->checked = options["checked"].get<bool>();
    if (options.contains("accelerator") && options["accelerator"].is_string())
      node->accelerator = options["accelerator"].get<std::string>();
    if (options.contains("items") && holds_items(*node)) {
      auto items = item_list(inv, options["items"]);
      if (!items) return Error{items.error()};
      node->items = std::move(*items);
    }
  }
  return node;
}

Result<Json> menu_new(const Invocation& inv) {
  auto kind = inv.args.required_string("kind");
  if (!kind) return Error{kind.error()};
  const Json& raw = inv.args.raw();
  auto node = build(inv, *kind, raw.contains("options") ? raw["options"] : Json());
  if (!node) return Error{node.error()};
  return Json::array({(*node)->rid, (*node)->id});
}

// An Edit menu with the usual predefined entries.
Result<Json> menu_create_default(const Invocation&) {
  auto edit = make_node("Submenu", "");
  edit->text = "Edit";
  for (const char* entry : {"undo", "redo", "cut", "copy", "paste", "select_all"}) {
    auto item = make_node("Predefined", "");
    item->text = entry;
    edit->items.push_back(item);
  }
  auto menu = make_node("Menu", "");
  menu->items.push_back(edit);
  return Json::array({menu->rid, menu->id});
}

Result<Json> menu_append(const Invocation& inv) { return add_items(inv, std::nullopt); }
Result<Json> menu_prepend(const Invocation& inv) { return add_items(inv, 0); }
Result<Json> menu_insert(const Invocation& inv) {
  auto position = required_u64(inv, "position");
  if (!position) return Error{position.error()};
  return add_items(inv, static_cast<std::size_t>(*position));
}

Result<Json> menu_remove(const Invocation& inv) {
  auto menu = container(inv);
  if (!menu) return Error{menu.error()};
  const Json& raw = inv.args.raw();
  if (!raw.contains("item")) return argument_error(inv.name, "item", "missing required key");
  auto items = item_list(inv, raw["item"]);
  if (!items) return Error{items.error()};
  std::lock_guard lock((*menu)->mu);
  auto& list = (*menu)->items;
  auto it = std::find(list.begin(), list.end(), items->front());
  if (it == list.end()) return make_error(inv.name + ": the item is not in this menu");
  list.erase(it);
  return Json(nullptr);
}

Result<Json> menu_remove_at(const Invocation& inv) {
  auto menu = container(inv);
  if (!menu) return Error{menu.error()};
  auto position = required_u64(inv, "position");
  if (!position) return Error{position.error()};
  std::lock_guard lock((*menu)->mu);
  auto& list = (*menu)->items;
  if (*position >= list.size()) return Json(nullptr);
  auto removed = list[*position];
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(*position));
  std::lock_guard item_lock(removed->mu);
  return ref(*removed);
}

Result<Json> menu_items(const Invocation& inv) {
  auto menu = container(inv);
  if (!menu) return Error{menu.error()};
  std::vector<std::shared_ptr<MenuNode>> list;
  {
    std::lock_guard lock((*menu)->mu);
    list = (*menu)->items;
  }
  Json out = Json::array();
  for (const auto& item : list) {
    std::lock_guard lock(item->mu);
    out.push_back(ref(*item));
  }
  return out;
}

// Searches the menu's items, submenus included, for the id.
std::shared_ptr<MenuNode> find_id(MenuNode& menu, const std::string& id) {
  std::vector<std::shared_ptr<MenuNode>> list;
  {
    std::lock_guard lock(menu.mu);
    list = menu.items;
  }
  for (const auto& item : list) {
    {
      std::lock_guard lock(item->mu);
      if (item->id == id) return item;
    }
    if (auto found = find_id(*item, id)) return found;
  }
  return nullptr;
}

Result<Json> menu_get(const Invocation& inv) {
  auto menu = container(inv);
  if (!menu) return Error{menu.error()};
  auto id = inv.args.required_string("id");
  if (!id) return Error{id.error()};
  auto found = find_id(**menu, *id);
  if (!found) return Json(nullptr);
  std::lock_guard lock(found->mu);
  return ref(*found);
}

Result<Json> menu_text(const Invocation& inv) {
  auto n = target(inv);
  if (!n) return Error{n.error()};
  std::lock_guard lock((*n)->mu);
  return Json((*n)->text);
}

Result<Json> menu_set_text(const Invocation& inv) {
  auto n = target(inv);
  if (!n) return Error{n.error()};
  auto text = inv.args.required_string("text");
  if (!text) return Error{text.error()};
  std::lock_guard lock((*n)->mu);
  (*n)->text = *text;
  return Json(nullptr);
}

Result<Json> menu_is_enabled(const Invocation& inv) {
  auto n = target(inv);
  if (!n) return Error{n.error()};
  std::lock_guard lock((*n)->mu);
  return Json((*n)->enabled);
}

Result<Json> menu_set_enabled(const Invocation& inv) {
  auto n = target(inv);
  if (!n) return Error{n.error()};
  auto enabled = required_bool(inv, "enabled");
  if (!enabled) return Error{enabled.error()};
  std::lock_guard lock((*n)->mu);
  (*n)->enabled = *enabled;
  return Json(nullptr);
}

Result<std::shared_ptr<MenuNode>> check_item(const Invocation& inv) {
  auto n = target(inv);
  if (n && (*n)->kind != "Check") return make_error(inv.name + ": not a check item");
  return n;
}

Result<Json> menu_is_checked(const Invocation& inv) {
  auto n = check_item(inv);
  if (!n) return Error{n.error()};
  std::lock_guard lock((*n)->mu);
  return Json((*n)->checked);
}

Result<Json> menu_set_checked(const Invocation& inv) {
  auto n = check_item(inv);
  if (!n) return Error{n.error()};
  auto checked = required_bool(inv, "checked");
  if (!checked) return Error{checked.error()};
  std::lock_guard lock((*n)->mu);
  (*n)->checked = *checked;
  return Json(nullptr);
}

Result<Json> menu_set_accelerator(const Invocation& inv) {
  auto n = target(inv);
  if (!n) return Error{n.error()};
  auto accelerator = inv.args.optional_string("accelerator");
  if (!accelerator) return Error{accelerator.error()};
  std::lock_guard lock((*n)->mu);
  (*n)->accelerator = *accelerator;
  return Json(nullptr);
}

Result<Json> menu_set_icon(const Invocation& inv) {
  auto n = target(inv);
  if (!n) return Error{n.error()};
  if ((*n)->kind != "Icon") return make_error(inv.name + ": not an icon item");
  auto icon = inv.args.optional_u64("icon");
  if (!icon) return Error{icon.error()};
  if (*icon &&
      (**icon > UINT32_MAX || !ResourceTable::shared().get(static_cast<std::uint32_t>(**icon))))
    return make_error(inv.name + ": no image " + std::to_string(**icon));
  std::lock_guard lock((*n)->mu);
  if (*icon)
    (*n)->icon = static_cast<std::uint32_t>(**icon);
  else
    (*n)->icon.reset();
  return Json(nullptr);
}

// Putting a menu on screen needs native menus, which this shell does not make.
Result<Json> menu_unavailable(const Invocation& inv) { return unavailable(inv); }

constexpr CoreEntry kMenu[] = {
    {"append", menu_append},
    {"create_default", menu_create_default},
    {"get", menu_get},
    {"insert", menu_insert},
    {"is_checked", menu_is_checked},
    {"is_enabled", menu_is_enabled},
    {"items", menu_items},
    {"new", menu_new},
    {"popup", menu_unavailable},
    {"prepend", menu_prepend},
    {"remove", menu_remove},
    {"remove_at", menu_remove_at},
    {"set_accelerator", menu_set_accelerator},
    {"set_as_app_menu", menu_unavailable},
    {"set_as_help_menu_for_nsapp", menu_unavailable},
    {"set_as_window_menu", menu_unavailable},
    {"set_as_windows_menu_for_nsapp", menu_unavailable},
    {"set_checked", menu_set_checked},
    {"set_enabled", menu_set_enabled},
    {"set_icon", menu_set_icon},
    {"set_text", menu_set_text},
    {"text", menu_text},
};

}  // namespace

bool handle_menu_command(std::string_view command, Invocation& inv) {
  return run_core_command(kMenu, command, inv);
}

}  // namespace brenk::platform
