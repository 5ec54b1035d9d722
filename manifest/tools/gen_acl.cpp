// Build-time generator of the access-list tables.
//
//   gen_acl <commands.txt> <core_groups.txt> <out.h>
//
// Reads the program's own command names and the core groups' commands and writes a header of
// constant tables: every manifest's permissions in byte order, the default sets, and the
// granted command names. Any malformed input fails the build.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Permission {
  std::string identifier, allow, deny;
};

struct Manifest {
  std::vector<Permission> permissions;
  bool has_default = false;
  std::vector<std::string> default_members;
};

[[noreturn]] void fail(const std::string& message) {
  std::cerr << "gen_acl: " << message << "\n";
  std::exit(1);
}

std::vector<std::vector<std::string>> read_lines(const std::string& path) {
  std::ifstream in(path);
  if (!in) fail("cannot read " + path);
  std::vector<std::vector<std::string>> lines;
  std::string line;
  while (std::getline(in, line)) {
    if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::vector<std::string> fields;
    for (std::string w; words >> w;) fields.push_back(w);
    if (!fields.empty()) lines.push_back(std::move(fields));
  }
  return lines;
}

bool is_command_name(const std::string& s) {
  if (s.empty()) return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  });
}

std::string kebab(std::string s) {
  std::replace(s.begin(), s.end(), '_', '-');
  return s;
}

void add_pair(Manifest& m, const std::string& command, const std::string& where) {
  if (!is_command_name(command)) fail("bad command name '" + command + "' in " + where);
  for (const auto& p : m.permissions)
    if (p.identifier == "allow-" + kebab(command))
      fail("duplicate command '" + command + "' in " + where);
  m.permissions.push_back({"allow-" + kebab(command), command, ""});
  m.permissions.push_back({"deny-" + kebab(command), "", command});
}

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) fail("usage: gen_acl <commands.txt> <core_groups.txt> <out.h>");

  std::map<std::string, Manifest> manifests;  // std::map orders names bytewise
  std::vector<std::string> own;
  Manifest& app = manifests["__app-acl__"];
  for (const auto& fields : read_lines(argv[1])) {
    if (fields.size() != 1) fail("one command a line expected in " + std::string(argv[1]));
    add_pair(app, fields[0], argv[1]);
    own.push_back(fields[0]);
  }

  std::vector<std::string> set_order;
  std::map<std::string, std::vector<std::string>> group_defaults;
  for (const auto& fields : read_lines(argv[2])) {
    if (fields[0] == "sets") {
      set_order.assign(fields.begin() + 1, fields.end());
      continue;
    }
    if (fields.size() < 2 || fields.size() > 3 || (fields.size() == 3 && fields[2] != "default"))
      fail("expected '<group> <command> [default]' in " + std::string(argv[2]));
    Manifest& m = manifests["core:" + fields[0]];
    m.has_default = true;
    add_pair(m, fields[1], argv[2]);
    if (fields.size() == 3) group_defaults[fields[0]].push_back(fields[1]);
  }
  if (set_order.empty()) fail("no 'sets' line in " + std::string(argv[2]));

  Manifest& core = manifests["core"];
  core.has_default = true;
  std::vector<std::string> granted = own;
  for (const auto& group : set_order) {
    if (!manifests.count("core:" + group)) fail("'sets' names an unknown group: " + group);
    core.default_members.push_back("core:" + group + ":default");
    for (const auto& command : group_defaults[group])
      granted.push_back("plugin:" + group + "|" + command);
  }
  for (auto& [name, m] : manifests) {
    if (name == "core") continue;
    std::sort(m.permissions.begin(), m.permissions.end(),
              [](const Permission& a, const Permission& b) { return a.identifier < b.identifier; });
    if (name != "__app-acl__")
      for (const auto& command : group_defaults[name.substr(5)])
        m.default_members.push_back("allow-" + kebab(command));
    std::sort(m.default_members.begin(), m.default_members.end());
  }
  std::sort(granted.begin(), granted.end());
  if (std::adjacent_find(granted.begin(), granted.end()) != granted.end())
    fail("a command is granted twice");

  std::ostringstream out;
  out << "// Generated at build time by gen_acl from commands.txt and core_groups.txt.\n"
         "#pragma once\n#include <array>\n#include <cstddef>\n#include <string_view>\n\n"
         "namespace brenk::manifest::generated {\n\n"
         "struct PermissionRow {\n  std::string_view identifier, allow, deny;\n};\n"
         "struct ManifestRow {\n  std::string_view name;\n  bool has_default;\n"
         "  std::size_t first_permission, permission_count, first_member, member_count;\n};\n\n";

  std::vector<std::string> perm_rows, member_rows, manifest_rows;
  for (const auto& [name, m] : manifests) {
    manifest_rows.push_back(
        "{" + quoted(name) + ", " + (m.has_default ? "true" : "false") + ", " +
        std::to_string(perm_rows.size()) + ", " + std::to_string(m.permissions.size()) + ", " +
        std::to_string(member_rows.size()) + ", " + std::to_string(m.default_members.size()) + "}");
    for (const auto& p : m.permissions)
      perm_rows.push_back("{" + quoted(p.identifier) + ", " + quoted(p.allow) + ", " +
                          quoted(p.deny) + "}");
    for (const auto& member : m.default_members) member_rows.push_back(quoted(member));
  }
  auto emit = [&out](const char* type, const char* name, const std::vector<std::string>& rows) {
    out << "inline constexpr std::array<" << type << ", " << rows.size() << "> " << name
        << " = {{\n";
    for (const auto& r : rows) out << "    " << r << ",\n";
    out << "}};\n\n";
  };
  std::vector<std::string> own_rows, granted_rows;
  for (const auto& c : own) own_rows.push_back(quoted(c));
  for (const auto& c : granted) granted_rows.push_back(quoted(c));
  emit("ManifestRow", "kManifests", manifest_rows);
  emit("PermissionRow", "kPermissions", perm_rows);
  emit("std::string_view", "kDefaultMembers", member_rows);
  emit("std::string_view", "kOwnCommands", own_rows);
  emit("std::string_view", "kGrantedCommands", granted_rows);
  out << "}  // namespace brenk::manifest::generated\n";

  std::ofstream file(argv[3], std::ios::binary | std::ios::trunc);
  file << out.str();
  if (!file) fail(std::string("cannot write ") + argv[3]);
  return 0;
}
