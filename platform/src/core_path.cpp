// The path group: lexical path operations and the user's base directories.
#include <brenk/platform/app.h>
#include <glib.h>
#include <unistd.h>

#include <climits>

#include "core_groups.h"

namespace brenk::platform {
namespace {

std::string take(gchar* s) {
  std::string out = s ? s : "";
  g_free(s);
  return out;
}

// Collapses "//", "." and "dir/.." without touching the file system.
std::string normalize(std::string_view path) {
  const bool absolute = path.starts_with('/');
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view part = path.substr(start, slash - start);
    start = slash + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..")
        parts.pop_back();
      else if (!absolute)
        parts.push_back(part);
      continue;
    }
    parts.push_back(part);
  }
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += '/';
    out += parts[i];
  }
  return out.empty() ? "." : out;
}

std::string current_dir() { return take(g_get_current_dir()); }

// The last component, or nothing for "/", "." and "..".
std::optional<std::string> file_name(std::string_view path) {
  std::string n = normalize(path);
  auto slash = n.rfind('/');
  std::string last = slash == std::string::npos ? n : n.substr(slash + 1);
  if (last.empty() || last == "." || last == "..") return std::nullopt;
  return last;
}

Result<Json> path_basename(const Invocation& inv) {
  auto path = inv.args.required_string("path");
  if (!path) return Error{path.error()};
  auto ext = inv.args.optional_string("ext");
  if (!ext) return Error{ext.error()};
  auto name = file_name(*path);
  if (!name) return make_error(inv.name + ": the path has no file name");
  if (*ext && !(*ext)->empty() && name->size() > (*ext)->size() && name->ends_with(**ext))
    name->resize(name->size() - (*ext)->size());
  return Json(*name);
}

Result<Json> path_dirname(const Invocation& inv) {
  auto path = inv.args.required_string("path");
  if (!path) return Error{path.error()};
  std::string n = normalize(*path);
  if (n == "/" || !file_name(n)) return make_error(inv.name + ": the path has no parent");
  auto slash = n.rfind('/');
  if (slash == std::string::npos) return Json(".");
  return Json(slash == 0 ? std::string("/") : n.substr(0, slash));
}

Result<Json> path_extname(const Invocation& inv) {
  auto path = inv.args.required_string("path");
  if (!path) return Error{path.error()};
  auto name = file_name(*path);
  auto dot = name ? name->rfind('.') : std::string::npos;
  // A leading dot names a hidden file, not an extension.
  if (dot == std::string::npos || dot == 0 || dot + 1 == name->size())
    return make_error(inv.name + ": the path has no extension");
  return Json(name->substr(dot + 1));
}

Result<Json> path_is_absolute(const Invocation& inv) {
  auto path = inv.args.required_string("path");
  if (!path) return Error{path.error()};
  return Json(static_cast<bool>(g_path_is_absolute(path->c_str())));
}

Result<Json> path_join(const Invocation& inv) {
  auto paths = required_strings(inv, "paths");
  if (!paths) return Error{paths.error()};
  std::string joined;
  for (const auto& p : *paths) {
    if (p.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += p;
  }
  return Json(normalize(joined));
}

Result<Json> path_normalize(const Invocation& inv) {
  auto path = inv.args.required_string("path");
  if (!path) return Error{path.error()};
  return Json(normalize(*path));
}

// Like a shell's successive "cd": an absolute part starts over, from the current directory.
Result<Json> path_resolve(const Invocation& inv) {
  auto paths = required_strings(inv, "paths");
  if (!paths) return Error{paths.error()};
  std::string resolved = current_dir();
  for (const auto& p : *paths) {
    if (p.empty()) continue;
    resolved = p.starts_with('/') ? p : resolved + "/" + p;
  }
  return Json(normalize(resolved));
}

std::optional<std::string> special(GUserDirectory which) {
  const char* dir = g_get_user_special_dir(which);
  if (!dir) return std::nullopt;
  return std::string(dir);
}

std::optional<std::string> executable_dir() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return std::nullopt;
  std::string exe(buf, static_cast<std::size_t>(n));
  return exe.substr(0, exe.rfind('/'));
}

