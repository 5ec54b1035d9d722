#pragma once
// Shared pieces of the core command groups: the per-group handlers, argument helpers beyond
// Args, and the resource table that images and menus live in.
#include <brenk/platform/invoke.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

namespace brenk::platform {

// Page arguments of the groups (every key is optional unless marked):
//   path:      basename {path!, ext}, dirname/extname/is_absolute/normalize {path!},
//              join/resolve {paths!: [string]}, resolve_directory {directory!: name such as
//              "Home" or its number (1 = "Audio" ... 23 = "Template"), path}
//   window:    every query {label}: the named window, else the caller's; monitor_from_point
//              {x!, y!}; positions and sizes in physical pixels
//   webview:   webview_size/webview_position/internal_toggle_devtools {label}
//   app:       register_listener/remove_listener {event!, handler!: number}
//   resources: close {rid!}
//   image:     new {rgba!: [byte], width!, height!}, from_bytes {bytes!: [byte]},
//              from_path {path!}, rgba/size {rid!}; images answer their rid
//   menu:      new {kind!, options: {id, text, enabled, checked, accelerator, items}} answers
//              [rid, id]; items are [rid, kind] (a list of them where several fit); append/
//              prepend {rid!, items!}, insert {rid!, items!, position!}, remove {rid!, item!},
//              remove_at {rid!, position!}, items {rid!}, get {rid!, id!}, text/is_enabled/
//              is_checked {rid!}, set_text {rid!, text!}, set_enabled {rid!, enabled!},
//              set_checked {rid!, checked!}, set_accelerator {rid!, accelerator},
//              set_icon {rid!, icon: image rid}; an item answers as [rid, kind, id]

// Each answers the call and returns true when `command` belongs to its group.
bool handle_path_command(std::string_view command, Invocation& inv);
bool handle_window_command(std::string_view command, Invocation& inv);
bool handle_webview_command(std::string_view command, Invocation& inv);
bool handle_app_command(std::string_view command, Invocation& inv);
bool handle_resources_command(std::string_view command, Invocation& inv);
bool handle_image_command(std::string_view command, Invocation& inv);
bool handle_menu_command(std::string_view command, Invocation& inv);

// One command of a group: answers a value or an error text.
using CoreCommand = Result<Json> (*)(const Invocation&);
struct CoreEntry {
  std::string_view name;
  CoreCommand run;
};
// Runs and answers `command` when the table has it.
bool run_core_command(std::span<const CoreEntry> table, std::string_view command, Invocation& inv);

// The platform's argument error, worded as Args words it.
Error argument_error(const std::string& command, std::string_view key, std::string_view what);

// Readers for the shapes Args does not cover.
Result<std::uint64_t> required_u64(const Invocation& inv, std::string_view key);
Result<double> required_number(const Invocation& inv, std::string_view key);
Result<bool> required_bool(const Invocation& inv, std::string_view key);
Result<std::optional<bool>> optional_bool(const Invocation& inv, std::string_view key);
// A required array of numbers 0..255.
Result<std::vector<unsigned char>> required_bytes(const Invocation& inv, std::string_view key);
// A required array of strings.
Result<std::vector<std::string>> required_strings(const Invocation& inv, std::string_view key);

// "plugin:<group>|<command> is not available in this shell": for granted commands whose
// facility does not exist here.
Error unavailable(const Invocation& inv);

// Objects the page refers to by number. Ids start at 1 and are never reused.
struct Resource {
  virtual ~Resource() = default;
};

class ResourceTable {
 public:
  static ResourceTable& shared();
  std::uint32_t add(std::shared_ptr<Resource> resource);
  std::shared_ptr<Resource> get(std::uint32_t rid) const;
  template <class T>
  std::shared_ptr<T> get_as(std::uint32_t rid) const {
    return std::dynamic_pointer_cast<T>(get(rid));
  }
  bool close(std::uint32_t rid);

 private:
  mutable std::mutex mu_;
  std::uint32_t next_ = 1;
  std::unordered_map<std::uint32_t, std::shared_ptr<Resource>> items_;
};

}  // namespace brenk::platform