// The base directories by name, in the order their numbers follow (1 = "Audio").
constexpr std::string_view kDirectories[] = {
    "Audio",  "Cache",   "Config",     "Data", "LocalData", "Document", "Download",     "Picture",
    "Public", "Video",   "Resource",   "Temp", "AppConfig", "AppData",  "AppLocalData", "AppCache",
    "AppLog", "Desktop", "Executable", "Font", "Home",      "Runtime",  "Template"};

std::optional<std::string> base_directory(std::string_view name, const std::string& identifier) {
  const std::string data = g_get_user_data_dir();
  if (name == "Audio") return special(G_USER_DIRECTORY_MUSIC);
  if (name == "Cache") return std::string(g_get_user_cache_dir());
  if (name == "Config") return std::string(g_get_user_config_dir());
  if (name == "Data" || name == "LocalData") return data;
  if (name == "Document") return special(G_USER_DIRECTORY_DOCUMENTS);
  if (name == "Download") return special(G_USER_DIRECTORY_DOWNLOAD);
  if (name == "Picture") return special(G_USER_DIRECTORY_PICTURES);
  if (name == "Public") return special(G_USER_DIRECTORY_PUBLIC_SHARE);
  if (name == "Video") return special(G_USER_DIRECTORY_VIDEOS);
  if (name == "Resource") return executable_dir();
  if (name == "Temp") return std::string(g_get_tmp_dir());
  if (name == "AppConfig") return std::string(g_get_user_config_dir()) + "/" + identifier;
  if (name == "AppData" || name == "AppLocalData") return data + "/" + identifier;
  if (name == "AppCache") return std::string(g_get_user_cache_dir()) + "/" + identifier;
  if (name == "AppLog") return data + "/" + identifier + "/logs";
  if (name == "Desktop") return special(G_USER_DIRECTORY_DESKTOP);
  if (name == "Executable") return std::string(g_get_home_dir()) + "/.local/bin";
  if (name == "Font") return data + "/fonts";
  if (name == "Home") return std::string(g_get_home_dir());
  if (name == "Runtime") return std::string(g_get_user_runtime_dir());
  if (name == "Template") return special(G_USER_DIRECTORY_TEMPLATES);
  return std::nullopt;
}

Result<Json> path_resolve_directory(const Invocation& inv) {
  const Json& raw = inv.args.raw();
  std::string name;
  if (auto it = raw.is_object() ? raw.find("directory") : raw.end();
      raw.is_object() && it != raw.end() && it->is_number_integer()) {
    auto n = it->get<std::int64_t>();
    if (n < 1 || n > static_cast<std::int64_t>(std::size(kDirectories)))
      return make_error(inv.name + ": unknown directory " + std::to_string(n));
    name = kDirectories[n - 1];
  } else {
    auto s = inv.args.required_string("directory");
    if (!s) return Error{s.error()};
    name = *s;
  }
  auto sub = inv.args.optional_string("path");
  if (!sub) return Error{sub.error()};
  const std::string identifier = inv.app ? inv.app->config().identifier : std::string();
  auto base = base_directory(name, identifier);
  if (!base) return make_error(inv.name + ": the " + name + " directory is not known here");
  if (*sub && !(*sub)->empty()) return Json(normalize(*base + "/" + **sub));
  return Json(*base);
}

constexpr CoreEntry kPath[] = {
    {"basename", path_basename}, {"dirname", path_dirname},
    {"extname", path_extname},   {"is_absolute", path_is_absolute},
    {"join", path_join},         {"normalize", path_normalize},
    {"resolve", path_resolve},   {"resolve_directory", path_resolve_directory},
};

}  // namespace

bool handle_path_command(std::string_view command, Invocation& inv) {
  return run_core_command(kPath, command, inv);
}

}  // namespace brenk::platform
